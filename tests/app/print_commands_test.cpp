// Printing from the window and from the command line, on the scripted host:
// command 106 with the print dialog, the Print button, page setup (105), and
// "orvanex print".

#include "app/cli_print.h"
#include "app/ids.h"
#include "app/subcommand.h"
#include "files/data_file.h"
#include "tests/app/window_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace orvanex {
namespace {

using testing::WindowFixture;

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

    w.ui.QueuePrintDialog(true);
    w.ui.PressKey("F5");
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.printerName, "Scripted printer");
    EXPECT_EQ(w.ui.PrintJobs()[0].request.documentName, "FIA report");
    EXPECT_TRUE(w.ui.MessageBoxes().empty());
    EXPECT_FALSE(w.window->Busy());
}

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

    // The button prints at once, without the dialog, on the kept printer.
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    EXPECT_EQ(w.ui.PrintDialogsShown(), 1);
    ASSERT_EQ(w.ui.PrintJobs().size(), 2u);
    EXPECT_EQ(w.ui.PrintJobs()[1].request.setup.printerName, "Lab");
    // The next dialog opens on that choice.
    w.ui.QueuePrintDialog(false);
    w.ui.Command(ids::CmdPrint);
    EXPECT_EQ(w.ui.PrintDialogSetups()[1].printerName, "Lab");
}

TEST(PrintCommands, TheButtonPrintsOnTheDefaultPrinterAndTheWindowTakesEventsWhileItSpools) {
    WindowFixture w;
    w.Start();
    w.Doc().Data = {{0, 0, 0.1}, {1, 0, 0.2}};
    int paintsDuring = 0;
    w.ui.OnProcessEvents([&] {
        EXPECT_TRUE(w.window->Busy()); // commands wait, so the document stays
        w.ui.Paint();
        ++paintsDuring;
    });
    w.ui.Command(ids::CmdPrint, CommandSource::Button);
    EXPECT_EQ(w.ui.PrintDialogsShown(), 0);
    ASSERT_EQ(w.ui.PrintJobs().size(), 1u);
    EXPECT_EQ(w.ui.PrintJobs()[0].request.setup.printerName, "Scripted printer");
    EXPECT_EQ(paintsDuring, 1);
    EXPECT_FALSE(w.window->Busy());
    // The data line of the report.
    const auto& page = w.ui.PrintJobs()[0].pages[0];
    const auto lines = page.Lines();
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
    EXPECT_FALSE(w.window->Busy());
}

TEST(PrintCommands, PageSetupEditsTheLayoutOnly) {
    WindowFixture w;
    w.Start();
    const int surfaces = w.ui.WindowSurfacesAcquired();
    const MethodRecord record = w.Doc().Current;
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

// --- orvanex print ----------------------------------------------------------

std::string ReadAll(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        s.append(buffer, n);
    std::fclose(f);
    return s;
}

struct PrintCli : ::testing::Test {
    ScriptedFramework printers;
    std::string dir = testing::FreshDirectory("print-cli");
    std::string out, err;
    std::string DataFile() {
        const std::string path = dir + "/ramp.orx";
        EXPECT_TRUE(WriteDataFile(path, MethodRecord{}, {{0, 0, 0.1}, {8, 0, 0.2}}).ok());
        return path;
    }
    int Run(std::vector<std::string> words) {
        words.insert(words.begin(), "print");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        SubcommandContext context;
        context.SetPrinters([this] { return &printers; });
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
    EXPECT_EQ(Run({"--pdf", dir + "/r.pdf", file}), PrintExitOk) << err;
    ASSERT_EQ(printers.PrintJobs().size(), 3u);
    EXPECT_EQ(printers.PrintJobs()[0].request.setup.printerName, "Scripted printer");
    EXPECT_EQ(printers.PrintJobs()[1].request.setup.printerName, "Lab");
    EXPECT_EQ(printers.PrintJobs()[2].request.outputFile, dir + "/r.pdf");
    EXPECT_EQ(printers.PrintJobs()[0].request.documentName, "FIA report");
    // The same page as from the window: the file's name and its data line.
    const auto texts = printers.PrintJobs()[0].pages[0].CallsOf(SurfaceOp::DrawText);
    ASSERT_EQ(texts.size(), 2u);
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
    EXPECT_EQ(Run({file, "--printer", "A", "--pdf", "x.pdf"}), PrintExitRefused);
    EXPECT_EQ(Run({file, "--printer", "A", "--printer", "B"}), PrintExitRefused);
    EXPECT_NE(err.find("given more than once"), std::string::npos) << err;
    EXPECT_EQ(Run({file, "--pdf", ""}), PrintExitRefused);
    EXPECT_NE(err.find("--pdf names nothing"), std::string::npos) << err;
    EXPECT_EQ(Run({file, file}), PrintExitRefused);
    EXPECT_EQ(Run({dir + "/none.orx"}), PrintExitFileError);
    EXPECT_TRUE(printers.PrintJobs().empty());

    printers.SetDefaultPrinter("");
    EXPECT_EQ(Run({file}), PrintExitNotPrinted);
    EXPECT_EQ(err, "orvanex print: No default printer is set up: the report was not printed.\n");
    printers.SetDefaultPrinter("Scripted printer");
    printers.FailNextPrint(PrintOutcome::GeneralError);
    EXPECT_EQ(Run({file}), PrintExitNotPrinted);
    EXPECT_EQ(err, "orvanex print: General Printer Error\n");
    EXPECT_EQ(Run({"--help"}), PrintExitOk);
    EXPECT_NE(out.find("usage: orvanex print DATA.orx"), std::string::npos);
}

} // namespace
} // namespace orvanex
