// The text of a save: the one writer and the one reader. Whatever a file
// holds, the reader answers in time linear in its size; whatever a point
// holds, the writer's text reads back as that point.

#include "core/resume.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

long long saveLimit(long long script_bytes) {
    // A byte of the scripts can come back as an escape of six in the
    // variables, the name line and the pane, each once.
    constexpr long long per_script_byte = 24;
    long long room = script_bytes > 0 && script_bytes < LLONG_MAX / per_script_byte / 2
                         ? script_bytes * per_script_byte
                         : 0;
    return max_save_bytes + room;
}

namespace {

const char *paneName(Pane pane) {
    switch (pane) {
    case Pane::desc:
        return "desc";
    case Pane::message:
        return "message";
    case Pane::greeting:
        return "greeting";
    case Pane::blank:
        break;
    }
    return "blank";
}

// bytes as a JSON string that reads back as the same bytes: UTF-8
// characters from U+00A0 on as they are, the other characters below 0x80
// and from U+0080 to U+009F as their code (\u0085), and each byte that
// starts no UTF-8 character as the lone surrogate U+DC00 plus its value
// (\udc85), which no character written here can be. The text is ASCII and
// UTF-8 only, and holds nothing a terminal acts on.
void appendSaveString(std::string &out, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t code = 0;
        size_t len = decodeUtf8(bytes.substr(i), &code);
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (len > 1 && code >= 0xa0) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        unsigned escaped = len > 1 ? static_cast<unsigned>(code) : byte;
        if (len <= 1 && byte >= 0x80) {
            escaped = 0xdc00 | byte;
        }
        i += len > 1 ? len : 1;
        if (escaped == '"' || escaped == '\\') {
            out += '\\';
            out += static_cast<char>(escaped);
        } else if (escaped == '\n') {
            out += "\\n";
        } else if (escaped >= 0x20 && escaped < 0x7f) {
            out += static_cast<char>(escaped);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hex[(escaped >> shift) & 0xf];
            }
        }
    }
    out += '"';
}

std::string saveString(std::string_view bytes) {
    std::string out;
    appendSaveString(out, bytes);
    return out;
}

void appendNumbers(std::string &out, const int *numbers, size_t count) {
    out += '[';
    for (size_t i = 0; i < count; i++) {
        out += i == 0 ? "" : ",";
        out += std::to_string(numbers[i] + 1); // as the player numbers options
    }
    out += ']';
}

void appendVariables(std::string &out, const std::vector<std::pair<std::string, int>> &variables) {
    out += '{';
    for (size_t i = 0; i < variables.size(); i++) {
        out += i == 0 ? "" : ",";
        appendSaveString(out, variables[i].first);
        out += ':';
        out += std::to_string(variables[i].second);
    }
    out += '}';
}

// The fields of the run, each after sep: what a record repeats only when
// the game has begun a run since.
void appendRun(std::string &out, const ResumePoint &point, const char *sep) {
    out += sep;
    out += "\"map\":" + saveString(point.map);
    out += sep;
    out += "\"variables\":";
    appendVariables(out, point.variables);
    out += sep;
    out += "\"name\":";
    out += point.has_name ? saveString(point.name_line) : "null";
    out += sep;
    out += "\"pane\":" + saveString(paneName(point.pane));
    out += sep;
    out += "\"pane_text\":" + saveString(point.pane_text);
    out += sep;
    out += "\"pacing\":" + std::to_string(point.desc_count);
}

bool sameRun(const ResumePoint &a, const ResumePoint &b) {
    return a.map == b.map && a.has_name == b.has_name && a.name_line == b.name_line &&
           a.pane == b.pane && a.pane_text == b.pane_text && a.desc_count == b.desc_count &&
           a.variables == b.variables;
}

void appendLabels(std::string &out, const std::vector<std::string> &labels, size_t from) {
    out += '[';
    for (size_t i = from; i < labels.size(); i++) {
        out += i == from ? "" : ",";
        appendSaveString(out, labels[i]);
    }
    out += ']';
}

// Labels are written only beside the history they name.
bool keepsLabels(const std::vector<std::string> *labels, const std::vector<int> &history) {
    return labels != nullptr && !labels->empty() && labels->size() == history.size();
}

} // namespace

std::string writeResumePoint(const ResumePoint &point, const std::vector<int> &history,
                             const std::vector<std::string> *labels) {
    std::string out = "{\"kem-save\":" + std::to_string(save_version);
    out += ",\n\"scripts\":" + saveString(point.digest);
    out += ",\n\"player\":" + saveString(point.player_name);
    out += ",\n\"keys\":" + std::to_string(point.key_count);
    appendRun(out, point, ",\n");
    out += ",\n\"choices\":";
    appendNumbers(out, point.choices.data(), point.choices.size());
    out += ",\n\"history\":";
    appendNumbers(out, history.data(), history.size());
    out += ",\n\"highlight\":" + std::to_string(point.highlight + 1);
    if (keepsLabels(labels, history)) {
        out += ",\n\"labels\":";
        appendLabels(out, *labels, 0);
    }
    out += "}\n";
    return out;
}

std::string writeResumePoint(const ResumePoint &point) {
    return writeResumePoint(point, point.history, &point.labels);
}

std::string writeSaveRecord(const ResumePoint &held, size_t held_history, const ResumePoint &now,
                            const std::vector<int> &history, size_t kept, bool run_changed,
                            const std::vector<std::string> *labels) {
    kept = std::min({kept, held_history, history.size()});
    std::string out = "{\"drop\":" + std::to_string(held_history - kept);
    out += ",\"add\":";
    appendNumbers(out, history.data() + kept, history.size() - kept);
    if (keepsLabels(labels, history) && kept < history.size()) {
        out += ",\"labels\":";
        appendLabels(out, *labels, kept);
    }
    out += ",\"choices\":" + std::to_string(now.choices.size());
    if (now.key_count != held.key_count) {
        out += ",\"keys\":" + std::to_string(now.key_count);
    }
    if (now.highlight != held.highlight) {
        out += ",\"highlight\":" + std::to_string(now.highlight + 1);
    }
    if (now.player_name != held.player_name) {
        out += ",\"player\":" + saveString(now.player_name);
    }
    if (now.digest != held.digest) {
        out += ",\"scripts\":" + saveString(now.digest);
    }
    if (run_changed && !sameRun(held, now)) {
        appendRun(out, now, ",");
    }
    out += "}\n";
    return out;
}

namespace {

// A reader of exactly the JSON the writer makes, in any spacing and field
// order: strings, integers, null, flat arrays of integers and one flat
// object of integers. Every step checks the end of the text.
struct Reader {
    std::string_view text;
    size_t at = 0;
    std::string error;
    // Version 1 wrote each byte that starts no UTF-8 character as \u00XX.
    bool old_escapes = false;

    bool fail(const char *why) {
        if (error.empty()) {
            error = why;
        }
        return false;
    }
    void skipBlanks() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
            at++;
        }
    }
    bool take(char c) {
        skipBlanks();
        if (at < text.size() && text[at] == c) {
            at++;
            return true;
        }
        return false;
    }
    bool expect(char c) {
        return take(c) || fail("not the JSON of a save");
    }
};

void appendUtf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

bool readEscape(Reader &r, std::string &out) {
    if (r.at >= r.text.size()) {
        return r.fail("a string is cut short");
    }
    char c = r.text[r.at++];
    const char *plain = strchr("\"\\/bfnrt", c);
    if (c != 'u' && plain != nullptr && c != '\0') {
        static const char meaning[] = "\"\\/\b\f\n\r\t";
        out += meaning[plain - "\"\\/bfnrt"];
        return true;
    }
    if (c != 'u' || r.at + 4 > r.text.size()) {
        return r.fail("a string holds a bad escape");
    }
    uint32_t code = 0;
    for (int i = 0; i < 4; i++) {
        int digit = hexValue(r.text[r.at++]);
        if (digit < 0) {
            return r.fail("a string holds a bad escape");
        }
        code = code * 16 + static_cast<uint32_t>(digit);
    }
    bool raw_byte = r.old_escapes ? code >= 0x80 && code <= 0xff : code >= 0xdc80 && code <= 0xdcff;
    if (raw_byte) {
        out += static_cast<char>(code & 0xff);
    } else {
        appendUtf8(out, code);
    }
    return true;
}

bool readString(Reader &r, std::string &out) {
    out.clear();
    if (!r.take('"')) {
        return r.fail("a string was expected");
    }
    for (;;) {
        // The plain run up to the next quote or escape, at once.
        size_t stop = r.text.find_first_of("\"\\", r.at);
        if (stop == std::string_view::npos) {
            return r.fail("a string is cut short");
        }
        out.append(r.text.substr(r.at, stop - r.at));
        r.at = stop + 1;
        if (r.text[stop] == '"') {
            return true;
        }
        if (!readEscape(r, out)) {
            return false;
        }
    }
}

bool readInteger(Reader &r, long long low, long long high, long long &value) {
    r.skipBlanks();
    bool negative = r.at < r.text.size() && r.text[r.at] == '-';
    r.at += negative ? 1 : 0;
    size_t first = r.at;
    unsigned long long magnitude = 0;
    while (r.at < r.text.size() && r.text[r.at] >= '0' && r.text[r.at] <= '9') {
        // Checked before it grows, so no number of digits can wrap it.
        if (magnitude > (1ULL << 62) / 10) {
            return r.fail("a number is out of range");
        }
        magnitude = magnitude * 10 + static_cast<unsigned>(r.text[r.at] - '0');
        r.at++;
    }
    if (r.at == first) {
        return r.fail("a number was expected");
    }
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return (value >= low && value <= high) || r.fail("a number is out of range");
}

// Appends a list of option numbers (from 1) to out, each from 0.
bool readChoices(Reader &r, std::vector<int> &out) {
    if (!r.expect('[')) {
        return false;
    }
    if (r.take(']')) {
        return true;
    }
    do {
        long long number = 0;
        if (!readInteger(r, 1, INT_MAX, number)) {
            return false;
        }
        out.push_back(static_cast<int>(number - 1));
    } while (r.take(','));
    return r.expect(']');
}

bool readVariables(Reader &r, std::vector<std::pair<std::string, int>> &out) {
    out.clear();
    if (!r.expect('{')) {
        return false;
    }
    if (r.take('}')) {
        return true;
    }
    do {
        std::string name;
        long long value = 0;
        if (!readString(r, name) || !r.expect(':') || !readInteger(r, INT_MIN, INT_MAX, value)) {
            return false;
        }
        out.emplace_back(std::move(name), static_cast<int>(value));
    } while (r.take(','));
    return r.expect('}');
}

bool readPane(Reader &r, Pane &pane) {
    std::string name;
    if (!readString(r, name)) {
        return false;
    }
    for (Pane p : {Pane::blank, Pane::desc, Pane::message, Pane::greeting}) {
        if (name == paneName(p)) {
            pane = p;
            return true;
        }
    }
    return r.fail("an unknown pane");
}

// The fields of a whole point and of a record. A whole point has every
// field from kem_save to history (highlight is lacking in files written
// before it was kept); a record has drop, add and choices (a count),
// and any of the rest but kem_save and history.
enum Field : unsigned {
    kem_save,
    scripts,
    player,
    keys,
    map,
    variables,
    name,
    pane,
    pane_text,
    pacing,
    choices,
    history,
    highlight,
    drop,
    add,
    labels,
    field_count
};
constexpr unsigned bit(Field f) {
    return 1u << f;
}
constexpr unsigned whole_required = bit(highlight) - 1;
constexpr unsigned whole_allowed = (bit(drop) - 1) | bit(labels);
constexpr unsigned record_required = bit(drop) | bit(add) | bit(choices);
constexpr unsigned record_allowed = (bit(field_count) - 1) & ~(bit(kem_save) | bit(history));
constexpr unsigned run_fields =
    bit(map) | bit(variables) | bit(name) | bit(pane) | bit(pane_text) | bit(pacing);

// What a record asks of the history.
struct HistoryChange {
    long long drop = 0;
    std::vector<int> add;
    long long choices = 0;
    // The labels of the choices added (of the whole history, in a whole
    // point), when the file gives them.
    bool has_labels = false;
    std::vector<std::string> labels;
};

// The field named field, marked in seen; false for a field unknown, not
// allowed here or already read.
bool takeField(Reader &r, const std::string &field, unsigned allowed, unsigned &seen,
               Field &index) {
    static const char *const names[] = {
        "kem-save",  "scripts", "player",  "keys",    "map",       "variables", "name", "pane",
        "pane_text", "pacing",  "choices", "history", "highlight", "drop",      "add",  "labels"};
    static_assert(std::size(names) == field_count);
    unsigned i = 0;
    while (i < field_count && field != names[i]) {
        i++;
    }
    if (i == field_count || (allowed & (1u << i)) == 0 || (seen & (1u << i)) != 0) {
        return r.fail("an unknown or repeated field");
    }
    seen |= 1u << i;
    index = static_cast<Field>(i);
    return true;
}

// The name line: a string, or null while no name was ever drawn.
bool readNameLine(Reader &r, ResumePoint &point) {
    r.skipBlanks();
    point.has_name = !r.text.substr(r.at).starts_with("null");
    if (!point.has_name) {
        r.at += 4;
        point.name_line.clear();
        return true;
    }
    return readString(r, point.name_line);
}

bool readLabels(Reader &r, std::vector<std::string> &out) {
    out.clear();
    if (!r.expect('[')) {
        return false;
    }
    if (r.take(']')) {
        return true;
    }
    do {
        if (!readString(r, out.emplace_back())) {
            return false;
        }
    } while (r.take(','));
    return r.expect(']');
}

// A field whose value is one number, each within its own bounds: the
// version (which also says how strings escape bytes), the keys given, the
// pacing count and the highlight.
bool readNumberField(Reader &r, Field field, ResumePoint &point) {
    long long number = 0;
    switch (field) {
    case kem_save:
        if (!readInteger(r, 0, INT_MAX, number)) {
            return false;
        }
        r.old_escapes = number == 1;
        return number == save_version || number == 1 || r.fail("a save of another version");
    case keys:
        if (!readInteger(r, 0, LLONG_MAX, number)) {
            return false;
        }
        point.key_count = static_cast<unsigned long>(number);
        return true;
    case pacing:
        if (!readInteger(r, INT_MIN, INT_MAX, number)) {
            return false;
        }
        point.desc_count = static_cast<int>(number);
        return true;
    case highlight:
        // As the player numbers options; the menu it belongs to is known
        // only once the game is back, which clamps it.
        if (!readInteger(r, 1, INT_MAX, number)) {
            return false;
        }
        point.highlight = static_cast<int>(number - 1);
        return true;
    default:
        break;
    }
    return r.fail("an unknown or repeated field");
}

// Reads the value of one field into point (or, for a record's history
// fields, into change).
bool readField(Reader &r, Field field, ResumePoint &point, HistoryChange &change) {
    switch (field) {
    case scripts:
        return readString(r, point.digest);
    case player:
        return readString(r, point.player_name);
    case map:
        return readString(r, point.map);
    case variables:
        return readVariables(r, point.variables);
    case name:
        return readNameLine(r, point);
    case pane:
        return readPane(r, point.pane);
    case pane_text:
        return readString(r, point.pane_text);
    case choices:
        point.choices.clear();
        return readChoices(r, point.choices);
    case history:
        point.history.clear();
        return readChoices(r, point.history);
    case drop:
        return readInteger(r, 0, LLONG_MAX, change.drop);
    case add:
        return readChoices(r, change.add);
    case labels:
        change.has_labels = true;
        return readLabels(r, change.labels);
    case kem_save:
    case keys:
    case pacing:
    case highlight:
    case field_count:
        break;
    }
    return readNumberField(r, field, point);
}

// One object of fields; a record's choices is a count, read into change.
bool readObject(Reader &r, bool record, ResumePoint &point, HistoryChange &change, unsigned &seen) {
    if (!r.expect('{')) {
        return false;
    }
    if (r.take('}')) {
        return true;
    }
    std::string key;
    do {
        Field field = field_count;
        if (!readString(r, key) || !r.expect(':') ||
            !takeField(r, key, record ? record_allowed : whole_allowed, seen, field)) {
            return false;
        }
        bool ok = record && field == choices ? readInteger(r, 0, LLONG_MAX, change.choices)
                                             : readField(r, field, point, change);
        if (!ok) {
            return false;
        }
    } while (r.take(','));
    return r.expect('}');
}

bool choicesEndHistory(const ResumePoint &point) {
    return point.choices.size() <= point.history.size() &&
           std::equal(point.choices.begin(), point.choices.end(),
                      point.history.end() - static_cast<long>(point.choices.size()));
}

// Reads the record on the line from r.at and applies it to point.
bool readRecord(Reader &r, ResumePoint &point) {
    HistoryChange change;
    unsigned seen = 0;
    ResumePoint run;
    if (!readObject(r, true, point, change, seen)) {
        return false;
    }
    if ((seen & record_required) != record_required) {
        return r.fail("a record lacks a field");
    }
    // A record that changes the run gives all of it.
    if ((seen & run_fields) != 0 && (seen & run_fields) != run_fields) {
        return r.fail("a record gives part of a run");
    }
    if (change.drop > static_cast<long long>(point.history.size())) {
        return r.fail("a record takes back more choices than were made");
    }
    if (change.has_labels && change.labels.size() != change.add.size()) {
        return r.fail("a record's labels are not those of its choices");
    }
    point.history.resize(point.history.size() - static_cast<size_t>(change.drop));
    point.history.insert(point.history.end(), change.add.begin(), change.add.end());
    // A choice whose label no record gave has an empty one: it is then
    // known by its number alone.
    if (change.has_labels || !point.labels.empty()) {
        point.labels.resize(point.history.size() - change.add.size());
        if (change.has_labels) {
            point.labels.insert(point.labels.end(), change.labels.begin(), change.labels.end());
        } else {
            point.labels.resize(point.history.size());
        }
    }
    if (change.choices > static_cast<long long>(point.history.size())) {
        return r.fail("more choices than the history holds");
    }
    point.choices.assign(point.history.end() - change.choices, point.history.end());
    return true;
}

} // namespace

bool readResumePoint(std::string_view text, ResumePoint &point, std::string &why) {
    Reader r{text, 0, {}, false};
    point = ResumePoint{};
    unsigned seen = 0;
    HistoryChange whole;
    if (readObject(r, false, point, whole, seen)) {
        if ((seen & whole_required) != whole_required) {
            r.fail("a field is missing");
        } else if (!choicesEndHistory(point)) {
            r.fail("the choices are not the last of the history");
        } else if (whole.labels.size() == point.history.size()) {
            // Labels that are not those of the history name no choice:
            // the choices are then known by number alone.
            point.labels = std::move(whole.labels);
        }
    }
    // Records, one a line. A last one without its newline was cut short as
    // it was written, and is no part of the save.
    while (r.error.empty()) {
        r.skipBlanks();
        if (r.at == text.size()) {
            break;
        }
        size_t end = text.find('\n', r.at);
        if (end == std::string_view::npos) {
            std::string_view tail = text.substr(r.at);
            std::string_view start = R"({"drop":)";
            if (!tail.starts_with(start) && !start.starts_with(tail)) {
                r.fail("text after the save");
            }
            break;
        }
        Reader line{text.substr(0, end), r.at, {}, r.old_escapes};
        if (!readRecord(line, point)) {
            r.fail(line.error.c_str());
            break;
        }
        line.skipBlanks();
        if (line.at != end) {
            r.fail("text after a record");
        }
        r.at = end + 1;
    }
    why = r.error;
    return r.error.empty();
}
