// The print job on the scripted host: the printer it goes to, the cancel
// window and the abort check while spooling, the status table, and the
// messages of a job that cannot start.

#include "files/file_io.h"
#include "printing/print_job.h"
#include "printing/report.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvanex {
namespace {

// Prints a report through PrintReport or PrintReportAs on a ScriptedFramework that stands in for
// both the printers and the dialogs, then reads back what it recorded. A test first scripts the
// framework (printers, spool steps, a hook run while events are processed), then prints, then
// inspects the jobs, dialogs and message boxes. Message boxes come back through the callback in
// PrintServices, which is how a test can count them. Tests that loop over cases build a new
// framework per case, so that a count of one box holds for that case alone.
std::string FreshDirectory(const std::string& name) {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
    // Clears what an earlier call with the same name, or an old process with the same id, left
    // behind; a path that does not exist is no error here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string ReadAll(const std::string& path) {
    // Binary mode keeps line ends as they are, so contents compare byte for byte. A file that
    // cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// googletest builds a new fixture for each test, so scripted printers, recorded jobs and changes
// to the document do not carry over to the next one.
struct JobFixture : ::testing::Test {
    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    Document doc;
    PrintServices Services() {
        // The framework is passed twice, as printer host and as dialog host, and the callback
        // hands messages back to it for recording. The callback holds `this`, so the services must
        // not outlive the fixture.
        return {ui, &ui, [this](const MessageBoxRequest& r) { ui.ShowMessageBox(r); }};
    }
    // An empty `pdf` sends the report to a printer; a path sends it to that file.
    bool Print(PrintSetup setup = {}, std::string pdf = {}) {
        return PrintReport(Services(), doc, setup, pdf);
    }
    std::string OnlyMessage() {
        // EXPECT does not stop the test, so the next line must still cope with an empty list. With
        // several boxes the check fails and the first text is returned.
        EXPECT_EQ(ui.MessageBoxes().size(), 1u);
        return ui.MessageBoxes().empty() ? "" : ui.MessageBoxes()[0].request.text;
    }
};

TEST(PrinterStatus, TextsOfTheSpoolerResults) {
    EXPECT_EQ(PrinterStatusText(-1), "General Printer Error");
    EXPECT_EQ(PrinterStatusText(-2), "Printing Halted");
    EXPECT_EQ(PrinterStatusText(-3), "Printing Terminated by User");
    EXPECT_EQ(PrinterStatusText(-4), "No disk space for spooling");
    EXPECT_EQ(PrinterStatusText(-5), "No memory space for spooling");
    // -6 reads the same as -2, though no outcome in the table below yields it.
    EXPECT_EQ(PrinterStatusText(-6), "Printing Halted");
    EXPECT_EQ(PrinterStatusText(0), "");
    EXPECT_EQ(PrinterStatusOf(PrintOutcome::Done), 0);
    EXPECT_EQ(PrinterStatusOf(PrintOutcome::Halted), PrinterHalted);
    EXPECT_EQ(PrinterStatusOf(PrintOutcome::DiskFull), PrinterNoDiskSpace);
    // Every outcome has its own code, and the code reads as that outcome.
    const std::pair<PrintOutcome, int> codes[] = {{PrintOutcome::Done, 0},
                                                  {PrintOutcome::GeneralError, -1},
                                                  {PrintOutcome::Halted, -2},
                                                  {PrintOutcome::CancelledInSpooler, -3},
                                                  {PrintOutcome::DiskFull, -4},
                                                  {PrintOutcome::OutOfMemory, -5},
                                                  {static_cast<PrintOutcome>(99), -1}};
    // The value 99 is none of the named outcomes: it must fall back to -1 and so read "General
    // Printer Error". The second check compares two routes to a text, by code and by outcome,
    // which have to agree.
    for (const auto& [outcome, code] : codes) {
        EXPECT_EQ(PrinterStatusOf(outcome), code);
        EXPECT_EQ(PrinterStatusText(code), SpoolerResultOf(outcome).text);
    }
}

TEST_F(JobFixture, TheReportGoesToTheDefaultPrinterWithACancelWindowWhileItSpools) {
    bool windowSeen = false;
    // The window has to be looked up from inside the event hook, because it is already closed when
    // Print returns.
    ui.OnProcessEvents([&] { windowSeen = ui.Modeless("PIABORT") != nullptr; });
    EXPECT_TRUE(Print());
    // ASSERT, since the next line indexes the first job and would read past an empty list.
    ASSERT_EQ(ui.PrintJobs().size(), 1u);
    const auto& job = ui.PrintJobs()[0];
    EXPECT_EQ(job.request.setup.printerName, "Scripted printer");
    EXPECT_EQ(job.request.documentName, "FIA report");
    EXPECT_TRUE(job.request.outputFile.empty());
    EXPECT_TRUE(job.ended);
    EXPECT_EQ(job.abortChecks, 1);
    EXPECT_TRUE(windowSeen);
    EXPECT_EQ(ui.Modeless("PIABORT"), nullptr); // closed at the end
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_TRUE(ui.Faults().empty());
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].CallsOf(SurfaceOp::Rectangle).size(), 1u);
}

TEST_F(JobFixture, CancelDuringSpoolingHaltsTheJob) {
    // Five steps leave four to go when the hook presses the button at the first one, so a single
    // abort check proves that the job stopped early.
    ui.SetSpoolSteps(5);
    ui.OnProcessEvents([&] {
        if (ScriptedDialog* cancel = ui.Modeless("PIABORT")) cancel->Press(102);
    });
    EXPECT_FALSE(Print());
    ASSERT_EQ(ui.PrintJobs().size(), 1u);
    const auto& job = ui.PrintJobs()[0];
    EXPECT_EQ(job.abortChecks, 1); // nothing spooled after the press
    EXPECT_EQ(job.outcome, PrintOutcome::Halted);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(OnlyMessage(), "Printing Halted");
    EXPECT_EQ(ui.MessageBoxes()[0].request.icon, MessageIcon::Stop);
    EXPECT_EQ(ui.MessageBoxes()[0].request.caption, "");
    EXPECT_EQ(ui.Modeless("PIABORT"), nullptr);
}

TEST_F(JobFixture, EscapeInTheCancelWindowHaltsToo) {
    ui.SetSpoolSteps(3);
    int checks = 0;
    ui.OnProcessEvents([&] {
        // The first pass does nothing and the second sends Escape: with three steps the job must
        // end at two checks, which also shows that an undisturbed check lets spooling go on.
        if (++checks == 2)
            if (ScriptedDialog* cancel = ui.Modeless("PIABORT")) cancel->Escape();
    });
    EXPECT_FALSE(Print());
    ASSERT_EQ(ui.PrintJobs().size(), 1u);
    EXPECT_EQ(ui.PrintJobs()[0].abortChecks, 2);
    EXPECT_EQ(OnlyMessage(), "Printing Halted");
}

TEST_F(JobFixture, SpoolerFailuresShowTheirTexts) {
    const std::pair<PrintOutcome, const char*> cases[] = {
        {PrintOutcome::GeneralError, "General Printer Error"},
        {PrintOutcome::CancelledInSpooler, "Printing Terminated by User"},
        {PrintOutcome::DiskFull, "No disk space for spooling"},
        {PrintOutcome::OutOfMemory, "No memory space for spooling"}};
    for (const auto& [outcome, text] : cases) {
        ScriptedFramework fresh(ScriptedFramework::SourceResourceDirectory());
        // The failure is armed before printing and applies to the next job.
        fresh.FailNextPrint(outcome);
        PrintServices services{fresh, &fresh,
                               [&](const MessageBoxRequest& r) { fresh.ShowMessageBox(r); }};
        EXPECT_FALSE(PrintReport(services, doc, {}));
        ASSERT_EQ(fresh.MessageBoxes().size(), 1u) << text;
        EXPECT_EQ(fresh.MessageBoxes()[0].request.text, text);
    }
}

TEST_F(JobFixture, TheChosenPrinterAndCopiesReceiveTheJob) {
    ui.AddPrinter("Lab");
    PrintSetup setup;
    setup.printerName = "Lab";
    setup.copies = 3;
    EXPECT_TRUE(Print(setup));
    ASSERT_EQ(ui.PrintJobs().size(), 1u);
    EXPECT_EQ(ui.PrintJobs()[0].request.setup.printerName, "Lab");
    EXPECT_EQ(ui.PrintJobs()[0].request.setup.copies, 3);
}

TEST_F(JobFixture, AJobThatCannotStartSaysWhyAndOpensNoCancelWindow) {
    struct Case {
        std::function<void(ScriptedFramework&)> arrange;
        std::string printer;
        std::string message;
    } cases[] = {
        {[](ScriptedFramework& f) { f.SetDefaultPrinter(""); }, "",
         "No default printer is set up: the report was not printed."},
        {[](ScriptedFramework&) {}, "Gone",
         "The printer \"Gone\" is not known to the system: the report was not printed."},
        {[](ScriptedFramework& f) {
             // Compare {true, true, true} in the stopped printer's test below, where the job is
             // taken.
             f.AddPrinter("Full", {true, false, false});
         },
         "Full", "The printer \"Full\" does not accept jobs: the report was not printed."},
        {[](ScriptedFramework& f) { f.RefusePrinter(true); }, "",
         "The printer \"Scripted printer\" cannot be opened: the report was not printed."},
    };
    for (const Case& c : cases) {
        ScriptedFramework f(ScriptedFramework::SourceResourceDirectory());
        c.arrange(f);
        PrintSetup setup;
        setup.printerName = c.printer;
        PrintServices services{f, &f, [&](const MessageBoxRequest& r) { f.ShowMessageBox(r); }};
        EXPECT_FALSE(PrintReport(services, doc, setup));
        ASSERT_EQ(f.MessageBoxes().size(), 1u) << c.message;
        EXPECT_EQ(f.MessageBoxes()[0].request.text, c.message);
        EXPECT_EQ(f.MessageBoxes()[0].request.icon, MessageIcon::Stop);
        // Looking for an open window would prove nothing here, as a finished job has closed its
        // own; the record of dialogs run is searched instead.
        EXPECT_TRUE(std::find(f.DialogsRun().begin(), f.DialogsRun().end(), "PIABORT") ==
                    f.DialogsRun().end());
    }
}

TEST_F(JobFixture, AStoppedPrinterTakesTheJobAndTheUserIsTold) {
    // This is the name of the default printer, so a job with an empty setup lands on the stopped
    // one.
    ui.AddPrinter("Scripted printer", {true, true, true});
    // A stopped printer is no failure: the job is queued, Print returns true, and the box carries
    // the information icon instead of the stop icon.
    EXPECT_TRUE(Print());
    EXPECT_EQ(ui.PrintJobs().size(), 1u);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(OnlyMessage(), "The printer \"Scripted printer\" is stopped: the report waits in "
                             "its queue until the printer is started again.");
    EXPECT_EQ(ui.MessageBoxes()[0].request.icon, MessageIcon::Information);
}

TEST_F(JobFixture, APdfFileNeedsNoPrinter) {
    const std::string dir = FreshDirectory("pdf-job");
    // With no default and no printers left, a job without a file name would be refused.
    ui.SetDefaultPrinter("");
    ui.RemovePrinters();
    EXPECT_TRUE(Print({}, dir + "/out.pdf"));
    ASSERT_EQ(ui.PrintJobs().size(), 1u);
    EXPECT_EQ(ui.PrintJobs()[0].request.outputFile, dir + "/out.pdf");
    EXPECT_EQ(ui.PrintJobs()[0].request.setup.printerName, "");
    EXPECT_EQ(ReadAll(dir + "/out.pdf"), "%PDF-1.4\n% FIA report\n%%EOF\n");
    // The same refusal that names the printer in the test above must name the file when the job
    // has one.
    ui.RefusePrinter(true);
    EXPECT_FALSE(Print({}, "/nowhere/out.pdf"));
    EXPECT_EQ(OnlyMessage(),
              "The file \"/nowhere/out.pdf\" cannot be written: the report was not printed.");
}

using DataLost = JobFixture;

// The PDF file is replaced only by a whole one: a write that fails keeps
// the file that was there, and the job says why and fails.
TEST_F(DataLost, APdfThatCannotBeWrittenWholeKeepsThePreviousFile) {
    const std::string dir = FreshDirectory("pdf-full");
    const std::string pdf = dir + "/report.pdf";
    // The old file must be written before the probe is set, or the probe would apply to this write
    // too.
    ASSERT_TRUE(WriteFileAtomically(pdf, std::vector<std::uint8_t>{'o', 'l', 'd'}).ok());
    // Ten free bytes are too few: the scripted PDF compared in the test above is 28 bytes long.
    SetFreeSpaceProbe([](const std::string&) { return std::optional<std::uint64_t>(10); });
    const ReportOutcome outcome = PrintReportAs(Services(), doc, {}, pdf);
    // The probe is set outside the fixture and would stay for later tests. It is reset before the
    // checks because a failing ASSERT leaves the test at once.
    SetFreeSpaceProbe({});
    EXPECT_EQ(outcome, ReportOutcome::NotWritten);
    EXPECT_EQ(ReadAll(pdf), "old");
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_NE(OnlyMessage().find(pdf), std::string::npos) << OnlyMessage();
    EXPECT_EQ(ui.MessageBoxes()[0].request.icon, MessageIcon::Stop);
}

TEST_F(JobFixture, WithoutADialogHostThereIsNoCancelWindowAndNoAbortCheck) {
    ui.SetSpoolSteps(2);
    std::vector<std::string> lines;
    // The null dialog host is the point of the test; messages go to `lines`, which must stay empty
    // because the job succeeds.
    PrintServices script{ui, nullptr, [&](const MessageBoxRequest& r) { lines.push_back(r.text); }};
    EXPECT_TRUE(PrintReport(script, doc, {}));
    EXPECT_TRUE(ui.DialogsRun().empty());
    EXPECT_TRUE(lines.empty());
}

// A layout no printer has starts no job and says why.
TEST(Hangs, AFrameHigherThanAnyPageIsRefusedWithAMessage) {
    ScriptedFramework ui(ScriptedFramework::SourceResourceDirectory());
    Document doc;
    doc.Config.Page.FrameHeight = 2200;
    PrintServices services{ui, &ui, [&](const MessageBoxRequest& r) { ui.ShowMessageBox(r); }};
    EXPECT_EQ(PrintReportAs(services, doc, {}), ReportOutcome::LayoutRefused);
    EXPECT_TRUE(ui.PrintJobs().empty());
    EXPECT_TRUE(ui.DialogsRun().empty());
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // rfind from position 0 that returns 0 means "starts with", so the rest of the message is left
    // open.
    EXPECT_EQ(ui.MessageBoxes()[0].request.text.rfind(
                  "The page layout fits no printer (frame 16.0 x 2200.0 cm", 0),
              0u);
    EXPECT_EQ(ui.MessageBoxes()[0].request.icon, MessageIcon::Stop);
}

// Printer names and file names reach a message only through the quoting of
// outside texts: no control character of them gets to a terminal.
TEST_F(JobFixture, ANamesControlCharactersAreShownNotSent) {
    PrintSetup setup;
    // A hex escape takes in as many hex digits as follow it; "]" is not one, so \x1b ends there. A
    // letter from a to f in its place would change the character.
    setup.printerName = "Lab\x1b]0;owned\x07";
    EXPECT_FALSE(Print(setup));
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // The doubled backslashes expect visible text: the escape character arrives as the four
    // characters \x1b.
    EXPECT_EQ(OnlyMessage(), "The printer \"Lab\\x1b]0;owned\\x07\" is not known to the system: "
                             "the report was not printed.");
}

} // namespace
} // namespace orvanex
