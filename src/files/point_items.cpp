#include "point_items.h"

#include "real6_codec.h"

#include <cstring>
#include <type_traits>

namespace orvanex {

namespace {

// Points are written as the bytes of the array: n points are 3n doubles in a
// row, Time, Current, Potential, Time, ...
static_assert(sizeof(MeasuredPoint) == 3 * sizeof(double) &&
              std::is_trivially_copyable_v<MeasuredPoint>);

constexpr std::size_t ItemSize = 20;

// The remaining points one at a time.
void DecodeSingly(const std::uint8_t* p, std::size_t count, MeasuredPoint* out) {
    for (std::size_t k = 0; k < count; ++k, p += ItemSize)
        out[k] = {real6::DecodeWide(p + 2), real6::DecodeWide(p + 8), real6::DecodeWide(p + 14)};
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVANEX_FOUR_LANES 1

using FourLanes = std::uint64_t __attribute__((vector_size(32)));

// Four reals as DecodeWide does them, in the lanes of one 32-byte vector.
__attribute__((target("avx2"))) inline void DecodeFour(const std::uint8_t* a, const std::uint8_t* b,
                                                       const std::uint8_t* c, const std::uint8_t* d,
                                                       unsigned char* out) {
    std::uint64_t w[4];
    std::memcpy(&w[0], a, 8);
    std::memcpy(&w[1], b, 8);
    std::memcpy(&w[2], c, 8);
    std::memcpy(&w[3], d, 8);
    const FourLanes v = {w[0], w[1], w[2], w[3]}; // x86 is little-endian like the file
    const FourLanes exponent = v & 0xFF;
    const FourLanes bits = ((v << 16) & (std::uint64_t(1) << 63)) |
                           ((v << 5) & (real6::FractionMask << 13)) |
                           ((exponent + real6::ExponentShift) << 52);
    const FourLanes nonZero = FourLanes{0, 0, 0, 0} - ((exponent + 255) >> 8);
    const FourLanes result = bits & nonZero;
    std::memcpy(out, &result, 32);
}

// Four points are twelve reals, three vectors.
__attribute__((target("avx2"))) void DecodeByFours(const std::uint8_t* p, std::size_t count,
                                                   MeasuredPoint* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4, p += 4 * ItemSize, o += 4 * sizeof(MeasuredPoint)) {
        DecodeFour(p + 2, p + 8, p + 14, p + 22, o);
        DecodeFour(p + 28, p + 34, p + 42, p + 48, o + 32);
        DecodeFour(p + 54, p + 62, p + 68, p + 74, o + 64);
    }
    DecodeSingly(p, count - k, out + k);
}

bool HasFourLanes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

void DecodePointItemsTwoLanes(const std::uint8_t* p, std::size_t count, MeasuredPoint* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    std::size_t k = 0;
    // Two points are six reals, three pairs.
    for (; k + 2 <= count; k += 2, p += 2 * ItemSize, o += 2 * sizeof(MeasuredPoint)) {
        real6::DecodeTwoWide(p + 2, p + 8, o);
        real6::DecodeTwoWide(p + 14, p + 22, o + 16);
        real6::DecodeTwoWide(p + 28, p + 34, o + 32);
    }
    DecodeSingly(p, count - k, out + k);
}

bool DecodePointItemsFourLanes(const std::uint8_t* items, std::size_t count, MeasuredPoint* out) {
#ifdef ORVANEX_FOUR_LANES
    if (!HasFourLanes()) return false;
    DecodeByFours(items, count, out);
    return true;
#else
    (void)items;
    (void)count;
    (void)out;
    return false;
#endif
}

void DecodePointItems(const std::uint8_t* items, std::size_t count, MeasuredPoint* out) {
    if (!DecodePointItemsFourLanes(items, count, out)) DecodePointItemsTwoLanes(items, count, out);
}

} // namespace orvanex
