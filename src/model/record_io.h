#pragma once
// Byte-exact serialization of the file records: field by field, little-endian,
// texts as stored bytes (Windows-1252) with zero fill after the terminator.

#include "record.h"

#include <cstdint>
#include <span>
#include <string>

namespace orvanex {

// `out` / `in` must hold at least the record's FileSize bytes.
void WriteMethodRecord(const MethodRecord& r, std::uint8_t* out);
MethodRecord ReadMethodRecord(const std::uint8_t* in);

void WriteSettings(const Settings& s, std::uint8_t* out);
Settings ReadSettings(const std::uint8_t* in);

void WriteGraphStyle(const GraphStyle& g, std::uint8_t* out);
GraphStyle ReadGraphStyle(const std::uint8_t* in);
void WritePageLayout(const PageLayout& p, std::uint8_t* out);
PageLayout ReadPageLayout(const std::uint8_t* in);
void WriteLogicalFont(const LogicalFont& f, std::uint8_t* out);
LogicalFont ReadLogicalFont(const std::uint8_t* in);

// A text field of `size` bytes: the text (cut to size-1 bytes), a terminator,
// zeros to the end. Reading stops at the first zero or at size-1 bytes.
void WriteTextField(const std::string& text, std::size_t size, std::uint8_t* out);
std::string ReadTextField(const std::uint8_t* in, std::size_t size);

// Little-endian helpers shared by the file formats.
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline std::uint16_t GetU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Conversion at the edit boundary: UTF-8 (what the user interface uses) to
// Windows-1252 (what the record stores) and back. Utf8ToCp1252 returns false
// when a character cannot be held (or the UTF-8 is malformed): `out` then has
// "?" in its place and `unrepresentable` lists each such character once.
std::string Cp1252ToUtf8(const std::string& cp1252);
bool Utf8ToCp1252(const std::string& utf8, std::string& out,
                  std::string* unrepresentable = nullptr);

} // namespace orvanex
