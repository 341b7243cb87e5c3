// Printing from the window and from the command line, on the scripted host:
// command 106 with the print dialog, the Print button, page setup (105), and
// "orvanex print".

#include "app/ids.h"
#include "cli/print.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "tests/app/window_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanex {
namespace {

using testing::WindowFixture;

// The answer is queued before the command is sent, because the dialog is shown and answered within
// that call: the checks right after it already see the result. Cancelling counts as one dialog
// shown and no job.
TEST(PrintCommands, TheMenuCommandPrintsOnlyWhenTheDialogIsConfirmed) {
    WindowFixture w;
    w.Start();
    w.ui.QueuePrintDialog(false);
    w.ui.Command(ids::CmdPrint);
    EXPECT_EQ(w.ui.PrintDialogsShown(), 1);
    EXPECT_TRUE(w.ui.PrintJobs().empty());
    // The dialog opens on the kept settings: no page numbers, no file.
    ASSERT_EQ(w.ui.PrintDialogSetups().size(), 1u);
    EXPECT_TRUE(w.ui.PrintDialogSetups()[0].noPageNumbers);
    EXPECT_TRUE(w.ui.PrintDialogSetups()[0].hidePrintToFile);

    // The confirmed run comes through the F5 key instead of the menu, so the key's link to the
    // print command is covered too. The cancelled run left the job list empty, so one job here is
    // this run's.
    w.ui.QueuePrintDialog(true);
    w.ui.PressKey("F5");
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.printerName, "Scripted printer");
    EXPECT_EQ(w.ui.PrintJobs()[0].request.documentName, "FIA report");
    EXPECT_TRUE(w.ui.MessageBoxes().empty());
    // A window left busy after the job would go on holding commands back.
    EXPECT_FALSE(w.window->Busy());
}

// Of the dialog's choices the printer name outlives the job and the copy count does not: 2 copies
// on Lab from the dialog, then 1 copy on Lab from the button.
TEST(PrintCommands, ThePrinterPickedInTheDialogGetsTheJobAndIsKeptForTheButton) {
    WindowFixture w;
    w.ui.AddPrinter("Lab");
    w.Start();
    w.ui.QueuePrintDialog(true, "Lab", 2);
    w.ui.Command(ids::CmdPrint);
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.printerName, "Lab");
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.copies, 2);
    EXPECT_EQ(w.window->PrintSettings().printerName, "Lab");

    // The button prints at once, without the dialog, one copy on the kept
    // printer.
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    // The fixture counts dialogs over its whole life, so an unchanged 1 shows that the button
    // raised none.
    EXPECT_EQ(w.ui.PrintDialogsShown(), 1);
    ASSERT_EQ(w.ui.PrintJobs().size(), 2u);
    EXPECT_EQ(w.ui.PrintJobs()[1].request.setup.printerName, "Lab");
    EXPECT_EQ(w.ui.PrintJobs()[1].request.setup.copies, 1);
    EXPECT_TRUE(w.ui.MessageBoxes().empty());
    // The next dialog opens on that choice.
    w.ui.QueuePrintDialog(false);
    // This dialog is cancelled, as what counts is the setup it was opened with. It stands at index
    // 1, behind that of the first dialog.
    w.ui.Command(ids::CmdPrint);
    ASSERT_EQ(w.ui.PrintDialogSetups().size(), 2u);
    EXPECT_EQ(w.ui.PrintDialogSetups()[1].printerName, "Lab");
}

// The printer chosen in the dialog was deleted since: the button prints on
// the default printer and says so, instead of refusing.
TEST(PrintCommands, TheButtonFallsBackToTheDefaultPrinterWhenTheChosenOneIsGone) {
    WindowFixture w;
    w.ui.AddPrinter("B");
    w.Start();
    w.ui.QueuePrintDialog(true, "B", 2);
    w.ui.Command(ids::CmdPrint);
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.copies, 2);
    // The default printer is put back after the list is emptied, so B alone is missing and the
    // button has somewhere to fall back to.
    w.ui.RemovePrinters();
    w.ui.AddPrinter("Scripted printer");
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    ASSERT_EQ(w.ui.PrintJobs().size(), 2u);
    EXPECT_EQ(w.ui.PrintJobs()[1].request.setup.printerName, "Scripted printer");
    EXPECT_EQ(w.ui.PrintJobs()[1].request.setup.copies, 1);
    ASSERT_EQ(w.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.text,
              "The printer \"B\" chosen in the print dialog is no longer known to the system: "
              "the report goes to the default printer \"Scripted printer\".");
    // The job was printed, so the message is a notice and carries the information icon.
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.icon, MessageIcon::Information);
    // B is still the dialog's choice: back on the system, it is printed on.
    EXPECT_EQ(w.window->PrintSettings().printerName, "B");
    // Adding the printer again is enough. The fallback left the kept name alone, so no second
    // dialog is needed to return to B.
    w.ui.AddPrinter("B");
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    ASSERT_EQ(w.ui.PrintJobs().size(), 3u);
    EXPECT_EQ(w.ui.PrintJobs()[2].request.setup.printerName, "B");
    // Neither the chosen printer nor a default: the job says so, once.
    w.ui.RemovePrinters();
    // Both have to go for this case: a missing B leads to the fallback, and an empty default name
    // leaves nothing to fall back to. The box count goes from 1 to 2, so the failure replaces the
    // fallback notice instead of following it, and the job on B before it raised no box.
    w.ui.SetDefaultPrinter("");
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    EXPECT_EQ(w.ui.PrintJobs().size(), 3u);
    ASSERT_EQ(w.ui.MessageBoxes().size(), 2u);
    EXPECT_EQ(w.ui.MessageBoxes()[1].request.text,
              "No default printer is set up: the report was not printed.");
}

TEST(PrintCommands, TheButtonPrintsOnTheDefaultPrinterAndTheWindowTakesEventsWhileItSpools) {
    WindowFixture w;
    w.Start();
    // Two points are put straight into the document, so the report has a line to draw without a
    // measurement being run.
    w.Doc().Data = {{0, 0, 0.1}, {1, 0, 0.2}};
    int paintsDuring = 0;
    // The callback runs when the window lets waiting events through during the job. Painting there
    // plays the part of a window uncovered while the printer is being fed, and the busy flag must
    // be set at that moment, or a command could change the data halfway through the report.
    w.ui.OnProcessEvents([&] {
        EXPECT_TRUE(w.window->Busy()); // commands wait, so the document stays
        w.ui.Paint();
        ++paintsDuring;
    });
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    EXPECT_EQ(w.ui.PrintDialogsShown(), 0);
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.printerName, "Scripted printer");
    // This one-page job lets events through exactly once. A zero would mean that the window stood
    // still while spooling.
    EXPECT_EQ(paintsDuring, 1);
    EXPECT_FALSE(w.window->Busy());
    // The data line of the report.
    ASSERT_EQ(w.ui.PrintJobs()[0].pages.size(), 1u);
    const auto& page = w.ui.PrintJobs()[0].pages[0];
    const auto lines = page.Lines();
    ASSERT_FALSE(lines.empty());
    // The data line is found as the last line drawn on the page, and it is expected to be drawn
    // under a clip.
    EXPECT_TRUE(lines.back().state.clipped);
}

TEST(PrintCommands, NoDefaultPrinterIsSaidInAMessageBox) {
    WindowFixture w;
    w.ui.SetDefaultPrinter("");
    w.Start();
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    EXPECT_TRUE(w.ui.PrintJobs().empty());
    ASSERT_EQ(w.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(w.ui.MessageBoxes()[0].request.text,
              "No default printer is set up: the report was not printed.");
    // The failed job has to release the window just as a printed one does.
    EXPECT_FALSE(w.window->Busy());
}

TEST(PrintCommands, PageSetupEditsTheLayoutOnly) {
    WindowFixture w;
    w.Start();
    // Counted after Start, so surfaces taken while the window came up stay out of the comparison.
    const int surfaces = w.ui.WindowSurfacesAcquired();
    // This is a copy and must stay one: a reference would compare the record with itself below.
    const MethodRecord record = w.Doc().Current;
    // The script is registered before the command, since the dialog runs inside it. Control 101
    // ends up as the frame width, and pressing 1 confirms.
    w.ui.OnDialog("PAGE_SETUP_PP", [](ScriptedDialog& d) {
        d.Type(101, "18");
        d.Press(1);
    });
    w.ui.Command(ids::CmdPageSetup);
    EXPECT_EQ(w.Doc().Config.Page.FrameWidth, 18);
    EXPECT_EQ(w.ui.WindowSurfacesAcquired(), surfaces); // no repaint
    EXPECT_EQ(w.Doc().Current, record);
    EXPECT_TRUE(w.ui.Faults().empty());
}

// The page setup's check box is the document's choice of the analysis's
// results on the report, which the next page then carries.
TEST(PrintCommands, PageSetupAsksForTheAnalysisOnTheReport) {
    WindowFixture w;
    w.Start();
    EXPECT_FALSE(w.Doc().Analysis.printResults);
    w.ui.OnDialog("PAGE_SETUP_PP", [](ScriptedDialog& d) {
        EXPECT_FALSE(d.Find(108)->checked);
        d.Click(108);
        d.Press(1);
    });
    w.ui.Command(ids::CmdPageSetup);
    EXPECT_TRUE(w.Doc().Analysis.printResults);
    // The choice is stored with the analysis settings, so the page layout still equals a default
    // one.
    EXPECT_EQ(w.Doc().Config.Page, PageLayout{});
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    const auto texts = w.ui.PrintJobs()[0].pages[0].CallsOf(SurfaceOp::DrawText);
    // The report without analysis has two texts, so the results block is the third, at index 2.
    // The document holds no data here, hence its single line about missing points.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].text, "Analysis\r\nNo measured points\r\n");

    // The box now opens checked, which shows that the dialog reads the document's value. Control
    // 108 is cleared and the dialog left with 2, so the change must be dropped.
    w.ui.OnDialog("PAGE_SETUP_PP", [](ScriptedDialog& d) {
        EXPECT_TRUE(d.Find(108)->checked);
        d.Click(108);
        d.Press(2);
    });
    w.ui.Command(ids::CmdPageSetup);
    EXPECT_TRUE(w.Doc().Analysis.printResults); // Cancel keeps it
    EXPECT_TRUE(w.ui.Faults().empty());
}

// --- orvanex print ----------------------------------------------------------

std::string ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads like an empty one, which is why the PDF test checks its
    // first read for content before comparing with it.
    if (!f) return {};
    std::string s;
    char buffer[4096];
    // The count returned by fread decides how much is appended, so zero bytes inside a PDF
    // survive. A file of 5000 bytes arrives as 4096 and 904, and the next read returns 0 and ends
    // the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        s.append(buffer, n);
    std::fclose(f);
    return s;
}

// Reads back what the command wrote to a temporary stream. The position stands behind the last
// write, hence the rewind. The function takes the stream over and closes it, which also deletes a
// file made by tmpfile, so the caller must not use it again.
std::string ReadAll(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        s.append(buffer, n);
    std::fclose(f);
    return s;
}

// Runs the print command inside the test process against scripted printers. The printers live as
// long as the test, so jobs add up over several runs, while out and err hold the texts of the
// latest run.
struct PrintCli : ::testing::Test {
    ScriptedFramework printers;
    std::string dir = testing::FreshDirectory("print-cli");
    std::string out, err;
    std::string DataFile() {
        const std::string path = dir + "/ramp.orx";
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a string.
        EXPECT_TRUE(WriteDataFile(path, MethodRecord{}, {{0, 0, 0.1}, {8, 0, 0.2}}).ok());
        return path;
    }
    int Run(std::vector<std::string> words) {
        words.insert(words.begin(), "print");
        // The pointers lead into the strings of words, so they are collected after "print" has
        // been inserted: an insertion moves the strings. The vector is a parameter held by value
        // and outlives the call.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        SubcommandContext context;
        context.SetPrinters([this] { return &printers; });
        // The working directory belongs to the whole process, so it is saved here and restored
        // after the command. In between, relative names such as "ramp.orx" are looked up in the
        // test's own directory.
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir); // no orvanex.ini there
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        const int status = PrintSubcommand(int(argv.size()), argv.data(), context, o, e);
        std::filesystem::current_path(cwd);
        out = ReadAll(o);
        err = ReadAll(e);
        return status;
    }
};

TEST_F(PrintCli, PrintsADataFileOnTheDefaultANamedPrinterOrIntoAPdf) {
    const std::string file = DataFile();
    EXPECT_EQ(Run({file}), PrintExitOk) << err;
    printers.AddPrinter("Lab");
    EXPECT_EQ(Run({file, "--printer", "Lab"}), PrintExitOk) << err;
    // The option stands before the file here and after it in the run above: both orders are
    // accepted.
    EXPECT_EQ(Run({"--pdf", dir + "/r.pdf", file}), PrintExitOk) << err;
    ASSERT_EQ(printers.PrintJobs().size(), 3u);
    EXPECT_EQ(printers.PrintJobs()[0].request.setup.printerName, "Scripted printer");
    EXPECT_EQ(printers.PrintJobs()[1].request.setup.printerName, "Lab");
    EXPECT_EQ(printers.PrintJobs()[2].request.outputFile, dir + "/r.pdf");
    EXPECT_EQ(printers.PrintJobs()[0].request.documentName, "FIA report");
    // The same page as from the window: the file's name and its data line.
    ASSERT_EQ(printers.PrintJobs()[0].pages.size(), 1u);
    const auto texts = printers.PrintJobs()[0].pages[0].CallsOf(SurfaceOp::DrawText);
    ASSERT_EQ(texts.size(), 2u);
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix.
    // The report shows the bare file name although the command was given the full path.
    EXPECT_EQ(texts[1].text.rfind("File:  ramp.orx\r\n", 0), 0u);
    EXPECT_TRUE(printers.DialogsRun().empty()); // no cancel window from a script
    EXPECT_EQ(err, "");
}

TEST_F(PrintCli, FailuresGoToStandardErrorWithTheirExitStatus) {
    const std::string file = DataFile();
    EXPECT_EQ(Run({}), PrintExitRefused);
    EXPECT_NE(err.find("no data file given"), std::string::npos);
    EXPECT_EQ(Run({file, "--printer"}), PrintExitRefused);
    EXPECT_EQ(Run({file, "--colour"}), PrintExitRefused);
    // Each option is fine by itself; together they name two destinations, and the command refuses
    // to choose. Likewise a repeated --printer is refused instead of the last one winning.
    EXPECT_EQ(Run({file, "--printer", "A", "--pdf", "x.pdf"}), PrintExitRefused);
    EXPECT_EQ(Run({file, "--printer", "A", "--printer", "B"}), PrintExitRefused);
    EXPECT_NE(err.find("given more than once"), std::string::npos) << err;
    EXPECT_EQ(Run({file, "--pdf", ""}), PrintExitRefused);
    EXPECT_NE(err.find("--pdf names nothing"), std::string::npos) << err;
    EXPECT_EQ(Run({file, file}), PrintExitRefused);
    // The command line is well formed here, so the status is that of a file error and not of a
    // refusal.
    EXPECT_EQ(Run({dir + "/none.orx"}), PrintExitFileError);
    EXPECT_TRUE(printers.PrintJobs().empty());

    printers.SetDefaultPrinter("");
    EXPECT_EQ(Run({file}), PrintExitNotPrinted);
    EXPECT_EQ(err, "orvanex print: No default printer is set up: the report was not printed.\n");
    printers.SetDefaultPrinter("Scripted printer");
    // The default printer is back, so this failure comes from the job itself and not from the
    // search for a printer.
    printers.FailNextPrint(PrintOutcome::GeneralError);
    EXPECT_EQ(Run({file}), PrintExitNotPrinted);
    EXPECT_EQ(err, "orvanex print: General Printer Error\n");
    EXPECT_EQ(Run({"--help"}), PrintExitOk);
    EXPECT_NE(out.find("usage: orvanex print DATA.orx"), std::string::npos);
}

TEST_F(PrintCli, TheHelpListsEveryExitStatusAndTheEnvironmentAndEveryLineHasThePrefix) {
    EXPECT_EQ(Run({"--help"}), PrintExitOk);
    for (const char* word : {"Exit status: 0", "1 the data file", "2 a bad option", "3 the printer",
                             "TMPDIR", "LPDEST", "PRINTER", "CUPS_SERVER"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    EXPECT_EQ(Run({"--colour"}), PrintExitRefused);
    ASSERT_FALSE(err.empty());
    // The prefix is 15 characters long, counting the space after the colon.
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1)
        EXPECT_EQ(err.compare(at, 15, "orvanex print: "), 0) << err;
}

// --analysis adds the results block, --n --area --conc or --diffusion the
// Sand estimate as "orvanex analyze" takes them.
TEST_F(PrintCli, TheAnalysisGoesOnThePageWhenAskedFor) {
    const std::string file = DataFile();
    ASSERT_EQ(Run({file, "--analysis"}), PrintExitOk) << err;
    ASSERT_EQ(Run({"--analysis", "--n", "1", "--area", "0.01", "--diffusion", "1e-5", "--pdf",
                   dir + "/r.pdf", file}),
              PrintExitOk)
        << err;
    EXPECT_EQ(err, "");
    ASSERT_EQ(printers.PrintJobs().size(), 2u);
    // The heading repeats the values of the estimate: 1e-5 is written as 1e-05, and the two
    // escaped bytes are the UTF-8 form of the superscript two.
    const char* const headings[] = {"Analysis\r\n",
                                    "Analysis (n 1, A 0.01 cm\xC2\xB2, D 1e-05 cm\xC2\xB2/s)\r\n"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto texts = printers.PrintJobs()[i].pages[0].CallsOf(SurfaceOp::DrawText);
        ASSERT_EQ(texts.size(), 3u);
        // The default method has no LEVEL step with a current, so both runs give the same sentence
        // and differ in the heading alone.
        EXPECT_EQ(texts[2].text, std::string(headings[i]) +
                                     "No transition and no ohmic drop: no LEVEL step with a "
                                     "current\r\n");
    }
}

TEST_F(PrintCli, AnalysisOptionsRefusedWithStatusTwoPrintNothing) {
    const std::string file = DataFile();
    // The estimate takes --n, --area and exactly one of --conc and --diffusion, so both too few
    // and too many are tried. Zero is refused as not positive, and the escape character in the bad
    // area must come back as the visible text \x1b.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--n", "1", "--area", "0.01", "--conc", "1"}, "go with --analysis"},
        {{"--analysis", "--n", "1", "--area", "0.01"},
         "Sand's estimate needs --n and --area with one of --conc and --diffusion"},
        {{"--analysis", "--n", "1", "--area", "0.01", "--conc", "1", "--diffusion", "1e-5"},
         "one of --conc and --diffusion"},
        {{"--analysis", "--n", "0", "--area", "0.01", "--conc", "1"},
         "--n needs a positive number, not \"0\""},
        {{"--analysis", "--n", "1", "--area", "x\x1b", "--conc", "1"},
         "--area needs a positive number, not \"x\\x1b\""},
        {{"--analysis", "--analysis"}, "given more than once"},
        {{"--analysis", "--conc"}, "needs a value"},
    };
    for (const auto& [words, message] : cases) {
        // The file goes first, so that a trailing --conc really is the last word and finds no
        // value behind it.
        std::vector<std::string> all = {file};
        all.insert(all.end(), words.begin(), words.end());
        EXPECT_EQ(Run(all), PrintExitRefused) << message;
        EXPECT_NE(err.find(message), std::string::npos) << err;
        EXPECT_EQ(err.rfind("orvanex print: ", 0), 0u) << err;
    }
    EXPECT_TRUE(printers.PrintJobs().empty());
}

// One of the expected pieces contains a line break, so rewrapping that sentence of the help means
// changing this test as well.
TEST_F(PrintCli, TheHelpShowsTheAnalysisOptionsWithinEightyColumns) {
    ASSERT_EQ(Run({"--help"}), PrintExitOk);
    for (const char* word : {"--analysis", "--n N", "--area CM2", "--conc MM", "--diffusion CM2S",
                             "go\nwith --analysis"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

using DataLost = PrintCli;
using Hangs = PrintCli;

// The PDF would take the data file's place: under its own name, another
// spelling of it, a symbolic or a hard link. Refused before anything is
// drawn; the data file stays as it was.
TEST_F(DataLost, APdfInPlaceOfTheDataFileIsRefused) {
    const std::string file = DataFile();
    namespace fs = std::filesystem;
    // Comparing path names would not reveal a hard link: it is an equal second name of the same
    // file. The spellings below also go up out of the directory and back into it.
    fs::create_symlink(file, dir + "/link.pdf");
    fs::create_hard_link(file, dir + "/hard.pdf");
    const std::string before = ReadFile(file);
    for (const std::string pdf :
         {file, std::string("ramp.orx"), std::string("./ramp.orx"), dir + "/link.pdf",
          dir + "/hard.pdf", dir + "/../" + fs::path(dir).filename().string() + "/ramp.orx"}) {
        EXPECT_EQ(Run({"ramp.orx", "--pdf", pdf}), PrintExitRefused) << pdf;
        EXPECT_NE(err.find("would replace the data file"), std::string::npos) << err;
    }
    EXPECT_TRUE(printers.PrintJobs().empty());
    EXPECT_EQ(ReadFile(file), before);
}

// A pipe is never opened (that would wait for a reader for ever); a device,
// a directory and a missing directory are refused the same way.
TEST_F(Hangs, APdfThatIsAPipeADeviceOrADirectoryIsRefusedUnopened) {
    const std::string file = DataFile();
    const std::string fifo = dir + "/pipe.pdf";
    // Nobody reads from this pipe, so a command that opened it for writing would block and the
    // test would never finish.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, const char*> cases[] = {{fifo, "not a regular file"},
                                                         {"/dev/full", "not a regular file"},
                                                         {dir, "is a directory"},
                                                         {dir + "/none/r.pdf", "does not exist"}};
    // The message has to name the refused path as well as the reason, so both parts are looked for
    // separately.
    for (const auto& [pdf, reason] : cases) {
        EXPECT_EQ(Run({file, "--pdf", pdf}), PrintExitRefused) << pdf;
        EXPECT_NE(err.find("cannot write \"" + pdf + "\": "), std::string::npos) << err;
        EXPECT_NE(err.find(reason), std::string::npos) << err;
    }
    EXPECT_TRUE(printers.PrintJobs().empty());
}

// A PDF that cannot be written whole (the file size limit stands for a full
// disk here) fails with status 1 and leaves the previous PDF as it was.
TEST_F(DataLost, APdfWriteThatFailsKeepsThePreviousFileAndExitsOne) {
    const std::string file = DataFile();
    const std::string pdf = dir + "/r.pdf";
    ASSERT_EQ(Run({file, "--pdf", pdf}), PrintExitOk) << err;
    const std::string good = ReadFile(pdf);
    ASSERT_FALSE(good.empty());
    // Text still waiting in stdio buffers would be copied into the child along with its memory and
    // could then come out twice.
    std::fflush(nullptr);
    // The limit is set in a child because it holds for a whole process, and an ordinary process
    // cannot raise a hard limit again. The later tests keep writing files of normal size.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 8 bytes. The signal is ignored first because its default
        // action ends the process; ignored, the write fails with an error that the command can
        // turn into its exit status.
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The limit cuts the captured messages short as well: the status
        // tells.
        ::_exit(Run({file, "--pdf", pdf}));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), PrintExitFileError);
    EXPECT_EQ(ReadFile(pdf), good);
}

// Names from outside (the printer's, the PDF's) cannot steer the terminal.
TEST_F(PrintCli, ControlCharactersOfNamesAreWrittenVisibly) {
    const std::string file = DataFile();
    // The name holds one escape byte, while the expected message holds the four characters \x1b. A
    // printer named on the command line and not found is an error: unlike the window's button, the
    // command does not fall back to the default printer.
    EXPECT_EQ(Run({file, "--printer", "Lab\x1b[2J"}), PrintExitNotPrinted);
    EXPECT_EQ(err, "orvanex print: The printer \"Lab\\x1b[2J\" is not known to the system: the "
                   "report was not printed.\n");
    // The directory with the escape byte in its name does not exist, so the refusal has to quote
    // the path, and the byte must not reach the message raw.
    EXPECT_EQ(Run({file, "--pdf", dir + "/none\x1b[2J/r.pdf"}), PrintExitRefused);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_NE(err.find("none\\x1b[2J"), std::string::npos) << err;
}

} // namespace
} // namespace orvanex
