// Runs kem-check and kem-play on fixture games.
#pragma once

#include "play_run.hpp"

#include <string>
#include <vector>

inline PlayResult runCheck(std::vector<std::string> args, const std::string &cwd = "") {
    return runPlay(PlayOptions{.program = KEM_CHECK_BINARY, .args = std::move(args), .cwd = cwd});
}

// Each finding line "FILE:LINE:COL: SEVERITY: MESSAGE [CHECK]" as
// "FILE:LINE:COL SEVERITY CHECK": what a test pins down, leaving the
// wording of messages free.
inline std::vector<std::string> summarise(const std::string &out) {
    std::vector<std::string> found;
    for (const std::string &line : splitLines(out)) {
        size_t place = line.find(": ");
        size_t severity = line.find(": ", place + 2);
        size_t check = line.rfind(" [");
        if (place == std::string::npos || severity == std::string::npos ||
            check == std::string::npos || line.back() != ']') {
            found.push_back("unparsed: " + line);
            continue;
        }
        found.push_back(line.substr(0, place) + " " + line.substr(place + 2, severity - place - 2) +
                        " " + line.substr(check + 2, line.size() - check - 3));
    }
    return found;
}
