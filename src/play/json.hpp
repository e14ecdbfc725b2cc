// kem-play's JSON output: one object a line, strings made from script text,
// which is bytes and need not be UTF-8.
#pragma once

#include <string>
#include <string_view>

// The bytes as a quoted JSON string. Well-formed UTF-8 passes unchanged; a
// byte that starts no character becomes the code point of its value, so
// Latin-1 text reads as it was meant. Controls and DEL are escaped, so the
// string never moves a terminal's cursor.
std::string quoteJson(std::string_view bytes);
