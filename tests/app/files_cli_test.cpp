// The file subcommands: "orvanex export" and "orvanex info".

#include "app/cli_files.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/text_export.h"
#include "tests/files/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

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

// Runs one subcommand in-process. The strings come in by value, so they are writable and outlive
// the call whose argv points into them. No null pointer closes argv here, so a subcommand has to
// stop at argc.
Outcome Call(int (*subcommand)(int, char**, std::FILE*, std::FILE*),
             std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome r;
    r.code = subcommand(int(argv.size()), argv.data(), out, err);
    // Each stream was last written to, and C wants a flush and a reposition before it is read;
    // without the rewind the read would start at the end and find nothing.
    for (auto [f, s] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        std::fflush(f);
        std::rewind(f);
        char buffer[4096];
        std::size_t n;
        // Appending by the count keeps a short last block exact and lets zero bytes through.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            s->append(buffer, n);
        // Closing a tmpfile stream also deletes it.
        std::fclose(f);
    }
    return r;
}

// The values are picked to be awkward: byte E9 is not valid UTF-8 by itself, and the description
// also holds a backslash, a tab and CR LF. Fields not set here keep their defaults, which the info
// test relies on. Points are time, current in A, potential in V.
std::string SampleFile(const ScratchDir& dir) {
    MethodRecord record;
    record.PotentialMinText.Set("-1");
    record.PotentialMaxText.Set("1 V");
    record.Description.Set("Date & time: x\r\nName: caf\xE9\\\tend\r\n");
    record.Period = 0.5;
    const std::string path = dir / "m.orx";
    // EXPECT and not ASSERT, because a fatal gtest assertion can only return from a void function.
    EXPECT_TRUE(WriteDataFile(path, record, {{0, -4e-7, 0.25}, {0.5, 1e-6, -0.125}}).ok());
    return path;
}

TEST(FilesCli, InfoPrintsTheRecordPeriodAndPoints) {
    ScratchDir dir;
    const std::string path = SampleFile(dir);
    const Outcome plain = Call(InfoSubcommand, {"info", path});
    EXPECT_EQ(plain.code, 0) << plain.err;
    // The time and current texts are the record's defaults. Line ends, tab and backslash in the
    // description are escaped so that it stays on one line, and E9 comes out as UTF-8 C3 A9.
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
    // The points follow the unchanged plain output in the file's own units, so -4e-7 A is not
    // turned into nA as in the text export.
    EXPECT_EQ(points.out, plain.out + "0\t-4e-07\t0.25\n0.5\t1e-06\t-0.125\n");
}

TEST(FilesCli, ExportWritesTheTextOfTheFilesRecordAndAxes) {
    ScratchDir dir;
    const std::string path = SampleFile(dir);
    const Outcome r = Call(ExportSubcommand, {"export", path, dir / "m.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto text = Slurp(dir / "m.txt");
    // Current is scaled to nA here: -4e-7 A gives -400.0 and 1e-6 A gives 1000.0. The description
    // keeps its E9 byte and its own line ends, unlike in info and CSV.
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
    EXPECT_EQ(r.out + r.err, "");
    DataFileContents contents;
    ASSERT_TRUE(ReadDataFile(path, contents).ok());
    const auto text = Slurp(dir / "m.csv");
    // The expected text is formatted from the file read back, with 0 as the electrode count, since
    // the command has only the data file to go by.
    EXPECT_EQ(std::string(text.begin(), text.end()),
              FormatCsvExport(contents.Record, contents.Data, 0));
    // That comparison would pass with any formatter, so one line is also checked literally: UTF-8
    // text, with backslash and tab unescaped inside the quotes.
    EXPECT_THAT(std::string(text.begin(), text.end()),
                HasSubstr("# description,\"Name: caf\xC3\xA9\\\tend\"\n"));
}

TEST(FilesCli, BadUseAndBadFilesAreToldWithTheirExitCodes) {
    ScratchDir dir;
    // Ten bytes end inside the record, so every reader of this file has to report it as truncated.
    auto cut = EncodeDataFile(MethodRecord{}, {});
    cut.resize(10);
    testing::Spit(dir / "bad.orx", cut);
    struct Case {
        int (*subcommand)(int, char**, std::FILE*, std::FILE*);
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Code 2 is for a wrong call, 1 for a file that cannot be read or written. SampleFile rewrites
    // the same m.orx in each row while the table is built, before any case runs. The "./m.orx" row
    // names that file in another spelling, so comparing the path texts would not be enough to
    // refuse it.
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
        EXPECT_EQ(r.out, "") << c.args.back();
    }
    // Both exports of the damaged file aimed at x.txt: a failed read must not leave an output file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));

    // Help that was asked for goes to the output with code 0, while the same usage after a wrong
    // call goes to the errors with code 2.
    for (auto subcommand : {InfoSubcommand, ExportSubcommand}) {
        const Outcome help = Call(subcommand, {"x", "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_THAT(help.out, HasSubstr("usage: orvanex "));
    }
}

} // namespace
} // namespace orvanex
