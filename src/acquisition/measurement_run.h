#pragma once
// The measurement run: the Run command's steps, the hardware set-up before
// the first point and the acquisition loop that sets the programmed current
// point by point and averages the measured potential over each period.
//
// Plain C++. The run reaches the window only through RunHost, so the same
// core serves the main window (loop on its own thread), the command line and
// the tests (recording driver, no window).
//
// Threads. Begin() and Finish() run on the caller's thread (the window's).
// Measure() may run on any thread; it samples on that thread only, which is
// raised while it samples (acquisition/realtime.h). Drawing
// and status texts of the points are handed to a plotting thread, so that
// neither a slow surface nor a busy window ever delays a sampling window:
// every window still closes on the free-running run clock at k x Period.

#include "acquisition/calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/driver_watch.h"
#include "acquisition/realtime.h"
#include "driver/driver.h"
#include "model/program_steps.h"
#include "model/record.h"
#include "model/step_replay.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanex {

constexpr const char* RunWaitText = "   Wait";
constexpr const char* RunMeasuringText = "Measuring";

// Periods from which points are drawn while measured, and from which their
// values are shown in the status fields (seconds).
constexpr double LiveDrawPeriod = 0.01;
constexpr double ShowValuesPeriod = 0.1;

// A point is overdue when its sampling window has taken this much longer
// than its period on the process's own clock: from then on Escape is polled
// inside the window and a stop request ends the run without the point.
constexpr double OverdueGrace = 0.5;
constexpr double EscapePollInterval = 0.02;
// A point whose window has not closed after this long (seconds) means that
// the instrument's clock does not advance: the run ends without it.
double StalledClockLimit(double period);
// A driver call that has not returned after this long (seconds of the
// watcher's own running) means that the instrument stopped answering: the
// command line ends without it, the window offers to.
double DriverHangLimit(double period);

// A point is late when its sampling window closed more than one period after
// the point's time, or when it averaged fewer than 1/LateConversionShare of
// the conversions a period holds at the rate the run's windows on time had.
// Late points are kept with what was measured, counted and told about: the
// values are real readings, only not of the whole period they stand for.
constexpr double LateConversionShare = 4;

// How the last run ended.
enum class RunEnd {
    Completed,    // every scheduled point was measured
    Stopped,      // Escape or a stop request
    ClockStalled, // the instrument's clock did not reach a point's time
    SafetyWindow  // a point's potential lay outside the safety window
};

// The point that ended a run on its safety window (V), and what the user is
// told of it: "Point 12 at 0.12 s measured 512.3 mV, outside the safety
// window -450 to 450 mV: the run was ended there with the circuit open."
struct SafetyStop {
    int point = 0;
    double time = 0, potential = 0;
    double min = 0, max = 0;
};
std::string SafetyStopText(const SafetyStop& stop, const AxisRange& time,
                           const AxisRange& potential);
// "statement 2 (cycle 3) ended at 12.34 s at -401.2 mV": the end in the axes'
// units, every digit of the stored values that matters.
std::string StepEndText(const ToldStepEnd& end, const AxisRange& time, const AxisRange& potential);
// "12.34 s": a value in an axis's unit, to six significant digits.
std::string QuantityText(double value, const AxisRange& axis);

// Longest description the record holds.
constexpr std::size_t DescriptionCapacity = 1000;

// What the run needs of the window. Which thread calls what:
// - the caller of Begin() / Finish(): QuerySaveData, SetCaption,
//   SetWaitCursor, RestoreZoom, DrawGraphBase, HoldGraphSurface,
//   ReleaseGraphSurface and SetStatusText;
// - the sampling thread: EscapeDown (once after each point but the last, and
//   every EscapePollInterval within a point that is overdue);
// - the plotting thread: PlotPoint and SetStatusText while points come in;
// - the thread of Measure(): RepaintNow, after the last point was drawn.
// Never two of them at the same time for the surface calls.
class RunHost {
public:
    virtual ~RunHost() = default;
    // True when the points may be discarded (asks the user when unsaved).
    virtual bool QuerySaveData() = 0;
    virtual void SetStatusText(int fieldId, const std::string& text) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetWaitCursor(bool wait) = 0;
    // Puts back axis texts saved before a zoom.
    virtual void RestoreZoom() = 0;
    // Frame, marks, labels and program line; empties fields 902 to 906.
    virtual void DrawGraphBase() = 0;
    // Takes the window's surface for the whole run, with the data pen,
    // clipped to the plot frame; the next PlotPoint starts a new data line.
    virtual void HoldGraphSurface() = 0;
    // Extends the data line on the held surface.
    virtual void PlotPoint(double time, double current, double potential) = 0;
    virtual void ReleaseGraphSurface() = 0;
    // Redraws the whole graph with every point (used below LiveDrawPeriod).
    virtual void RepaintNow() = 0;
    // Whether Escape is down at this moment or went down since the last call.
    virtual bool EscapeDown() = 0;
};

// A run with no window: nothing to draw or show, nothing unsaved to ask
// about, and no key to stop it (a caller with a stop signal overrides
// EscapeDown).
class HeadlessRunHost : public RunHost {
public:
    bool QuerySaveData() override { return true; }
    void SetStatusText(int, const std::string&) override {}
    void SetCaption(const std::string&) override {}
    void SetWaitCursor(bool) override {}
    void RestoreZoom() override {}
    void DrawGraphBase() override {}
    void HoldGraphSurface() override {}
    void PlotPoint(double, double, double) override {}
    void ReleaseGraphSurface() override {}
    void RepaintNow() override {}
    bool EscapeDown() override { return false; }
};

// The new first line of a description stamped at `now` (local time):
// "Date & time:  2024.03.07  &  9:05:03". The old first line is replaced and
// the rest (from the first CR on) kept; the result is cut to the record's
// 1000 characters.
std::string DateTimeStamp(const std::string& description, const std::tm& now);
// The same at the system's local date and time.
std::string DateTimeStamp(const std::string& description);

// Largest output value the run sends to DacOutput. The run selects the DAC
// range for 2.0; a value this far beyond it is no program the converter
// could follow but a current range factor that makes no sense.
constexpr double MaxOutputValue = 1000;

// What the user is told after a run in which `count` points measured a
// potential that the data file cannot hold (not a number, or beyond
// Real6Max()); empty for 0.
std::string UnstorablePotentialsText(int count);

// What the user is told after a run with late points, or with points of
// which a conversion read the ends of the converter's scale; empty for 0.
// `first` and `last`: the times (s) of the first and the last late point,
// told when given.
std::string LatePointsText(int late, int measured, double first = NAN, double last = NAN);
// `compliance`: the instrument's full scale is its voltage compliance, which
// the text then says too.
std::string OverRangePointsText(int overRange, int measured, bool compliance = false);

// The counts a run notes in its description, in the line below the date
// line: "Warning: 500 of 1600 points measured late; 587 of 1600 read at
// the input's full scale." Only a run with such points has the line.
struct RunNote {
    int late = 0;
    int overRange = 0;
    int measured = 0;
};
// The note's line (without line break); empty when both counts are 0.
std::string RunNoteLine(const RunNote& note);
// The note of a description, when its second line is one.
std::optional<RunNote> ReadRunNote(const std::string& description);
// The description without its note line.
std::string WithoutRunNote(const std::string& description);
// Puts the note line below the first line. The user's text is never cut for
// it: false, leaving the description as it was, when the note does not fit
// within DescriptionCapacity.
bool AddRunNote(std::string& description, const RunNote& note);

// How one sampling window ended (kept when asked for, see RecordTimings).
struct PointTiming {
    double closedAt = 0;           // run time (s) of the clock reading that ended it
    std::uint64_t conversions = 0; // conversions averaged
    bool late = false;             // see LateConversionShare
    bool overRange = false;        // a conversion read AdcLowestCount or AdcHighestCount
};

class RunJournal;

class MeasurementRun {
public:
    MeasurementRun(Document& doc, DeviceLink& devices, const CalibrationTable& calibration,
                   RunHost& host);
    ~MeasurementRun();
    MeasurementRun(const MeasurementRun&) = delete;
    MeasurementRun& operator=(const MeasurementRun&) = delete;

    // The whole Run command on this thread: Begin, Measure, Finish.
    void RunCommand();

    // Steps up to the held surface: asks to discard unsaved points, opens
    // the devices, checks what the instrument offers and answers (below),
    // stamps the description, compiles and schedules, draws the graph base.
    // False when it stopped (cancelled, devices not available, refused on
    // the instrument's values: then DeviceProblem() says why and the devices
    // are closed again): nothing has changed and Measure/Finish must not be
    // called.
    //
    // Checked before anything is sent: the electrode count is offered
    // (KvelHasElectrodes), the ADC input lies within AdcFirstInput to
    // AdcLastInput, the ranges selected for the axes are calibration ranges
    // 0 to 7 (KvelCurrentRange, AdcCurrentRange), KvelRangeFactor is a
    // positive number and every scheduled point's output is a finite value
    // within MaxOutputValue; and, of a driver that reports its faults, that
    // it reported none since the devices were opened. A reported fault
    // stops the run at the next point as well.
    bool Begin();
    // PrepareRun, AcquirePoints, CloseDevices. A schedule without points
    // measures nothing: the devices are only closed again.
    void Measure();
    // Releases the surface, removes the points not measured, empties the
    // status fields and sets the arrow cursor.
    void Finish();

    // Hardware set-up before the first point.
    void PrepareRun();
    // The acquisition loop: per point the program's boundary, the output,
    // the conversion window, the potential and its counts.
    void AcquirePoints();
    // One point's averaging window, as it closed or was given up.
    struct Window {
        std::int64_t sum = 0;
        std::uint64_t n = 0;     // conversions, at least one
        bool atScaleEnd = false; // a conversion at either end of the scale
        double t = 0;            // the run clock when it closed
        bool givenUp = false;    // stopped, or the clock stood still: no point
    };
    // When a window is overdue, when its clock counts as stalled, and how
    // often Escape is looked at in an overdue window.
    struct WindowBounds {
        std::chrono::steady_clock::duration overdueAfter, stallAfter, escapePoll;
    };
    // The conversion rate of the windows that were on time (conversions per
    // second of the run clock), by which a window's count is judged.
    struct OnTimeRate {
        double previousClose = 0, conversions = 0, seconds = 0;
    };
    // Drawing mode, timings, plotter, journal writer and the sampling
    // priority, then the run clock starts and the counts begin.
    void StartSampling(int scheduled);
    // The output for the current `I` of the point at `T`, checked and sent;
    // false with problem_ set when it cannot be.
    bool SetOutput(double T, double I);
    // Back-to-back conversions until the run clock reaches `T`.
    Window Convert(double T, const WindowBounds& bounds);
    // The potential of the window into `p`, as the data file stores it;
    // false with problem_ set when the converter's range cannot be used.
    bool TakePotential(const Window& w, MeasuredPoint& p);
    // Whether the window of the point at runIndex_ was late; on-time windows
    // join `rate`.
    bool JudgeLate(const Window& w, double T, OnTimeRate& rate) const;
    // The late and over-range counts and the timing of the point at runIndex_.
    void CountPoint(const Window& w, double T, bool late);
    // Puts the cell into the state of a PointKind value (others: nothing).
    void ApplyPointKind(std::uint8_t kind);

    // The safety window (V, min below max) in place of the program's
    // WINDOW, for the next Begin(); nullopt leaves the program's.
    void SetSafetyWindow(std::optional<std::pair<double, double>> window) {
        safetyOverride_ = window;
    }
    // From Begin() on: the program with its new forms, as the run executes
    // it. A program without them (Extended() false) runs as the schedule of
    // current_program.h says, point kinds switched at the node times.
    bool Extended() const { return steps_.extended; }
    const ExtendedProgram& Steps() const { return steps_; }
    // Whether some step lies in a cycle: each point then has a cycle text.
    bool HasCycles() const { return hasCycles_; }
    // The safety window in force (V), when there is one.
    const std::optional<std::pair<double, double>>& SafetyWindow() const { return window_; }
    // Where steps ended on their potential, among the points published so
    // far (any thread).
    std::vector<ToldStepEnd> StepEnds(std::size_t from = 0) const;
    // The cycle text of a published point: "2", "2.3"; empty outside every
    // cycle and for a program without cycles (any thread).
    std::string PointCycle(int index) const;
    // The points the schedule holds now (any thread): a step that ends on
    // its potential moves the rest earlier, so it can shrink or grow.
    int ScheduledCount() const { return scheduled_.load(std::memory_order_relaxed); }
    // After a run that its safety window ended: the point outside.
    const std::optional<SafetyStop>& SafetyStopped() const { return safetyStop_; }

    // Why Begin refused, or why the loop ended before the schedule did, on
    // a value the instrument gave (each point's output and ranges are
    // checked again before they are used); empty otherwise. A sentence for
    // the user naming the operation and the value.
    const std::string& DeviceProblem() const { return problem_; }
    // Points of the last Measure() whose potential was not a finite number
    // within the data file's range. They hold what the file stores (0 for
    // no number, the largest Real6 of the sign beyond the range), so the
    // points, the data file and the text export agree.
    int UnstorablePotentials() const { return unstorable_; }
    // Points of the last Measure() that were late (LateConversionShare), and
    // that had a conversion at either end of the converter's scale. Any
    // thread: they count the points published so far at least.
    int LatePoints() const { return late_.load(std::memory_order_relaxed); }
    // The scheduled times (s) of the first and the last late point; NaN
    // while there is none.
    double FirstLatePoint() const { return firstLate_.load(std::memory_order_relaxed); }
    double LastLatePoint() const { return lastLate_.load(std::memory_order_relaxed); }
    int OverRangePoints() const { return overRange_.load(std::memory_order_relaxed); }
    // The instrument of the last run reads its compliance as its full scale.
    bool FullScaleIsCompliance() const { return compliance_; }
    // The counts of the points measured so far.
    RunNote Note() const;
    // After Finish(): the texts the user is told once about the points of
    // the run (late, over range, a note that found no room); empty when all
    // is well. Finish notes the counts in the description.
    const std::vector<std::string>& PointWarnings() const { return pointWarnings_; }
    // The driver call in hand on the thread that measures (any thread may
    // look; see DriverHangWatch).
    const DriverCallWatch& CallWatch() const { return watch_; }
    // Ends the run after the point in hand, like Escape; a point that is
    // overdue is given up. Any thread.
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
    // Ends the run at once, giving up the point in hand. Any thread.
    void RequestStopNow() {
        stopNow_.store(true, std::memory_order_relaxed);
        RequestStop();
    }
    bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }

    // Points whose potential is final, readable from any thread while the
    // run goes on: doc.Data[0 .. MeasuredCount()-1].
    int MeasuredCount() const {
        return int(published_.load(std::memory_order_acquire) & CountMask);
    }
    // After Measure(): RunIndex (points measured), the last boundary passed
    // and the last potential.
    int RunIndex() const { return runIndex_; }
    int RunProgramIndex() const { return runProgramIndex_; }
    double LastPotential() const { return lastPotential_; }
    bool LiveDraw() const { return liveDraw_; }
    bool ShowValues() const { return showValues_; }
    // After Measure(): why the run ended, and for a stalled clock the text
    // for the user ("The instrument's clock did not advance ...").
    RunEnd End() const { return end_; }
    std::string EndProblem() const;

    // Draw points while measured from this period on (default LiveDrawPeriod).
    void SetLiveDrawPeriod(double seconds) { liveDrawFrom_ = seconds; }
    // Keep a PointTiming for every point of the next AcquirePoints.
    void RecordTimings(bool on) { recordTimings_ = on; }
    const std::vector<PointTiming>& Timings() const { return timings_; }
    // The date and time the description is stamped with (tests).
    void SetClock(std::function<std::tm()> clock) { clock_ = std::move(clock); }
    // Journal the run into `journal` (null: no journal). Begin opens a new
    // journal there with the run's record; the points follow on the
    // journal's own thread. A journal that cannot be made or written never
    // stops the run: JournalProblem() says why afterwards.
    void SetJournal(RunJournal* journal) { journal_ = journal; }
    const std::string& JournalProblem() const { return journalProblem_; }
    // What the sampling thread asks for while it samples (default
    // RaiseSamplingPriority; tests give what a system without the right
    // would grant). What it got is put back after the last point.
    void SetPriorityRaiser(std::function<SamplingPriority()> raise) { raise_ = std::move(raise); }
    // After Measure(): the scheduling the points were sampled with
    // (NotAsked when nothing was measured).
    const SamplingPriority& Priority() const { return priority_; }

private:
    static constexpr std::uint32_t DoneBit = 0x80000000u;
    static constexpr std::uint32_t CountMask = 0x7FFFFFFFu;

    void StartPlotter();
    void StopPlotter();
    // Sets the done bit and waits for the plotting and journal threads.
    void StopFollowers();
    void OpenJournal();
    void PlotterLoop();
    void ShowPoint(const MeasuredPoint& p, int index);
    // The cycle of a point and the last end up to it, for the status strip.
    std::string StepsText(int index) const;
    std::string CheckInstrument(const Points& planned);
    // At the first point of each step the cell takes the step's state; a
    // point that ends its step on a potential schedules the rest from the
    // next index on. Before the point is published.
    void EnterStep(int index);
    void FollowStep(int index, const MeasuredPoint& p, int& scheduled);
    // True when the potential lies outside the safety window: the circuit is
    // opened at once and the stop noted.
    bool OutsideWindow(int index, const MeasuredPoint& p);
    // The fault the driver reported since it was last asked, as a problem
    // text; empty when it has none or no error channel.
    std::string DriverProblem();

    Document& doc_;
    DeviceLink& devices_;
    const CalibrationTable& calibration_;
    RunHost& host_;
    std::function<std::tm()> clock_;
    std::function<SamplingPriority()> raise_;
    SamplingPriority priority_;
    CoreYield yield_{0};
    double conversionSeconds_ = 0; // as the driver tells, 0 when it does not

    int runIndex_ = 0;
    int runProgramIndex_ = 0;
    double lastPotential_ = 0;
    bool liveDraw_ = false;
    bool showValues_ = false;
    double liveDrawFrom_ = LiveDrawPeriod;
    bool recordTimings_ = false;
    std::vector<PointTiming> timings_;
    bool begun_ = false;
    std::string problem_;
    // The driver has the error channel (its capabilities say so).
    bool faultsReported_ = false;
    int unstorable_ = 0;
    std::atomic<int> late_{0};
    std::atomic<double> firstLate_{NAN}, lastLate_{NAN};
    bool compliance_ = false;
    std::atomic<int> overRange_{0};
    std::vector<std::string> pointWarnings_;
    DriverCallWatch watch_;
    WatchedDriver watched_;
    RunEnd end_ = RunEnd::Completed;
    RunJournal* journal_ = nullptr;
    bool journalWriting_ = false;
    std::string journalProblem_;

    // The program with its new forms, and how the run follows it; the
    // per-point arrays are sized before the clock starts and written before
    // each point is published, so the followers read them below the count.
    ExtendedProgram steps_;
    bool hasCycles_ = false;
    std::unique_ptr<StepTracker> tracker_;
    std::size_t stepInHand_ = 0;
    std::vector<std::uint32_t> pointStep_; // the step of each point
    std::vector<std::uint32_t> pointEnds_; // ends up to and including each point
    std::vector<StepEnd> endsAt_;          // sized for every step
    std::optional<std::pair<double, double>> safetyOverride_, window_;
    std::optional<SafetyStop> safetyStop_;
    bool readingIsNumber_ = true; // of the last point's potential
    std::atomic<int> scheduled_{0};

    std::atomic<bool> stop_{false};
    std::atomic<bool> stopNow_{false};
    // Points measured so far, with DoneBit once the loop has ended.
    std::atomic<std::uint32_t> published_{0};
    std::thread plotter_;
};

} // namespace orvanex
