// The Run command in the main window on the scripted framework: the points
// are measured on their own thread while the window's commands are off,
// and closing the window during a run stops it before asking to save.

#include "app/app_modules.h"
#include "app/ids.h"
#include "app/run_command.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "tests/app/window_fixture.h"
#include "tests/support/recording_surface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

namespace orvanex {
namespace {

using testing::WindowFixture;

// Holds the measuring thread inside one conversion until the test lets go,
// so that the test sees the window in the middle of a run.
class Gate {
public:
    // The count starts at 1. With 250, the first 249 calls pass straight through, the 250th waits,
    // and later calls pass because the count has moved on.
    explicit Gate(int blockAtConversion) : blockAt_(blockAtConversion) {}
    // Runs on the measuring thread as the driver's raw reading. The wait gives up the mutex, so
    // WaitUntilReached() and Open() can take it while the conversion is held. The wait tests open_
    // first, so an Open() that came before the chosen conversion is not lost and nothing blocks.
    std::uint16_t Convert() {
        std::unique_lock lock(mutex_);
        if (++conversions_ == blockAt_) {
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        return 33768;
    }
    // For the test's thread. Returns true at once if the conversion was reached earlier, since
    // reached_ is not set back. Returns false after 20 seconds, so a run that never gets there
    // fails the test instead of hanging it.
    bool WaitUntilReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return reached_; });
    }
    // May be called repeatedly and before anything waits: open_ stays true from the first call on.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    // Carries both signals, reached_ and open_. Each waiter rechecks its own flag under mutex_, so
    // being woken for the other one does no harm.
    std::condition_variable changed_;
    int blockAt_;
    int conversions_ = 0;
    bool reached_ = false;
    bool open_ = false;
};

struct RunWindow : WindowFixture {
    // The default program at 10 ms: 1600 points of 100 conversions each on
    // the recording driver's clock; conversion 250 lies in point 3.
    Gate gate{250};
    RunWindow() {
        driver.SetRawFunction([this](double) { return gate.Convert(); });
        // A full default run makes 1600 x 100 = 160000 conversions. Leaving these frequent calls
        // out keeps the driver's log to the calls the tests look at.
        driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
        Start();
    }
    // A failed ASSERT returns from the test at once, perhaps with the measuring thread still held
    // in Convert(). Opening the gate here lets that thread go on.
    ~RunWindow() { gate.Open(); }
    RunController& Run() { return window->Modules().run; }
    // Lets the run go on to its end and handles what it posted.
    void LetItEnd() {
        // The order matters: waiting for the measurement with the gate shut would never return
        // once conversion 250 is held. The posted end is handled last, on the test's thread, and
        // the window is busy until then.
        gate.Open();
        Run().WaitForMeasurement();
        ui.RunPostedTasks();
    }
};

TEST(RunCommand, MeasuresOnItsOwnThreadWithEveryCommandOffUntilItEnds) {
    RunWindow f;
    // Makes sure that 201 really leads to the Run command, so that sending it again during the run
    // below is a true attempt at a second run.
    const CommandTable::Route* route = f.window->Commands().Find(201, CommandSource::Menu);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->owner, "Run");
    f.ui.PressKey("R");
    ASSERT_TRUE(f.gate.WaitUntilReached());

    // The window's thread is free while the points are measured.
    EXPECT_TRUE(f.Run().Running());
    EXPECT_TRUE(f.window->Busy());
    EXPECT_FALSE(f.ui.CommandsEnabled());
    EXPECT_EQ(f.ui.StatusText(901), "Measuring");
    EXPECT_EQ(f.ui.Caption(), "Orvanex");
    EXPECT_EQ(f.ui.Cursor(), CursorShape::Wait);
    f.window->OnCommand(101, CommandSource::Menu); // New would clear the points
    // Both commands go straight to the window instead of through the disabled user interface, so
    // the window itself has to turn them down. The 1600 points and the single TimerStart checked
    // below show that neither had an effect.
    f.window->OnCommand(201, CommandSource::Button);

    f.LetItEnd();
    EXPECT_FALSE(f.Run().Running());
    EXPECT_FALSE(f.window->Busy());
    EXPECT_TRUE(f.ui.CommandsEnabled());
    EXPECT_EQ(f.Doc().Data.size(), 1600u);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.ui.Cursor(), CursorShape::Arrow);
    for (int id = 901; id <= 906; ++id)
        EXPECT_EQ(f.ui.StatusText(id), "") << id;
    EXPECT_EQ(f.driver.CallCount("TimerStart"), 1) << "one run only";
    EXPECT_EQ(f.driver.Calls().back(), "TimerSetOwner(1, \"\")") << "the devices were released";
}

// The electrode count is not in the data file; the CSV export of a run
// names the count it measured with, also after the setting changed, and no
// count once the points come from elsewhere.
TEST(RunCommand, TheCsvExportOfARunNamesTheElectrodesItMeasuredWith) {
    RunWindow f;
    f.ui.Command(ids::CmdElectrodes(3));
    f.ui.PressKey("R");
    f.LetItEnd();
    f.ui.Command(ids::CmdElectrodes(4));
    const auto exported = [&f](const std::string& name) {
        FileDialogResult chosen{true, f.dir + "/" + name, name, f.dir, 3};
        f.ui.QueueFileDialog(chosen);
        f.ui.Command(ids::CmdSaveAs);
        std::ifstream in(f.dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string run = exported("run.csv");
    EXPECT_THAT(run, ::testing::HasSubstr("\n# electrodes,\"3\"\n# points,\"1600\"\n"))
        << run.substr(0, 600);

    ASSERT_TRUE(WriteDataFile(f.dir + "/old.orx", f.Doc().Current, {{0, 1e-9, 0.5}}).ok());
    f.ui.QueueAnswer(MessageAnswer::No); // the run's points are not saved
    f.window->Modules().files.OpenNamed(f.dir + "/old.orx");
    EXPECT_EQ(f.Doc().Data.size(), 1u);
    EXPECT_THAT(exported("opened.csv"), ::testing::HasSubstr("\n# electrodes,\"not recorded\"\n"));
}

TEST(RunCommand, ClosingTheWindowStopsTheRunKeepsItsPointsAndThenAsks) {
    // Each answer gets a fresh window, because No destroys it.
    for (MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Cancel}) {
        RunWindow f;
        f.ui.Command(201, CommandSource::Button);
        ASSERT_TRUE(f.gate.WaitUntilReached());

        EXPECT_FALSE(f.ui.RequestClose()) << "the window stays until the run has ended";
        EXPECT_TRUE(f.ui.MessageBoxes().empty()) << "nothing is asked while measuring";
        // The question comes up inside LetItEnd(), when the posted end of the run is handled, so
        // the answer has to be waiting before that call.
        f.ui.QueueAnswer(answer);
        f.LetItEnd();

        EXPECT_EQ(f.driver.CallCount("AdcRawToValue"), 4)
            << "stopped like Escape after the point in hand";
        ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
        EXPECT_EQ(f.ui.MessageBoxes()[0].request.text, "Data not saved. Save the file?");
        if (answer == MessageAnswer::No) {
            EXPECT_TRUE(f.ui.Destroyed());
        } else {
            EXPECT_FALSE(f.ui.Destroyed());
            EXPECT_EQ(f.Doc().Data.size(), 4u) << "the points measured are kept";
            EXPECT_TRUE(f.ui.CommandsEnabled());
            EXPECT_TRUE(f.Doc().DataModified);
        }
    }
}

TEST(RunCommand, EscapeIsReadFromTheWindowsKeyState) {
    RunWindow f;
    // The key is down before the run starts, yet one point is measured: the run finishes the point
    // in hand before it stops.
    f.ui.SetKeyDown(Key::Escape, true);
    f.ui.PressKey("R");
    f.LetItEnd();
    EXPECT_EQ(f.Doc().Data.size(), 1u);
    EXPECT_TRUE(f.ui.CommandsEnabled());
}

TEST(RunCommand, CancelWhenAskedToSaveRunsNothing) {
    RunWindow f;
    f.GiveUnsavedPoints();
    const Points before = f.Doc().Data;
    // Drops what the driver logged while the window started, so that an empty log at the end
    // proves that the cancelled command did not touch the instrument.
    f.driver.ClearCalls();
    f.ui.QueueAnswer(MessageAnswer::Cancel);
    f.ui.PressKey("R");

    EXPECT_FALSE(f.Run().Running());
    EXPECT_TRUE(f.ui.CommandsEnabled());
    EXPECT_EQ(f.Doc().Data, before);
    EXPECT_TRUE(f.driver.Calls().empty());
}

TEST(RunCommand, BelowTenMillisecondsTheWindowIsRepaintedOnceAtTheEnd) {
    struct Row {
        double period;
        int surfaces; // graph base, the held surface, and the repaint if any
    };
    // Periods are in seconds. The program lasts 16 s, so 0.005 gives 3200 points and 0.05 gives
    // 320. Only the shorter period needs the third surface, for the repaint at the end.
    for (const Row& row : {Row{0.005, 3}, Row{0.05, 2}}) {
        SCOPED_TRACE(row.period);
        RunWindow f;
        f.ui.SetSurfaceFactory([](int, int) { return std::make_unique<RecordingSurface>(); });
        f.Doc().Current.Period = row.period;
        // Starting the window may have acquired surfaces already, so the run's share is taken as a
        // difference.
        const int before = f.ui.WindowSurfacesAcquired();
        f.ui.PressKey("R");
        f.LetItEnd();
        EXPECT_EQ(f.ui.WindowSurfacesAcquired() - before, row.surfaces);
        // Rounded, because the division can come out just below a whole number and cutting it off
        // would lose a point.
        EXPECT_EQ(f.Doc().Data.size(), std::size_t(std::lround(16 / row.period)));
    }
}

TEST(RunCommand, DestroyingTheWindowDuringARunStopsTheMeasuringThread) {
    auto f = std::make_unique<RunWindow>();
    f->ui.PressKey("R");
    ASSERT_TRUE(f->gate.WaitUntilReached());
    // Has to come before the reset: the window waits there for the measuring thread, which would
    // otherwise be held in Convert() for good.
    f->gate.Open();
    f->window.reset(); // joins the thread before the document goes
    EXPECT_EQ(f->driver.Calls().back(), "TimerSetOwner(1, \"\")");
    f->ui.RunPostedTasks(); // the posted end finds no controller any more
}

// --- what the window tells after a run -------------------------------------------

TEST(SilentValues, TheWindowTellsOnceHowManyPotentialsTheFileCannotHold) {
    WindowFixture f;
    // With an infinite range the potentials are beyond what the data file can hold, so each point
    // is expected at the limit, Real6Max(), and is counted for the message.
    f.driver.SetAdcRanges(0, {INFINITY}, {"range"});
    f.driver.SetRawReadings({40000});
    f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    f.Start();
    f.Doc().Current.ProgramText.Set("LEVEL(100,0.05);"); // five points at 10 ms
    f.ui.PressKey("R");
    f.window->Modules().run.WaitForMeasurement();
    f.ui.RunPostedTasks();

    ASSERT_EQ(f.Doc().Data.size(), 5u);
    for (const MeasuredPoint& p : f.Doc().Data)
        EXPECT_EQ(p.Potential, Real6Max()) << "as the data file stores it";
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(f.ui.MessageBoxes()[0].request.text, UnstorablePotentialsText(5));
    // The check above compares with the program's own text function; this one pins the count and
    // wording independently.
    EXPECT_THAT(f.ui.MessageBoxes()[0].request.text, ::testing::StartsWith("5 points measured"));
    EXPECT_FALSE(f.window->Busy());
}

TEST(RunCommand, ARunAtNormalPriorityIsToldOnceWhileTheWindowLives) {
    WindowFixture f;
    f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    f.Start();
    RunController& run = f.window->Modules().run;
    bool grant = true;
    // The lambda refers to grant, so each pass of the loop below decides what its run is given.
    run.SetPriorityRaiser([&grant] {
        SamplingPriority got;
        got.scheduling = grant ? SamplingScheduling::RaisedNice : SamplingScheduling::Normal;
        // Filled in even when the priority is granted. The first run must still stay silent, which
        // shows that the scheduling decides and not this text.
        got.refused = "nice -20: Operation not permitted";
        return got;
    });
    f.Doc().Current.ProgramText.Set("LEVEL(100,0.05);"); // five points at 10 ms
    std::vector<std::size_t> boxes;
    for (bool granted : {true, false, false}) {
        grant = granted;
        // Without this, the points of the previous run would bring up the save question and add a
        // box to the count.
        f.Doc().DataModified = false; // nothing to ask about
        f.ui.PressKey("R");
        run.WaitForMeasurement();
        f.ui.RunPostedTasks();
        ASSERT_EQ(f.Doc().Data.size(), 5u);
        // The total so far, not the boxes of this run: 0, 1, 1 means that the second refused run
        // added none.
        boxes.push_back(f.ui.MessageBoxes().size());
    }
    EXPECT_THAT(boxes, ::testing::ElementsAre(0u, 1u, 1u))
        << "nothing while granted, then once, not at every run";
    const MessageBoxRequest& told = f.ui.MessageBoxes()[0].request;
    EXPECT_THAT(told.text, ::testing::StartsWith("The measurement ran at normal priority"));
    EXPECT_THAT(told.text, ::testing::HasSubstr("(nice -20: Operation not permitted)"));
    EXPECT_EQ(told.caption, "Orvanex");
}

TEST(SilentValues, TheWindowSaysWhyTheInstrumentIsRefused) {
    WindowFixture f;
    f.driver.SetKvelRanges(0, {0.0}, {"none"});
    f.Start();
    f.ui.PressKey("R");
    f.ui.RunPostedTasks();

    EXPECT_FALSE(f.window->Modules().run.Running());
    EXPECT_FALSE(f.window->Busy());
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_THAT(f.ui.MessageBoxes()[0].request.text,
                ::testing::HasSubstr("The run does not start: KvelRangeFactor reported 0"));
    EXPECT_EQ(f.ui.MessageBoxes()[0].request.caption, "Orvanex");
    EXPECT_EQ(f.driver.CallCount("DacOutput"), 1) << "only the rest value of closing";
    EXPECT_EQ(f.driver.LastDacOutput(), 0);
}

TEST(Hangs, TheWindowSaysWhenTheInstrumentsClockStoodStillAndKeepsThePoints) {
    // Both ways the run ends with the one finished point kept. They differ in the message: a user
    // who pressed Escape is told nothing, while a run that ended by itself is explained.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape pressed" : "no key");
        WindowFixture f;
        f.driver.SetConversionTime(0); // the run clock stands at 0 s
        f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
        int conversions = 0;
        // Pressed during the second point, on the measuring thread itself.
        f.driver.SetRawFunction([&f, &conversions, escape](double) {
            // Counting conversions puts the key press at the same place in every run, however the
            // threads are scheduled. Without escape the counter is not touched.
            if (escape && ++conversions == 1000) f.ui.SetKeyDown(Key::Escape, true);
            return std::uint16_t(33768);
        });
        f.Start();
        f.ui.Command(201, CommandSource::Button);
        f.window->Modules().run.WaitForMeasurement();
        f.ui.RunPostedTasks();

        EXPECT_FALSE(f.window->Busy());
        ASSERT_EQ(f.Doc().Data.size(), 1u);
        EXPECT_TRUE(f.Doc().DataModified);
        if (escape) {
            EXPECT_TRUE(f.ui.MessageBoxes().empty());
        } else {
            ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(f.ui.MessageBoxes()[0].request.text,
                      "The instrument's clock did not advance for 2.1 s: the run was ended after "
                      "1 point.");
        }
    }
}

// Points with a reading at the converter's full scale: told once after the
// run, and noted in the description, which Save and Open keep.
TEST(SilentValues, TheWindowTellsOfFullScalePointsAndTheSavedFileKeepsTheNote) {
    WindowFixture f;
    f.driver.SetRawReadings({0});
    f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    f.Start();
    f.Doc().Current.ProgramText.Set("LEVEL(100,0.05);"); // five points at 10 ms
    f.ui.PressKey("R");
    f.window->Modules().run.WaitForMeasurement();
    f.ui.RunPostedTasks();

    ASSERT_EQ(f.Doc().Data.size(), 5u);
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(f.ui.MessageBoxes()[0].request.text, OverRangePointsText(5, 5));
    const std::string note = "\r\nWarning: 5 of 5 points read at the input's full scale.\r\n";
    EXPECT_THAT(f.Doc().Current.Description.str(), ::testing::HasSubstr(note));

    f.ui.QueueFileDialog(FileDialogResult{true, f.dir + "/full.orx", "full.orx", f.dir, 1});
    f.ui.Command(ids::CmdSaveAs);
    f.window->Modules().files.OpenNamed(f.dir + "/full.orx");
    EXPECT_EQ(f.Doc().Data.size(), 5u);
    EXPECT_THAT(f.Doc().Current.Description.str(), ::testing::HasSubstr(note));
    const std::optional<RunNote> read = ReadRunNote(f.Doc().Current.Description.str());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->overRange, 5);
    EXPECT_EQ(f.ui.MessageBoxes().size(), 1u) << "told once";
}

// A driver call that does not return: after ten periods and 5 s of the
// window's timer a message names the call and offers to end the program,
// the points measured being in the run's journal. Asked once per run; No
// waits, and the run goes on when the instrument answers.
TEST(Hangs, TheWindowOffersToEndTheProgramWhenTheInstrumentStopsAnswering) {
    for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
        SCOPED_TRACE(answer == MessageAnswer::Yes ? "Yes" : "No");
        RunWindow f;
        std::vector<int> ended;
        f.Run().SetProgramEnd([&ended](int status) { ended.push_back(status); });
        f.ui.PressKey("R");
        ASSERT_TRUE(f.gate.WaitUntilReached());
        const int kept = f.Run().CurrentRun()->MeasuredCount();
        EXPECT_EQ(kept, 3);

        f.ui.AdvanceTime(5000);
        EXPECT_TRUE(f.ui.MessageBoxes().empty()) << "not before 10 periods and 5 s";
        f.ui.QueueAnswer(answer);
        f.ui.AdvanceTime(500);
        ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
        const MessageBoxRequest& box = f.ui.MessageBoxes()[0].request;
        EXPECT_EQ(box.text.rfind("The instrument did not answer AdcStartConversion for 5.1 s. The "
                                 "3 points measured so far are kept in the run's journal",
                                 0),
                  0u)
            << box.text;
        EXPECT_EQ(box.buttons, MessageButtons::YesNo);
        if (answer == MessageAnswer::Yes) {
            EXPECT_THAT(ended, ::testing::ElementsAre(RunController::HungInstrumentStatus));
            EXPECT_GE(int(f.Run().Journal().PointsSynced()), kept) << "on the disk before the end";
        } else {
            EXPECT_TRUE(ended.empty());
        }
        f.ui.AdvanceTime(20000);
        EXPECT_EQ(f.ui.MessageBoxes().size(), 1u) << "asked once";

        f.LetItEnd();
        EXPECT_EQ(f.Doc().Data.size(), 1600u);
        EXPECT_EQ(f.ui.TimersRunning(), 0u);
    }
}

// A point outside the program's safety window: the window says which point
// and value ended the run, keeps the points and opened the circuit.
TEST(RunCommand, TheWindowTellsWhichPointLeftTheSafetyWindow) {
    WindowFixture f;
    // 40000 counts on the 500 mV range: 110.35 mV from the first point on.
    f.driver.SetRawReadings({40000});
    f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    f.Start();
    f.Doc().Current.ProgramText.Set("WINDOW(-100,100); LEVEL(100,0.05);");
    f.ui.PressKey("R");
    f.window->Modules().run.WaitForMeasurement();
    f.ui.RunPostedTasks();

    ASSERT_EQ(f.Doc().Data.size(), 1u);
    EXPECT_TRUE(f.Doc().DataModified);
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(f.ui.MessageBoxes()[0].request.text,
              "Point 0 at 0 s measured 110.352 mV, outside the safety window -100 mV to 100 mV: "
              "the run was ended there with the circuit open. The point measured is kept.");
    const std::vector<std::string> calls = f.driver.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "KvelModeOpen()"), calls.end());
    EXPECT_FALSE(f.window->Busy());
}

// A live-drawn run whose step ended early is painted again at its end, so
// that the program line shows the steps as they ran; one without ends is not.
TEST(RunCommand, AStepThatEndedEarlyRepaintsTheGraphAtTheEnd) {
    for (const char* program : {"LEVEL(100,0.05); UNTIL(>100); LEVEL(-100,0.05);",
                                "LEVEL(100,0.05); LEVEL(-100,0.05);"}) {
        SCOPED_TRACE(program);
        WindowFixture f;
        f.driver.SetRawReadings({40000}); // 110 mV on the 500 mV range
        f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
        f.Start();
        f.Doc().Current.ProgramText.Set(program);
        f.ui.PressKey("R");
        f.window->Modules().run.WaitForMeasurement();
        const int before = f.ui.WindowSurfacesAcquired();
        f.ui.RunPostedTasks();
        const bool ended = std::string(program).find("UNTIL") != std::string::npos;
        EXPECT_EQ(f.ui.WindowSurfacesAcquired() > before, ended);
        if (ended) EXPECT_EQ(f.Doc().Data.size(), 6u) << "1 point, then the next step's 5";
    }
}

} // namespace
} // namespace orvanex
