// The file subcommands: "orvanex export" and "orvanex info".

#include "cli/files.h"
#include "cli/subcommand.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/text_export.h"
#include "model/utf8.h"
#include "tests/cli/cli_capture.h"
#include "tests/files/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::Slurp;

// Runs a subcommand with its output and errors captured.
struct Outcome {
    int code = 0;
    std::string out, err;
};

// The words are moved into Capture, which keeps the strings alive while argv points into them.
// args[0] is the subcommand's name, not its first argument.
Outcome Call(int (*subcommand)(int, char**, std::FILE*, std::FILE*),
             std::vector<std::string> args) {
    const testing::Captured c = testing::Capture(std::move(args), subcommand);
    return {c.status, c.out, c.err};
}

std::string Shortest(double value) {
    char text[32];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double. It adds no terminating zero, so the string ends at the pointer returned.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The numbers of a text, in order: those between the separators given.
std::vector<double> NumbersIn(const std::string& text, const std::string& separators) {
    std::vector<double> numbers;
    // If the text is empty or holds only separators, the search gives npos, the loop does not
    // start and the result is empty. "0\t0.25\n" with tab and newline as separators gives 0 and
    // 0.25.
    for (std::size_t at = text.find_first_not_of(separators); at < text.size();) {
        // The last number may have no separator after it. The search then gives npos, and min
        // turns that into the end of the text.
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        double value = 0;
        const auto [stop, error] = std::from_chars(text.data() + at, text.data() + end, value);
        // The number must fill the whole piece: "0.5x" would read as 0.5 but stop early, and that
        // fails the test.
        EXPECT_TRUE(error == std::errc() && stop == text.data() + end) << text.substr(at, end - at);
        numbers.push_back(value);
        at = text.find_first_not_of(separators, end);
        if (at == std::string::npos) break;
    }
    return numbers;
}

// Writes m.orx into the directory and returns its path. Calling it again writes the same contents
// to the same path. The texts not set here keep the defaults of MethodRecord, which the tests
// below see in the output.
std::string SampleFile(const ScratchDir& dir) {
    MethodRecord record;
    record.PotentialMinText.Set("-1");
    record.PotentialMaxText.Set("1 V");
    // Holds what the outputs treat differently: line ends, a tab, a backslash and the single byte
    // E9, which is an e with an acute accent in Latin-1.
    record.Description.Set("Date & time: x\r\nName: caf\xE9\\\tend\r\n");
    record.Period = 0.5;
    const std::string path = dir / "m.orx";
    EXPECT_TRUE(WriteDataFile(path, record, {{0, -4e-7, 0.25}, {0.5, 1e-6, -0.125}}).ok());
    return path;
}

TEST(FilesCli, InfoPrintsTheRecordPeriodAndPoints) {
    ScratchDir dir;
    const std::string path = SampleFile(dir);
    const Outcome plain = Call(InfoSubcommand, {"info", path});
    EXPECT_EQ(plain.code, 0) << plain.err;
    // The order of the lines is part of the check. In the description the line ends and the tab
    // become escapes, the backslash is doubled and the byte E9 comes out as the UTF-8 pair C3 A9,
    // so the text stays on one line.
    EXPECT_EQ(plain.out, "TimeMinText: 0\n"
                         "TimeMaxText: 16 s\n"
                         "PotentialMinText: -1\n"
                         "PotentialMaxText: 1 V\n"
                         "CurrentMinText: -500\n"
                         "CurrentMaxText: 500 nA\n"
                         "ProgramText: Linear (-400,400,50);\n"
                         "Description: Date & time: x\\r\\nName: caf\xC3\xA9\\\\\\tend\\r\\n\n"
                         "Period: 0.5\n"
                         "Points: 2\n");
    const Outcome points = Call(InfoSubcommand, {"info", "--points", path});
    EXPECT_EQ(points.code, 0);
    // The values the file holds, not the ones written to it: -4e-7 stored
    // in 40 bits of fraction.
    EXPECT_EQ(points.out, plain.out + "0\t" + Shortest(RoundToReal6(-4e-7)) + "\t0.25\n0.5\t" +
                              Shortest(RoundToReal6(1e-6)) + "\t-0.125\n");
    // The JSON names the same texts in the same order.
    const Outcome json = Call(InfoSubcommand, {"info", "--json", path});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"record\": {\n"
                                    "    \"TimeMinText\": \"0\",\n"
                                    "    \"TimeMaxText\": \"16 s\",\n"
                                    "    \"PotentialMinText\": \"-1\",\n"
                                    "    \"PotentialMaxText\": \"1 V\",\n"
                                    "    \"CurrentMinText\": \"-500\",\n"
                                    "    \"CurrentMaxText\": \"500 nA\",\n"
                                    "    \"ProgramText\": \"Linear (-400,400,50);\",\n"
                                    "    \"Description\": \"Date & time: x\\u000d\\u000aName: "
                                    "caf\xC3\xA9\\\\\\u0009end\\u000d\\u000a\",\n"
                                    "    \"Period\": 0.5\n"));
}

TEST(FilesCli, ExportWritesTheTextOfTheFilesRecordAndAxes) {
    ScratchDir dir;
    const std::string path = SampleFile(dir);
    const Outcome r = Call(ExportSubcommand, {"export", path, dir / "m.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto text = Slurp(dir / "m.txt");
    // The text export keeps the description's bytes as they are, E9 and line ends included.
    // Currents are given in nA, so -4e-7 becomes -400.0 and 1e-6 becomes 1000.0.
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "Orvanex\r\nDate & time: x\r\nName: caf\xE9\\\tend\r\n\r\n"
              "Time\tCurrent\tVoltage\r\n[s]\t[nA]\t[V]\r\n"
              "   0.00\t -400.0\t  0.250\r\n"
              "   0.50\t 1000.0\t -0.125\r\n");
}

TEST(FilesCli, ExportCsvWritesTheFilesRecordAndPointsWithoutAnElectrodeCount) {
    ScratchDir dir;
    const std::string path = SampleFile(dir);
    const Outcome r = Call(ExportSubcommand, {"export", "--csv", path, dir / "m.csv"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Joining both streams checks in one step that a successful export to a file says nothing on
    // either of them.
    EXPECT_EQ(r.out + r.err, "");
    DataFileContents contents;
    // The expected text is made from what the file holds, not from the values given to SampleFile,
    // since storing rounds them.
    ASSERT_TRUE(ReadDataFile(path, contents).ok());
    const auto text = Slurp(dir / "m.csv");
    EXPECT_EQ(std::string(text.begin(), text.end()),
              FormatCsvExport(contents.Record, contents.Data, 0));
    // Only the "Name:" line of the description is in this row, without the "Date & time:" line
    // before it. The text is UTF-8 here, while the tab and the backslash stand unescaped.
    EXPECT_THAT(std::string(text.begin(), text.end()),
                HasSubstr("# description,\"Name: caf\xC3\xA9\\\tend\"\n"));
}

TEST(FilesCli, BadUseAndBadFilesAreToldWithTheirExitCodes) {
    ScratchDir dir;
    auto cut = EncodeDataFile(MethodRecord{}, {});
    // Ten bytes of a valid encoding: the start is right and the rest is missing, so reading fails
    // because the file ends too soon.
    cut.resize(10);
    testing::Spit(dir / "bad.orx", cut);
    struct Case {
        int (*subcommand)(int, char**, std::FILE*, std::FILE*);
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Code 2 is for wrong use, including an export onto its own data file, and 1 for files that
    // cannot be read or written. The SampleFile calls run while the table is built, so m.orx
    // exists before the first case. "./m.orx" is a second spelling of that file, which a plain
    // comparison of the names would miss.
    const std::vector<Case> cases = {
        {InfoSubcommand, {"info"}, 2, "usage: orvanex info [--points] [--json] DATA.orx"},
        {InfoSubcommand, {"info", "--all", "x.orx"}, 2, "unknown option \"--all\""},
        {InfoSubcommand, {"info", "a.orx", "b.orx"}, 2, "usage:"},
        {ExportSubcommand, {"export", "a.orx"}, 2, "usage: orvanex export [--csv] DATA.orx OUT"},
        {ExportSubcommand, {"export", "--csv", "a.orx"}, 2, "usage: orvanex export [--csv]"},
        {ExportSubcommand, {"export", "--csv", dir / "bad.orx", dir / "x.txt"}, 1, "truncated"},
        {ExportSubcommand, {"export", "--csv", SampleFile(dir), dir / "no/x.csv"}, 1, "no/x.csv"},
        {ExportSubcommand,
         {"export", "--csv", SampleFile(dir), dir / "m.orx"},
         2,
         "the CSV export would replace the data file"},
        {InfoSubcommand, {"info", dir / "none.orx"}, 1, "No such file or directory"},
        {InfoSubcommand, {"info", dir / "bad.orx"}, 1, "truncated"},
        {ExportSubcommand, {"export", dir / "bad.orx", dir / "x.txt"}, 1, "truncated"},
        {ExportSubcommand, {"export", SampleFile(dir), dir / "no/x.txt"}, 1, "no/x.txt"},
        {ExportSubcommand,
         {"export", SampleFile(dir), dir / "./m.orx"},
         2,
         "would replace the data file"},
    };
    for (const Case& c : cases) {
        const Outcome r = Call(c.subcommand, c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args.back();
        // A command that fails must leave the standard output empty, so that a pipe does not take
        // an error for data.
        EXPECT_EQ(r.out, "") << c.args.back();
        // One prefix on every line of every message.
        const std::string prefix = "orvanex " + c.args[0] + ": ";
        for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
            EXPECT_EQ(r.err.compare(at, prefix.size(), prefix), 0) << r.err;
    }
    // Both exports of the damaged file named x.txt as their output: a file that cannot be read
    // must not leave an empty export behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));

    for (auto subcommand : {InfoSubcommand, ExportSubcommand}) {
        // Asking for help succeeds without the file names whose absence is an error otherwise.
        const Outcome help = Call(subcommand, {"x", "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_THAT(help.out, HasSubstr("usage: orvanex "));
        EXPECT_THAT(help.out, HasSubstr("\nExit status: 0 done; 1 "));
        EXPECT_THAT(help.out, HasSubstr("141 the reader of the standard output"));
        EXPECT_THAT(help.out, HasSubstr("\nEnvironment: "));
        // Measures each line from its start to the next newline: at most 79 characters, so that
        // the help does not wrap on a terminal of 80 columns.
        for (std::size_t at = 0; at < help.out.size(); at = help.out.find('\n', at) + 1)
            EXPECT_LE(help.out.find('\n', at) - at, 79u) << help.out.substr(at, 90);
    }
}

// info, its JSON and the CSV export give each value the file holds as the
// same double, the period of 10 ms as 0.010000000000005116 and not 0.01.
TEST(SilentValues, InfoItsJsonAndTheCsvWriteEveryNumberAsTheSameDouble) {
    ScratchDir dir;
    MethodRecord record;
    // Rounded beforehand to what the file can hold, so the value is the same double before writing
    // and after reading.
    record.Period = RoundToReal6(0.01);
    Points points;
    // The potentials run through many powers of two, from 2^-128 at k = 0 to about 29 times 2^71
    // at k = 199, so very small and very large numbers are both written.
    for (int k = 0; k < 200; ++k)
        points.push_back({RoundToReal6(0.01 * k), RoundToReal6(-4e-7 + 1.3e-9 * k),
                          RoundToReal6(std::ldexp(1.0 + k / 7.0, k - 128))});
    // The largest value of the file's format with either sign, which makes 201 points in all.
    points.push_back({0, Real6Max(), -Real6Max()});
    const std::string path = dir / "m.orx";
    ASSERT_TRUE(WriteDataFile(path, record, points).ok());
    DataFileContents held;
    ASSERT_TRUE(ReadDataFile(path, held).ok());
    // The values read back from the file, in one row as time, current and potential of each point.
    // All three outputs are compared with this list exactly, with no tolerance.
    std::vector<double> expected;
    for (const MeasuredPoint& p : held.Data)
        expected.insert(expected.end(), {p.Time, p.Current, p.Potential});

    const Outcome info = Call(InfoSubcommand, {"info", "--points", path});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("\nPeriod: 0.010000000000005116\n"));
    // The text searched for is 13 characters long with both newlines, and 13 is what is skipped
    // below to reach the first number.
    const std::size_t table = info.out.find("\nPoints: 201\n");
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(NumbersIn(info.out.substr(table + 13), "\t\n"), expected);

    const Outcome json = Call(InfoSubcommand, {"info", "--json", "--points", path});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"Period\": 0.010000000000005116\n"));
    const std::size_t array = json.out.find("\"points\": [");
    ASSERT_NE(array, std::string::npos);
    // Skips the 11 characters of the opening text and stops at the bracket that closes the last
    // point. The remaining brackets, commas and blanks are given as separators.
    const std::string inner = json.out.substr(array + 11, json.out.rfind("]\n  ]") - array - 11);
    EXPECT_EQ(NumbersIn(inner, "[], \n"), expected);

    // The CSV to the standard output is the file's export.
    const Outcome csv = Call(ExportSubcommand, {"export", "--csv", path, "-"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out, FormatCsvExport(held.Record, held.Data, 0));
    EXPECT_THAT(csv.out, HasSubstr("# period_s,\"0.010000000000005116\"\n"));
    // The rows start after the column header. The lines above it hold the record's texts and could
    // not be read as numbers. The 1 added below is for the header's newline.
    const std::size_t rows = csv.out.find(std::string(CsvHeaderRow) + "\n");
    ASSERT_NE(rows, std::string::npos);
    EXPECT_EQ(NumbersIn(csv.out.substr(rows + std::strlen(CsvHeaderRow) + 1), ",\n"), expected);
}

// A file name that is no UTF-8 and record texts with control characters
// still give JSON a strict reader takes: faulty bytes as U+FFFD (and a
// warning saying so), every control character escaped.
TEST(FilesCli, TheJsonIsValidUtf8AndEscapesEveryControlCharacter) {
    ScratchDir dir;
    MethodRecord record;
    // Control characters from several ranges: 1F and 1B below the space, 7F, and the byte 81,
    // which must come out as U+0081. The quote and the backslash need escapes of their own in
    // JSON.
    record.Description.Set("unit\x1fsep \x1b[2J \x81 \x7f \"q\" \\ caf\xE9\r\n");
    // The byte FF does not occur in UTF-8 at all. ED A0 80 has the form of a three-byte character
    // but encodes half of a surrogate pair, which UTF-8 forbids.
    for (const std::string name : {"bad\xff.orx", "half\xed\xa0\x80.orx"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        ASSERT_TRUE(WriteDataFile(path, record, {{0, 1e-7, 0.5}}).ok());
        const Outcome r = Call(InfoSubcommand, {"info", "--json", path});
        EXPECT_EQ(r.code, 0) << r.err;
        std::size_t faulty = 0;
        // ValidUtf8 serves as the checker here: text that comes back unchanged, with no faulty
        // bytes counted, was valid already.
        EXPECT_EQ(ValidUtf8(r.out, &faulty), r.out);
        EXPECT_EQ(faulty, 0u);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        const std::string shown = ValidUtf8(path);
        EXPECT_THAT(r.out, HasSubstr("\"file\": \"" + shown + "\""));
        // EF BF BD is U+FFFD in UTF-8, so at least the last faulty byte before ".orx" was
        // replaced. This does not lean on ValidUtf8, as the expected name above does.
        EXPECT_THAT(r.out, HasSubstr("\xEF\xBF\xBD.orx\""));
        EXPECT_THAT(r.out, HasSubstr("\"Description\": \"unit\\u001fsep \\u001b[2J \\u0081 "
                                     "\\u007f \\\"q\\\" \\\\ caf\xC3\xA9\\u000d\\u000a\""));
        EXPECT_THAT(r.err, HasSubstr("orvanex info: warning: the file name \"" +
                                     TextForMessage(path) + "\" is no valid UTF-8"));
        // The warning itself must not carry the faulty byte on to the terminal.
        EXPECT_EQ(r.err.find('\xff'), std::string::npos);
    }
    // A name that is UTF-8 is kept and not warned about.
    const std::string fine = dir / "caf\xC3\xA9.orx";
    ASSERT_TRUE(WriteDataFile(fine, record, {}).ok());
    const Outcome r = Call(InfoSubcommand, {"info", "--json", fine});
    EXPECT_THAT(r.out, HasSubstr("\"file\": \"" + fine + "\""));
    EXPECT_EQ(r.err, "");
}

// Plain info shows the record's texts so that none can steer a terminal,
// and so that each reads back exactly.
TEST(SilentValues, InfoShowsRecordTextsEscapedAndReversibly) {
    ScratchDir dir;
    MethodRecord record;
    record.TimeMinText.Set("\x1b]0;owned\x07");
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the "2" would become part of the number.
    record.ProgramText.Set("LEVEL(1,2);\x81"
                           "2J");
    // The first part is a backslash followed by the letters x1b, not an escape character. It must
    // stay distinguishable from a real one after printing.
    record.Description.Set("a\\x1b b\\\tc\r\n");
    const std::string path = dir / "m.orx";
    ASSERT_TRUE(WriteDataFile(path, record, {}).ok());
    const Outcome r = Call(InfoSubcommand, {"info", path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("TimeMinText: \\x1b]0;owned\\x07\n"));
    EXPECT_THAT(r.out, HasSubstr("ProgramText: LEVEL(1,2);\\u00812J\n"));
    // A backslash of the text is doubled, so "\x1b" written in it stays
    // apart from an escape.
    EXPECT_THAT(r.out, HasSubstr("Description: a\\\\x1b b\\\\\\tc\\r\\n\n"));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // C2 81 is U+0081 in UTF-8. Converting the byte 81 without escaping it would put this control
    // character into the output.
    EXPECT_EQ(r.out.find("\xC2\x81"), std::string::npos);
}

// A reader that closes the pipe early ("| head") ends info and export
// without a message, with the status a shell shows for SIGPIPE.
TEST(FilesCli, AReaderThatLeavesEarlyIsNotAFault) {
    ScratchDir dir;
    // Enough points to overflow the stream's buffer many times, so the lost reader is met in the
    // middle of the output. The short help text meets it only when the buffer is flushed.
    Points points(16000, MeasuredPoint{0.25, 1e-7, 0.5});
    const std::string path = dir / "m.orx";
    ASSERT_TRUE(WriteDataFile(path, MethodRecord{}, points).ok());
    struct sigaction ignore {
    }, previous{};
    // With the default action the first write to the closed pipe would end the whole test program.
    // Ignored, the signal leaves a failed write that the subcommand can see and turn into its exit
    // code.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0); // as the executable does
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--points", path},
                                                 {"info", "--json", "--points", path},
                                                 {"export", "--csv", path, "-"},
                                                 {"export", path, "-"},
                                                 {"info", "--help"}}) {
        SCOPED_TRACE(args[1]);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        // The stream takes over the descriptor, so the fclose below closes the write end too. The
        // read end is closed already, which makes every write to the pipe fail.
        std::FILE* out = ::fdopen(ends[1], "w");
        std::FILE* err = std::tmpfile();
        // The list's elements are const, and argv needs strings that can be changed.
        std::vector<std::string> words = args;
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        // Called directly and not through Call, because there the output would go to a temporary
        // file instead of the pipe.
        const int code = (args[0] == "info" ? InfoSubcommand : ExportSubcommand)(
            int(argv.size()), argv.data(), out, err);
        EXPECT_EQ(code, ExitReaderGone);
        // The position counts buffered bytes too, so 0 means that nothing was written to the
        // errors, flushed or not.
        EXPECT_EQ(std::ftell(err), 0) << "nothing is said";
        std::fclose(out);
        std::fclose(err);
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace
} // namespace orvanex
