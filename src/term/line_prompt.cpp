// The line prompt on the options pane (the player's name, a save's name):
// what is typed is kept as bytes that show on a terminal and that
// Backspace takes away one character at a time, never longer than its
// caller allows, so that a paste of any size costs no more than that.
#include "core/display.hpp"

#include "core/Word.hpp"
#include "core/text.hpp"
#include "term/panes.hpp"
#include "term/terminal.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int key_return = 13;
constexpr int key_line_feed = 10;
constexpr int key_erase_line = 21; // Ctrl-U
constexpr int key_erase_word = 23; // Ctrl-W

// The longest name taken, in characters; further keys are ignored, so that
// a paste of any size costs no more than this.
constexpr size_t max_name_chars = 64;

// Backspace arrives as the key curses knows, as ^H or ^? as the terminal is
// set up to send it, or as the line's own erase character.
bool isErase(int key) {
    const int erase = static_cast<unsigned char>(erasechar());
    return key == KEY_BACKSPACE || key == '\b' || key == 0x7f || (erase != 0 && key == erase);
}

// In a UTF-8 locale the last character goes whole.
void dropLastChar(Word *name) {
    if (name->len == 0) {
        return;
    }
    size_t len = findLastChar(std::string_view(name->data, name->len), isUtf8());
    while (name->len > len) {
        name->len -= 1;
        name->data[name->len] = '\0';
    }
}

// The characters of a name, as Backspace takes them: a UTF-8 character
// once, a stray byte once.
size_t countChars(const Word *name) {
    size_t n = 0;
    for (size_t len = name->len; len > 0; n++) {
        len = findLastChar(std::string_view(name->data, len), isUtf8());
    }
    return n;
}

// Whether a UTF-8 continuation byte completes the name's last character
// rather than standing alone.
bool continuesLastChar(const Word *name, unsigned char byte) {
    if (!isUtf8() || (byte & 0xc0) != 0x80 || name->len == 0) {
        return false;
    }
    const std::string_view bytes(name->data, name->len);
    const size_t start = findLastChar(bytes, true);
    const auto lead = static_cast<unsigned char>(bytes[start]);
    const size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return bytes.size() - start < need;
}

// Adds a byte of the name unless it would start a character beyond the
// longest name taken. Returns whether the name changed.
bool addNameByte(Word *name, unsigned char byte, size_t max_chars = max_name_chars) {
    if (!continuesLastChar(name, byte) && countChars(name) >= max_chars) {
        return false;
    }
    addchar(name, static_cast<char>(byte));
    return true;
}

// Ctrl-U erases the whole name, Ctrl-W its last word and the blanks after
// it.
void eraseNameEnd(Word *name, bool word) {
    size_t len = word ? name->len : 0;
    while (len > 0 && name->data[len - 1] == ' ') {
        len -= 1;
    }
    while (len > 0 && name->data[len - 1] != ' ') {
        len -= 1;
    }
    // A Word is zeros after its text.
    std::fill(name->data + len, name->data + name->len, '\0');
    name->len = len;
}

// A C1 control the last byte completed (U+0080 to U+009F, or such a byte
// alone where the locale is not UTF-8) is no part of a name either.
void dropControlChar(Word *name) {
    const std::string_view bytes(name->data, name->len);
    const size_t start = findLastChar(bytes, isUtf8());
    bool c1 = false;
    if (start < bytes.size() && nextTerminalChar(bytes, start, c1) == bytes.size() - start && c1) {
        std::fill(name->data + start, name->data + name->len, '\0');
        name->len = start;
    }
}

void drawNameRow() {
    werase(w_opts);
    drawOpts();
    wrefresh(w_opts);
}

} // namespace

// The name as it will be greeted, after the prompt; when the row is too
// narrow for it, its end, where the player types. The cursor stands where
// the next character goes.
void drawNamePrompt() {
    mvwaddstr(w_opts, 0, 0, shown.field.c_str());
    const int name_col = textCells(shown.field, isUtf8()) + 1;
    std::string safe;
    if (shown.typed != nullptr && shown.typed->len > 0) {
        safe = makeShown(shown.typed->data);
    }
    const int room = std::max(getmaxx(w_opts) - name_col, 0);
    size_t from = 0;
    while (from < safe.size() && textCells(std::string_view(safe).substr(from), isUtf8()) > room) {
        from += std::max<size_t>(bytesThatFit(std::string_view(safe).substr(from), 1, isUtf8()), 1);
    }
    const std::string_view shown_part = std::string_view(safe).substr(from);
    if (room > 0) {
        mvwaddnstr(w_opts, 0, name_col, shown_part.data(), static_cast<int>(shown_part.size()));
    }
    const int at = std::min(name_col + textCells(shown_part, isUtf8()), getmaxx(w_opts) - 1);
    placeCursor(getbegy(w_opts), getbegx(w_opts) + at);
}

bool isEnter(int key) {
    return key == key_return || key == key_line_feed || key == KEY_ENTER;
}

// Function keys (arrows and the like) have no character and are dropped.
// The prompt is drawn again only when the name changed, so that keys
// beyond the longest name cost nothing.
int editLine(const char *field, Word *text, size_t max_chars, bool *cancelled) {
    shown.opts = OptsShows::name_prompt;
    shown.field = field;
    shown.typed = text;
    showCursor(true);
    int keys = 0;
    bool suggested = cancelled != nullptr && text->len > 0;
    drawNameRow();
    for (;;) {
        int key = readKey();
        keys += 1;
        if (isEnter(key)) {
            break;
        }
        if (key == key_input_end) {
            if (cancelled != nullptr) {
                *cancelled = true;
            }
            break;
        }
        if (cancelled != nullptr && key == key_escape) {
            *cancelled = true;
            break;
        }
        bool changed = false;
        if (isErase(key)) {
            changed = text->len > 0;
            dropLastChar(text);
        } else if (key == key_erase_line || key == key_erase_word) {
            changed = text->len > 0;
            eraseNameEnd(text, key == key_erase_word);
        } else if (key >= 0x20 && key <= 0xff && key != 0x7f) {
            if (suggested) {
                // addchar counts on the bytes past the text being zero.
                memset(text->data, 0, text->len);
                text->len = 0;
            }
            changed = addNameByte(text, static_cast<unsigned char>(key), max_chars) || suggested;
            dropControlChar(text);
        }
        suggested = false;
        if (changed) {
            drawNameRow();
        }
    }
    showCursor(false);
    shown.typed = nullptr;
    shown.field = "Enter your name:";
    return keys;
}

int askName(Word *name) {
    return editLine("Enter your name:", name, max_name_chars, nullptr);
}
