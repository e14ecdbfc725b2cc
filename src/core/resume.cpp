#include "core/resume.hpp"

#include "core/json.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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

void appendNumbers(std::string &out, const std::vector<int> &numbers) {
    out += '[';
    for (size_t i = 0; i < numbers.size(); i++) {
        out += i == 0 ? "" : ",";
        out += std::to_string(numbers[i] + 1); // as the player numbers options
    }
    out += ']';
}

} // namespace

std::string writeResumePoint(const ResumePoint &point) {
    std::string out = "{\"kem-save\":" + std::to_string(save_version);
    out += ",\n\"scripts\":" + quoteJson(point.digest);
    out += ",\n\"player\":" + quoteJson(point.player_name);
    out += ",\n\"keys\":" + std::to_string(point.key_count);
    out += ",\n\"map\":" + quoteJson(point.map);
    out += ",\n\"variables\":{";
    for (size_t i = 0; i < point.variables.size(); i++) {
        out += i == 0 ? "" : ",";
        out += quoteJson(point.variables[i].first);
        out += ':';
        out += std::to_string(point.variables[i].second);
    }
    out += "},\n\"name\":";
    out += point.has_name ? quoteJson(point.name_line) : "null";
    out += ",\n\"pane\":" + quoteJson(paneName(point.pane));
    out += ",\n\"pane_text\":" + quoteJson(point.pane_text);
    out += ",\n\"pacing\":" + std::to_string(point.desc_count);
    out += ",\n\"choices\":";
    appendNumbers(out, point.choices);
    out += ",\n\"history\":";
    appendNumbers(out, point.history);
    out += ",\n\"highlight\":" + std::to_string(point.highlight + 1);
    out += ",\n\"labels\":[";
    for (size_t i = 0; i < point.labels.size(); i++) {
        out += i == 0 ? "" : ",\n";
        out += quoteJson(point.labels[i]);
    }
    out += ']';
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

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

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

// \u00XX stands for the byte XX itself: the writer escapes so every byte
// that starts no UTF-8 character, and the script's bytes come back as they
// were.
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
    if (code <= 0xff) {
        out += static_cast<char>(code);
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
        if (r.at >= r.text.size()) {
            return r.fail("a string is cut short");
        }
        char c = r.text[r.at++];
        if (c == '"') {
            return true;
        }
        if (c == '\\') {
            if (!readEscape(r, out)) {
                return false;
            }
        } else {
            out += c;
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

bool readChoices(Reader &r, std::vector<int> &out) {
    out.clear();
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

// Every field but the highlight and the labels, which files of this
// version written before they were kept lack.
constexpr unsigned required_fields = (1u << 12) - 1;

// The index of field in the file's list of fields, marked in seen; false
// for a field unknown or already read.
bool takeField(Reader &r, const std::string &field, unsigned &seen, size_t &index) {
    static const char *const fields[] = {"kem-save",  "scripts", "player",    "keys",      "map",
                                         "variables", "name",    "pane",      "pane_text", "pacing",
                                         "choices",   "history", "highlight", "labels"};
    index = 0;
    while (index < std::size(fields) && field != fields[index]) {
        index++;
    }
    if (index == std::size(fields) || (seen & (1u << index)) != 0) {
        return r.fail("an unknown or repeated field");
    }
    seen |= 1u << index;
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

// Reads the value of one field. Returns false on a bad value or an unknown
// field; seen gets the field's bit.
bool readField(Reader &r, const std::string &field, ResumePoint &point, unsigned &seen) {
    long long number = 0;
    size_t index = 0;
    if (!takeField(r, field, seen, index)) {
        return false;
    }
    switch (index) {
    case 0:
        if (!readInteger(r, 0, INT_MAX, number)) {
            return false;
        }
        return number == save_version || r.fail("a save of another version");
    case 1:
        return readString(r, point.digest);
    case 2:
        return readString(r, point.player_name);
    case 3:
        if (!readInteger(r, 0, LLONG_MAX, number)) {
            return false;
        }
        point.key_count = static_cast<unsigned long>(number);
        return true;
    case 4:
        return readString(r, point.map);
    case 5:
        return readVariables(r, point.variables);
    case 6:
        return readNameLine(r, point);
    case 7:
        return readPane(r, point.pane);
    case 8:
        return readString(r, point.pane_text);
    case 9:
        if (!readInteger(r, INT_MIN, INT_MAX, number)) {
            return false;
        }
        point.desc_count = static_cast<int>(number);
        return true;
    case 10:
        return readChoices(r, point.choices);
    case 11:
        return readChoices(r, point.history);
    case 13:
        return readLabels(r, point.labels);
    default:
        // As the player numbers options; the menu it belongs to is known
        // only once the game is back, which clamps it.
        if (!readInteger(r, 1, INT_MAX, number)) {
            return false;
        }
        point.highlight = static_cast<int>(number - 1);
        return true;
    }
}

} // namespace

std::string readResumePoint(std::string_view text, ResumePoint &point) {
    Reader r{text, 0, {}};
    point = ResumePoint{};
    unsigned seen = 0;
    bool ok = r.expect('{');
    std::string field;
    while (ok) {
        ok = readString(r, field) && r.expect(':') && readField(r, field, point, seen);
        if (ok && !r.take(',')) {
            ok = r.expect('}');
            break;
        }
    }
    if (ok) {
        r.skipBlanks();
        if (r.at != text.size()) {
            r.fail("text after the save");
        } else if ((seen & required_fields) != required_fields) {
            r.fail("a field is missing");
        } else if (point.choices.size() > point.history.size()) {
            r.fail("more choices than the history holds");
        } else if (point.labels.size() != point.history.size()) {
            // Labels that are not those of the history name no choice: the
            // choices are then known by number alone.
            point.labels.clear();
        }
    }
    return r.error;
}

int saveResumePoint(const char *path, const ResumePoint &point) {
    std::string text = writeResumePoint(point);
    std::string temporary = std::string(path) + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    size_t done = 0;
    int error = 0;
    while (done < text.size() && error == 0) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n > 0) {
            done += static_cast<size_t>(n);
        }
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}

SaveRead loadResumePoint(const char *path, ResumePoint &point, std::string &why) {
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        why = strerror(errno);
        struct stat info {};
        return stat(path, &info) != 0 ? SaveRead::none : SaveRead::damaged;
    }
    std::string text;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0 &&
           text.size() <= static_cast<size_t>(max_save_bytes)) {
        text.append(buffer, n);
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        why = "cannot be read";
        return SaveRead::damaged;
    }
    if (text.size() > static_cast<size_t>(max_save_bytes)) {
        why = "too large for a save";
        return SaveRead::damaged;
    }
    why = readResumePoint(text, point);
    return why.empty() ? SaveRead::ok : SaveRead::damaged;
}

namespace {

constexpr off_t max_digested_bytes = 64L * 1024 * 1024;

// The .kem files under folder (relative to root), in name order, each name
// followed by its bytes, into the running digest.
void digestFolder(const std::string &root, const std::string &folder, uint64_t &hash, int depth) {
    DIR *dir = opendir((root + "/" + folder).c_str());
    if (dir == nullptr || depth > 32) {
        if (dir != nullptr) {
            closedir(dir);
        }
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    auto mix = [&hash](std::string_view bytes) {
        for (char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL; // FNV-1a
        }
    };
    // Ends a name or a file's bytes, so no two games read alike.
    auto mixEnd = [&hash]() { hash = (hash ^ 0x1ff) * 0x100000001b3ULL; };
    for (const std::string &name : names) {
        std::string relative = folder.empty() ? name : folder + "/" + name;
        std::string full = root + "/" + relative;
        struct stat info {};
        if (stat(full.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            digestFolder(root, relative, hash, depth + 1);
        } else if (S_ISREG(info.st_mode) && name.size() > 4 && name.ends_with(".kem")) {
            mix(relative);
            mixEnd();
            if (info.st_size > max_digested_bytes) {
                // A map this large is known by its size and time: reading
                // it all would hold up the game's start.
                mix(std::to_string(info.st_size) + ":" + std::to_string(info.st_mtime));
                mixEnd();
                continue;
            }
            FILE *file = fopen(full.c_str(), "rb");
            char buffer[65536];
            size_t n = 0;
            while (file != nullptr && (n = fread(buffer, 1, sizeof buffer, file)) > 0) {
                mix(std::string_view(buffer, n));
            }
            if (file != nullptr) {
                fclose(file);
            }
            mixEnd();
        }
    }
}

} // namespace

std::string digestScripts(const char *dir) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    digestFolder(std::string(dir) + "/game", "", hash, 0);
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}
