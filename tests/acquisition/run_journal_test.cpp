// The run's journal on the recording driver's virtual clock: it holds every
// point the run published, bit for bit, also when the process is killed.

#include "acquisition/device_access.h"
#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "files/journal.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvanex {
namespace {

struct Quiet final : MessageService {
    void ShowMessage(int) override {}
};

// Names a directory that does not exist yet: what an earlier call in this process left there is
// removed and nothing is created, so the journal has to make the directory itself. The loop over
// the kill points relies on this, since it asks for the same name each time.
std::string FreshStateDirectory(const std::string& name) {
    const std::string dir =
        ::testing::TempDir() + "/" + name + "-" + std::to_string(::getpid()) + "/orvanex";
    std::filesystem::remove_all(dir);
    return dir;
}

// A run of 300 points at 10 ms whose potentials change with every point.
struct JournalledRun {
    // Built in this order and destroyed in reverse. devices refers to driver and messages, run
    // refers to doc, devices, calibration and host and is handed a pointer to journal, so run has
    // to stay last.
    Document doc;
    RecordingDriver driver;
    Quiet messages;
    DeviceLink devices{driver, messages};
    CalibrationTable calibration;
    HeadlessRunHost host;
    RunJournal journal;
    MeasurementRun run{doc, devices, calibration, host};

    explicit JournalledRun(const std::string& directory) : journal(directory) {
        ResetToDefaults(doc);
        // 3 s at a period of 0.01 s gives the 300 points the tests count on.
        doc.Current.ProgramText.Set("LEVEL(100,3);");
        doc.Current.Period = RoundToReal6(0.01);
        calibration.PotentialZero[1] = RoundToReal6(0.001);
        driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
        // Depends on the virtual time alone, so a second run measures the same values and can be
        // compared with the first. The remainder is below 20000, which keeps the counts from 20000
        // to 39999; at t = 3, 23757 wraps to 3757 and gives 23757.
        driver.SetRawFunction(
            [](double t) { return std::uint16_t(20000 + int(std::fmod(t * 7919, 20000))); });
        run.SetJournal(&journal);
    }
};

TEST(RunJournal, AWholeRunIsOnTheDiskAsMeasured) {
    const std::string dir = FreshStateDirectory("journal-whole");
    JournalledRun r(dir);
    ASSERT_TRUE(r.run.Begin());
    r.run.Measure();
    r.run.Finish();
    ASSERT_EQ(r.doc.Data.size(), 300u);
    EXPECT_TRUE(r.run.JournalProblem().empty()) << r.run.JournalProblem();
    // Asked straight after Finish() without waiting, so Finish() must not return before the last
    // point is synced.
    EXPECT_EQ(r.journal.PointsSynced(), 300u);
    JournalContents c;
    ASSERT_TRUE(ReadJournal(r.journal.Path(), c).ok());
    EXPECT_FALSE(c.Damaged);
    ASSERT_EQ(c.Data.size(), 300u);
    // Compares bytes, not values: even 0.0 against -0.0 would count as a difference. The two size
    // checks above keep the comparison inside both arrays.
    EXPECT_EQ(std::memcmp(c.Data.data(), r.doc.Data.data(), 300 * sizeof(MeasuredPoint)), 0);
    EXPECT_EQ(c.Header.Record, r.doc.Current);
    EXPECT_EQ(c.Header.Calibration, r.calibration);
    EXPECT_EQ(c.Header.ScheduledPoints, 300);

    r.journal.Discard();
    EXPECT_TRUE(JournalFiles(dir).empty());
}

TEST(RunJournal, ARunKilledAfterAKnownPointLeavesExactlyThePointsBefore) {
    // What the run measures uncut, for comparison.
    Points uncut;
    {
        JournalledRun r(FreshStateDirectory("journal-uncut"));
        ASSERT_TRUE(r.run.Begin());
        r.run.Measure();
        r.run.Finish();
        uncut = r.doc.Data;
        r.journal.Discard();
    }
    for (int killAt : {1, 37, 123, 299}) {
        SCOPED_TRACE(killAt);
        const std::string dir = FreshStateDirectory("journal-killed");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Built after the fork because fork copies only the calling thread; a journal writer
            // started in the parent would not run in the child.
            JournalledRun r(dir);
            MeasurementRun* run = &r.run;
            RunJournal* journal = &r.journal;
            // Inside the window of point killAt: once the writer has what the
            // run published, the process dies as a kill -9 would end it.
            r.driver.SetRawFunction([run, journal, killAt](double t) {
                // The points before this window are published and this one is not, so killAt
                // points must be found later: 1 dies in the second window, 299 in the last of the
                // 300.
                if (run->MeasuredCount() == killAt) {
                    // The writer runs behind the measurement. Without this wait the process could
                    // die before the last published points were written, and the count found would
                    // vary.
                    while (journal->PointsWritten() < std::uint32_t(killAt))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ::raise(SIGKILL);
                }
                return std::uint16_t(20000 + int(std::fmod(t * 7919, 20000)));
            });
            // If Begin() fails, the child falls through to the exit with status 3, which the
            // parent's check for SIGKILL reports.
            if (r.run.Begin()) r.run.Measure();
            ::_exit(3); // never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        const std::vector<std::string> left = JournalFiles(dir);
        ASSERT_EQ(left.size(), 1u);
        bool held = true;
        std::string error;
        EXPECT_TRUE(JournalLock::TryTake(left[0], held, error)) << "its program is gone";
        JournalContents c;
        ASSERT_TRUE(ReadJournal(left[0], c).ok());
        ASSERT_EQ(c.Data.size(), std::size_t(killAt));
        EXPECT_EQ(
            std::memcmp(c.Data.data(), uncut.data(), std::size_t(killAt) * sizeof(MeasuredPoint)),
            0);
    }
}

TEST(RunJournal, AJournalThatCannotBeMadeNeverStopsTheRun) {
    const std::string dir = FreshStateDirectory("journal-blocked");
    // Only the parent is created, since a regular file goes to the path of dir itself. That blocks
    // the directory even for root, which missing permissions would not.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    { std::ofstream(dir) << "a file where the directory should be"; }
    JournalledRun r(dir);
    ASSERT_TRUE(r.run.Begin());
    r.run.Measure();
    r.run.Finish();
    EXPECT_EQ(r.doc.Data.size(), 300u);
    // The failure shows up here as a text only; Begin() has returned true and all points are in
    // the document.
    EXPECT_NE(r.run.JournalProblem().find("could not be created"), std::string::npos)
        << r.run.JournalProblem();
    EXPECT_FALSE(r.journal.Held());
}

} // namespace
} // namespace orvanex
