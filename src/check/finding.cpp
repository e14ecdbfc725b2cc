// Findings as a tool reads them: one finding a line, whatever bytes the
// script held. Script text quoted in a message shows its control bytes as
// \x escapes, so that none moves the reader's cursor or splits the line; in
// JSON each finding is one object of escaped strings.
#include "check/finding.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

#include <algorithm>

const char *nameSeverity(Severity severity) {
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    case Severity::fixed:
        return "fixed";
    }
    // Reached only by a value outside the enumerators, since each case returns.
    return "warning";
}

namespace {

// Script text quoted in a message may hold any byte; a control byte must not
// move the reader's cursor or split the line that a tool parses.
std::string showControls(const std::string &text) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool c1 = false;
        size_t len = nextTerminalChar(text, i, c1);
        auto byte = static_cast<unsigned char>(text[i]);
        // A newline counts too, so a message stays on one line: byte 0x0a is shown as \x0a, its
        // high half giving 0 and its low half a.
        if (byte < 0x20 || byte == 0x7f || c1) {
            // A C1 control may span several bytes; each gets its own escape.
            for (size_t k = i; k < i + len; k++) {
                auto each = static_cast<unsigned char>(text[k]);
                shown += "\\x";
                shown += hex[each >> 4];
                shown += hex[each & 0xf];
            }
        } else {
            shown.append(text, i, len);
        }
        // Steps by whole characters, so a multibyte one is copied unsplit.
        i += len;
    }
    return shown;
}

} // namespace

std::string formatFinding(const Finding &finding) {
    return showControls(finding.file) + ":" + std::to_string(finding.line) + ":" +
           std::to_string(finding.col) + ": " + nameSeverity(finding.severity) + ": " +
           showControls(finding.message) + " [" + finding.check + "]";
}

std::string formatFindingJson(const Finding &finding) {
    std::string out =
        "{\"file\":" + quoteJson(finding.file) + ",\"line\":" + std::to_string(finding.line) +
        ",\"col\":" + std::to_string(finding.col) +
        ",\"end_col\":" + std::to_string(std::max(finding.end_col, finding.col)) +
        ",\"severity\":\"" + nameSeverity(finding.severity) +
        "\",\"check\":" + quoteJson(finding.check) + ",\"message\":" + quoteJson(finding.message);
    if (!finding.suggestion.empty()) {
        out += ",\"suggestion\":" + quoteJson(finding.suggestion);
    }
    if (!finding.related.empty()) {
        out += ",\"related\":[";
        for (size_t i = 0; i < finding.related.size(); i++) {
            const Related &r = finding.related[i];
            out += (i > 0 ? ",{\"file\":" : "{\"file\":") + quoteJson(r.file) +
                   ",\"line\":" + std::to_string(r.line) + ",\"col\":" + std::to_string(r.col) +
                   ",\"end_col\":" + std::to_string(std::max(r.end_col, r.col)) +
                   ",\"message\":" + quoteJson(r.message) + "}";
        }
        out += "]";
    }
    return out + "}";
}

void sortFindings(std::vector<Finding> &findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding &a, const Finding &b) {
        if (a.file != b.file) {
            return a.file < b.file;
        }
        if (a.line != b.line) {
            return a.line < b.line;
        }
        // Equal places compare false both ways, as stable_sort requires.
        return a.col < b.col;
    });
}

int printFindings(FILE *out, const std::vector<Finding> &findings, bool json) {
    for (const Finding &finding : findings) {
        std::string line = json ? formatFindingJson(finding) : formatFinding(finding);
        fprintf(out, "%s\n", line.c_str());
    }
    return 0;
}
