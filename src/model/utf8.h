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

// `text` with each byte that starts no valid UTF-8 sequence (a stray
// continuation byte, a cut sequence, an encoded surrogate, an overlong form)
// replaced by U+FFFD; `replaced` (when given) is set to how many were.
std::string ValidUtf8(std::string_view text, std::size_t* replaced = nullptr);

// Text from outside the program (a file name, a method name, a line of a
// file the user gave) as a message shows it, so that it can neither steer the
// terminal nor swamp the message: control characters, the characters that
// reorder or break lines, and bytes that are no UTF-8 are written visibly
// (\n, \r, \t, \x1b, \u009b, \u202e, \xff), and a text that would show as
// more than `limit` characters keeps its start and its end, with "…" for the
// middle. A backslash is left as it is, so quoting twice changes nothing.
std::string TextForMessage(std::string_view text, std::size_t limit = 200);

} // namespace orvanex
