// The outline follows the layout machine line by line as lint's walk does:
// idle at the top of a run, in a description, or in a menu's header, where
// each .opt's body is a run of its own read in turn.
#include "check/lsp_outline.hpp"

#include "check/lines.hpp"
#include "check/words.hpp"

#include <algorithm>
#include <optional>

namespace {

using std::string;
using std::string_view;

enum class Layout { idle, desc, list };

// One run being walked: where it ends, the blocks it holds, and where the
// layout machine stands in it.
struct Walk {
    int32_t last;             // the run's end, excluded
    std::vector<Block> &into; // the run's blocks
    Layout layout;
    int32_t open_if; // the line of the .if that no .fi has closed yet; -1 for none
    Block *list;     // the menu being read, in into
};

struct Outliner {
    const Script &script;
    BodyEnds bodies;
    Outline out;

    string_view text(int32_t i) const {
        return lineText(script, script.lines[static_cast<size_t>(i)]);
    }
    bool ended(int32_t i) const {
        return script.lines[static_cast<size_t>(i)].ended;
    }
    // The line as kem reads it, a CR before its newline included.
    bool endsDescAt(int32_t i) const {
        const Line &line = script.lines[static_cast<size_t>(i)];
        return endsDesc(readLine(script, line), line.ended);
    }
    void add(int32_t i, size_t start, size_t end, TokenType type) {
        if (end > start) {
            out.tokens.push_back(Token{i, start, end, type});
        }
    }

    void walk(int32_t first, int32_t last, std::vector<Block> &into);
    void readDescLine(Walk &w, int32_t i, string_view s);
    int32_t readListLine(Walk &w, int32_t i, string_view s);
    int32_t readOption(Walk &w, int32_t i, string_view s, std::pair<size_t, size_t> opt);
    void readTopLine(Walk &w, int32_t i, string_view s);
    bool readCond(int32_t i, string_view s, int32_t &open_if);
    void readIdle(int32_t i, string_view s);
    void markTrapOr(int32_t i, string_view s, TokenType otherwise);
};

// The first blank-delimited word of s and its offset.
string_view firstWord(string_view s, size_t &at) {
    at = s.find_first_not_of(" \t");
    if (at == string_view::npos) {
        at = s.size();
        return {};
    }
    size_t end = s.find_first_of(" \t", at);
    return s.substr(at, (end == string_view::npos ? s.size() : end) - at);
}

// A word that an author meant as a directive: one, or a slip of one.
bool looksLikeDirective(string_view word) {
    return word.size() >= 3 && word[0] == '.' &&
           (isDirective(word) || !closestDirective(word).empty());
}

// Where the first non-blank byte of s starts, and just past the byte that
// completes word when s spells it first.
std::optional<std::pair<size_t, size_t>> leadSpan(string_view s, string_view word) {
    std::optional<size_t> after = matchLead(s, word);
    if (!after) {
        return std::nullopt;
    }
    return std::make_pair(s.find_first_not_of(" \t"), *after);
}

// The first words of a description, for its place in an outline.
std::string firstWords(string_view s) {
    std::string words;
    int count = 0;
    size_t k = 0;
    while (k < s.size() && count < 6) {
        size_t at = s.find_first_not_of(" \t", k);
        if (at == string_view::npos) {
            break;
        }
        size_t end = std::min(s.find_first_of(" \t", at), s.size());
        words += (words.empty() ? "" : " ") + std::string(s.substr(at, end - at));
        count += 1;
        k = end;
    }
    return words;
}

void Outliner::markTrapOr(int32_t i, string_view s, TokenType otherwise) {
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (looksLikeDirective(word)) {
        add(i, at, at + word.size(), TokenType::trap);
        return;
    }
    size_t end = s.find_last_not_of(" \t");
    if (end != string_view::npos) {
        add(i, at, end + 1, otherwise);
    }
}

// The condition machine's words on a line: true when one acts (the line is
// then a condition's, not text or a note).
bool Outliner::readCond(int32_t i, string_view s, int32_t &open_if) {
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (word == nameOf(Directive::Fi) && spells(s, nameOf(Directive::Fi))) {
        bool blank_after = at + word.size() < s.size();
        add(i, at, at + word.size(), blank_after ? TokenType::trap : TokenType::directive);
        if (open_if >= 0) {
            out.conds.push_back(Block{BlockKind::cond, open_if, i, "", {}});
            open_if = -1;
        }
        return true;
    }
    CondWord cw = findCondWord(s, ended(i));
    if (cw.kind == CondWord::Kind::none) {
        return false;
    }
    size_t end = s.find_first_of(" \t", cw.at);
    add(i, cw.at, end == string_view::npos ? s.size() : end, TokenType::directive);
    if (cw.kind == CondWord::Kind::if_) {
        if (open_if >= 0) {
            out.conds.push_back(Block{BlockKind::cond, open_if, i - 1, "", {}});
        }
        open_if = i;
    }
    return true;
}

void Outliner::readIdle(int32_t i, string_view s) {
    size_t at = 0;
    firstWord(s, at);
    if (CommandWord command = findCommandWord(s); command.kind != CommandWord::Kind::none) {
        add(i, at, command.arg - 1, TokenType::directive);
        return; // the name is the analysis's
    }
    const DirectiveInfo *alone = findDirective(spellShort(s));
    if (ended(i) && alone != nullptr && alone->machine == Machine::command &&
        alone->seen == Seen::aloneOnLine) {
        size_t end = s.find_last_not_of(" \t");
        add(i, at, end + 1, TokenType::directive);
        return;
    }
    markTrapOr(i, s, TokenType::note);
}

// A line of a description: its text, up to the .dend that closes it.
void Outliner::readDescLine(Walk &w, int32_t i, string_view s) {
    out.in_desc[static_cast<size_t>(i)] = true;
    if (endsDescAt(i)) {
        size_t at = 0;
        string_view word = firstWord(s, at);
        add(i, at, s.find_last_not_of(" \t") + 1,
            word == nameOf(Directive::Dend) ? TokenType::directive : TokenType::trap);
        w.into.back().last = i;
        w.layout = Layout::idle;
    } else if (!readCond(i, s, w.open_if)) {
        markTrapOr(i, s, TokenType::text);
    }
}

// An option and its body, a run of its own walked in turn. Returns the line
// of the .tpo that ends the body, or -1 when the body takes the rest of the
// run.
int32_t Outliner::readOption(Walk &w, int32_t i, string_view s, std::pair<size_t, size_t> opt) {
    add(i, opt.first, opt.second, TokenType::directive);
    add(i, opt.second, s.size(), TokenType::text);
    int32_t end = ended(i) ? findBodyEnd(bodies, i + 1, w.last) : -1;
    int32_t body_last = end < 0 ? w.last - 1 : end;
    Block option{BlockKind::option, i, body_last, std::string(s.substr(opt.second)), {}};
    walk(i + 1, end < 0 ? w.last : end, option.children);
    w.list->children.push_back(std::move(option));
    if (end < 0) {
        w.list->last = w.last - 1;
        return -1;
    }
    size_t at = 0;
    firstWord(text(end), at);
    add(end, at, text(end).find_last_not_of(" \t") + 1, TokenType::directive);
    return end;
}

// A line of a menu's header. Returns the last line it read (past an
// option's body), or -1 when an option's body takes the rest of the run.
int32_t Outliner::readListLine(Walk &w, int32_t i, string_view s) {
    if (auto opt = leadSpan(s, nameOf(Directive::Opt))) {
        return readOption(w, i, s, *opt);
    }
    if (auto lend = leadSpan(s, nameOf(Directive::Lend))) {
        add(i, lend->first, lend->second, TokenType::directive);
        w.list->last = i;
        w.layout = Layout::idle;
    } else if (auto loop = leadSpan(s, nameOf(Directive::Loop))) {
        add(i, loop->first, loop->second, TokenType::directive);
    } else if (!readCond(i, s, w.open_if)) {
        markTrapOr(i, s, TokenType::note);
    }
    return i;
}

// A line at the top of a run: a name, the start of a description or a
// menu, a command, or a note.
void Outliner::readTopLine(Walk &w, int32_t i, string_view s) {
    bool cond = readCond(i, s, w.open_if);
    if (auto desc = leadSpan(s, nameOf(Directive::Desc))) {
        add(i, desc->first, desc->second, TokenType::directive);
        add(i, desc->second, s.size(), TokenType::text);
        std::string words = firstWords(s.substr(desc->second));
        if (words.empty() && i + 1 < w.last) {
            words = firstWords(text(i + 1));
        }
        w.into.push_back(Block{BlockKind::desc, i, w.last - 1, words, {}});
        w.layout = Layout::desc;
    } else if (auto name = leadSpan(s, nameOf(Directive::Name))) {
        add(i, name->first, name->second, TokenType::directive);
        add(i, name->second, s.size(), TokenType::text);
        w.into.push_back(Block{BlockKind::name, i, i, std::string(s.substr(name->second)), {}});
    } else if (auto head = leadSpan(s, nameOf(Directive::List))) {
        add(i, head->first, head->second, TokenType::directive);
        w.into.push_back(Block{BlockKind::list, i, w.last - 1, "menu", {}});
        w.list = &w.into.back();
        w.layout = Layout::list;
    } else if (!cond) {
        readIdle(i, s);
    }
}

void Outliner::walk(int32_t first, int32_t last, std::vector<Block> &into) {
    Walk w{last, into, Layout::idle, -1, nullptr};
    for (int32_t i = first; i < last; i++) {
        string_view s = text(i);
        if (w.layout == Layout::desc) {
            readDescLine(w, i, s);
        } else if (w.layout == Layout::list) {
            i = readListLine(w, i, s);
            if (i < 0) {
                return; // the body takes the rest of the run
            }
        } else {
            readTopLine(w, i, s);
        }
    }
    if (w.open_if >= 0 && last - 1 > w.open_if) {
        out.conds.push_back(Block{BlockKind::cond, w.open_if, last - 1, "", {}});
    }
}

} // namespace

Outline outlineScript(const Script &script) {
    Outliner outliner{script, indexBodies(script), {}};
    outliner.out.in_desc.assign(script.lines.size(), false);
    std::vector<Block> blocks;
    outliner.walk(0, static_cast<int32_t>(script.lines.size()), blocks);
    Outline out = std::move(outliner.out);
    out.blocks = std::move(blocks);
    std::sort(out.tokens.begin(), out.tokens.end(), [](const Token &a, const Token &b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    return out;
}
