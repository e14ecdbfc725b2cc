// Slips of the pen: a word is taken for a misspelt directive or name only
// within a small edit distance (one or two), and a name search spends a
// budget of comparisons that its caller sets, so no script can make it slow.
#include "check/words.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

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
            // Swapped neighbours count as one edit: for "gto" and "got" the last cell takes
            // d[1][1] + 1 = 1, where two substitutions would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

const DirectiveInfo *findDirective(std::string_view word) {
    for (const DirectiveInfo &info : directive_table) {
        if (info.name == word) {
            return &info;
        }
    }
    return nullptr;
}

std::string_view closestDirective(std::string_view word) {
    std::string folded(word);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    // Case slips are tried before the length check, so short words can still match here.
    for (const DirectiveInfo &info : directive_table) {
        if (folded == info.name) {
            return info.name;
        }
    }
    // Short words are too near too many directives to guess.
    if (word.size() < 4) {
        return {};
    }
    for (const DirectiveInfo &info : directive_table) {
        if (info.name.size() >= 4 && measureDistance(folded, info.name) == 1) {
            return info.name;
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
        // Only a whole part counts: "a/../b" is refused, "a..b" is not.
        if (part == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            return false;
        }
        start = slash + 1;
    }
}

std::string_view closestName(std::string_view word, const std::vector<std::string_view> &names,
                             long &budget) {
    // Long words are names no one misspells by hand, and cost the most.
    constexpr size_t longest = 64;
    size_t limit = word.size() >= 6 ? 2 : 1;
    if (word.size() < 3 || word.size() > longest) {
        return {};
    }
    std::string_view best;
    size_t best_distance = limit + 1;
    for (std::string_view name : names) {
        if (budget <= 0) {
            return {};
        }
        budget -= 1;
        size_t gap =
            name.size() > word.size() ? name.size() - word.size() : word.size() - name.size();
        if (name == word || gap > limit || name.size() > longest) {
            continue;
        }
        size_t distance = measureDistance(word, name);
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}
