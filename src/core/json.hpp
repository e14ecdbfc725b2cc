// JSON strings made from script text, which is bytes and need not be UTF-8:
// kem-play's events, kem-check's findings and the saved games all quote with
// these.
#pragma once

#include <string>
#include <string_view>

// The bytes as a quoted JSON string. Well-formed UTF-8 passes unchanged; a
// byte that starts no character becomes the code point of its value, so
// Latin-1 text reads as it was meant. Controls and DEL are escaped, so the
// string never moves a terminal's cursor.
std::string quoteJson(std::string_view bytes);
// The same escaping without the quotes, appended to quoted: for a text
// written a piece at a time (pieces cut by findPieceEnd escape as the whole).
void appendJsonEscaped(std::string &quoted, std::string_view bytes);
