// The story map in DOT: every name and label of a script goes in as a DOT
// string (quoteDot), so that no script can break the graph's syntax, and a
// map's node keeps every byte of its name apart (dotId), so that two maps
// never share a node.
#include "check/map.hpp"

#include "check/words.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

// A DOT string: UTF-8 as it is, any other byte as the character of its value
// (as kem-play's JSON shows it), quotes and backslashes escaped, controls
// dropped; newline is DOT's own \n.
std::string quoteDot(std::string_view bytes) {
    std::string quoted = "\"";
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t code = 0;
        size_t len = decodeUtf8(bytes.substr(i), &code);
        if (len > 1) {
            // C1 controls are dropped as the others are.
            if (code > 0x9f) {
                quoted.append(bytes.substr(i, len));
            }
            i += len;
            continue;
        }
        auto byte = static_cast<unsigned char>(bytes[i]);
        i += 1;
        if (byte == '\n') {
            quoted += "\\n";
        } else if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
        } else if (byte == '\t') {
            quoted += ' ';
        } else if (byte < 0x20 || (byte >= 0x7f && byte <= 0x9f)) {
            continue;
        } else if (byte < 0x80) {
            quoted += static_cast<char>(byte);
        } else {
            quoted += static_cast<char>(0xc0 | (byte >> 6));
            quoted += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return quoted + "\"";
}

// A node's name: one for each map name, whatever bytes it holds. Labels
// drop controls and show malformed bytes as characters, so two names that
// differ only there would share a node; here such bytes, and the
// backslash, are written as \xHH.
std::string dotId(std::string_view bytes) {
    std::string visible;
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t code = 0;
        size_t len = decodeUtf8(bytes.substr(i), &code);
        auto byte = static_cast<unsigned char>(bytes[i]);
        bool plain = len > 1 ? code > 0x9f : byte >= 0x20 && byte < 0x7f && byte != '\\';
        len = std::max<size_t>(len, 1);
        if (plain) {
            visible.append(bytes.substr(i, len));
        } else {
            for (size_t k = 0; k < len; k++) {
                char hex[5];
                snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(bytes[i + k]));
                visible += hex;
            }
        }
        i += len;
    }
    return quoteDot(visible);
}

// A map name as kem looks for it: a CR read from a CR LF line shows as \r.
std::string showCr(const std::string &name) {
    std::string shown;
    for (char c : name) {
        shown += c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    return shown;
}

std::string trimLabel(const std::string &label) {
    size_t a = label.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = label.find_last_not_of(" \t");
    return label.substr(a, b - a + 1);
}

std::string edgeLabel(const std::string &option, const std::string &condition) {
    std::string label = trimLabel(option);
    if (!condition.empty()) {
        label += (label.empty() ? "" : "\n") + ("[" + condition + "]");
    }
    return label;
}

} // namespace

namespace {

// What the explorer says of each map and ending, looked up by name.
struct Colours {
    const ExploreReport *report = nullptr;
    std::set<std::string> reached;
    std::set<std::string> trapped; // stuck maps and maps with a dead end
    std::map<std::tuple<GameEnd, std::string, int32_t>, double> endings; // how, map, line
    std::map<std::pair<std::string, int32_t>, const JumpTaken *> jumps;  // map, line
};

Colours readColours(const ExploreReport *report) {
    Colours colours;
    colours.report = report;
    if (report == nullptr) {
        return colours;
    }
    colours.reached.insert(report->maps_reached.begin(), report->maps_reached.end());
    for (const ExploreEnding &e : report->endings) {
        colours.endings[{e.end, e.map, e.line}] = e.chance;
        if (e.end == GameEnd::stuck) {
            colours.trapped.insert(e.map);
        }
    }
    for (const DeadEnd &d : report->dead_ends) {
        colours.trapped.insert(d.map);
    }
    for (const JumpTaken &j : report->jumps) {
        colours.jumps[{j.map, j.line}] = &j;
    }
    return colours;
}

std::string showPercent(double chance) {
    char text[32];
    snprintf(text, sizeof text, "%.4g%%", chance * 100);
    return text;
}

// What the explorer adds to a label: the chance of an ending, when known.
std::string chanceLine(const Colours &colours, GameEnd end, const std::string &map, int32_t line) {
    auto found = colours.endings.find({end, map, line});
    if (found == colours.endings.end() || found->second < 0) {
        return "";
    }
    return "\n" + showPercent(found->second);
}

// What the edges drawn so far have needed: each edge once, each missing
// map's node once, each ending's circle once.
struct Drawn {
    std::set<std::string> missing;
    std::set<std::string> endings;
    std::set<std::tuple<std::string, std::string, std::string>> edges;
    // In a large game: one arrow for each pair of nodes, with how many
    // jumps it stands for.
    std::map<std::pair<std::string, std::string>, int> pairs;
};

bool isLarge(const Game &game) {
    return game.scripts.size() > large_map_count;
}

void writeNode(FILE *out, const Script &script, bool reached, const Colours &colours) {
    std::string label = script.map;
    std::string attrs;
    if (colours.trapped.count(script.map) != 0) {
        attrs += ", color=red, fontcolor=red, penwidth=2";
    }
    if (script.map == "start") {
        attrs += ", style=\"rounded,bold\", peripheries=2";
    }
    if (!reached) {
        attrs += ", color=grey, fontcolor=grey";
    }
    fprintf(out, "    %s [label=%s%s];\n", dotId("map " + script.map).c_str(),
            quoteDot(label).c_str(), attrs.c_str());
}

void writeNodes(FILE *out, const Game &game, const Analysis &analysis, const Colours &colours,
                bool clustered) {
    // Only a finished exploration knows every map a player reaches.
    bool explored = colours.report != nullptr && colours.report->complete;
    std::map<std::string, std::vector<size_t>> clusters;
    for (size_t i = 0; i < game.scripts.size(); i++) {
        std::string key = clustered ? clusterOf(game.scripts[i].map) : "";
        clusters[key].push_back(i);
    }
    for (const auto &[key, members] : clusters) {
        bool boxed = !key.empty() && members.size() > 1;
        if (boxed) {
            fprintf(out, "    subgraph %s {\n        label=%s; color=grey70;\n",
                    dotId("cluster " + key).c_str(), quoteDot(key).c_str());
        }
        for (size_t i : members) {
            const Script &script = game.scripts[i];
            bool reached = explored ? colours.reached.count(script.map) != 0 : analysis.reached[i];
            if (boxed) {
                fputs("    ", out);
            }
            writeNode(out, script, reached, colours);
        }
        if (boxed) {
            fprintf(out, "    }\n");
        }
    }
    if (findScript(game, "start") >= 0) {
        fprintf(out, "    { rank=min; \"map start\"; }\n"); // the story starts at the top
    }
}

// The arrow's label with what the explorer says of the .go at line.
std::string jumpLabel(const std::string &label, const Colours &colours, const std::string &map,
                      int32_t line) {
    auto found = colours.jumps.find({map, line});
    if (colours.report == nullptr || !colours.report->complete) {
        return label;
    }
    std::string taken;
    if (found == colours.jumps.end()) {
        taken = "never taken";
    } else if (found->second->chance >= 0) {
        taken = "p " + showPercent(found->second->chance);
    } else {
        char text[32];
        snprintf(text, sizeof text, "%.3g times", found->second->expected);
        taken = text;
    }
    return label + (label.empty() ? "" : "\n") + taken;
}

// An arrow for a .go: to the map's node, to a file kem-check does not read
// (dotted), or to a missing map (red, dashed). In a large game only the
// pair is noted, and drawn at the end.
void writeJump(FILE *out, const Game &game, const std::string &map, const Jump &jump,
               const Colours &colours, Drawn &drawn) {
    std::string from = dotId("map " + map);
    std::string label = jumpLabel(edgeLabel(jump.option, jump.condition), colours, map, jump.line);
    bool known = !isPathLike(jump.target) && findScript(game, jump.target) >= 0;
    bool loadable = !isUnsafeName(jump.target) && isLoadable(game.dir, jump.target);
    std::string to = dotId((known ? "map " : loadable ? "file " : "missing ") + jump.target);
    if (!known && !loadable && drawn.missing.insert(jump.target).second) {
        fprintf(out, "    %s [label=%s, color=red, fontcolor=red, style=dashed];\n", to.c_str(),
                quoteDot(showCr(jump.target) + "\n(no file)" +
                         chanceLine(colours, GameEnd::missing, jump.target, 0))
                    .c_str());
    } else if (!known && loadable && drawn.missing.insert(jump.target).second) {
        fprintf(out, "    %s [label=%s, style=dotted];\n", to.c_str(),
                quoteDot(jump.target).c_str());
    }
    if (isLarge(game)) {
        drawn.pairs[{from, to}] += 1;
        return;
    }
    if (!drawn.edges.insert({from, to, label}).second) {
        return;
    }
    std::string attrs = "label=" + quoteDot(label);
    if (!known && !loadable) {
        attrs += ", color=red, fontcolor=red, style=dashed";
    }
    fprintf(out, "    %s -> %s [%s];\n", from.c_str(), to.c_str(), attrs.c_str());
}

// A circle for each .win and .die line, labelled with its map and line.
void writeEnding(FILE *out, const Game &game, const std::string &map, const Ending &ending,
                 const Colours &colours, Drawn &drawn) {
    bool is_win = ending.kind == GameEnd::win;
    std::string place = map + ":" + std::to_string(ending.line);
    std::string to = dotId((is_win ? "end win " : "end death ") + place);
    if (drawn.endings.insert(to).second) {
        std::string label = (is_win ? "win\n" : "death\n") + place +
                            chanceLine(colours, ending.kind, map, ending.line);
        fprintf(out, "    %s [label=%s, shape=doublecircle%s];\n", to.c_str(),
                quoteDot(label).c_str(), is_win ? ", color=darkgreen, fontcolor=darkgreen" : "");
    }
    std::string from = dotId("map " + map);
    if (isLarge(game)) {
        drawn.pairs[{from, to}] += 1;
        return;
    }
    std::string label = edgeLabel(ending.option, ending.condition);
    if (!drawn.edges.insert({from, to, label}).second) {
        return;
    }
    fprintf(out, "    %s -> %s [label=%s, color=%s];\n", from.c_str(), to.c_str(),
            quoteDot(label).c_str(), is_win ? "darkgreen" : "black");
}

// A large game's arrows: one for each pair, labelled with how many jumps
// or endings it stands for when more than one.
void writePairs(FILE *out, const Drawn &drawn) {
    for (const auto &[pair, count] : drawn.pairs) {
        std::string label = count > 1 ? std::to_string(count) + " ways" : "";
        fprintf(out, "    %s -> %s [label=%s];\n", pair.first.c_str(), pair.second.c_str(),
                quoteDot(label).c_str());
    }
}

} // namespace

std::string clusterOf(const std::string &map) {
    size_t slash = map.rfind('/');
    if (slash != std::string::npos) {
        return map.substr(0, slash);
    }
    size_t end = map.find_first_of("0123456789-_.");
    return end == std::string::npos || end == 0 ? std::string() : map.substr(0, end);
}

int writeMap(FILE *out, const Game &game, const Analysis &analysis, const MapOptions &options) {
    fprintf(out, "digraph kem {\n"
                 "    node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
                 "    edge [fontname=\"Helvetica\", fontsize=10];\n");
    if (isLarge(game)) {
        // Laid out in seconds rather than hours: straight arrows, and a
        // short search for fewer crossings.
        fprintf(out, "    graph [splines=line, mclimit=0.05, nslimit=1, nslimit1=1, searchsize=5, "
                     "remincross=false];\n");
    }
    Colours colours = readColours(options.explored);
    writeNodes(out, game, analysis, colours, options.cluster || isLarge(game));
    Drawn drawn;
    for (size_t i = 0; i < game.scripts.size(); i++) {
        const std::string &map = game.scripts[i].map;
        for (const Jump &jump : analysis.maps[i].jumps) {
            writeJump(out, game, map, jump, colours, drawn);
        }
        for (const Ending &ending : analysis.maps[i].endings) {
            writeEnding(out, game, map, ending, colours, drawn);
        }
    }
    writePairs(out, drawn);
    fprintf(out, "}\n");
    return 0;
}
