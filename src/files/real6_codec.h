#pragma once
// The 6-byte real by bit manipulation, for the tens of thousands of values of a
// data file. Gives exactly the bytes and values of EncodeReal6/DecodeReal6 of
// the model (the tests compare them over all classes of values), without their
// frexp/ldexp round trip.
//
// A Real6 with exponent e (1..255), sign s and 39-bit fraction f is the
// double with sign s, biased exponent e + 894 and fraction f << 13: every
// Real6 is exactly a normal double.

#include <endian.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace orvanex::real6 {

constexpr int ExponentShift = 894; // 1023 (double bias) - 129 (Real6 bias)
constexpr std::uint64_t FractionMask = (std::uint64_t(1) << 39) - 1;

inline double Decode(const std::uint8_t* b) {
    if (b[0] == 0) return 0.0;
    const std::uint64_t field = std::uint64_t(b[1]) | (std::uint64_t(b[2]) << 8) |
                                (std::uint64_t(b[3]) << 16) | (std::uint64_t(b[4]) << 24) |
                                (std::uint64_t(b[5]) << 32);
    const std::uint64_t sign = (field >> 39) & 1;
    const std::uint64_t bits =
        (sign << 63) | (std::uint64_t(b[0] + ExponentShift) << 52) | ((field & FractionMask) << 13);
    return std::bit_cast<double>(bits);
}

// The same from an 8-byte load: the two bytes after the real are read and
// ignored, so at least 8 bytes must be readable at `b`. Branch-free, for the
// point loop of a data file, where the next item's tag always follows.
inline double DecodeWide(const std::uint8_t* b) {
    std::uint64_t v;
    std::memcpy(&v, b, 8);
    v = std::uint64_t(le64toh(v)); // file order is little-endian
    const std::uint64_t exponent = v & 0xFF;
    const std::uint64_t sign = (v >> 47) & 1;
    const std::uint64_t fraction = (v >> 8) & FractionMask;
    const std::uint64_t bits = (sign << 63) | ((exponent + ExponentShift) << 52) | (fraction << 13);
    return std::bit_cast<double>(bits & (std::uint64_t(0) - std::uint64_t(exponent != 0)));
}

// Two reals at once, each from an 8-byte load as DecodeWide, into the 16
// bytes at `out` (two doubles in memory order). Written with the compiler's
// vector extension, so it is two-lane SIMD wherever the target has it.
inline void DecodeTwoWide(const std::uint8_t* first, const std::uint8_t* second, void* out) {
    using Lanes = std::uint64_t __attribute__((vector_size(16)));
    std::uint64_t a, b;
    std::memcpy(&a, first, 8);
    std::memcpy(&b, second, 8);
    const Lanes v = {std::uint64_t(le64toh(a)), std::uint64_t(le64toh(b))};
    const Lanes exponent = v & 0xFF;
    const Lanes bits = ((v << 16) & (std::uint64_t(1) << 63)) | // sign, bit 47
                       ((v << 5) & (FractionMask << 13)) |      // fraction, bits 8..46
                       ((exponent + ExponentShift) << 52);
    // All ones where the exponent is not 0 (exponent + 255 reaches bit 8),
    // without a 64-bit compare, which plain SSE2 lacks.
    const Lanes nonZero = Lanes{0, 0} - ((exponent + 255) >> 8);
    const Lanes result = bits & nonZero;
    std::memcpy(out, &result, 16);
}

inline void Encode(double value, std::uint8_t* out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t sign = bits >> 63;
    const int exponentField = int((bits >> 52) & 0x7FF);
    const std::uint64_t fraction52 = bits & ((std::uint64_t(1) << 52) - 1);
    int exponent = exponentField - ExponentShift;
    std::uint64_t fraction = 0;
    if (exponentField == 0x7FF) {
        if (fraction52 != 0)
            exponent = 0; // NaN: stored as 0
        else {            // infinity: the largest value
            exponent = 255;
            fraction = FractionMask;
        }
    } else if (exponent < 1) {
        exponent = 0; // below 2^-128, zero and subnormals
    } else {
        fraction = (fraction52 + (std::uint64_t(1) << 12)) >> 13; // halves away from zero
        if (fraction > FractionMask) {
            fraction = 0;
            ++exponent;
        }
        if (exponent > 255) {
            exponent = 255;
            fraction = FractionMask;
        }
    }
    if (exponent == 0) {
        for (int i = 0; i < 6; ++i)
            out[i] = 0;
        return;
    }
    const std::uint64_t field = fraction | (sign << 39);
    out[0] = std::uint8_t(exponent);
    out[1] = std::uint8_t(field);
    out[2] = std::uint8_t(field >> 8);
    out[3] = std::uint8_t(field >> 16);
    out[4] = std::uint8_t(field >> 24);
    out[5] = std::uint8_t(field >> 32);
}

} // namespace orvanex::real6
