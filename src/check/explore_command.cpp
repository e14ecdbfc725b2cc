// kem-check explore: the command line, the report and the walkthrough files.
#include "check/explore.hpp"

#include "check/finding.hpp"
#include "core/cmdline.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Arguments {
    bool json = false;
    uint64_t max_states = 1000000;
    const char *walkthroughs = nullptr;
    const char *dir = nullptr;
};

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
    "                      ending into the folder OUT\n\n"
    "Exit status: 0 complete, nothing found; 1 complete, with a stuck map, a\n"
    "missing map or a dead end; 2 bad usage; 3 stopped at --max-states.\n",
};

Arguments parseArguments(int argc, char **argv) {
    Arguments args;
    ArgWalk walk{.command = explore_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (walk.option == "--json") {
            args.json = true;
        } else if (const char *count = optionValue(walk, "--max-states")) {
            if (!parseCount(count, args.max_states) || args.max_states == 0) {
                failUsage(explore_command, "--max-states needs a number above 0, not \"%s\"",
                          count);
            }
        } else if (const char *out = optionValue(walk, "--walkthroughs")) {
            if (*out == '\0') {
                failUsage(explore_command, "--walkthroughs needs a folder");
            }
            args.walkthroughs = out;
        } else {
            failOption(walk);
        }
    }
    args.dir = walk.dir;
    return args;
}

// Script text in a one-line message or comment: control bytes would break
// the line or move a terminal's cursor.
std::string showText(std::string_view text) {
    std::string shown;
    size_t i = 0;
    while (i < text.size()) {
        bool c1 = false;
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

std::string_view trimBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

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

const char *describeEnding(const std::string &reason) {
    if (reason == "win") {
        return "the victory";
    }
    if (reason == "die") {
        return "the death";
    }
    if (reason == "missing") {
        return "a map that cannot be loaded";
    }
    return "a map where the game goes round for ever without a menu";
}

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

std::vector<Finding> collectFindings(const ExploreReport &report) {
    std::vector<Finding> findings;
    for (const ExploreEnding &ending : report.endings) {
        if (ending.reason == "missing") {
            Finding f = makeFinding("game/start.kem", 1, Severity::error, "missing-map", "");
            if (!ending.steps.empty()) {
                f.file = "game/" + ending.steps.back().map + ".kem";
                f.line = ending.steps.back().line;
            }
            f.message = "the game can end on game/" + showText(ending.map) +
                        ".kem, which cannot be loaded (choices: " + listChoices(ending.steps) + ")";
            findings.push_back(f);
        } else if (ending.reason == "stuck") {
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
    const std::vector<LineNeverRun> &lines = report.lines_never_run;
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

void printPlain(const ExploreReport &report) {
    printf("%s: %s explored\n", report.complete ? "complete" : "stopped at --max-states",
           countOf(report.states, "state", "states").c_str());
    printf("endings: %zu\n", report.endings.size());
    for (const ExploreEnding &ending : report.endings) {
        printf("  %s on %s: %s: %s\n", ending.reason.c_str(), showText(ending.map).c_str(),
               countOf(ending.steps.size(), "choice", "choices").c_str(),
               listChoices(ending.steps).c_str());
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
    fflush(stdout);
    printFindings(stdout, collectFindings(report), false);
}

std::string jsonChoices(const std::vector<WalkStep> &steps) {
    std::string text = "[";
    for (const WalkStep &step : steps) {
        text += (text.size() > 1 ? "," : "") + std::to_string(step.choice);
    }
    return text + "]";
}

template <typename T, typename F> std::string jsonArray(const std::vector<T> &items, F write) {
    std::string text = "[";
    for (const T &item : items) {
        text += (text.size() > 1 ? "," : "") + write(item);
    }
    return text + "]";
}

void printJson(const ExploreReport &report) {
    std::string out = std::string("{\"complete\":") + (report.complete ? "true" : "false") +
                      ",\"states\":" + std::to_string(report.states);
    out += ",\"endings\":" + jsonArray(report.endings, [](const ExploreEnding &e) {
               return "{\"reason\":\"" + e.reason + "\",\"map\":" + quoteJson(e.map) +
                      ",\"choices\":" + jsonChoices(e.steps) + "}";
           });
    auto quote = [](const std::string &name) { return quoteJson(name); };
    out += ",\"maps_reached\":" + jsonArray(report.maps_reached, quote);
    out += ",\"maps_unreached\":" + jsonArray(report.maps_unreached, quote);
    out += ",\"options_never_shown\":" +
           jsonArray(report.options_never_shown, [](const OptionNeverShown &o) {
               return "{\"file\":" + quoteJson(o.file) + ",\"line\":" + std::to_string(o.line) +
                      ",\"label\":" + quoteJson(o.label) + "}";
           });
    out +=
        ",\"lines_never_run\":" + jsonArray(report.lines_never_run, [](const LineNeverRun &l) {
            return "{\"file\":" + quoteJson(l.file) + ",\"line\":" + std::to_string(l.line) + "}";
        });
    out += ",\"dead_ends\":" + jsonArray(report.dead_ends, [](const DeadEnd &d) {
               return "{\"map\":" + quoteJson(d.map) + ",\"file\":" + quoteJson(d.file) +
                      ",\"line\":" + std::to_string(d.line) +
                      ",\"choices\":" + jsonChoices(d.steps) + "}";
           });
    out += "}\n";
    fputs(out.c_str(), stdout);
}

// A map name as part of a file name: only letters, digits, '-', '_' and
// inner dots survive.
std::string safeFileName(const std::string &map) {
    std::string name;
    for (char c : map) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || (c == '.' && !name.empty());
        name += keep ? c : '_';
    }
    return name.empty() ? "_" : name;
}

std::string writeWalkthrough(const ExploreEnding &ending) {
    std::string text = "# The fewest choices that reach " +
                       std::string(describeEnding(ending.reason)) + ", on map " +
                       showText(ending.map) + ".\n";
    text += "# Written by kem-check explore; play it with kem-play --input FILE.\n";
    text += "# One line per menu shown: the number of the option to take, counted from 1.\n";
    text += "# Each comment names the map, the location and the option.\n";
    for (const WalkStep &step : ending.steps) {
        std::string place = showText(trimBlanks(step.place));
        text += "\n# " + showText(step.map) + (place.empty() ? "" : ", " + place) + ": " +
                showText(trimBlanks(step.label)) + "\n" + std::to_string(step.choice) + "\n";
    }
    return text;
}

bool writeFile(const std::filesystem::path &path, const std::string &text) {
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr) {
        fprintf(stderr, "kem-check explore: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "kem-check explore: cannot write %s\n", path.c_str());
    }
    return ok;
}

// One file per ending: win.txt and die.txt for the fewest choices to any
// victory or death, missing-MAP.txt and stuck-MAP.txt for each such map.
bool writeWalkthroughs(const ExploreReport &report, const std::filesystem::path &folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        fprintf(stderr, "kem-check explore: cannot make %s: %s\n", folder.c_str(),
                error.message().c_str());
        return false;
    }
    std::vector<std::string> written;
    bool ok = true;
    for (const ExploreEnding &ending : report.endings) {
        std::string name = ending.reason;
        if (ending.reason == "missing" || ending.reason == "stuck") {
            name += "-" + safeFileName(ending.map);
        } else {
            bool shortest = std::none_of(
                report.endings.begin(), report.endings.end(), [&](const ExploreEnding &other) {
                    return other.reason == ending.reason &&
                           (other.steps.size() < ending.steps.size() ||
                            (other.steps.size() == ending.steps.size() && &other < &ending));
                });
            if (!shortest) {
                continue;
            }
        }
        std::string file = name + ".txt";
        for (int n = 2; std::find(written.begin(), written.end(), file) != written.end(); n++) {
            file = name + "-" + std::to_string(n) + ".txt";
        }
        written.push_back(file);
        ok = writeFile(folder / file, writeWalkthrough(ending)) && ok;
    }
    return ok;
}

} // namespace

int runExplore(int argc, char **argv) {
    Arguments args = parseArguments(argc, argv);
    std::filesystem::path out;
    if (args.walkthroughs != nullptr) {
        // Named from where the command was given, before entering DIR.
        out = std::filesystem::absolute(args.walkthroughs);
    }
    enterDir(explore_command, args.dir);
    struct stat st {};
    if (stat("game", &st) != 0 || !S_ISDIR(st.st_mode)) {
        failUsage(explore_command, "%s holds no game/ folder",
                  args.dir != nullptr ? args.dir : ".");
    }
    ExploreOptions options;
    options.max_states = args.max_states;
    options.progress = isatty(STDERR_FILENO) == 1;
    ExploreReport report = exploreGame(options);
    if (args.json) {
        printJson(report);
    } else {
        printPlain(report);
    }
    fflush(stdout);
    if (!out.empty() && !writeWalkthroughs(report, out)) {
        return 2;
    }
    if (!report.complete) {
        return 3;
    }
    bool trapped =
        !report.dead_ends.empty() ||
        std::any_of(report.endings.begin(), report.endings.end(), [](const ExploreEnding &e) {
            return e.reason == "missing" || e.reason == "stuck";
        });
    return trapped ? 1 : 0;
}
