// What the subcommands write and say: never a file over another one, never
// a success when the standard output was lost, and outside texts in their
// messages quoted.

#include "app/driver_binding.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "platform/messages.h"
#include "simulator/simulated_instrument.h"
#include "tests/app/window_fixture.h"
#include "tests/cli/cli_capture.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvanex {
namespace {

using testing::ReadAll;
using testing::ReadFile;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the subcommands inside the test process, with their words as argv, and checks the exit
// code, the error text and the files left behind. Capture supplies the streams and hands back code
// and errors. The CliOutput fixture adds a fresh current directory and, for run, a simulated
// instrument, while NothingMayBeMeasured stands in where a command has to be refused before it
// binds one. Several tests use bare file names, so they depend on the directory that SetUp enters.
// A lost standard output is played by /dev/full, which opens normally and fails when data reaches
// it. The option parser is also tested directly, without a subcommand around it.
struct Outcome {
    // The tests here expect no code of -1, so an Outcome that was never filled in cannot pass for
    // a result.
    int code = -1;
    std::string err;
};

// A subcommand with its errors captured and its output going to `out`
// (a temporary file when null).
template <typename Call> Outcome Capture(Call call, std::FILE* out = nullptr) {
    std::FILE* err = std::tmpfile();
    // Made only when the caller gave no stream, and only this one is closed below. A stream passed
    // in stays open and remains the caller's to close.
    std::FILE* tmp = out ? nullptr : std::tmpfile();
    Outcome r;
    r.code = call(out ? out : tmp, err);
    // Has to come before the fclose: ReadAll flushes and rewinds the open stream, and a tmpfile is
    // gone once it is closed.
    r.err = ReadAll(err);
    std::fclose(err);
    if (tmp) std::fclose(tmp);
    return r;
}

// The pointers lead into the strings' own buffers, so `words` must outlive the call and not be
// changed meanwhile. The non-const reference keeps a temporary from being passed. No null pointer
// ends the array, so argv goes together with its size as argc.
std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    return argv;
}

// For runs that must be refused before they bind the instrument: one that
// binds fails the test and finds an instrument that is not ready.
SubcommandContext NothingMayBeMeasured() {
    return SubcommandContext([] {
        // A non-fatal failure, because the fatal assertions return without a value and this
        // function has to return a binding.
        ADD_FAILURE() << "nothing may be measured";
        auto driver = std::make_shared<RecordingDriver>();
        driver->SetReady(true, true, false, true);
        return DriverBinding{driver, {}};
    });
}

// In a fresh current directory, with a simulated instrument on a virtual
// clock for the runs.
class CliOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before the directory changes, since TearDown needs the old one.
        previous_ = fs::current_path();
        // Named after the running test, so that two tests of this fixture do not work in the same
        // directory.
        dir_ = testing::FreshDirectory(
            std::string("cli-output-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The current directory belongs to the whole process. From here on bare names such as
        // "m.orx" resolve in dir_, and the rescue files are looked for there too.
        fs::current_path(dir_);
    }
    // Runs after a failed ASSERT in the test body as well, so the next test does not start in this
    // one's directory.
    void TearDown() override { fs::current_path(previous_); }

    Outcome Run(std::vector<std::string> words, std::FILE* out = nullptr) {
        // Puts the subcommand's own name at argv[0]: Run({"--help"}) calls it with "run",
        // "--help". Files below does not do this, and its callers give the name themselves.
        words.insert(words.begin(), "run");
        return Capture(
            [&](std::FILE* o, std::FILE* e) {
                sim::SimulatorConfig c;
                c.clock = sim::ClockKind::Virtual;
                c.cell = sim::CellKind::Resistor;
                // Keeps the simulator's locks below the test's own directory.
                c.lock_dir = dir_ + "/locks";
                // The configuration is captured by value, so the binding function does not depend
                // on the local `c`. The instrument is made only when that function is called.
                SubcommandContext context([c] {
                    return DriverBinding{std::make_shared<sim::SimulatedInstrument>(c), {}};
                });
                std::vector<char*> argv = Argv(words);
                return RunSubcommand(int(argv.size()), argv.data(), context, o, e);
            },
            out);
    }
    // For the subcommands that take no instrument. `words` begins with the subcommand's name, as
    // in {"info", "m.orx"}.
    Outcome Files(int (*subcommand)(int, char**, std::FILE*, std::FILE*),
                  std::vector<std::string> words, std::FILE* out = nullptr) {
        return Capture(
            [&](std::FILE* o, std::FILE* e) {
                std::vector<char*> argv = Argv(words);
                return subcommand(int(argv.size()), argv.data(), o, e);
            },
            out);
    }

    fs::path previous_;
    std::string dir_;
};

// The suites are named by what a fault would cost.
class DataLost : public CliOutput {};
class SilentValues : public CliOutput {};

TEST_F(DataLost, ATextExportThroughALinkToTheDataFileIsRefusedBeforeEitherExists) {
    const std::string& dir = dir_;
    // A relative target is resolved from the link's own directory. Neither file exists yet, so the
    // link dangles and the two names can only be matched by following the link, not by comparing
    // existing files.
    fs::create_symlink("m.orx", dir + "/link.txt");
    // A link to a link: following one step gives link.txt, and only the second step reaches m.orx.
    fs::create_symlink(dir + "/link.txt", dir + "/chain.txt");
    for (const char* text : {"link.txt", "chain.txt"}) {
        SCOPED_TRACE(text);
        std::vector<std::string> words = {"run", "--out", dir + "/m.orx", "--txt",
                                          dir + "/" + text};
        std::vector<char*> argv = Argv(words);
        // Binding the instrument would fail the test, so the refusal has to come from the options
        // alone.
        SubcommandContext context = NothingMayBeMeasured();
        const Outcome r = Capture([&](std::FILE* o, std::FILE* e) {
            return RunSubcommand(int(argv.size()), argv.data(), context, o, e);
        });
        EXPECT_EQ(r.code, RunExitRefused);
        EXPECT_THAT(r.err, HasSubstr("--out and --txt name the same file"));
    }
    // Neither refused run may have created the data file, not even empty.
    EXPECT_FALSE(fs::exists(dir + "/m.orx"));

    // The export's data file exists; its text file is a link to it.
    ASSERT_TRUE(WriteDataFile(dir + "/m.orx", MethodRecord{}, {{0, 1e-7, 0.1}}).ok());
    // The bytes before the refused export, compared again at the end: an exit code of 2 alone
    // would not show that the file was left untouched.
    const std::string before = ReadFile(dir + "/m.orx");
    std::vector<std::string> words = {"export", dir + "/m.orx", dir + "/chain.txt"};
    std::vector<char*> argv = Argv(words);
    const Outcome r = Capture([&](std::FILE* o, std::FILE* e) {
        return ExportSubcommand(int(argv.size()), argv.data(), o, e);
    });
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("would replace the data file"));
    EXPECT_EQ(ReadFile(dir + "/m.orx"), before);
}

// Local time as in the rescue names, for example "20300102-030405": eight digits, a hyphen and six
// digits, which is 15 characters and fits the buffer.
std::string Stamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

TEST_F(DataLost, RescueFilesNeverReplaceOneAnother) {
    // Every name a rescue in the next seconds could take is held by a file
    // of someone else.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> held;
    // Starts one second early and runs 20 seconds ahead, which makes 22 names. A rescue later than
    // that would find its plain name free and fail the name check below.
    for (std::time_t t = now - 1; t <= now + 20; ++t) {
        held.push_back("orvanex-unsaved-" + Stamp(t) + ".orx");
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a run starts.
        std::ofstream(held.back()) << "someone else's";
    }
    // The text export to a standard output that cannot take it: twice, so
    // that two runs end within the same second.
    for (int run = 0; run < 2; ++run) {
        // Opening succeeds. The failure comes only when buffered output is pushed to the device,
        // which is after the measurement has produced something worth rescuing.
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        const Outcome r = Run({"--program", "LEVEL(100,0.5);", "--period", "50"}, full);
        std::fclose(full);
        EXPECT_EQ(r.code, RunExitFileError);
        EXPECT_THAT(r.err,
                    HasSubstr("the measurement was kept in \"" + dir_ + "/orvanex-unsaved-"));
    }
    // Checks the contents and not only that the files exist, since a replaced file would still be
    // there under its name.
    for (const std::string& name : held)
        EXPECT_EQ(ReadFile(name), "someone else's") << name;
    std::vector<std::string> rescued;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this is a "begins with" test. It
        // passes over other entries of the directory, and the second half passes over the files
        // planted above.
        if (name.rfind("orvanex-unsaved-", 0) != 0 ||
            std::find(held.begin(), held.end(), name) != held.end())
            continue;
        // With the plain names taken, a further number must follow the time stamp, as in
        // "orvanex-unsaved-20300102-030405-1.orx".
        EXPECT_THAT(name,
                    ::testing::MatchesRegex("orvanex-unsaved-[0-9]{8}-[0-9]{6}-[0-9]+\\.orx"));
        DataFileContents file;
        EXPECT_TRUE(ReadDataFile(name, file).ok()) << name;
        // The count shows that the whole measurement was kept: a readable file that had been cut
        // short would pass the line before and fail here.
        EXPECT_EQ(file.Data.size(), 10u) << name;
        rescued.push_back(name);
    }
    // One file for each run. A second rescue that took the first one's name would leave a single
    // file.
    EXPECT_EQ(rescued.size(), 2u);
}

TEST_F(DataLost, AnOptionNeverTakesTheNextOptionAsItsValue) {
    // The first element names its type so that the list's type can be deduced, and the second
    // follows it. Each list is copied into `words` because Argv needs strings it can point into as
    // non-const.
    for (std::vector<std::string> words :
         {std::vector<std::string>{"run", "--out", "--txt", "m.txt"}, {"run", "--out", "--"}}) {
        std::vector<char*> argv = Argv(words);
        SubcommandContext context = NothingMayBeMeasured();
        const Outcome r = Capture([&](std::FILE* o, std::FILE* e) {
            return RunSubcommand(int(argv.size()), argv.data(), context, o, e);
        });
        EXPECT_EQ(r.code, RunExitRefused) << words[2];
        EXPECT_THAT(r.err, HasSubstr("--out needs a value")) << words[2];
        // words[2] is "--txt" or "--", the word that would have become a file name had it been
        // taken as the value.
        EXPECT_FALSE(fs::exists(words[2])) << words[2];
    }

    // The one rule of every subcommand's options.
    struct Case {
        std::vector<std::string> words;
        // `error` is a part of the message, and an empty one means that the words must parse.
        std::string out, error;
        std::vector<std::string> files = {};
    };
    // A separate word is refused as a value when it looks like an option, while "-" and the number
    // "-0.5" are taken. The form with "=" takes what follows it, so "--out=-x" gives "-x". After
    // "--" every word is a file, even "--out" or "--help".
    const std::vector<Case> cases = {
        {{"--out", "--txt"}, "", "--out needs a value (\"--txt\" is an option; write --out=--txt"},
        {{"--out", "-x"}, "", "--out needs a value"},
        {{"--out", "--"}, "", "--out needs a value"},
        {{"--out"}, "", "--out needs a value"},
        {{"--out=-x"}, "-x", ""},
        {{"--out", "-"}, "-", ""},
        {{"--out", "-0.5"}, "-0.5", ""},
        {{"--", "--out", "-x"}, "", "", {"--out", "-x"}},
        {{"a", "--", "--help"}, "", "", {"a", "--help"}},
    };
    for (const Case& c : cases) {
        CommandLineOptions options;
        std::optional<std::string> out;
        bool help = false;
        std::vector<std::string> files;
        options.Value("--out", "FILE", out);
        options.Flag("--help", help);
        options.Positionals(files);
        std::string error;
        const bool parsed = options.Parse(c.words, error);
        // Success is expected exactly where the row has no error text. The next check is then
        // empty too, as every string contains the empty one.
        EXPECT_EQ(parsed, c.error.empty()) << c.words[0] << " " << error;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.words[0];
        if (parsed) {
            EXPECT_EQ(out.value_or(""), c.out);
            EXPECT_EQ(files, c.files);
            // Holds for the row with "--help" after "--" as well: there it is a file name and must
            // not set the flag.
            EXPECT_FALSE(help);
        }
    }
}

// A small option table like the subcommands', read and shown.
struct OptionTable {
    // Unset until the option is given, which lets a test tell a missing value from an empty one.
    std::optional<std::string> out, min, max;
    bool force = false, help = false;
    std::vector<std::string> files;
    // Keeps hold of the members registered in the constructor and writes to them in Parse. A
    // copied table would still fill the original's members, so make a new table instead.
    CommandLineOptions options;
    // With `words` false no list for bare words is registered, and a bare word is then an error.
    explicit OptionTable(bool words = true) {
        // The calls chain on one object and their order is the order of the help. Two flags share
        // `force`. The line break in the text of --current tests continuation lines, and the
        // overlong label tests one that does not fit its column.
        options.Value("--out", "FILE.orx", out, "write the data file")
            .Pair("--current", "MIN MAX", min, max, "current axis, e.g. -500\n\"500 nA\"")
            .Word("JOURNAL", "the journal")
            .Flag("-f, --force", force, "replace a file that exists")
            .Flag("--quiet-and-long-named", force, "a label past the column")
            .HelpFlag("--help", help, "show this text")
            .Alias("-h");
        if (words) options.Positionals(files);
    }
};

TEST(CommandLineOptionsTest, PairsGroupedFlagsAndRefusalsReadAsBefore) {
    struct Case {
        std::vector<std::string> words;
        std::string error; // empty: parsed
        std::string min = "", max = "";
        bool force = false, help = false;
        std::vector<std::string> files = {};
    };
    // A pair takes negative numbers, such as "-500", as values. Grouped short flags are read
    // letter by letter, so "-fx" is refused for its "-x" and "-f=1" for "-=1". The same flag
    // counts as repeated in both spellings, as in "-f --force". "JOURNAL" was declared with Word,
    // which makes no option of it. "-5" passes as a bare word, but "-.5" does not.
    const std::vector<Case> cases = {
        {{"--current", "-500", "500 nA"}, "", "-500", "500 nA"},
        {{"--current=-5", "5", "a"}, "", "-5", "5", false, false, {"a"}},
        // Given with "=", a pair's further value is the next word that is
        // no option: so "--current=1 --current=2" is one pair.
        {{"--current=1", "--current=2"}, "", "1", "2"},
        {{"--current=1", "--force"}, "--current needs two values"},
        {{"--current=1", "--", "x"}, "--current needs two values"},
        {{"--current", "1"}, "--current needs two values"},
        {{"--current", "1", "--out"}, "--current needs two values"},
        {{"-fh"}, "", "", "", true, true},
        {{"-fx"}, "unknown option \"-x\""},
        {{"-f=1"}, "unknown option \"-=1\""},
        {{"--force=1"}, "--force takes no value"},
        {{"-f", "--force"}, "--force is given more than once"},
        {{"-hh"}, "--help is given more than once"},
        {{"--out", "a", "--out=b"}, "--out is given more than once"},
        // An unknown option is told before a repeated one, wherever it is.
        {{"-f", "-f", "--x=1"}, "unknown option \"--x=1\""},
        {{"--JOURNAL"}, "unknown option \"--JOURNAL\""},
        {{"-5", "-", "---x"}, "", "", "", false, false, {"-5", "-", "---x"}},
        {{"-.5"}, "unknown option \"-.5\""},
    };
    for (const Case& c : cases) {
        // A new table for each row, since values and flags set by one row would show up in the
        // next.
        OptionTable t;
        std::string error;
        const bool parsed = t.options.Parse(c.words, error);
        // The whole message is compared, so a row that parses must also leave the error empty.
        EXPECT_EQ(error, c.error) << c.words[0];
        // After a refusal the values are not compared: the rows state nothing about what was
        // stored before the error.
        if (!parsed || !c.error.empty()) continue;
        EXPECT_EQ(t.min.value_or(""), c.min) << c.words[0];
        EXPECT_EQ(t.max.value_or(""), c.max) << c.words[0];
        EXPECT_EQ(t.force, c.force) << c.words[0];
        EXPECT_EQ(t.help, c.help) << c.words[0];
        EXPECT_EQ(t.files, c.files) << c.words[0];
    }

    // The two refusals differ in wording: before "--" the word is told as an unknown option, after
    // it as an unexpected word.
    OptionTable noWords(false);
    std::string error;
    EXPECT_FALSE(noWords.options.Parse({"a"}, error));
    EXPECT_EQ(error, "unknown option \"a\"");
    EXPECT_FALSE(noWords.options.Parse({"--", "a"}, error));
    EXPECT_EQ(error, "unexpected word \"a\"");
}

TEST(CommandLineOptionsTest, TheHelpShowsTheDeclaredOptionsInTheirOrder) {
    const OptionTable t;
    // 23 is the column where the explanations start: "  --out FILE.orx" is 16 characters and gets
    // 7 spaces. "  --quiet-and-long-named" is already 24, so its text follows after two spaces.
    // The alias "-h" is not shown.
    EXPECT_EQ(t.options.HelpLines(23), "  --out FILE.orx       write the data file\n"
                                       "  --current MIN MAX    current axis, e.g. -500\n"
                                       "                       \"500 nA\"\n"
                                       "  JOURNAL              the journal\n"
                                       "  -f, --force          replace a file that exists\n"
                                       "  --quiet-and-long-named  a label past the column\n"
                                       "  --help               show this text\n");
    // Built from the long names, so "-f, --force" appears as [--force]. The help flag and the
    // plain word JOURNAL are left out.
    EXPECT_EQ(t.options.Synopsis(),
              "[--out FILE.orx] [--current MIN MAX] [--force] [--quiet-and-long-named]");
}

TEST_F(SilentValues, ASubcommandWhoseOutputCannotBeWrittenFails) {
    ASSERT_TRUE(WriteDataFile("m.orx", MethodRecord{}, {{0, 1e-7, 0.1}, {0.5, 2e-7, 0.2}}).ok());
    struct Case {
        const char* name;
        std::function<Outcome(std::FILE*)> call;
        // The code expected when the output is lost: 1 for info and export, and run's own code for
        // a file error.
        int code;
    };
    const std::vector<Case> cases = {
        {"info",
         [&](std::FILE* o) {
             return Files(InfoSubcommand, {"info", "m.orx"}, o);
         },
         1},
        {"info --points",
         [&](std::FILE* o) {
             return Files(InfoSubcommand, {"info", "--points", "m.orx"}, o);
         },
         1},
        {"info --help",
         [&](std::FILE* o) {
             return Files(InfoSubcommand, {"info", "--help"}, o);
         },
         1},
        {"export --help",
         [&](std::FILE* o) {
             return Files(ExportSubcommand, {"export", "--help"}, o);
         },
         1},
        {"run --help", [&](std::FILE* o) { return Run({"--help"}, o); }, RunExitFileError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        // Output this short can stay in the stream's buffer, so the command has to flush it before
        // choosing its exit code. The fclose that follows would be too late to change that code.
        const Outcome r = c.call(full);
        std::fclose(full);
        EXPECT_EQ(r.code, c.code);
        EXPECT_THAT(r.err, HasSubstr("cannot write the standard output: No space left on device"));
        // The same on an output that takes it.
        const Outcome fine = c.call(nullptr);
        EXPECT_EQ(fine.code, 0) << fine.err;
        EXPECT_EQ(fine.err, "");
    }
    // An earlier failed write is not forgotten by a later flush that succeeds.
    std::FILE* out = std::fopen("/dev/full", "w");
    ASSERT_NE(out, nullptr);
    // Without a buffer the fputs fails at once and leaves nothing behind. The fflush then
    // succeeds, and only the stream's error flag still tells of the loss.
    std::setvbuf(out, nullptr, _IONBF, 0);
    EXPECT_EQ(std::fputs("x", out), EOF);
    ASSERT_EQ(std::fflush(out), 0) << "nothing left to flush";
    std::FILE* err = std::tmpfile();
    EXPECT_FALSE(StandardOutputWritten(out, err, "p: "));
    // No reason follows the message here, unlike above, because the last flush itself did not
    // fail.
    EXPECT_EQ(ReadAll(err), "p: cannot write the standard output\n");
    std::fclose(out);
    std::fclose(err);
}

TEST(PrefixedMessages, TellTheWindowsNumberedTextAfterThePrefix) {
    std::FILE* err = std::tmpfile();
    PrefixedMessages messages(err, "orvanex calibrate: ");
    messages.ShowMessage(ids::MsgSystemNotReady);
    messages.ShowMessage(0); // no such number: nothing
    messages.ShowMessage(ids::MsgDiskFull);
    // The whole text is compared: each message has the prefix and its own line, and the unknown
    // number leaves not even an empty line between them.
    EXPECT_EQ(ReadAll(err), "orvanex calibrate: System not ready\n"
                            "orvanex calibrate: Cannot write. Full disk.\n");
    std::fclose(err);
}

TEST_F(SilentValues, CommandLineAndConfigurationTextsAreQuotedInMessages) {
    // Terminal control sequences: the first clears the screen, the second sets the window title
    // and is ended by the bell character.
    const std::string clear = "\x1b[2J\x1b]0;owned\x07";
    // The same text as it should be shown: each control byte is spelled as a backslash, x and two
    // digits, and the printable characters stay as they are.
    const std::string quoted = "\\x1b[2J\\x1b]0;owned\\x07";
    auto run = [](std::vector<std::string> words) {
        std::vector<char*> argv = Argv(words);
        SubcommandContext context = NothingMayBeMeasured();
        return Capture([&](std::FILE* o, std::FILE* e) {
            return RunSubcommand(int(argv.size()), argv.data(), context, o, e);
        });
    };
    auto files = [](auto subcommand, std::vector<std::string> words) {
        std::vector<char*> argv = Argv(words);
        return Capture([&](std::FILE* o, std::FILE* e) {
            return subcommand(int(argv.size()), argv.data(), o, e);
        });
    };
    // Each call brings the text in by another way: as an option's name, a single value, half of a
    // pair, or part of a path. The export is given two spellings of one path.
    const std::vector<Outcome> outcomes = {
        run({"run", "--bogus" + clear}),
        run({"run", "--period", clear}),
        run({"run", "--current", clear, "1"}),
        run({"run", "--out", "/nonexistent/" + clear}),
        files(InfoSubcommand, {"info", "--x" + clear, "a.orx"}),
        files(InfoSubcommand, {"info", "/nonexistent/" + clear}),
        files(ExportSubcommand, {"export", "/tmp/" + clear, "/tmp/./" + clear}),
    };
    for (const Outcome& r : outcomes) {
        EXPECT_THAT(r.err, HasSubstr(quoted));
        // Checked besides the quoted form, since a message could show the text twice, once quoted
        // and once raw.
        EXPECT_THAT(r.err, Not(HasSubstr("\x1b")));
    }

    // A simulator configuration line that would clear the screen, ten
    // thousand characters long.
    const std::string path = dir_ + "/sim.conf";
    // The faulty entry is the second line, which the message has to name. The stream is closed at
    // the end of the statement, before the file is read.
    std::ofstream(path) << "clock = virtual\n" << clear << std::string(10000, 'x') << " = 1\n";
    ::unsetenv("ORVANEX_DRIVER");
    ::setenv("ORVANEX_SIMULATOR", path.c_str(), 1);
    // Reads the environment during the call, so the variables are set just before it and the
    // simulator's is removed again right after.
    const DriverBinding binding = BindDriverFromEnvironment();
    ::unsetenv("ORVANEX_SIMULATOR");
    EXPECT_THAT(binding.message, HasSubstr(path + ", line 2: "));
    EXPECT_THAT(binding.message, HasSubstr(quoted));
    EXPECT_THAT(binding.message, Not(HasSubstr("\x1b")));
    // The line alone has over ten thousand characters, so the message can stay below this only by
    // shortening what it quotes.
    EXPECT_LT(binding.message.size(), 700u);
    EXPECT_THAT(binding.message, HasSubstr("No instrument is connected"));
}

} // namespace
} // namespace orvanex
