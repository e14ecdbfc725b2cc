// kem-check preview: the game's page, served to the author's browser on the
// loopback address and replayed there at every save of a script.
#pragma once

#include <string>
#include <string_view>

// Runs "preview [--port N] [DIR]"; argv[0] is the word "preview". Serves
// until it is stopped by a signal. Returns the exit status: 1 when it cannot
// listen or a map cannot be read, 2 bad usage, a DIR without game/, or a
// kem-check built without the web player. Messages go to standard error.
int runPreview(int argc, char **argv);

// The usage line, without its newline.
constexpr const char *preview_usage = "usage: kem-check preview [--port N] [DIR]";

// Whether a request's Host header names this server itself:
// 127.0.0.1:PORT or localhost:PORT (any case). Every other name is refused,
// so a page whose own name was made to resolve here cannot read the game.
bool isOwnHost(std::string_view host, int port);

// The port tried first when none is given: the same for the same folder
// (its real path), so that the page's origin, and the author's place kept
// in the browser's storage for it, survive a restart of the preview. One
// of the ports no service claims, 49152 to 65535. In the kemcheck library
// (preview_address.cpp), for whoever links to the preview's page.
int defaultPort(const std::string &folder);

// The script and the style of the author's panel (preview.js, preview.css),
// built into kem-check: a reader's page never holds them.
extern const char *const preview_script;
extern const char *const preview_style;
