#pragma once
// UTF-8, the texts of the user interface: counting, cutting and encoding by
// character (code point). The conversion to and from the record's
// Windows-1252 is in record_io.h.
//
// A character starts at every byte that is not a continuation byte
// (10xxxxxx); continuation bytes belong to the character before them, so a
// cut never splits a sequence, whether it is valid or not.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanex {

// The number of characters of a UTF-8 text.
std::size_t Utf8CharCount(std::string_view utf8);

// The first `n` characters of a UTF-8 text (never half a character).
std::string FirstUtf8Chars(std::string_view utf8, std::size_t n);

// Appends the UTF-8 form of `c`; U+FFFD for a value that is no character
// (a surrogate or beyond U+10FFFF).
void AppendUtf8(char32_t c, std::string& out);

} // namespace orvanex
