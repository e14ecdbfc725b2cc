// Saves: the one writer and the one reader of the save file, its folder,
// its lock and the digest of the scripts. Whatever a file holds, the reader
// answers in time linear in its size; whatever a point holds, the writer's
// text reads back as that point. Nothing here opens a name in a save's
// folder that a link could send elsewhere, or waits on a file that is no
// regular file.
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

// Reads the value of one field into point (or, for a record's history
// fields, into change).
bool readField(Reader &r, Field field, ResumePoint &point, HistoryChange &change) {
    long long number = 0;
    switch (field) {
    case kem_save:
        if (!readInteger(r, 0, INT_MAX, number)) {
            return false;
        }
        r.old_escapes = number == 1;
        return number == save_version || number == 1 || r.fail("a save of another version");
    case scripts:
        return readString(r, point.digest);
    case player:
        return readString(r, point.player_name);
    case keys:
        if (!readInteger(r, 0, LLONG_MAX, number)) {
            return false;
        }
        point.key_count = static_cast<unsigned long>(number);
        return true;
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
    case pacing:
        if (!readInteger(r, INT_MIN, INT_MAX, number)) {
            return false;
        }
        point.desc_count = static_cast<int>(number);
        return true;
    case choices:
        point.choices.clear();
        return readChoices(r, point.choices);
    case history:
        point.history.clear();
        return readChoices(r, point.history);
    case highlight:
        // As the player numbers options; the menu it belongs to is known
        // only once the game is back, which clamps it.
        if (!readInteger(r, 1, INT_MAX, number)) {
            return false;
        }
        point.highlight = static_cast<int>(number - 1);
        return true;
    case drop:
        return readInteger(r, 0, LLONG_MAX, change.drop);
    case add:
        return readChoices(r, change.add);
    case labels:
        change.has_labels = true;
        return readLabels(r, change.labels);
    case field_count:
        break;
    }
    return r.fail("an unknown or repeated field");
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

std::string readResumePoint(std::string_view text, ResumePoint &point) {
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
    return r.error;
}

// ---- Files ----

namespace {

// 16 hex digits no one can guess, for a temporary file's name.
std::string randomName() {
    unsigned char bytes[8] = {};
    if (getentropy(bytes, sizeof bytes) != 0) {
        // Without the kernel's randomness the name is still unique to this
        // process and moment; O_EXCL keeps it safe, only guessable.
        auto mixed = static_cast<uint64_t>(getpid()) * 0x9e3779b97f4a7c15ULL ^
                     static_cast<uint64_t>(time(nullptr)) ^ reinterpret_cast<uintptr_t>(bytes);
        memcpy(bytes, &mixed, sizeof bytes);
    }
    char hex[17];
    for (int i = 0; i < 8; i++) {
        snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    }
    return hex;
}

int writeAll(int fd, std::string_view text, off_t at) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n =
            pwrite(fd, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno != EINTR) {
            return errno;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return 0;
}

// A new temporary file in dir holding text, with the mode (and, where we
// may, the owner) of the file it is to replace, or 0600. Returns its
// descriptor and name, or -1 with errno set.
int writeTemporary(int dir, const std::string &name, const std::string &text,
                   std::string &temporary) {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 8; tries++) {
        temporary = "." + name.substr(0, 100) + "." + randomName() + ".tmp";
        fd = openat(dir, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) {
            return -1;
        }
    }
    if (fd < 0) {
        return -1;
    }
    struct stat old {};
    mode_t mode = 0600;
    if (fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        struct stat mine {};
        if (fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
            // Only root may give a file away; anyone else keeps their own.
            [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
        }
    }
    int error = fchmod(fd, mode) == 0 ? writeAll(fd, text, 0) : errno;
    if (error != 0) {
        close(fd);
        unlinkat(dir, temporary.c_str(), 0);
        errno = error;
        return -1;
    }
    return fd;
}

// Writes text whole as the file name in dir, atomically. Returns the open
// file (the new save) or -1 with errno set.
int replaceFile(int dir, const std::string &name, const std::string &text) {
    std::string temporary;
    int fd = writeTemporary(dir, name, text, temporary);
    if (fd < 0) {
        return -1;
    }
    if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        int error = errno;
        close(fd);
        unlinkat(dir, temporary.c_str(), 0);
        errno = error;
        return -1;
    }
    return fd;
}

int writeWhole(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
               const std::vector<std::string> *labels) {
    std::string text = writeResumePoint(point, history, labels);
    if (static_cast<long long>(text.size()) > writer.limit) {
        return EFBIG;
    }
    int fd = replaceFile(writer.dir, writer.name, text);
    if (fd < 0) {
        return errno;
    }
    closeSaveWriter(writer);
    writer.fd = fd;
    writer.bytes = writer.whole_bytes = static_cast<long long>(text.size());
    return 0;
}

// The point as the writer keeps it: all but choices and history.
void holdPoint(SaveWriter &writer, const ResumePoint &point, size_t history_size) {
    ResumePoint &held = writer.held;
    held.player_name = point.player_name;
    held.digest = point.digest;
    held.map = point.map;
    held.variables = point.variables;
    held.has_name = point.has_name;
    held.name_line = point.name_line;
    held.pane = point.pane;
    held.pane_text = point.pane_text;
    held.desc_count = point.desc_count;
    held.key_count = point.key_count;
    held.highlight = point.highlight;
    writer.held_history = history_size;
}

} // namespace

const char *describeSaveError(int error) {
    // Out of line, so the words are kept once, as they read.
    return error == EFBIG ? "the save would be too large" : strerror(error);
}

void closeSaveWriter(SaveWriter &writer) {
    if (writer.fd >= 0) {
        close(writer.fd);
    }
    writer.fd = -1;
}

int writeSave(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
              size_t kept, bool run_changed, const std::vector<std::string> *labels) {
    if (writer.fd >= 0 && !writer.whole_only) {
        std::string record = writeSaveRecord(writer.held, writer.held_history, point, history, kept,
                                             run_changed, labels);
        long long records = writer.bytes - writer.whole_bytes;
        bool light = records + static_cast<long long>(record.size()) <=
                     std::max(writer.whole_bytes, 64LL * 1024);
        if (light && writer.bytes + static_cast<long long>(record.size()) <= writer.limit) {
            int error = writeAll(writer.fd, record, static_cast<off_t>(writer.bytes));
            if (error == 0) {
                writer.bytes += static_cast<long long>(record.size());
                if (run_changed) {
                    holdPoint(writer, point, history.size());
                } else {
                    writer.held.key_count = point.key_count;
                    writer.held.highlight = point.highlight;
                    writer.held.player_name = point.player_name;
                    writer.held.digest = point.digest;
                    writer.held_history = history.size();
                }
                return 0;
            }
            // What was written of the record goes; the next save is whole.
            [[maybe_unused]] int ignored = ftruncate(writer.fd, writer.bytes);
            closeSaveWriter(writer);
            return error;
        }
    }
    int error = writeWhole(writer, point, history, labels);
    if (error == 0) {
        holdPoint(writer, point, history.size());
    }
    return error;
}

int finishSave(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
               const std::vector<std::string> *labels) {
    int error = 0;
    if (writer.fd >= 0 && writer.bytes > writer.whole_bytes) {
        error = writeWhole(writer, point, history, labels);
    }
    closeSaveWriter(writer);
    return error;
}

int saveResumePointAt(int dir, const std::string &name, const std::string &text) {
    int fd = replaceFile(dir, name, text);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}

std::string openFileFolder(const std::string &path, SaveFolder &folder, std::string &name) {
    closeSaveFolder(folder);
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return "names a folder, not a file";
    }
    folder.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) {
        return strerror(errno);
    }
    folder.path = dir;
    return "";
}

std::string openStateFolder(const std::string &path, SaveFolder &folder) {
    closeSaveFolder(folder);
    if (path.empty() || path.front() != '/') {
        return "the state folder is not an absolute path";
    }
    // Each folder on the way made when missing, as private as the last.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return path + (errno == ELOOP || errno == ENOTDIR ? " is not a folder"
                                                          : std::string(": ") + strerror(errno));
    }
    struct stat info {};
    std::string why;
    if (fstat(fd, &info) != 0) {
        why = path + ": " + strerror(errno);
    } else if (info.st_uid != geteuid()) {
        why = path + " belongs to another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = path + " can be written by other users";
    }
    if (!why.empty()) {
        close(fd);
        return why;
    }
    folder.fd = fd;
    folder.path = path;
    return "";
}

void closeSaveFolder(SaveFolder &folder) {
    if (folder.fd >= 0) {
        close(folder.fd);
    }
    folder.fd = -1;
}

namespace {

// What a file that is no regular file is, in words.
const char *describeNonFile(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a link, not a regular file";
    }
    if (S_ISDIR(mode)) {
        return "a folder, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device, not a regular file";
    }
    return "not a regular file";
}

} // namespace

std::string whyNoSaveFile(int dir, const std::string &name) {
    struct stat info {};
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(info.st_mode)) {
        return "";
    }
    return describeNonFile(info.st_mode);
}

SaveRead loadResumePointAt(int dir, const std::string &name, long long limit, ResumePoint &point,
                           std::string &why) {
    // Looked at before it is opened: opening a device can act on it.
    why = whyNoSaveFile(dir, name);
    if (!why.empty()) {
        return SaveRead::not_file;
    }
    // Without waiting, so a named pipe put there since answers at once, and
    // never through a link.
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd < 0) {
        int error = errno;
        why = strerror(error);
        if (error == ENOENT) {
            return SaveRead::none;
        }
        if (error == ELOOP) {
            why = describeNonFile(S_IFLNK);
            return SaveRead::not_file;
        }
        return SaveRead::damaged;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = describeNonFile(info.st_mode);
        return SaveRead::not_file;
    }
    if (info.st_size > limit) {
        close(fd);
        why = "too large for a save";
        return SaveRead::damaged;
    }
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t total = 0;
    for (;;) {
        if (total == text.size()) {
            // It grew as it was read: read on, to the limit.
            if (static_cast<long long>(total) > limit) {
                break;
            }
            text.resize(text.size() * 2);
        }
        ssize_t n = read(fd, text.data() + total, text.size() - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                why = std::string("cannot be read: ") + strerror(errno);
                close(fd);
                return SaveRead::damaged;
            }
            break;
        }
        total += static_cast<size_t>(n);
    }
    close(fd);
    if (static_cast<long long>(total) > limit) {
        why = "too large for a save";
        return SaveRead::damaged;
    }
    text.resize(total);
    why = readResumePoint(text, point);
    return why.empty() ? SaveRead::ok : SaveRead::damaged;
}

SaveRead loadResumePoint(const char *path, ResumePoint &point, std::string &why, long long limit) {
    SaveFolder folder;
    std::string name;
    why = openFileFolder(path, folder, name);
    if (!why.empty()) {
        return SaveRead::none;
    }
    SaveRead read = loadResumePointAt(folder.fd, name, limit, point, why);
    closeSaveFolder(folder);
    return read;
}

int saveResumePoint(const char *path, const ResumePoint &point) {
    SaveFolder folder;
    std::string name;
    if (!openFileFolder(path, folder, name).empty()) {
        return errno != 0 ? errno : EINVAL;
    }
    int error = saveResumePointAt(folder.fd, name, writeResumePoint(point));
    closeSaveFolder(folder);
    return error;
}

int setSaveAsideAt(int dir, const std::string &name) {
    return renameat(dir, name.c_str(), dir, (name + ".bad").c_str()) == 0 ? 0 : errno;
}

// ---- The lock ----

LockTake lockSave(int dir, const std::string &name, SaveLock &lock, long &holder, int &error) {
    std::string file = name + ".lock";
    holder = 0;
    error = 0;
    // The lock's file may be removed by its last holder between our open and
    // our lock: a lock taken on a file no longer there is taken again.
    for (int tries = 0; tries < 16; tries++) {
        int fd = openat(dir, file.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = fd < 0 ? errno : EINVAL;
            if (fd >= 0) {
                close(fd);
            }
            return LockTake::failed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            char text[32] = {};
            ssize_t n = pread(fd, text, sizeof text - 1, 0);
            close(fd);
            if (error != EWOULDBLOCK) {
                return LockTake::failed;
            }
            holder = n > 0 ? strtol(text, nullptr, 10) : 0;
            holder = holder > 0 ? holder : 0;
            return LockTake::held;
        }
        struct stat now {};
        if (fstatat(dir, file.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != info.st_ino || now.st_dev != info.st_dev) {
            close(fd);
            continue;
        }
        std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) != 0 || writeAll(fd, pid, 0) != 0) {
            // The lock holds all the same; only its holder's id is not told.
        }
        lock = SaveLock{.dir = dir, .name = file, .fd = fd};
        return LockTake::taken;
    }
    error = EAGAIN;
    return LockTake::failed;
}

void unlockSave(SaveLock &lock) {
    if (lock.fd >= 0) {
        // Removed while still held, so that no one takes a lock on a file
        // that is about to go.
        unlinkat(lock.dir, lock.name.c_str(), 0);
        close(lock.fd);
    }
    lock.fd = -1;
}

// ---- The digest ----

namespace {

constexpr int64_t max_digested_bytes = 64LL * 1024 * 1024;

struct Digest {
    uint64_t hash = 0xcbf29ce484222325ULL;
    void mix(std::string_view bytes) {
        for (char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL; // FNV-1a
        }
    }
    // Ends a name or a file's bytes, so no two games read alike.
    void mixEnd() {
        hash = (hash ^ 0x1ff) * 0x100000001b3ULL;
    }
};

// Opens a map as the game loop does: a regular file, opened without
// waiting, whose real path lies inside the real folder. Returns the
// descriptor and its size, or -1.
int openScript(const std::string &path, const std::string &real_folder, int64_t &size) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd < 0) {
        return -1;
    }
    char *real = realpath(path.c_str(), nullptr);
    bool inside = real != nullptr && std::string_view(real).starts_with(real_folder);
    free(real);
    if (!inside || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

} // namespace

namespace {

ScriptStamp stampOf(const struct stat &info) {
    return ScriptStamp{.size = info.st_size,
                       .changed_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                                     info.st_mtim.tv_nsec,
                       .inode = info.st_ino};
}

} // namespace

ScriptStamp stampScript(const char *path) {
    struct stat info {};
    if (stat(path, &info) != 0) {
        return ScriptStamp{.size = -1};
    }
    return stampOf(info);
}

std::string digestScripts(const char *dir, long long *script_bytes,
                          std::map<std::string, ScriptStamp> *stamps) {
    Digest digest;
    std::string folder = std::string(dir) + "/game";
    std::vector<std::string> names;
    if (DIR *listing = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            std::string_view name = entry->d_name;
            if (name.size() > 4 && name.ends_with(".kem")) {
                names.emplace_back(name);
            }
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    char *real = realpath(folder.c_str(), nullptr);
    std::string real_folder = real != nullptr ? std::string(real) + "/" : "";
    free(real);
    std::vector<char> buffer(65536);
    for (const std::string &name : names) {
        std::string path = folder + "/" + name;
        int64_t size = 0;
        // Opened as the game loop opens a map: what it cannot load is no
        // part of the game.
        int fd = real_folder.empty() ? -1 : openScript(path, real_folder, size);
        if (fd < 0) {
            continue;
        }
        digest.mix(name);
        digest.mixEnd();
        if (script_bytes != nullptr) {
            *script_bytes += size;
        }
        struct stat info {};
        if (stamps != nullptr && fstat(fd, &info) == 0) {
            (*stamps)[name] = stampOf(info);
        }
        if (size > max_digested_bytes) {
            // A map this large is known by its size and time: reading it all
            // would hold up the game's start.
            struct stat info {};
            digest.mix(std::to_string(size) + ":" +
                       std::to_string(fstat(fd, &info) == 0 ? info.st_mtime : 0));
        } else {
            ssize_t n = 0;
            while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
                digest.mix(std::string_view(buffer.data(), static_cast<size_t>(n)));
            }
        }
        digest.mixEnd();
        close(fd);
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest.hash));
    return hex;
}
