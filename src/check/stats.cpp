// The counts of kem-check stats. What the scripts hold is counted line by
// line as written; what depends on the ways through the game (their
// lengths, the words on the way to a win) comes from the explorer, and is
// given only when it explored every state.
#include "check/stats.hpp"

#include "check/check.hpp"
#include "check/explore.hpp"
#include "check/lines.hpp"
#include "check/reading.hpp"
#include "core/init.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// The figures in this text are written out by hand: the 1000000 repeats the default of
// StatsArguments, and the 230 repeats words_a_minute, as the printed report does too. A change to
// either has to be made in each place.
const Command stats_command = {
    "kem-check stats",
    "usage: kem-check stats [--json] [--max-states N] [DIR]",
    "Counts what the game in DIR/game (DIR: the current directory by default)\n"
    "gives a player: for the game and for each map, the words a player can\n"
    "read (names, descriptions, labels, the messages of endings) and their\n"
    "reading time at 230 words a minute, the menus, options and endings; the\n"
    "maps and variables of the game; and, from exploring every choice, the\n"
    "shortest and longest ways to each ending and the words met on the\n"
    "shortest way to a win.\n\n"
    "  --json          one JSON object instead of the readable report\n"
    "  --max-states N  explore at most N different menus (default 1000000)\n\n"
    "Exit status: 0; 2 bad usage, or no game/ in DIR.\n",
};

// The names a condition tests: its parts between '&', each up to '='.
void addTested(std::string_view condition, std::set<std::string> &names) {
    std::string bare = squeeze(condition);
    size_t start = 0;
    // The bound is inclusive because start can equal the size, after a trailing '&' or for an
    // empty condition; substr then gives an empty part, which is dropped below.
    while (start <= bare.size()) {
        size_t amp = bare.find('&', start);
        // For "a=1&b" the first turn finds amp at 3 and takes "a=1", cut to "a"; the second starts
        // at 4, finds no '&' and takes the rest, "b".
        std::string part = bare.substr(start, amp == std::string::npos ? amp : amp - start);
        part = part.substr(0, part.find('='));
        if (!part.empty()) {
            names.insert(part);
        }
        if (amp == std::string::npos) {
            break;
        }
        start = amp + 1;
    }
}

// The text after a directive that leads its line, or nothing.
std::optional<std::string_view> textAfter(std::string_view line, Directive d) {
    // An empty optional means the directive does not lead the line; a present but empty view means
    // that it does, with nothing after it. Callers rely on the difference: a bare .opt still
    // counts as an option. The view points into the line's own text.
    std::optional<size_t> at = matchLead(line, nameOf(d));
    if (!at) {
        return std::nullopt;
    }
    return line.substr(*at);
}

// The names a line tests, as the condition machine reads it: after the
// first .if or .elif followed by a blank, wherever it stands in the line.
void addLineTests(std::string_view s, bool ended, std::set<std::string> &names) {
    CondWord word = findCondWord(s, ended);
    if (word.kind == CondWord::Kind::if_ || word.kind == CondWord::Kind::elif) {
        addTested(s.substr(word.rest), names);
    }
}

// Goes through the script once, with in_desc as the only state between lines. The caller passes
// the same set of variables for every script, so a name used on several maps counts once, while
// the other counts belong to this map alone.
MapStats countScript(const Script &script, std::set<std::string> &variables) {
    MapStats stats;
    stats.map = script.map;
    bool in_desc = false;
    for (const Line &line : script.lines) {
        std::string_view s = lineText(script, line);
        // A label is only text: the condition machine does not read it.
        if (in_desc || !textAfter(s, Directive::Opt)) {
            // This comes before the line is sorted into a kind below, so a condition inside a
            // description or on a .name line adds its names too. Inside a description a leading
            // .opt is plain text and does not keep the line from being read.
            addLineTests(s, line.ended, variables);
        }
        if (in_desc) {
            // The end is looked for in what readLine gives, but the words are counted in
            // lineText's version. The line that ends the description adds no words.
            if (endsDesc(readLine(script, line), line.ended)) {
                in_desc = false;
            } else {
                stats.words += countWords(s);
            }
        } else if (auto text = textAfter(s, Directive::Desc)) {
            stats.words += countWords(*text);
            // Takes effect from the next line on: the .desc line itself is not tested for the
            // description's end.
            in_desc = true;
        } else if (auto name = textAfter(s, Directive::Name)) {
            stats.words += countWords(*name);
        } else if (auto label = textAfter(s, Directive::Opt)) {
            stats.words += countWords(*label);
            stats.options += 1;
        } else if (textAfter(s, Directive::List)) {
            stats.menus += 1;
        } else if (spells(s, nameOf(Directive::Win)) || spells(s, nameOf(Directive::Die))) {
            // Only the two spellings reach this branch, so whatever is not a win is a death.
            bool win = spells(s, nameOf(Directive::Win));
            stats.words += countWords(win ? victory_message : death_message);
            stats.endings += 1;
        } else if (CommandWord set = findCommandWord(s); set.kind == CommandWord::Kind::set) {
            // Only the name matters here: "key 3" gives "key", and with no blank after it
            // find_first_of returns npos and the whole rest is the name. It joins the same set as
            // the tested names, so a variable both set and tested counts once.
            std::string_view rest = trimBlanks(s.substr(set.arg));
            std::string name(rest.substr(0, rest.find_first_of(" \t")));
            if (!name.empty()) {
                variables.insert(name);
            }
        }
    }
    return stats;
}

// Leaves total.map alone, as the total belongs to no single map.
void addTo(MapStats &total, const MapStats &map) {
    total.words += map.words;
    total.menus += map.menus;
    total.options += map.options;
    total.endings += map.endings;
}

struct StatsArguments {
    bool json = false;
    uint64_t max_states = 1000000;
    // Stays null when no DIR was given.
    const char *dir = nullptr;
};

StatsArguments parseStatsArguments(int argc, char **argv) {
    StatsArguments args;
    ArgWalk walk{.command = stats_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (walk.option == "--json") {
            args.json = true;
        } else if (const char *count = optionValue(walk, "--max-states")) {
            // Zero is refused along with anything parseCount cannot read.
            if (!parseCount(count, args.max_states) || args.max_states == 0) {
                failUsage(stats_command, "--max-states needs a number above 0, not \"%s\"", count);
            }
        } else {
            failOption(walk);
        }
    }
    // Taken after the loop, once the walk has gone over all the arguments.
    args.dir = walk.dir;
    return args;
}

// A name on one line of the report: newlines too in caret notation.
std::string showLine(std::string_view text) {
    // A newline in a map's name would otherwise break the report's line in two.
    std::string shown;
    for (char c : makePlain(text)) {
        shown += c == '\n' ? std::string("^J") : c == '\t' ? std::string(" ") : std::string(1, c);
    }
    return shown;
}

// Only 1 takes the singular, so zero reads "0 menus".
std::string counted(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string showMinutes(uint64_t words) {
    char text[32];
    // One decimal: 115 words give "0.5". Even the largest uint64_t divided by 230 has 17 digits
    // before the point, so the buffer is large enough.
    snprintf(text, sizeof text, "%.1f", readingMinutes(words));
    return text;
}

std::string describeEnding(const ExploreEnding &e) {
    std::string place = e.reason + " on " + e.map;
    // A line of 0 or less means there is none to name, and the place ends at the map.
    return e.line > 0 ? place + ", line " + std::to_string(e.line) : place;
}

void printStatsPlain(const GameStats &stats, const ExploreReport &report) {
    const MapStats &t = stats.total;
    printf("game: %s, %s, %s, %s, %s\n", counted(stats.maps.size(), "map", "maps").c_str(),
           counted(t.menus, "menu", "menus").c_str(),
           counted(t.options, "option", "options").c_str(),
           counted(stats.variables, "variable", "variables").c_str(),
           counted(t.endings, "ending", "endings").c_str());
    printf("text: %s (%s minutes at 230 words a minute)\n",
           counted(t.words, "word", "words").c_str(), showMinutes(t.words).c_str());
    for (const MapStats &m : stats.maps) {
        printf("  %s: %s (%s minutes), %s, %s, %s\n", showLine(m.map).c_str(),
               counted(m.words, "word", "words").c_str(), showMinutes(m.words).c_str(),
               counted(m.menus, "menu", "menus").c_str(),
               counted(m.options, "option", "options").c_str(),
               counted(m.endings, "ending", "endings").c_str());
    }
    // Everything below depends on a full exploration, so a partial one prints only where it
    // stopped.
    if (!report.complete) {
        printf("ways: not known, the exploration stopped at %llu states\n",
               static_cast<unsigned long long>(report.states));
        return;
    }
    printf("ways (%llu states explored):\n", static_cast<unsigned long long>(report.states));
    for (const ExploreEnding &e : report.endings) {
        // A negative longest stands for no bound, so the sign is tested before the cast to
        // unsigned.
        std::string longest = e.longest >= 0
                                  ? counted(static_cast<uint64_t>(e.longest), "choice", "choices")
                                  : std::string("no bound (a loop lies on the way)");
        printf("  %s: shortest %s, longest %s\n", showLine(describeEnding(e)).c_str(),
               counted(e.steps.size(), "choice", "choices").c_str(), longest.c_str());
    }
    // An empty note means the expected number holds; otherwise the note gives the reason it is not
    // known.
    if (report.chances_note.empty()) {
        printf("choices to an ending: %.6g expected, every option taken with equal chance\n",
               report.expected_choices);
    } else {
        printf("choices to an ending: not known, %s\n", report.chances_note.c_str());
    }
    // A negative count means there is none to show, and the line is left out; the JSON writes null
    // instead.
    if (report.words_to_win >= 0) {
        printf("shortest way to a win: %lld words (%s minutes)\n",
               static_cast<long long>(report.words_to_win),
               showMinutes(static_cast<uint64_t>(report.words_to_win)).c_str());
    }
}

// Returns members without braces, so that the same text fits both the top-level object, for the
// total, and each entry of per_map.
std::string jsonCounts(const MapStats &m) {
    char minutes[32];
    // Seventeen significant digits let a reader get back exactly the same double.
    snprintf(minutes, sizeof minutes, "%.17g", readingMinutes(m.words));
    return "\"words\":" + std::to_string(m.words) + ",\"minutes\":" + minutes +
           ",\"menus\":" + std::to_string(m.menus) + ",\"options\":" + std::to_string(m.options) +
           ",\"endings\":" + std::to_string(m.endings);
}

void printStatsJson(const GameStats &stats, const ExploreReport &report) {
    std::string out = "{\"maps\":" + std::to_string(stats.maps.size()) +
                      ",\"variables\":" + std::to_string(stats.variables) + "," +
                      jsonCounts(stats.total) + ",\"per_map\":[";
    for (size_t i = 0; i < stats.maps.size(); i++) {
        out += (i > 0 ? ",{\"map\":" : "{\"map\":") + quoteJson(stats.maps[i].map) + "," +
               jsonCounts(stats.maps[i]) + "}";
    }
    out += "],\"explored\":" + std::string(report.complete ? "true" : "false") +
           ",\"states\":" + std::to_string(report.states);
    // When the exploration was cut short, ways and words_to_win are absent altogether; a null
    // inside them means that a full exploration found no bound or no count.
    if (report.complete) {
        out += ",\"ways\":[";
        for (size_t i = 0; i < report.endings.size(); i++) {
            const ExploreEnding &e = report.endings[i];
            out += (i > 0 ? "," : "") + std::string("{\"reason\":\"") + e.reason +
                   "\",\"map\":" + quoteJson(e.map) + ",\"line\":" + std::to_string(e.line) +
                   ",\"shortest\":" + std::to_string(e.steps.size()) + ",\"longest\":" +
                   (e.longest >= 0 ? std::to_string(e.longest) : std::string("null")) + "}";
        }
        out +=
            "],\"words_to_win\":" +
            (report.words_to_win >= 0 ? std::to_string(report.words_to_win) : std::string("null"));
    }
    out += "}\n";
    fputs(out.c_str(), stdout);
}

} // namespace

GameStats countGame(const Game &game) {
    GameStats stats;
    std::set<std::string> variables;
    for (const Script &script : game.scripts) {
        // A script that was not read gets no entry in maps and adds nothing to the total.
        if (!script.read) {
            continue;
        }
        stats.maps.push_back(countScript(script, variables));
        addTo(stats.total, stats.maps.back());
    }
    // Taken after the loop, when the set holds the names of all the scripts.
    stats.variables = variables.size();
    return stats;
}

int runStats(int argc, char **argv) {
    StatsArguments args = parseStatsArguments(argc, argv);
    // Must come before loading and exploring: loadGame is given ".", and exploreGame is given no
    // folder at all.
    enterDir(stats_command, args.dir);
    Game game;
    if (!loadGame(".", game)) {
        // Names the folder as the user typed it, since the "." that was loaded would tell them
        // nothing.
        fprintf(stderr, "kem-check: %s has no folder game/\n",
                args.dir != nullptr ? args.dir : ".");
        return 2;
    }
    GameStats stats = countGame(game);
    ExploreOptions options;
    options.max_states = args.max_states;
    ExploreReport report = exploreGame(options);
    if (args.json) {
        printStatsJson(stats, report);
    } else {
        printStatsPlain(stats, report);
    }
    // An exploration that stopped at its limit still counts as success; the report itself says so.
    return 0;
}
