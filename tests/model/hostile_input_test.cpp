// Random and hostile texts through every text reader of the model. Run under
// the address and undefined-behaviour sanitizers this catches any read or
// write out of bounds; the checks below catch results that make no sense.
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace orvanex;

namespace {

// Every choice in these texts goes through Pick on one seeded generator, so a build that makes the
// same calls in the same order gets the same texts again. An extra Pick anywhere shifts all texts
// after it.
class HostileTexts {
public:
    explicit HostileTexts(std::uint32_t seed) : rng_(seed) {}

    std::string Next() {
        switch (Pick(6)) {
        case 0:
            return RandomBytes(Pick(200));
        case 1:
            return FromAlphabet("0123456789+-.eE$ ,;()\r\n\t", Pick(60));
        case 2:
            return FromAlphabet("LEVELINAROPCS()0123456789,.;-+ \r\nsmhunpkVAMGoe", Pick(300));
        case 3:
            return Program();
        case 4:
            return Quantity();
        default:
            return Number();
        }
    }

    // Joins one to six parts with no regard for number grammar, so valid and broken numbers both
    // turn up: "-", "1e63" and "." give "-1e63.".
    std::string Number() {
        static const char* const parts[] = {"",  "-",  "+",   "9",    "0", ".", "e",
                                            "E", "63", "-64", "1e63", "$", "  "};
        std::string s;
        const int n = 1 + Pick(6);
        for (int i = 0; i < n; ++i) {
            // The table has 13 entries, 0 to 12. The extra index 13 stands for 400 nines, a number
            // beyond the range of a double, so a longer table needs both constants raised.
            const int part = Pick(14);
            s += part == 13 ? std::string(400, '9') : std::string(parts[part]);
        }
        if (Pick(10) == 0) s += std::string(Pick(500), '0');
        return s;
    }

    std::string Quantity() {
        static const char* const units[] = {
            "s",  "ms", "min", "h",   "us", "ns",   "ps", "V",    "mV", "uV",   "kV", "A", "mA",
            "uA", "nA", "pA",  "ohm", "k",  "kohm", "M",  "Mohm", "G",  "Gohm", "",   "S", "hs"};
        std::string s = Number();
        // The position runs from 0 to the full length, so the blank may land before, inside or
        // after the number. When Pick(2) gives 0, nothing is inserted.
        s.insert(std::size_t(Pick(int(s.size()) + 1)), std::string(" ", std::size_t(Pick(2))));
        s += units[Pick(26)];
        if (Pick(4) == 0) s.insert(0, units[Pick(26)]);
        return s;
    }

    // Strings together up to 79 calls with zero to four arguments each. Unknown, nested and empty
    // heads, missing semicolons and missing line ends are mixed in, so statement borders cannot be
    // taken for granted.
    std::string Program() {
        static const char* const heads[] = {"LEVEL(",  "LINEAR(", "OPEN(", "CLOSE(",     "level (",
                                            "linear(", "FOO(",    "",      "OPEN(CLOSE("};
        std::string s;
        const int n = Pick(80);
        for (int i = 0; i < n; ++i) {
            s += heads[Pick(9)];
            const int args = Pick(5);
            for (int a = 0; a < args; ++a)
                s += (a ? "," : "") + Number();
            s += Pick(5) ? ");" : ")";
            s += Pick(3) ? "\r\n" : (Pick(2) ? " " : "");
        }
        return s;
    }

    // Returns 0 to n - 1. The distribution requires its lower bound not to exceed its upper one,
    // so n = 0, which would ask for 0 to -1, is answered with 0 directly.
    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    std::string RandomBytes(int n) {
        std::string s(std::size_t(n), '\0');
        for (char& c : s)
            c = char(Pick(256));
        return s;
    }
    std::string FromAlphabet(const std::string& alphabet, int n) {
        std::string s(std::size_t(n), ' ');
        for (char& c : s)
            c = alphabet[std::size_t(Pick(int(alphabet.size())))];
        return s;
    }
    std::mt19937 rng_;
};

std::vector<std::string> FixedHostileTexts() {
    std::string tenThousand;
    for (int i = 0; i < 10000; ++i)
        tenThousand += "LEVEL(1,1);\r\n";
    std::string unterminated;
    for (int i = 0; i < 5000; ++i)
        unterminated += "LINEAR(";
    // The length is passed because a string built from the literal alone would end at its first
    // zero byte, after "LEVEL(1". The 21 counts both embedded zeros and must follow any edit of
    // the text.
    std::string withNuls("LEVEL(1\0,2);\0OPEN(3);", 21);
    return {"",
            std::string(100000, 'A'),
            std::string(100000, ';'),
            std::string(100000, '9'),
            "0." + std::string(100000, '0') + "1",
            std::string(1000, '.'),
            std::string(1000, '$'),
            "1e99999999999999999999999999",
            "1e-99999999999999999999999999",
            "-." + std::string(50, '9') + "e-63",
            tenThousand,
            unterminated,
            withNuls,
            "LINEAR(" + std::string(38, '9') + ",-" + std::string(38, '9') + ",1e-63);",
            "LEVEL(1," + std::string(200, '9') + ");",
            "\xFF\xFE\x00\x80;;;\xC3(",
            "500 nAnAnAnA",
            "kohmkohmkohm",
            std::string(20, ' ') + "s"};
}

// A refused text is a valid outcome, so values are checked only after a reader accepts. A failing
// ASSERT leaves just this function, which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
void CheckNumberReaders(const std::string& text) {
    double v = 0;
    if (ParseNumber(text, v)) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), Real6Max());
        ASSERT_FALSE(FormatFixed(v, 4).empty());
        const double back = DecodeReal6(EncodeReal6(v));
        // The relative part allows for rounding to the stored fraction. The absolute part is
        // needed for tiny values: 1e-50 is stored as zero, so its error is the whole value, far
        // above 1e-61 but below 2^-128.
        ASSERT_LE(std::fabs(back - v), std::fabs(v) * 1e-11 + std::ldexp(1.0, -128));
    }
    // This reader is run for the sanitizers alone; its result is not compared with anything.
    long whole = 0;
    ParseWholeNumber(text, whole);
    double ohms = -1;
    if (ParseResistance(text, ohms)) {
        ASSERT_TRUE(std::isfinite(ohms));
        ASSERT_GE(ohms, 0);
    }
}

void CheckAxis(UnitFamily family, const std::string& minText, const std::string& maxText) {
    AxisRange axis;
    if (!ParseAxis(family, minText, maxText, axis)) return;
    ASSERT_NE(axis.Min, axis.Max);
    ASSERT_TRUE(std::isfinite(axis.Min) && std::isfinite(axis.Max));
    // Exact equality is right here, since neither fabs nor fmax rounds.
    ASSERT_EQ(axis.Magnitude, std::fmax(std::fabs(axis.Min), std::fabs(axis.Max)));
    ASSERT_LE(axis.Decimals, 4);
    ASSERT_GT(axis.UnitFactor, 0);
    ASSERT_FALSE(axis.UnitName.empty());
    ASSERT_FALSE(FormatQuantity(axis.Max, axis, true).empty());
}

void CheckProgram(const std::string& text, double unitFactor, double period) {
    for (const Statement& st : SplitProgram(text))
        for (double a : st.args)
            ASSERT_TRUE(std::isfinite(a));

    CompiledProgram program;
    CompileProgram(text, unitFactor, program);
    ASSERT_GE(program.Count, 0);
    // Points 0 to Count are all in use, one more than Count itself, hence the limit of capacity
    // minus one and the inclusive loop below.
    ASSERT_LE(program.Count, ProgramPointCapacity - 1);
    ASSERT_EQ(program.Count % 2, 0);
    for (int i = 0; i <= program.Count; ++i)
        ASSERT_FALSE(std::isnan(program.Points[std::size_t(i)].Time));

    Points points;
    const std::uint16_t count = BuildSchedule(text, period, unitFactor, points);
    // Comparing the 16-bit return value with the real size would also expose a count that had
    // wrapped around.
    ASSERT_EQ(count, points.size());
    ASSERT_LE(points.size(), std::size_t(MaxPoints));
    std::size_t offGrid = 0;
    // Each time must equal k * period rounded once to the file format, bit for bit. A schedule
    // that added the period step by step would gather rounding errors and drift off this grid.
    for (std::size_t k = 0; k < points.size(); ++k)
        if (points[k].Time != RoundToReal6(double(k) * period) || !std::isfinite(points[k].Current))
            ++offGrid;
    ASSERT_EQ(offGrid, 0u);

    Document doc;
    doc.Current.ProgramText.Set(text);
    CompileProgram(doc);
    SetTimeAxisToProgram(doc);
    ASSERT_LE(doc.Current.TimeMaxText.str().size(), 20u);
}

void CheckCodePage(const std::string& text) {
    std::string cp, missing;
    // The result is ignored because arbitrary bytes need not be valid UTF-8. Only the opposite
    // direction, below, must succeed for each input.
    Utf8ToCp1252(text, cp, &missing);
    std::string back;
    ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(text), back)); // any byte string survives
    ASSERT_EQ(back, text);
    std::vector<std::uint8_t> field(21);
    // A 21-byte field keeps one byte for the terminator, so at most 20 characters can come back.
    WriteTextField(text, field.size(), field.data());
    ASSERT_LE(ReadTextField(field.data(), field.size()).size(), 20u);
}

void CheckAll(const std::string& text, const std::string& other, double unitFactor, double period) {
    ASSERT_NO_FATAL_FAILURE(CheckNumberReaders(text));
    for (UnitFamily family : {UnitFamily::Time, UnitFamily::Potential, UnitFamily::Current}) {
        ASSERT_NO_FATAL_FAILURE(CheckAxis(family, text, other));
        ASSERT_NO_FATAL_FAILURE(CheckAxis(family, other, text));
    }
    ASSERT_NO_FATAL_FAILURE(CheckProgram(text, unitFactor, period));
    ASSERT_NO_FATAL_FAILURE(CheckCodePage(text));
}

constexpr double UnitFactors[] = {1e-9, 1, 1e-12, 1e-3, 0, 1e3};
constexpr double Periods[] = {0.01, 0.5, 1e-300, 1e300, 0, -1, 1e-3};

TEST(HostileInput, FixedHostileTextsAreHandled) {
    const std::vector<std::string> texts = FixedHostileTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        // The divisors must match the table lengths. As 6 and 7 share no factor, no pairing
        // repeats within 42 texts; text 8, for example, gets factor 1e-12 and period 0.5.
        ASSERT_NO_FATAL_FAILURE(CheckAll(texts[i], "500 nA", UnitFactors[i % 6], Periods[i % 7]));
    }
}

TEST(HostileInput, RandomTextsAreHandled) {
    HostileTexts gen(0x5EED1234u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int iteration = 0;
    // The run ends at 20000 texts or after three seconds, whichever comes first, so slow sanitizer
    // builds cover fewer texts. The number reached is recorded at the end.
    for (; iteration < 20000 && std::chrono::steady_clock::now() < deadline; ++iteration) {
        const std::string text = gen.Next();
        const std::string other = gen.Pick(2) ? gen.Quantity() : gen.Next();
        SCOPED_TRACE(iteration);
        ASSERT_NO_FATAL_FAILURE(
            CheckAll(text, other, UnitFactors[gen.Pick(6)], Periods[gen.Pick(7)]));
    }
    RecordProperty("iterations", iteration);
}

TEST(HostileInput, RandomRecordBytesDecode) {
    std::mt19937 rng(77);
    std::vector<std::uint8_t> bytes(MethodRecord::FileSize);
    for (int round = 0; round < 200; ++round) {
        for (auto& b : bytes)
            b = std::uint8_t(rng());
        const MethodRecord r = ReadMethodRecord(bytes.data());
        // The settings are read from the front of the same buffer, so the method record must stay
        // at least as large as the settings.
        const Settings s = ReadSettings(bytes.data());
        std::vector<std::uint8_t> out(MethodRecord::FileSize);
        WriteMethodRecord(r, out.data());
        // The random input itself is not compared, since text after a terminator is lost in
        // reading. What has been decoded once must survive writing and reading unchanged.
        ASSERT_EQ(ReadMethodRecord(out.data()), r);
        WriteSettings(s, out.data());
        ASSERT_EQ(ReadSettings(out.data()).Graph, s.Graph);
        ASSERT_FALSE(std::isnan(DecodeReal6(bytes.data())));
    }
}

} // namespace
