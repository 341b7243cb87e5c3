// The file layer's fast paths must give exactly what the model's own
// conversions give: the 6-byte real codec against EncodeReal6/DecodeReal6,
// the export's number form against FormatFixed.

#include "files/point_items.h"
#include "files/real6_codec.h"
#include "files/text_export.h"
#include "model/record.h"
#include "model/units.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>

namespace orvanex {
namespace {

// Compares the fast number conversions with the plain ones of the model and demands identical
// results, bit for bit or character for character. Inputs are hand-picked edge values together
// with large sets of random ones from fixed seeds, so a failure can be repeated. The model's
// functions are the reference throughout: a change in their rounding must be followed by the fast
// paths, or these tests fail. Encoding, decoding of single reals, of pairs and of whole point
// items, and the export's number text are covered in turn.
std::vector<double> InterestingDoubles() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             0.01,
                             -399.5e-9,
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             std::ldexp(1.0, -128),
                             std::nextafter(std::ldexp(1.0, -128), 0.0),
                             -std::ldexp(1.0, -128),
                             Real6Max(),
                             std::nextafter(Real6Max(), inf),
                             std::ldexp(1.0, 127),
                             std::ldexp(1.0, 126) * (2.0 - std::ldexp(1.0, -45))};
    // Fractions that sit exactly on a rounding half of the 39-bit field, and
    // just beside it, including the carry into the exponent.
    for (std::uint64_t low : {0x1000ull, 0xFFFull, 0x1001ull, 0x3000ull, 0xFFFFFFFFFFFFFull}) {
        // These are powers of two: 1023 stands for 1, 895 for 2^-128, 1149 for 2^126 and 1150 for
        // 2^127. They cover both ends of the range of the 6-byte real, and with all fraction bits
        // set 1149 rounds up to 2^127.
        for (int exponentField : {895, 1000, 1023, 1149, 1150}) {
            const std::uint64_t bits = (std::uint64_t(exponentField) << 52) | low;
            v.push_back(std::bit_cast<double>(bits));
            v.push_back(-std::bit_cast<double>(bits));
        }
    }
    return v;
}

TEST(Real6Codec, EncodesExactlyLikeTheModel) {
    std::mt19937_64 random(7);
    std::vector<double> values = InterestingDoubles();
    // Random bit patterns reach every kind of double, also infinities, NaN and denormals, but a
    // large part of them lies outside the range of the 6-byte real.
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::bit_cast<double>(random()));
    // These exponents concentrate on the range that can be stored and go a little past both of its
    // ends.
    std::uniform_real_distribution<double> exponent(-140, 140);
    for (int i = 0; i < 200000; ++i)
        values.push_back((i % 2 ? -1 : 1) * std::pow(2.0, exponent(random)));
    for (double x : values) {
        std::uint8_t fast[6], model[6];
        real6::Encode(x, fast);
        EncodeReal6(x, model);
        // The bytes are compared, not the decoded values, so two encodings of the same number
        // would not pass as equal.
        ASSERT_EQ(std::memcmp(fast, model, 6), 0) << std::hexfloat << x;
    }
}

TEST(Real6Codec, DecodesExactlyLikeTheModel) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 400000; ++i) {
        // A real takes six bytes, but the wide decoders get eight to work with. The last two are
        // random here and must not influence the result.
        std::uint8_t b[8];
        const std::uint64_t r = random();
        std::memcpy(b, &r, 8);
        // For every 77th value both this line and the next one apply; the later one wins and the
        // exponent byte is 255.
        if (i % 7 == 0) b[0] = 0; // zero exponent with garbage in the fraction
        if (i % 11 == 0) b[0] = 255;
        const double model = DecodeReal6(b);
        // Comparing the bits tells zero from minus zero, which == would not.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(real6::Decode(b)),
                  std::bit_cast<std::uint64_t>(model));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(real6::DecodeWide(b)),
                  std::bit_cast<std::uint64_t>(model));
        // The pair decoder, with this real in either lane.
        std::uint8_t other[8] = {0x81, 0, 0, 0, 0, 0x80, 0xAA, 0x55}; // -1.0
        double pair[2];
        real6::DecodeTwoWide(b, other, pair);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[0]), std::bit_cast<std::uint64_t>(model));
        // The neighbour must stay exact whatever the first real is, even one with a zero exponent:
        // a special case in one lane may not spill into the other.
        ASSERT_EQ(pair[1], -1.0);
        real6::DecodeTwoWide(other, b, pair);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(pair[1]), std::bit_cast<std::uint64_t>(model));
    }
}

TEST(Real6Codec, PointItemsDecodeAlikeOnEveryPath) {
    std::mt19937_64 random(5);
    // The counts from 0 to 9 leave every possible remainder for loops that take two or four items
    // at a time; the large count runs the main loop for long.
    for (std::size_t count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16000}) {
        // The items, then the 2-byte tag of the record that follows them.
        std::vector<std::uint8_t> items(20 * count + 2);
        for (auto& b : items)
            b = std::uint8_t(random());
        // Which of the three reals gets the zero changes with the item: item 0 has it at offset 2,
        // item 5 at 2 + 6 * 2 = 14, item 10 at 8.
        for (std::size_t k = 0; k < count; ++k)
            if (k % 5 == 0) items[20 * k + 2 + 6 * (k % 3)] = 0; // zero exponents too
        std::vector<MeasuredPoint> expected(count);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* p = &items[20 * k];
            expected[k] = {DecodeReal6(p + 2), DecodeReal6(p + 8), DecodeReal6(p + 14)};
        }
        // With no items the vectors may have null data, which memcmp must not be given, so that
        // case is answered first.
        auto same = [&](const std::vector<MeasuredPoint>& got) {
            return count == 0 ||
                   std::memcmp(got.data(), expected.data(), count * sizeof(MeasuredPoint)) == 0;
        };
        std::vector<MeasuredPoint> two(count), four(count), best(count);
        DecodePointItemsTwoLanes(items.data(), count, two.data());
        EXPECT_TRUE(same(two)) << count;
        // The result tells whether this path did the decoding. If it did not, its output is not
        // compared and the test goes on with the others.
        if (DecodePointItemsFourLanes(items.data(), count, four.data())) {
            EXPECT_TRUE(same(four)) << count;
        }
        // Whatever way this entry point chooses, it must agree with the model as well.
        DecodePointItems(items.data(), count, best.data());
        EXPECT_TRUE(same(best)) << count;
    }
}

TEST(ExportNumbers, MatchFormatFixedPaddedToTheWidth) {
    // Some decimals here only look like halves: 2.675 is stored slightly below it, while 0.25 is
    // exact. Small negative values test the sign of a result that rounds to zero, and the large
    // ones no longer fit into seven characters.
    std::vector<double> values = {0,
                                  -0.0,
                                  0.5,
                                  0.05,
                                  0.15,
                                  0.25,
                                  2.675,
                                  1.005,
                                  -0.001,
                                  -0.0049,
                                  -0.005,
                                  9.995,
                                  99.95,
                                  999.5,
                                  -399.5,
                                  12345.6789,
                                  1e11,
                                  1e12,
                                  1e20,
                                  123456789.125,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> exponent(-8, 13);
    for (int i = 0; i < 100000; ++i) {
        const double magnitude = std::pow(10.0, exponent(random));
        values.push_back((i % 3 ? 1 : -1) * magnitude);
        // Decimal halves at the rounding digit, the hard cases.
        const int d = i % 5;
        // With d = 2 and 123 drawn this gives 123.5 / 100 = 1.235, a half at the second decimal.
        // Few such values are exact in binary, so the correct direction depends on which side the
        // stored double lies.
        values.push_back((double(random() % 2000000) + 0.5) / std::pow(10.0, d));
    }
    for (double x : values) {
        for (int decimals = 0; decimals <= 4; ++decimals) {
            std::string expected = FormatFixed(x, decimals);
            // The padding goes in front: 0.5 with two decimals becomes three spaces and "0.50". A
            // text longer than seven characters is kept whole, not cut.
            if (expected.size() < 7) expected.insert(0, 7 - expected.size(), ' ');
            // Seventeen digits in the message identify the double uniquely, so a failing value can
            // be entered again exactly.
            ASSERT_EQ(FormatFixedWidth(x, decimals, 7), expected)
                << std::setprecision(17) << x << " with " << decimals << " decimals";
        }
    }
}

} // namespace
} // namespace orvanex
