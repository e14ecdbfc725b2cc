// kem-check explore: the command line, the report and the walkthrough files.
#include "check/explore.hpp"
#include "check/explore_silence.hpp"

#include "check/finding.hpp"
#include "check/game.hpp"
#include "core/cmdline.hpp"
#include "core/json.hpp"
#include "core/lines.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns one command line into a game exploration and hands the result out as a readable report, a
// JSON object, walkthrough files or the way to one line. runExplore parses the arguments, enters
// the game's directory and then either hands over to runSeek for a single line or explores the
// whole game. Both routes fill one ExploreReport, which the printing and writing helpers below
// only read. The output folder has to be made absolute before the directory changes, and silenced
// entries are dropped before anything is printed. The exit status is worked out last, from the
// same findings the readable report lists.
struct Arguments {
    bool json = false;
    uint64_t max_states = 1000000;
    const char *walkthroughs = nullptr;
    bool clean = false; // remove walkthroughs of endings no longer reached
    const char *to = nullptr;
    const char *dir = nullptr;
};

// The help text repeats facts fixed elsewhere: the default of max_states, the file names built by
// walkthroughName, and the exit codes returned by runExplore and runSeek. A change to one of those
// needs the same change here.
const Command explore_command = {
    "kem-check explore",
    explore_usage,
    "Plays the game in DIR/game (DIR: the current directory by default) with kem's\n"
    "own runner and game loop, taking every option of every menu, and reports\n"
    "the endings that can be reached with the fewest choices to each, the maps,\n"
    "options and lines never reached, and the menus from which no ending can\n"
    "be reached any more.\n\n"
    "  --json              one JSON object instead of the readable report\n"
    "  --max-states N      stop after N different menus (default 1000000)\n"
    "  --walkthroughs OUT  write a choices file for kem-play --input per\n"
    "                      ending into the folder OUT: win-MAP-LINE.txt,\n"
    "                      die-MAP-LINE.txt, missing-MAP.txt, stuck-MAP.txt;\n"
    "                      files there of endings no longer reached are named\n"
    "  --clean             with --walkthroughs: remove those files instead\n"
    "  --to game/MAP.kem:LINE\n"
    "                      only the fewest choices that reach that line (run, or\n"
    "                      an .opt line shown), as a choices file for kem-play\n"
    "                      --input on standard output, or a comment saying that\n"
    "                      no way reaches it\n\n"
    "Exit status: 0 complete, nothing found; 1 complete, with a stuck map, a\n"
    "missing map or a dead end; 2 bad usage or a walkthrough not written;\n"
    "3 stopped at --max-states. With --to: 0 the line is reached; 1 no way\n"
    "reaches it; 2 bad usage or no such line; 3 stopped at --max-states first.\n",
};

// Reads the options one by one, then checks the combinations once the loop is over, so that
// --clean may stand before or after --walkthroughs. The lines after a failUsage call count on it
// not coming back: they use the value just refused without testing it again.
Arguments parseArguments(int argc, char **argv) {
    Arguments args;
    ArgWalk walk{.command = explore_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (walk.option == "--json") {
            args.json = true;
        } else if (const char *count = optionValue(walk, "--max-states")) {
            // Zero is refused along with text that is no number, because a search limited to no
            // menus could tell nothing.
            if (!parseCount(count, args.max_states) || args.max_states == 0) {
                failUsage(explore_command, "--max-states needs a number above 0, not \"%s\"",
                          count);
            }
        } else if (walk.option == "--clean") {
            args.clean = true;
        } else if (const char *out = optionValue(walk, "--walkthroughs")) {
            if (*out == '\0') {
                failUsage(explore_command, "--walkthroughs needs a folder");
            }
            args.walkthroughs = out;
        } else if (const char *to = optionValue(walk, "--to")) {
            args.to = to;
        } else {
            failOption(walk);
        }
    }
    // The directory is what the walk kept aside from the options; it stays null when none was
    // named, and runExplore then shows "." in its message.
    args.dir = walk.dir;
    if (args.clean && args.walkthroughs == nullptr) {
        failUsage(explore_command, "--clean needs --walkthroughs");
    }
    // A --to run writes only a single way to standard output and returns before the walkthrough
    // step, so a folder given with it would go unused.
    if (args.to != nullptr && args.walkthroughs != nullptr) {
        failUsage(explore_command, "--to and --walkthroughs cannot go together");
    }
    return args;
}

// Script text in a one-line message or comment: control bytes would break
// the line or move a terminal's cursor.
std::string showText(std::string_view text) {
    std::string shown;
    size_t i = 0;
    while (i < text.size()) {
        bool c1 = false;
        // The length covers a whole character, so a multibyte one is copied or replaced as a unit
        // and never split. The flag c1 marks control characters that the byte test below cannot
        // tell, since their first byte is not below 0x20. For example, a tab between a and b gives
        // "a?b".
        size_t len = nextTerminalChar(text, i, c1);
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f || c1) {
            shown += '?';
        } else {
            shown.append(text.substr(i, len));
        }
        i += len;
    }
    return shown;
}

// Joins the option numbers with blanks: steps 2, 1 and 3 give "2 1 3". An ending met before any
// menu has no steps and gives "none", so that a message never ends in an empty list.
std::string listChoices(const std::vector<WalkStep> &steps) {
    std::string text;
    for (const WalkStep &step : steps) {
        text += (text.empty() ? "" : " ") + std::to_string(step.choice);
    }
    return text.empty() ? "none" : text;
}

std::string countOf(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The switch has no default, and stuck and none break out to the shared sentence at the end. That
// return also keeps the function defined for a value outside the enumeration.
const char *describeEnding(GameEnd end) {
    switch (end) {
    case GameEnd::win:
        return "the victory";
    case GameEnd::die:
        return "the death";
    case GameEnd::missing:
        return "a map that cannot be loaded";
    case GameEnd::stuck:
    case GameEnd::none:
        break;
    }
    return "a map where the game goes round for ever without a menu";
}

// The check name is passed on as a pointer to text; the callers here all hand over string
// literals, which live as long as the program.
Finding makeFinding(std::string file, int32_t line, Severity severity, const char *check,
                    std::string message) {
    Finding finding;
    finding.file = std::move(file);
    finding.line = line;
    finding.severity = severity;
    finding.check = check;
    finding.message = std::move(message);
    return finding;
}

// Builds the one list of findings that both the readable report and the exit status rest on.
// Endings are tested for silencing here, one at a time; dead ends, maps, options and lines are
// taken as the report holds them, so dropSilenced has to run on the report first. Wins and deaths
// give no finding.
std::vector<Finding> collectFindings(const ExploreReport &report) {
    std::vector<Finding> findings;
    SilenceReader reader;
    for (const ExploreEnding &ending : report.endings) {
        if (ending.end == GameEnd::missing) {
            Finding f = makeFinding("game/start.kem", 1, Severity::error, "missing-map", "");
            if (!ending.steps.empty()) {
                f.file = "game/" + ending.steps.back().map + ".kem";
                f.line = ending.steps.back().line;
            }
            f.message = "the game can end on game/" + showText(ending.map) +
                        ".kem, which cannot be loaded (choices: " + listChoices(ending.steps) + ")";
            // Silencing is looked up at the place the finding names, which is the menu that leads
            // to the missing map and not the missing map itself. The place must therefore be
            // settled before this test.
            if (!isSilenced(reader, f.file, f.line, f.check)) {
                findings.push_back(f);
            }
        } else if (ending.end == GameEnd::stuck &&
                   !isSilenced(reader, "game/" + ending.map + ".kem", 1, "stuck-map")) {
            findings.push_back(makeFinding("game/" + ending.map + ".kem", 1, Severity::error,
                                           "stuck-map",
                                           "the game can get stuck here: it goes round for ever "
                                           "without a menu (choices: " +
                                               listChoices(ending.steps) + ")"));
        }
    }
    for (const DeadEnd &dead : report.dead_ends) {
        findings.push_back(
            makeFinding(dead.file, dead.line, Severity::error, "dead-end",
                        "dead end: no ending can be reached from this menu (choices: " +
                            listChoices(dead.steps) + ")"));
    }
    for (const std::string &map : report.maps_unreached) {
        findings.push_back(makeFinding("game/" + map + ".kem", 1, Severity::warning,
                                       "map-never-reached",
                                       "map " + showText(map) + " is never reached"));
    }
    for (const OptionNeverShown &option : report.options_never_shown) {
        findings.push_back(makeFinding(option.file, option.line, Severity::warning,
                                       "option-never-shown",
                                       "option \"" + showText(option.label) + "\" is never shown"));
    }
    // Lines in a row make one finding.
    const std::vector<ScriptLine> &lines = report.lines_never_run;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i + 1;
        while (j < lines.size() && lines[j].file == lines[i].file &&
               lines[j].line == lines[j - 1].line + 1) {
            j += 1;
        }
        std::string message = j - i == 1 ? "line " + std::to_string(lines[i].line) + " is never run"
                                         : "lines " + std::to_string(lines[i].line) + "-" +
                                               std::to_string(lines[j - 1].line) + " are never run";
        findings.push_back(
            makeFinding(lines[i].file, lines[i].line, Severity::note, "line-never-run", message));
        i = j;
    }
    sortFindings(findings);
    return findings;
}

// Where an ending is: the map, and the line of a .win or a .die.
std::string showPlace(const ExploreEnding &ending) {
    std::string place = showText(ending.map);
    return ending.line > 0 ? place + ", line " + std::to_string(ending.line) : place;
}

// A chance as a percentage of six significant digits; 100% only within
// the solve's error of it.
std::string showChance(double chance) {
    char text[32];
    double percent = chance * 100.0;
    // Six significant digits would round 99.99999 up to "100%", which would claim certainty for an
    // ending that can be missed. A chance of 0.9999999 therefore prints as "above 99.9999%", while
    // one within 1e-9 of 1 goes on to the plain format and prints as "100%".
    if (chance < 1 - 1e-9 && percent > 99.9999) {
        return "above 99.9999%";
    }
    snprintf(text, sizeof text, "%.6g%%", percent);
    return text;
}

// A number of the JSON report, as exact as a double.
std::string jsonNumber(double value) {
    char text[32];
    // Seventeen significant digits are enough for a reader to get back the very same double; 0.1
    // comes out as 0.10000000000000001.
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The options least met, a few: the JSON report has them all.
void printOptionsMet(const ExploreReport &report) {
    constexpr size_t shown_here = 10;
    if (report.options_met.empty()) {
        return;
    }
    printf("options least met (of %zu):\n", report.options_met.size());
    // Takes the first ten in the order of the report, so the heading is true only as long as the
    // report holds the least met first. The heading above gives the full number, which tells the
    // reader that the list is cut.
    for (size_t i = 0; i < report.options_met.size() && i < shown_here; i++) {
        const OptionMet &met = report.options_met[i];
        printf("  %s:%d \"%s\": shown in %s", showText(met.file).c_str(), met.line,
               showText(trimPadding(met.label)).c_str(),
               countOf(met.states, "state", "states").c_str());
        // A negative chance marks an option for which no chance was worked out. The expected
        // number of showings is held back with it, as it is in the JSON report.
        if (met.chance >= 0) {
            printf(", chance %s, %.6g times expected", showChance(met.chance).c_str(), met.shown);
        }
        printf("\n");
    }
}

// The lines least met, a few, lines in a row met alike as one range: the
// JSON report has them all.
void printLinesMet(const ExploreReport &report) {
    constexpr size_t shown_here = 10;
    const std::vector<LineMet> &lines = report.lines_met;
    if (lines.empty()) {
        return;
    }
    printf("lines least met (of %zu):\n", lines.size());
    size_t shown = 0;
    // The limit counts printed ranges and not lines, so ten rows can cover far more than ten
    // lines; shown goes up once per row while i jumps past the whole range.
    for (size_t i = 0; i < lines.size() && shown < shown_here; shown++) {
        size_t j = i + 1;
        while (j < lines.size() && lines[j].file == lines[i].file &&
               lines[j].line == lines[j - 1].line + 1 && lines[j].states == lines[i].states &&
               lines[j].chance == lines[i].chance) {
            j += 1;
        }
        const LineMet &met = lines[i];
        std::string range = std::to_string(met.line);
        if (j - i > 1) {
            range += "-" + std::to_string(lines[j - 1].line);
        }
        printf("  %s:%s: run from %s", showText(met.file).c_str(), range.c_str(),
               countOf(met.states, "state", "states").c_str());
        if (met.chance >= 0) {
            printf(", chance %s", showChance(met.chance).c_str());
        }
        printf("\n");
        i = j;
    }
}

// Prints the totals and endings in any case, but claims that something is never reached, shown or
// run only after a complete search: a stopped one may simply not have got there yet. Chances are
// held back for the same reason, as they depend on all the ways through the game.
void printPlain(const ExploreReport &report) {
    printf("%s: %s explored\n", report.complete ? "complete" : "stopped at --max-states",
           countOf(report.states, "state", "states").c_str());
    if (!report.complete) {
        printf("depth: every menu fewer than %s from the start explored\n",
               countOf(report.depth, "choice", "choices").c_str());
    }
    printf("endings%s: %zu\n", report.complete ? "" : " found so far", report.endings.size());
    for (const ExploreEnding &ending : report.endings) {
        printf("  %s on %s: %s: %s\n", std::string(endName(ending.end)).c_str(),
               showPlace(ending).c_str(), countOf(ending.steps.size(), "choice", "choices").c_str(),
               listChoices(ending.steps).c_str());
    }
    if (report.complete) {
        // A note takes the place of the chances: when there is one, neither the chance per ending
        // nor the two totals below are printed.
        if (!report.chances_note.empty()) {
            printf("%s\n", report.chances_note.c_str());
        } else {
            printf("chances, every option taken with equal chance:\n");
            for (const ExploreEnding &ending : report.endings) {
                printf("  %s on %s: %s\n", std::string(endName(ending.end)).c_str(),
                       showPlace(ending).c_str(), showChance(ending.chance).c_str());
            }
            printf("  never ending: %s\n", showChance(report.chance_never).c_str());
            printf("  choices to an ending: %.6g expected\n", report.expected_choices);
        }
        printOptionsMet(report);
        printLinesMet(report);
    }
    printf("maps: %zu reached", report.maps_reached.size());
    if (report.complete) {
        printf(", %zu never reached", report.maps_unreached.size());
    }
    printf("\n");
    if (report.complete) {
        printf("options never shown: %zu\n", report.options_never_shown.size());
        printf("lines never run: %zu\n", report.lines_never_run.size());
    }
    printf("dead ends: %zu\n", report.dead_ends.size());
    // Pushes out what printf has buffered before the findings are handed to a separate printer.
    fflush(stdout);
    printFindings(stdout, collectFindings(report), false);
}

std::string jsonChoices(const std::vector<WalkStep> &steps) {
    std::string text = "[";
    for (const WalkStep &step : steps) {
        // The text starts as a lone bracket, so a size above 1 means that an item is already there
        // and a comma is due. Steps 2 and 1 give "[2,1]" and no steps give "[]".
        text += (text.size() > 1 ? "," : "") + std::to_string(step.choice);
    }
    return text + "]";
}

// Takes the items in order and lets the caller's function write each one. The comma test looks at
// the length of the text, as in jsonChoices, so write must return something for each item; an
// empty result for the first would lose the comma after it.
template <typename T, typename F> std::string jsonArray(const std::vector<T> &items, F write) {
    std::string text = "[";
    for (const T &item : items) {
        text += (text.size() > 1 ? "," : "") + write(item);
    }
    return text + "]";
}

// Builds the whole object in memory and writes it in one go. Names and labels go through quoteJson
// and not showText, so a program gets the real text and not the question marks made for a
// terminal. Figures that were not worked out are left out as keys and not written as null, so a
// reader has to test for them.
void printJson(const ExploreReport &report) {
    std::string out = std::string("{\"complete\":") + (report.complete ? "true" : "false") +
                      ",\"states\":" + std::to_string(report.states) +
                      ",\"depth\":" + std::to_string(report.depth);
    out += ",\"endings\":" + jsonArray(report.endings, [](const ExploreEnding &e) {
               return "{\"reason\":\"" + std::string(endName(e.end)) +
                      "\",\"map\":" + quoteJson(e.map) + ",\"line\":" + std::to_string(e.line) +
                      ",\"choices\":" + jsonChoices(e.steps) +
                      (e.chance >= 0 ? ",\"chance\":" + jsonNumber(e.chance) : "") + "}";
           });
    // A complete search gives either the note or the two totals, never both; a stopped one gives
    // neither.
    if (report.complete && !report.chances_note.empty()) {
        out += ",\"chances_note\":" + quoteJson(report.chances_note);
    } else if (report.complete) {
        out += ",\"chance_never\":" + jsonNumber(report.chance_never) +
               ",\"expected_choices\":" + jsonNumber(report.expected_choices);
    }
    auto quote = [](const std::string &name) { return quoteJson(name); };
    out += ",\"maps_reached\":" + jsonArray(report.maps_reached, quote);
    // The never reached, never shown and never run lists are written even for a stopped search,
    // unlike in the readable report, so a reader must look at "complete" before trusting them as
    // final.
    out += ",\"maps_unreached\":" + jsonArray(report.maps_unreached, quote);
    out += ",\"options_never_shown\":" +
           jsonArray(report.options_never_shown, [](const OptionNeverShown &o) {
               return "{\"file\":" + quoteJson(o.file) + ",\"line\":" + std::to_string(o.line) +
                      ",\"label\":" + quoteJson(o.label) + "}";
           });
    out +=
        ",\"lines_never_run\":" + jsonArray(report.lines_never_run, [](const ScriptLine &l) {
            return "{\"file\":" + quoteJson(l.file) + ",\"line\":" + std::to_string(l.line) + "}";
        });
    out += ",\"dead_ends\":" + jsonArray(report.dead_ends, [](const DeadEnd &d) {
               return "{\"map\":" + quoteJson(d.map) + ",\"file\":" + quoteJson(d.file) +
                      ",\"line\":" + std::to_string(d.line) +
                      ",\"choices\":" + jsonChoices(d.steps) + "}";
           });
    if (report.complete) {
        out +=
            ",\"options_met\":" + jsonArray(report.options_met, [](const OptionMet &m) {
                std::string item =
                    "{\"file\":" + quoteJson(m.file) + ",\"line\":" + std::to_string(m.line) +
                    ",\"label\":" + quoteJson(m.label) + ",\"states\":" + std::to_string(m.states);
                if (m.chance >= 0) {
                    item +=
                        ",\"shown\":" + jsonNumber(m.shown) + ",\"chance\":" + jsonNumber(m.chance);
                }
                return item + "}";
            });
    }
    if (report.complete && !report.lines_met.empty()) {
        out += ",\"lines_met\":" + jsonArray(report.lines_met, [](const LineMet &m) {
                   std::string item = "{\"file\":" + quoteJson(m.file) +
                                      ",\"line\":" + std::to_string(m.line) +
                                      ",\"states\":" + std::to_string(m.states);
                   if (m.chance >= 0) {
                       item += ",\"chance\":" + jsonNumber(m.chance);
                   }
                   return item + "}";
               });
    }
    out += "}\n";
    fputs(out.c_str(), stdout);
}

// A map name as part of a file name: only letters, digits, '-', '_' and
// inner dots survive. A long name is cut, and a digest of the whole name
// keeps the cut one apart from others cut alike.
std::string safeFileName(const std::string &map) {
    constexpr size_t longest = 100;
    std::string name;
    for (char c : map) {
        // A dot is kept only after another character, so no result starts with one: the name ".."
        // becomes "_.". Slashes turn into underscores too, which keeps the file inside the output
        // folder.
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || (c == '.' && !name.empty());
        name += keep ? c : '_';
    }
    if (name.size() > longest) {
        uint64_t digest = 0xcbf29ce484222325u; // FNV-1a
        for (char c : map) {
            // The digest runs over the map name as given and not the cleaned one, so long names
            // that differ only in replaced characters still get different digests. The cast keeps
            // a byte above 0x7f from being sign-extended into the upper bits.
            digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        }
        char hex[17];
        snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
        // The cut leaves room for the dash and 16 hex digits: 83 + 1 + 16 makes exactly 100
        // characters.
        name = name.substr(0, longest - 17) + "-" + hex;
    }
    return name.empty() ? "_" : name;
}

// Whether a label can stand on a choices line as it is: well-formed
// UTF-8 with no control character, and not too long for kem-play.
bool isWritableLabel(std::string_view label) {
    constexpr size_t longest = 4096;
    if (label.empty() || label.size() > longest) {
        return false;
    }
    for (size_t i = 0; i < label.size();) {
        char32_t code = 0;
        size_t length = decodeUtf8(label.substr(i), &code);
        // A length of 0 means the bytes are not well-formed UTF-8, and it has to be caught before
        // i moves on or the loop would stand still. The two ranges cover the control characters,
        // among them the newline that would split the choices line in two.
        if (length == 0 || code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string describeWalkEnding(const ExploreEnding &ending) {
    std::string text = describeEnding(ending.end);
    if (ending.line > 0) {
        text += " at line " + std::to_string(ending.line) + " of map " + showText(ending.map);
    } else {
        text += ", on map " + showText(ending.map);
    }
    return text;
}

// One menu of a walkthrough: a comment that says where it is and which
// option, then the option by its label, or by its number when the label
// cannot tell it.
std::string writeStep(const WalkStep &step) {
    std::string place = showText(trimBlanks(step.place));
    std::string where = "\n# " + showText(step.map) + (place.empty() ? "" : ", " + place) +
                        ": option " + std::to_string(step.choice);
    std::string_view label = trimPadding(step.label);
    // The label is preferred because it still finds the option if the menu's order changes. It is
    // written raw, so it must be the only one of its kind in the menu and pass isWritableLabel.
    // Option 2 of map cave becomes "# cave: option 2" and then "> Open the door"; otherwise the
    // label moves into the comment, made harmless by showText, and the line below it is just "2".
    if (step.unique_label && isWritableLabel(label)) {
        return where + "\n> " + std::string(label) + "\n";
    }
    return where + ", " + showText(trimBlanks(step.label)) + "\n" + std::to_string(step.choice) +
           "\n";
}

// The comment lines at the top explain the format to whoever opens the file; after them comes one
// block from writeStep per menu, in the order the game shows them. An ending that needs no choice
// gives a file of comments alone.
std::string writeWalkthrough(const ExploreEnding &ending) {
    std::string text = "# The fewest choices that reach " + describeWalkEnding(ending) + ".\n";
    text += "# Written by kem-check explore; play it with kem-play --input FILE.\n";
    text += "# One line per menu shown: \"> \" and the label of the option to take,\n";
    text += "# or its number, counted from 1, where the label cannot tell it apart.\n";
    text += "# Each comment names the map, the location and the option's number.\n";
    for (const WalkStep &step : ending.steps) {
        text += writeStep(step);
    }
    return text;
}

void reportWriteError(const std::filesystem::path &path, const char *why) {
    fprintf(stderr, "kem-check explore: cannot write %s: %s\n", showText(path.string()).c_str(),
            why);
}

// Writes text into a new file in the folder, then renames it to path: a
// reader meets the old file or the new one whole, never a part. Nothing is
// opened at path: a link, a FIFO or a device there is refused.
bool writeFile(const std::filesystem::path &path, const std::string &text) {
    struct stat st {};
    // lstat looks at the name itself and does not follow a link, so a link to a regular file is
    // refused as well. A path that cannot be looked up counts as new.
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        reportWriteError(path, "it exists and is not a regular file");
        return false;
    }
    // The temporary file lies in the same folder as the target because rename can only replace a
    // file in one step within one file system. Its leading dot also keeps isWalkthroughName from
    // matching it, should one be left behind.
    std::string temp = (path.parent_path() / ".kem-walkthrough-XXXXXX").string();
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        reportWriteError(path, strerror(errno));
        return false;
    }
    // The process mask can only be read by setting it, so it is set to 0 and put back at once. It
    // is needed because mkstemp makes the file readable by its owner alone.
    mode_t mask = umask(0);
    umask(mask);
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Giving a file away takes privileges; without them it is the
        // writer's, with the same mode, as export and --fix do.
    }
    // The mode is set after the owner, since a change of owner may clear the set-user-ID and
    // set-group-ID bits. A replaced file keeps its old mode; a new one gets the usual one, so a
    // mask of 022 gives 0644.
    bool ok = fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask) == 0;
    // write may take only part of the text, so done moves on by what was accepted and the rest is
    // offered again. An interrupted call is repeated; a result of 0 counts as a failure, because
    // going on could loop for ever.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // The data is forced to disk before the rename, so that a crash cannot leave the final name on
    // an empty or partial file. errno is saved right after, before close can overwrite it.
    ok = ok && fsync(fd) == 0;
    int error = errno;
    // close comes first in the expression so that the descriptor is released even after an earlier
    // failure. Its own failure counts too, as some file systems report a write error only then.
    ok = close(fd) == 0 && ok;
    error = ok ? 0 : (error != 0 ? error : errno);
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // On any failure the temporary file is removed and the old file at path stays as it was. EIO
    // serves as the reason when no error number was recorded.
    if (!ok) {
        unlink(temp.c_str());
        reportWriteError(path, strerror(error != 0 ? error : EIO));
    }
    return ok;
}

// The file name of an ending's walkthrough: win-MAP-LINE.txt and
// die-MAP-LINE.txt for each .win and .die, missing-MAP.txt and
// stuck-MAP.txt for each map that cannot be loaded or never waits.
std::string walkthroughName(const ExploreEnding &ending) {
    std::string name = std::string(endName(ending.end)) + "-" + safeFileName(ending.map);
    return ending.line > 0 ? name + "-" + std::to_string(ending.line) : name;
}

// One file per ending place, named by walkthroughName and made unique by a
// number where two names come out alike.
// Whether a file name is one a walkthrough of an ending is written as.
bool isWalkthroughName(const std::string &name) {
    bool ending = name.starts_with("win-") || name.starts_with("die-") ||
                  name.starts_with("missing-") || name.starts_with("stuck-");
    return ending && name.ends_with(".txt");
}

// The walkthroughs in folder of endings no longer reached, after a
// complete exploration: named on standard error, or with clean removed.
// Only regular files are touched; a link is named and left.
void settleStale(const std::filesystem::path &folder, const std::set<std::string> &written,
                 bool clean) {
    std::error_code error;
    std::vector<std::string> stale;
    // The names are gathered first and acted on afterwards, so no file is removed while the folder
    // is still being read. If the folder cannot be opened, the loop has no entries and nothing is
    // called stale.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (isWalkthroughName(name) && written.count(name) == 0) {
            stale.push_back(name);
        }
    }
    std::sort(stale.begin(), stale.end());
    for (const std::string &name : stale) {
        std::filesystem::path path = folder / name;
        // symlink_status reports on a link itself and not on its target, which is what makes a
        // link count as not regular here.
        bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
        if (clean && regular && std::filesystem::remove(path, error)) {
            fprintf(stderr, "kem-check explore: removed %s: its ending is no longer reached\n",
                    showText(path.string()).c_str());
            continue;
        }
        fprintf(stderr, "kem-check explore: %s is of an ending no longer reached%s\n",
                showText(path.string()).c_str(),
                clean ? " (not a regular file: left alone)" : " (--clean removes it)");
    }
}

bool writeWalkthroughs(const ExploreReport &report, const std::filesystem::path &folder,
                       bool clean) {
    std::error_code error;
    // Makes missing parent folders too, and a folder that is already there is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        fprintf(stderr, "kem-check explore: cannot make %s: %s\n",
                showText(folder.string()).c_str(), error.message().c_str());
        return false;
    }
    std::set<std::string> written;
    bool ok = true;
    for (const ExploreEnding &ending : report.endings) {
        std::string name = walkthroughName(ending);
        std::string file = name + ".txt";
        for (int n = 2; written.count(file) != 0; n++) {
            file = name + "~" + std::to_string(n) + ".txt";
        }
        // The name is noted before the write is tried, so a file whose update failed still belongs
        // to a reached ending, and settleStale leaves it alone.
        written.insert(file);
        // writeFile stands on the left of the && so that it runs for the remaining endings even
        // after one has failed.
        ok = writeFile(folder / file, writeWalkthrough(ending)) && ok;
    }
    // After a stopped search an ending without a file may just not have been found yet, so old
    // files are judged only when the search was complete.
    if (report.complete) {
        settleStale(folder, written, clean);
    }
    return ok;
}

// The way to a line: a choices file whose comments say where it leads, or
// one comment saying that no way does.
void printWay(const ExploreReport &report, const std::string &map, int32_t line) {
    std::string where = "line " + std::to_string(line) + " of game/" + showText(map) + ".kem";
    // The failure is written as a comment line, so the output is still a valid choices file with
    // no choices in it. The wording keeps apart "every way was tried" and a search cut short,
    // which proves nothing; runSeek gives the two different exit codes.
    if (!report.sought_reached) {
        printf("# No way reaches %s: %s.\n", where.c_str(),
               report.complete
                   ? ("every way was tried (" + countOf(report.states, "state", "states") + ")")
                         .c_str()
                   : ("none found in " + countOf(report.states, "state", "states") +
                      ", where --max-states stopped the search")
                         .c_str());
        return;
    }
    std::string text = "# The fewest choices that reach " + where + ".\n";
    text += "# Written by kem-check explore --to; play it with kem-play --input FILE.\n";
    text += "# One line per menu shown: \"> \" and the label of the option to take,\n";
    text += "# or its number, counted from 1, where the label cannot tell it apart.\n";
    text += "# Each comment names the map, the location and the option's number.\n";
    if (report.sought_steps.empty()) {
        text += "# No choice is needed: the game meets the line before its first menu.\n";
    }
    for (const WalkStep &step : report.sought_steps) {
        text += writeStep(step);
    }
    fputs(text.c_str(), stdout);
}

int runSeek(const Arguments &args) {
    std::string map;
    int32_t line = 0;
    std::string why;
    // The line is checked against the script before the search starts, so a mistyped map or line
    // number fails at once and not after a long exploration. The map is read relative to the
    // current directory, so DIR must already have been entered.
    if (!readSoughtLine(args.to, map, line, why)) {
        failUsage(explore_command, "--to %s: %s", showText(args.to).c_str(), why.c_str());
    }
    ExploreOptions options;
    options.max_states = args.max_states;
    // Progress is asked for only when standard error is a terminal, which keeps it out of logs and
    // pipes.
    options.progress = isatty(STDERR_FILENO) == 1;
    options.seek_map = map;
    options.seek_line = line;
    options.odds = false; // the way is all that is told: no chances to solve
    ExploreReport report = exploreGame(options);
    if (args.json) {
        fputs((formatWayJson(report, map, line) + "\n").c_str(), stdout);
    } else {
        printWay(report, map, line);
    }
    fflush(stdout);
    // A way that was found gives 0 even if the search was not complete. Without one, the answer is
    // 1 only when all ways were tried, and 3 when the limit ended the search first.
    if (report.sought_reached) {
        return 0;
    }
    return report.complete ? 1 : 3;
}

} // namespace

bool readSoughtLine(const std::string &text, std::string &map, int32_t &line, std::string &why) {
    size_t colon = text.rfind(':');
    uint64_t number = 0;
    // A missing number, as in "cave:", makes parseCount read from the closing zero byte, which is
    // still inside the string. The upper limit makes the later cast to int32_t lossless.
    if (colon == std::string::npos || !parseCount(text.c_str() + colon + 1, number) ||
        number == 0 || number > INT32_MAX) {
        why = "name a line as game/MAP.kem:LINE, LINE counted from 1";
        return false;
    }
    std::string_view name = std::string_view(text).substr(0, colon);
    if (name.starts_with("game/")) {
        name.remove_prefix(5);
    }
    if (name.ends_with(".kem")) {
        name.remove_suffix(4);
    }
    map = std::string(name);
    std::string bytes;
    // An empty name or one with a slash is treated as a missing map without touching the disk, so
    // only files directly in game/ are ever read.
    MapRefusal refusal = map.empty() || map.find('/') != std::string::npos
                             ? MapRefusal::missing
                             : readMapBytes("game/" + map + ".kem", "game", bytes);
    if (refusal != MapRefusal::none) {
        why = "game/" + showText(map) + ".kem " + refusalText(refusal);
        return false;
    }
    // Without the cut, lines after a zero byte would count as reachable and the line count would
    // be too high. When there is no zero byte, find gives npos and the whole text is kept.
    bytes = bytes.substr(0, bytes.find('\0')); // kem reads no further
    std::vector<Line> lines = splitScript(bytes);
    // Lines are counted from 1 and the vector from 0, so a script of 8 lines accepts 1 to 8, and
    // this test must come before the index number - 1 is used below.
    if (number > lines.size()) {
        why = "game/" + showText(map) + ".kem has " + countOf(lines.size(), "line", "lines");
        return false;
    }
    line = static_cast<int32_t>(number);
    std::string_view shown = std::string_view(bytes).substr(
        static_cast<size_t>(lines[number - 1].start), static_cast<size_t>(lines[number - 1].len));
    if (trimBlanks(shown).empty()) {
        why = "line " + std::to_string(number) + " is blank: no way can reach it";
        return false;
    }
    return true;
}

// Returns the object without a final newline, which runSeek adds. "choices" holds just the option
// numbers and "steps" the same walk in full, so both have the same length; both are empty when the
// line is not reached, if the report then holds no steps, or when no choice is needed.
std::string formatWayJson(const ExploreReport &report, const std::string &map, int32_t line) {
    std::string out = "{\"file\":" + quoteJson("game/" + map + ".kem") +
                      ",\"line\":" + std::to_string(line) +
                      ",\"reached\":" + (report.sought_reached ? "true" : "false") +
                      ",\"complete\":" + (report.complete ? "true" : "false") +
                      ",\"states\":" + std::to_string(report.states) +
                      ",\"choices\":" + jsonChoices(report.sought_steps);
    out += ",\"steps\":" + jsonArray(report.sought_steps, [](const WalkStep &step) {
               return "{\"map\":" + quoteJson(step.map) + ",\"place\":" + quoteJson(step.place) +
                      ",\"label\":" + quoteJson(step.label) +
                      ",\"line\":" + std::to_string(step.line) +
                      ",\"choice\":" + std::to_string(step.choice) +
                      ",\"unique_label\":" + (step.unique_label ? "true" : "false") + "}";
           });
    return out + "}";
}

int runExplore(int argc, char **argv) {
    Arguments args = parseArguments(argc, argv);
    std::filesystem::path out;
    if (args.walkthroughs != nullptr) {
        // Named from where the command was given, before entering DIR.
        out = std::filesystem::absolute(args.walkthroughs);
    }
    enterDir(explore_command, args.dir);
    struct stat st {};
    // stat follows links, so a game folder that is a link to a directory is accepted. The check
    // comes before both routes, which read their files below game/.
    if (stat("game", &st) != 0 || !S_ISDIR(st.st_mode)) {
        failUsage(explore_command, "%s holds no game/ folder",
                  args.dir != nullptr ? args.dir : ".");
    }
    if (args.to != nullptr) {
        return runSeek(args);
    }
    ExploreOptions options;
    options.max_states = args.max_states;
    options.progress = isatty(STDERR_FILENO) == 1;
    options.warn_large = true;
    ExploreReport report = exploreGame(options);
    // Has to come before the report is printed or judged, so that the printed lists, the JSON and
    // the exit status agree on what was silenced.
    dropSilenced(report);
    if (args.json) {
        printJson(report);
    } else {
        printPlain(report);
    }
    // Sends the report out before the walkthrough step, which writes its messages to standard
    // error, so the two come in the right order on a terminal.
    fflush(stdout);
    // A walkthrough that could not be written gives 2 before the search result is looked at, so it
    // hides both a stopped search and any findings.
    if (!out.empty() && !writeWalkthroughs(report, out, args.clean)) {
        return 2;
    }
    if (!report.complete) {
        return 3;
    }
    // A stuck map, a missing map and a dead end are the errors it finds.
    std::vector<Finding> findings = collectFindings(report);
    // Only errors change the status. A game with nothing but maps never reached or lines never
    // run, which are warnings and notes, still ends with 0, and so does one whose missing or stuck
    // maps are all silenced, as collectFindings leaves those out.
    bool trapped = std::any_of(findings.begin(), findings.end(),
                               [](const Finding &f) { return f.severity == Severity::error; });
    return trapped ? 1 : 0;
}
