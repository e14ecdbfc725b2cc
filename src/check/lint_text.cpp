// Lint's checks of a line's text: line ends, directives that are not seen
// (misspelt, joined, with text after them) and the layout of descriptions
// in the pane. Each finding says what kem reads the line as.
#include "check/linter.hpp"

namespace lint {

void Linter::lintLineEnds() {
    const Script &s = *script;
    for (size_t i = 0; i < s.lines.size(); i++) {
        if (s.lines[i].cr) {
            report(static_cast<int32_t>(i), s.lines[i].len + 1, Severity::warning, "crlf",
                   "lines end with CR LF: kem reads the CR as part of each line, so .dend, "
                   ".else, .fi, .break, .exit, .die and .win are not seen and .go looks for a "
                   "map whose name ends in CR");
            break;
        }
    }
    for (size_t i = 0; i < s.lines.size(); i++) {
        size_t cr = lineText(s, s.lines[i]).find('\r');
        if (cr != string_view::npos) {
            report(static_cast<int32_t>(i), static_cast<int32_t>(cr) + 1, Severity::warning,
                   "bare-cr",
                   "a carriage return without a newline does not end a line for kem: the text "
                   "on both sides of it is one line, and directives in it are not seen");
            break;
        }
    }
    if (!s.lines.empty() && !s.lines.back().ended) {
        int32_t last = static_cast<int32_t>(s.lines.size()) - 1;
        string_view t = text(last);
        size_t at = 0;
        string_view word = firstWord(t, at);
        if (isDirective(word) || isDirective(spellShort(t).substr(0, 5)) ||
            findCondWord(t, true).kind != CondWord::Kind::none) {
            report(last, static_cast<int32_t>(at) + 1, Severity::warning, "last-newline",
                   "the last line has no newline: kem does nothing with " + quoteText(word) +
                       " on an unfinished line");
        }
    }
}

// A directive that must stand alone on its line, with text after it.
void Linter::checkLoneDirective(int32_t i, string_view word, size_t at, string_view s) {
    size_t after = at + word.size();
    string_view rest = s.substr(after);
    bool more = rest.find_first_not_of(" \t") != string_view::npos;
    if (!more) {
        return;
    }
    report(i, static_cast<int32_t>(at) + 1, Severity::warning, "directive-text",
           quoteText(word) + " with text after it is not seen: " + string(word) +
               " must stand alone on its line");
}

// Words that look like directives but are none: a case slip or one letter
// off. Only words of letters after a dot count, so notes are left alone.
void Linter::checkUnknown(int32_t i, string_view s, bool dend_only) {
    size_t at = 0;
    string_view word = firstWord(s, at);
    if (word.size() < 3 || word[0] != '.') {
        return;
    }
    for (char c : word.substr(1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return;
        }
    }
    if (isDirective(word)) {
        return;
    }
    string_view meant = closestDirective(word);
    if (meant.empty() || (dend_only && meant != nameOf(Directive::Dend))) {
        return;
    }
    string lower(word);
    for (char &c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    Finding &found =
        lower == meant
            ? report(i, static_cast<int32_t>(at) + 1, Severity::warning, "unknown-directive",
                     quoteText(word) + " is not seen: directives are lower case, write " +
                         string(meant))
            : report(i, static_cast<int32_t>(at) + 1, Severity::warning, "unknown-directive",
                     quoteText(word) + " is no directive and is not seen: did you mean " +
                         string(meant) + "?");
    found.end_col = static_cast<int32_t>(at + word.size()) + 1;
    found.suggestion = meant;
}

// The description laid out as kem lays it out in the description pane of
// the standard terminal, for a UTF-8 terminal in the user's locale.
void Linter::checkDescLayout(int32_t open, const std::vector<string_view> &lines) {
    // The text as the runner hands it over: tabs dropped, every line with
    // its newline.
    string desc;
    for (string_view line : lines) {
        for (char c : line) {
            if (c != '\t') {
                desc += c;
            }
        }
        desc += '\n';
    }
    string safe = makeSafe(desc, true);
    std::vector<int> rows = layLines(safe, pane_cols, true);
    int32_t height = rows.empty() ? 0 : rows.back() + 1;
    // Every line starts on a row of its own; one whose bytes reach a further
    // row has wrapped.
    int32_t line = 0;
    int first_row = 0;
    int32_t wide = -1;
    for (size_t b = 0; b < safe.size(); b++) {
        if (b == 0 || safe[b - 1] == '\n') {
            first_row = rows[b];
        }
        if (safe[b] == '\n') {
            line += 1;
        } else if (rows[b] > first_row && wide < 0) {
            wide = open + line;
        }
    }
    if (wide >= 0) {
        report(wide, 1, Severity::note, "desc-wide",
               "a description line wider than the " + std::to_string(pane_cols) +
                   " columns of an " + standardTerminal() +
                   " terminal's description pane: it wraps");
    }
    if (height > pane_rows) {
        report(open, firstCol(text(open)), Severity::note, "desc-tall",
               "a description of " + std::to_string(height) + " lines: an " + standardTerminal() +
                   " terminal shows " + std::to_string(pane_rows) +
                   " above the menu, so kem shows it a page at a time");
    }
}

} // namespace lint
