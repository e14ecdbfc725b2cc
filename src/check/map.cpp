#include "check/map.hpp"

#include "check/words.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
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

// What the edges drawn so far have needed: each edge once, each missing
// map's node once, the ending nodes only when an edge leads to them.
struct Drawn {
    bool win = false;
    bool die = false;
    std::set<std::string> missing;
    std::set<std::tuple<std::string, std::string, std::string>> edges;
};

void writeNodes(FILE *out, const Game &game, const Analysis &analysis) {
    for (size_t i = 0; i < game.scripts.size(); i++) {
        const Script &script = game.scripts[i];
        std::string attrs = "label=" + quoteDot(script.map);
        if (script.map == "start") {
            attrs += ", style=\"rounded,bold\", peripheries=2";
        }
        if (!analysis.reached[i]) {
            attrs += ", color=grey, fontcolor=grey";
        }
        fprintf(out, "    %s [%s];\n", dotId("map " + script.map).c_str(), attrs.c_str());
    }
    if (findScript(game, "start") >= 0) {
        fprintf(out, "    { rank=min; \"map start\"; }\n"); // the story starts at the top
    }
}

// An arrow for a .go: to the map's node, to a file kem-check does not read
// (dotted), or to a missing map (red, dashed).
void writeJump(FILE *out, const Game &game, const std::string &from, const Jump &jump,
               Drawn &drawn) {
    std::string label = edgeLabel(jump.option, jump.condition);
    bool known = !isPathLike(jump.target) && findScript(game, jump.target) >= 0;
    bool loadable = !isUnsafeName(jump.target) && isLoadable(game.dir, jump.target);
    std::string to = dotId((known ? "map " : loadable ? "file " : "missing ") + jump.target);
    if (!drawn.edges.insert({from, to, label}).second) {
        return;
    }
    std::string attrs = "label=" + quoteDot(label);
    if (!known && !loadable) {
        attrs += ", color=red, fontcolor=red, style=dashed";
        if (drawn.missing.insert(jump.target).second) {
            fprintf(out, "    %s [label=%s, color=red, fontcolor=red, style=dashed];\n", to.c_str(),
                    quoteDot(showCr(jump.target) + "\n(no file)").c_str());
        }
    } else if (!known) {
        fprintf(out, "    %s [label=%s, style=dotted];\n", to.c_str(),
                quoteDot(jump.target).c_str());
    }
    fprintf(out, "    %s -> %s [%s];\n", from.c_str(), to.c_str(), attrs.c_str());
}

void writeEnding(FILE *out, const std::string &from, const Ending &ending, Drawn &drawn) {
    bool is_win = ending.kind == GameEnd::win;
    std::string to = is_win ? "\"end win\"" : "\"end death\"";
    std::string label = edgeLabel(ending.option, ending.condition);
    if (!drawn.edges.insert({from, to, label}).second) {
        return;
    }
    (is_win ? drawn.win : drawn.die) = true;
    fprintf(out, "    %s -> %s [label=%s, color=%s];\n", from.c_str(), to.c_str(),
            quoteDot(label).c_str(), is_win ? "darkgreen" : "black");
}

} // namespace

int writeMap(FILE *out, const Game &game, const Analysis &analysis) {
    fprintf(out, "digraph kem {\n"
                 "    node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
                 "    edge [fontname=\"Helvetica\", fontsize=10];\n");
    writeNodes(out, game, analysis);
    Drawn drawn;
    for (size_t i = 0; i < game.scripts.size(); i++) {
        std::string from = dotId("map " + game.scripts[i].map);
        for (const Jump &jump : analysis.maps[i].jumps) {
            writeJump(out, game, from, jump, drawn);
        }
        for (const Ending &ending : analysis.maps[i].endings) {
            writeEnding(out, from, ending, drawn);
        }
    }
    if (drawn.win) {
        fprintf(out, "    \"end win\" [label=\"win\", shape=doublecircle, color=darkgreen, "
                     "fontcolor=darkgreen];\n");
    }
    if (drawn.die) {
        fprintf(out, "    \"end death\" [label=\"death\", shape=doublecircle];\n");
    }
    fprintf(out, "}\n");
    return 0;
}
