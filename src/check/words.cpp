#include "check/words.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::array<std::string_view, 18> directive_names = {
    ".name", ".desc", ".dend", ".list", ".opt", ".tpo",   ".loop", ".lend", ".set",
    ".if",   ".elif", ".else", ".fi",   ".go",  ".break", ".exit", ".die",  ".win",
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Optimal string alignment distance, at most 2 wanted.
size_t measureDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); j++) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); i++) {
        for (size_t j = 1; j <= b.size(); j++) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

bool isDirective(std::string_view word) {
    return std::find(directive_names.begin(), directive_names.end(), word) != directive_names.end();
}

std::string_view closestDirective(std::string_view word) {
    std::string folded(word);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    for (std::string_view name : directive_names) {
        if (folded == name) {
            return name;
        }
    }
    // Short words are too near too many directives to guess.
    if (word.size() < 4) {
        return {};
    }
    for (std::string_view name : directive_names) {
        if (name.size() >= 4 && measureDistance(folded, name) == 1) {
            return name;
        }
    }
    return {};
}

bool isUnsafeName(std::string_view map) {
    size_t start = 0;
    for (;;) {
        size_t slash = map.find('/', start);
        std::string_view part = map.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            return false;
        }
        start = slash + 1;
    }
}
