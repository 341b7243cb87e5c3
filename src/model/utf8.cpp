#include "utf8.h"

namespace orvanex {

namespace {

bool StartsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

} // namespace

std::size_t Utf8CharCount(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if (StartsCharacter(c)) ++n;
    return n;
}

std::string FirstUtf8Chars(std::string_view utf8, std::size_t n) {
    if (n == 0) return {};
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (StartsCharacter(utf8[i]) && count++ == n) return std::string(utf8.substr(0, i));
    }
    return std::string(utf8);
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

namespace {

// The character at the start of `text`: its length in bytes and the code
// point, or 0 and a length of 1 for a byte that starts no valid sequence.
std::size_t DecodeOne(std::string_view text, char32_t& c) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    c = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t n = 0;
    char32_t value = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, value = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3, value = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, value = lead & 0x07, least = 0x10000;
    else
        return 1;
    if (text.size() < n) return 1;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 1;
        value = (value << 6) | (b(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
    c = value;
    return n;
}

bool ShownEscaped(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// Appends the shown form of the character at the start of `text` and
// returns its length in bytes.
std::size_t AppendShown(std::string_view text, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    char32_t c = 0;
    const std::size_t n = DecodeOne(text, c);
    if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x80) {
        const auto byte = static_cast<unsigned char>(text[0]);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    } else if (!ShownEscaped(c)) {
        out.append(text.substr(0, n));
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\r') {
        out += "\\r";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c < 0x80) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    } else {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 15];
    }
    return n;
}

// The length in bytes of the character at the start of `text` and the
// number of characters it takes shown.
std::size_t MeasureShown(std::string_view text, std::size_t& width) {
    char32_t c = 0;
    const std::size_t n = DecodeOne(text, c);
    if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x80)
        width = 4; // \xff
    else if (!ShownEscaped(c))
        width = 1;
    else if (c == '\n' || c == '\r' || c == '\t')
        width = 2;
    else
        width = c < 0x80 ? 4 : 6; // \x1b, \u009b
    return n;
}

} // namespace

std::string ValidUtf8(std::string_view text, std::size_t* replaced) {
    std::string out;
    out.reserve(text.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = DecodeOne(text.substr(i), c);
        if (n == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
            out += "\xEF\xBF\xBD";
            ++bad;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    if (replaced) *replaced = bad;
    return out;
}

std::string TextForMessage(std::string_view text, std::size_t limit) {
    std::size_t total = 0, width = 0;
    for (std::size_t i = 0; i < text.size(); total += width)
        i += MeasureShown(text.substr(i), width);
    std::string out;
    if (total <= limit) {
        for (std::size_t i = 0; i < text.size();)
            i += AppendShown(text.substr(i), out);
        return out;
    }
    // Two thirds for the start, the rest for the end (a file's name, the
    // reason at the end of a line), one for the ellipsis; an escape is never
    // split.
    const std::size_t room = limit > 0 ? limit - 1 : 0;
    const std::size_t tail = room / 3, head = room - tail;
    std::size_t i = 0, shown = 0;
    while (i < text.size()) {
        const std::size_t n = MeasureShown(text.substr(i), width);
        if (shown + width > head) break;
        AppendShown(text.substr(i), out);
        shown += width;
        i += n;
    }
    out += "\xE2\x80\xA6";
    // The end starts at the first character after which no more than `tail`
    // remain.
    while (i < text.size() && total - shown > tail) {
        i += MeasureShown(text.substr(i), width);
        shown += width;
    }
    while (i < text.size())
        i += AppendShown(text.substr(i), out);
    return out;
}

} // namespace orvanex
