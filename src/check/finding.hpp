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

// Another place a finding speaks of: the .if whose skip it follows, the
// .set that makes a test wrong.
struct Related {
    std::string file;
    int32_t line = 1;
    int32_t col = 1;
    int32_t end_col = 0; // just past the span, in bytes; 0: the word at col
    std::string message = {};
};

struct Finding {
    std::string file; // relative to the game's folder: "game/start.kem"
    int32_t line = 1; // counted from 1
    int32_t col = 1;  // counted from 1, in bytes
    Severity severity = Severity::warning;
    std::string check;   // the check's name: "else-blank"
    std::string message; // one line, no newline
    // Just past what the finding speaks of, on its line, in bytes from 1;
    // 0 until analyseGame fills it (then the word at col, or one byte).
    int32_t end_col = 0;
    // What the author likely meant, for the bytes from col to end_col: the
    // directive, map or variable of "did you mean"; empty when none.
    std::string suggestion = {};
    std::vector<Related> related = {};
};

const char *nameSeverity(Severity severity);

// game/start.kem:12:1: warning: message [check]
std::string formatFinding(const Finding &finding);

// {"file":...,"line":12,"col":1,"end_col":6,"severity":"warning","check":...,
//  "message":...} with "suggestion" and "related" (an array of
// {"file","line","col","end_col","message"}) when the finding has them.
std::string formatFindingJson(const Finding &finding);

// By file (byte order), line, column; findings at the same place keep the
// order in which they were found.
void sortFindings(std::vector<Finding> &findings);

// Writes each finding on its own line, plain or as JSON.
int printFindings(FILE *out, const std::vector<Finding> &findings, bool json);
