// What kem-check says about a game: one finding a line, in the form that
// editors, compilers and CI parse, or as one JSON object a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class Severity {
    error,   // breaks play
    warning, // surely does not do what the author meant
    note,    // layout advice
    fixed,   // a change that kem-check lint --fix made
};

struct Finding {
    std::string file; // relative to the game's folder: "game/start.kem"
    int32_t line = 1; // counted from 1
    int32_t col = 1;  // counted from 1, in bytes
    Severity severity = Severity::warning;
    std::string check;   // the check's name: "else-blank"
    std::string message; // one line, no newline
};

const char *nameSeverity(Severity severity);

// game/start.kem:12:1: warning: message [check]
std::string formatFinding(const Finding &finding);

// {"file":...,"line":12,"col":1,"severity":"warning","check":...,"message":...}
std::string formatFindingJson(const Finding &finding);

// By file (byte order), line, column; findings at the same place keep the
// order in which they were found.
void sortFindings(std::vector<Finding> &findings);

// Writes each finding on its own line, plain or as JSON.
int printFindings(FILE *out, const std::vector<Finding> &findings, bool json);
