// kem-check export: a game as one web page that plays it with kem's own
// runner, compiled for the browser.
#pragma once

// Runs "export [-o FILE.html] [--title TEXT] [--font mono|serif|sans] [DIR]"; argv[0] is the word "export". Writes
// the page and returns the exit status: 0 written, 1 it could not be
// written, 2 bad usage, a DIR without game/, or a kem-check built without
// the web player. Messages go to standard error.
int runExport(int argc, char **argv);

// The usage line, without its newline.
constexpr const char *export_usage =
    "usage: kem-check export [-o FILE.html] [--title TEXT] [--font mono|serif|sans] [DIR]";
