#include "acquisition/measurement_run.h"

#include "acquisition/run_journal.h"

#include "model/current_program.h"
#include "model/record_io.h"
#include "model/units.h"
#include "model/utf8.h"
#include "platform/status_fields.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orvanex {

namespace {
// How often the plotting thread looks for new points: well below the
// shortest period that is drawn live, so the line still grows point by point.
constexpr auto PlotterPoll = std::chrono::milliseconds(1);

// A value the instrument gave, for a message: "NaN", "infinity", "1e-300".
std::string ValueText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-infinity" : "infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string RangeProblem(const char* operation, int range) {
    if (IsCalibrationRange(range)) return {};
    return std::string(operation) + " reported the range " + std::to_string(range) +
           ", which is not one of the calibrated ranges 0 to 7";
}

// Why the output of a point cannot be sent; empty when it can.
std::string OutputProblem(double factor, int kvelRange, double output, double time) {
    std::string problem = RangeProblem("KvelCurrentRange", kvelRange);
    if (!problem.empty()) return problem;
    if (!(factor > 0) || !std::isfinite(factor))
        return "KvelRangeFactor reported " + ValueText(factor) +
               ", which is no factor a current can be set with";
    if (!(std::fabs(output) <= MaxOutputValue))
        return "the point at " + ValueText(time) + " s would send DacOutput the value " +
               ValueText(output) + " (KvelRangeFactor " + ValueText(factor) + ")";
    return {};
}

// What a driver said of its own failure; empty when it said nothing.
std::string FaultProblem(const DriverFault& fault) {
    if (!fault) return {};
    const std::string why = TextForMessage(fault.text);
    if (fault.operation.empty()) return "the driver reported a fault: " + why;
    return "the driver reported that " + TextForMessage(fault.operation) + " failed: " + why;
}

using SteadyClock = std::chrono::steady_clock;

SteadyClock::duration Seconds(double s) {
    // Within what the clock's ticks can count, whatever period was given.
    s = std::isfinite(s) ? std::clamp(s, 0.0, 1e9) : 0.0;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(s));
}

// Conversions between two readings of the process's clock while the
// instrument's clock advances; a reading that did not advance is always
// followed by one.
constexpr unsigned SteadyClockEvery = 64;

// The sleep a yield asks for: within a conversion where its time is known,
// so that the converter's work hides it.
std::int64_t YieldSleep(double conversionSeconds) {
    if (!(conversionSeconds > 0) || !std::isfinite(conversionSeconds)) return 5000;
    return std::int64_t(std::clamp(conversionSeconds * 0.5, 1e-6, 5e-5) * 1e9);
}
} // namespace

std::string QuantityText(double value, const AxisRange& axis) {
    const double shown = axis.UnitFactor != 0 ? value / axis.UnitFactor : value;
    std::string text = ValueText(shown);
    if (!axis.UnitName.empty()) text += " " + TextForMessage(Cp1252ToUtf8(axis.UnitName));
    return text;
}

std::string SafetyStopText(const SafetyStop& stop, const AxisRange& time,
                           const AxisRange& potential) {
    return "Point " + std::to_string(stop.point) + " at " + QuantityText(stop.time, time) +
           " measured " + QuantityText(stop.potential, potential) + ", outside the safety window " +
           QuantityText(stop.min, potential) + " to " + QuantityText(stop.max, potential) +
           ": the run was ended there with the circuit open. " +
           (stop.point == 0
                ? std::string("The point measured is kept.")
                : "The " + std::to_string(stop.point + 1) + " points measured are kept.");
}

std::string StepEndText(const ToldStepEnd& end, const AxisRange& time, const AxisRange& potential) {
    return "statement " + std::to_string(end.statement) +
           (end.cycle.empty() ? "" : " (cycle " + end.cycle + ")") + " ended at " +
           QuantityText(end.time, time) + " at " + QuantityText(end.potential, potential);
}

std::string UnstorablePotentialsText(int count) {
    if (count <= 0) return {};
    const bool one = count == 1;
    return std::to_string(count) + (one ? " point" : " points") +
           " measured a potential that is not a number or lies beyond the " +
           ValueText(Real6Max()) + " V a data file holds. As the file stores " +
           (one ? "it, it holds" : "them, they hold") +
           " 0 V for no number and the largest value of its sign beyond the range, in the "
           "measurement, the data file and the text export alike.";
}

double StalledClockLimit(double period) {
    return 10 * period + 2;
}

double DriverHangLimit(double period) {
    return 10 * period + 5;
}

std::string LatePointsText(int late, int measured, double first, double last) {
    if (late <= 0) return {};
    const bool one = late == 1;
    char where[120] = "";
    if (one && std::isfinite(first))
        std::snprintf(where, sizeof where, " It is the point at %.6g s.", first);
    else if (!one && std::isfinite(first) && std::isfinite(last))
        std::snprintf(where, sizeof where, " They lie between %.6g s and %.6g s.", first, last);
    return std::to_string(late) + " of " + std::to_string(measured) + " points " +
           (one ? "was" : "were") +
           " measured late: the averaging window closed more than one period after the "
           "point's time, or held under a quarter of the conversions a period allows (the "
           "program was stopped or the computer suspended or too busy). " +
           (one ? "It is" : "They are") +
           " kept with the values measured then, under the scheduled times; treat them with "
           "care." +
           where;
}

std::string OverRangePointsText(int overRange, int measured, bool compliance) {
    if (overRange <= 0) return {};
    const bool one = overRange == 1;
    std::string text = std::to_string(overRange) + " of " + std::to_string(measured) + " points " +
                       (one ? "has" : "have") +
                       " a reading at the input's full scale: the potential reached or passed "
                       "the end of the ADC range, so " +
                       (one ? "its value is a bound" : "their values are bounds") +
                       ", not a measurement. A wider potential axis selects a larger range.";
    if (compliance)
        text += std::string(" On this unit the full scale is its voltage compliance: there the "
                            "cell took more than it to carry the current, so ") +
                (one ? "that point's current was less than the one set."
                     : "those points' currents were less than the ones set.");
    return text;
}

namespace {
constexpr const char* NoteStart = "Warning: ";
constexpr const char* NoteLate = " points measured late";
constexpr const char* NoteOverRange = " read at the input's full scale";
constexpr const char* NoteOverRangeAlone = " points read at the input's full scale";

// Where the second line of a description starts and ends (npos: no such line).
std::pair<std::size_t, std::size_t> SecondLine(const std::string& description) {
    const std::size_t cr = description.find("\r\n");
    if (cr == std::string::npos) return {std::string::npos, std::string::npos};
    const std::size_t begin = cr + 2;
    return {begin, std::min(description.find("\r\n", begin), description.size())};
}

// Reads "<count> of <measured>" at `at`; false when it is not there.
bool ReadCounts(const std::string& text, std::size_t& at, int& count, int& measured) {
    auto number = [&](int& value) {
        const std::size_t begin = at;
        long v = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 9)
            v = v * 10 + (text[at++] - '0');
        value = int(v);
        return at > begin;
    };
    if (!number(count) || text.compare(at, 4, " of ") != 0) return false;
    at += 4;
    return number(measured);
}
} // namespace

std::string RunNoteLine(const RunNote& note) {
    if (note.late <= 0 && note.overRange <= 0) return {};
    const std::string of = " of " + std::to_string(note.measured);
    std::string line = NoteStart;
    if (note.late > 0) line += std::to_string(note.late) + of + NoteLate;
    if (note.late > 0 && note.overRange > 0) line += "; ";
    if (note.overRange > 0)
        line += std::to_string(note.overRange) + of +
                (note.late > 0 ? NoteOverRange : NoteOverRangeAlone);
    return line + ".";
}

std::optional<RunNote> ReadRunNote(const std::string& description) {
    const auto [begin, end] = SecondLine(description);
    if (begin == std::string::npos) return std::nullopt;
    const std::string line = description.substr(begin, end - begin);
    if (line.rfind(NoteStart, 0) != 0) return std::nullopt;
    // Each part, then only the text this program writes for those counts.
    RunNote note;
    std::size_t at = std::char_traits<char>::length(NoteStart);
    int count = 0;
    for (int part = 0; part < 2 && at < line.size(); ++part) {
        if (!ReadCounts(line, at, count, note.measured)) return std::nullopt;
        if (line.compare(at, std::char_traits<char>::length(NoteLate), NoteLate) == 0 && part == 0)
            note.late = count;
        else
            note.overRange = count;
        const std::size_t next = line.find("; ", at);
        if (next == std::string::npos) break;
        at = next + 2;
    }
    if (RunNoteLine(note) != line) return std::nullopt;
    return note;
}

std::string WithoutRunNote(const std::string& description) {
    if (!ReadRunNote(description)) return description;
    const auto [begin, end] = SecondLine(description);
    std::string result = description.substr(0, begin - 2);
    result.append(description, end, std::string::npos);
    return result;
}

bool AddRunNote(std::string& description, const RunNote& note) {
    const std::string line = RunNoteLine(note);
    if (line.empty()) return true;
    std::string result;
    const std::size_t cr = description.find("\r\n");
    if (cr == std::string::npos)
        result = description + "\r\n" + line;
    else
        result = description.substr(0, cr + 2) + line + description.substr(cr);
    if (result.size() > DescriptionCapacity) return false;
    description = std::move(result);
    return true;
}

RunNote MeasurementRun::Note() const {
    return RunNote{LatePoints(), OverRangePoints(), MeasuredCount()};
}

std::string MeasurementRun::EndProblem() const {
    if (end_ == RunEnd::SafetyWindow && safetyStop_)
        return SafetyStopText(*safetyStop_, doc_.TimeAxis, doc_.PotentialAxis);
    if (end_ != RunEnd::ClockStalled) return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "The instrument's clock did not advance for %.3g s: the run was ended after %d "
                  "point%s.",
                  StalledClockLimit(doc_.Current.Period), runIndex_, runIndex_ == 1 ? "" : "s");
    return text;
}

std::string DateTimeStamp(const std::string& description, const std::tm& now) {
    char line[96];
    std::snprintf(line, sizeof line, "Date & time:  %d.%02d.%02d  &  %d:%02d:%02d",
                  now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min,
                  now.tm_sec);
    std::string result = line;
    const std::size_t cr = description.find('\r');
    if (cr != std::string::npos) result.append(description, cr, std::string::npos);
    if (result.size() > DescriptionCapacity) {
        result.resize(DescriptionCapacity);
        // Half a line break would end the text in a stray CR.
        if (result.back() == '\r') result.pop_back();
    }
    return result;
}

std::string DateTimeStamp(const std::string& description) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return DateTimeStamp(description, local);
}

MeasurementRun::MeasurementRun(Document& doc, DeviceLink& devices,
                               const CalibrationTable& calibration, RunHost& host)
    : doc_(doc), devices_(devices), calibration_(calibration), host_(host),
      watched_(devices.driver(), watch_) {}

MeasurementRun::~MeasurementRun() {
    StopFollowers();
    if (&devices_.driver() == &watched_) devices_.RouteCallsThrough(nullptr);
}

void MeasurementRun::RunCommand() {
    if (!Begin()) return;
    Measure();
    Finish();
}

bool MeasurementRun::Begin() {
    if (!host_.QuerySaveData()) return false;
    problem_.clear();
    unstorable_ = 0;
    late_.store(0, std::memory_order_relaxed);
    firstLate_.store(NAN, std::memory_order_relaxed);
    lastLate_.store(NAN, std::memory_order_relaxed);
    overRange_.store(0, std::memory_order_relaxed);
    pointWarnings_.clear();
    // Every call of the run, those of the devices' opening and closing too,
    // is marked for a watcher that tells when the instrument stops answering.
    devices_.RouteCallsThrough(&watched_);
    // A driver without the error channel is never asked; one with it starts
    // clean, so that what went wrong before the run is not blamed on it.
    {
        Driver& d = devices_.driver();
        const DriverCapabilities c = d.Capabilities();
        faultsReported_ = c.reportsFaults;
        conversionSeconds_ = c.conversionSeconds;
        compliance_ = c.fullScaleIsCompliance;
        if (faultsReported_) d.TakeFault();
    }
    if (!devices_.OpenDevices()) {
        devices_.RouteCallsThrough(nullptr);
        return false;
    }
    // The points of this run, and what the instrument answers for them,
    // before anything changes or is sent.
    const std::string& programText = doc_.Current.ProgramText.str();
    steps_ = ExpandProgram(programText, doc_.Current.Period, doc_.PotentialAxis.UnitFactor);
    Points planned;
    std::uint16_t scheduled = 0;
    if (steps_.extended) {
        // Room for every point the run can reach: a step that ends early
        // schedules the rest in place while the plotter and the journal
        // read the points published before it.
        planned.reserve(std::size_t(MaxPoints));
        scheduled = std::uint16_t(
            ScheduleSteps(steps_, 0, 0, doc_.Current.Period, doc_.CurrentAxis.UnitFactor, planned));
    } else {
        scheduled =
            BuildSchedule(programText, doc_.Current.Period, doc_.CurrentAxis.UnitFactor, planned);
    }
    problem_ = CheckInstrument(planned);
    if (!problem_.empty()) {
        problem_ = "The run does not start: " + problem_ + ".";
        devices_.CloseDevices();
        devices_.RouteCallsThrough(nullptr);
        return false;
    }
    begun_ = true;
    end_ = RunEnd::Completed;
    priority_ = SamplingPriority{};
    stop_.store(false, std::memory_order_relaxed);
    stopNow_.store(false, std::memory_order_relaxed);
    published_.store(0, std::memory_order_relaxed);
    runIndex_ = 0;
    runProgramIndex_ = 0;
    hasCycles_ = steps_.extended && orvanex::HasCycles(steps_);
    window_ = safetyOverride_ ? safetyOverride_ : steps_.window;
    safetyStop_.reset();
    scheduled_.store(scheduled, std::memory_order_relaxed);
    if (steps_.extended) {
        pointStep_.assign(std::size_t(MaxPoints), 0);
        pointEnds_.assign(std::size_t(MaxPoints), 0);
        endsAt_.assign(std::min(steps_.steps.size(), std::size_t(MaxPoints)), StepEnd{});
    } else {
        pointStep_.clear();
        pointEnds_.clear();
        endsAt_.clear();
    }

    host_.SetStatusText(ids::FieldProgress, RunWaitText);
    host_.SetCaption("Orvanex");
    host_.SetWaitCursor(true);

    // The note of an earlier run's points goes with them.
    doc_.Current.Description.Set(
        WithoutRunNote(clock_ ? DateTimeStamp(doc_.Current.Description.str(), clock_())
                              : DateTimeStamp(doc_.Current.Description.str())));
    CompileProgram(doc_);
    // The result is not checked: texts that do not parse keep the time axis.
    SetTimeAxisToProgram(doc_);
    doc_.Data = std::move(planned);
    doc_.ScheduledPointCount = scheduled;
    doc_.RunElectrodes = doc_.Config.Electrodes;
    doc_.RunConstants = {true, doc_.CalibrationSource, calibration_};
    devices_.driver().DacSelectRange(2.0);

    doc_.DataModified = true;
    doc_.Untitled = true;
    doc_.TitleText.clear(); // no file is named any more
    OpenJournal();

    host_.RestoreZoom();
    host_.DrawGraphBase();
    host_.SetStatusText(ids::FieldProgress, RunMeasuringText);
    host_.HoldGraphSurface();
    return true;
}

std::string MeasurementRun::CheckInstrument(const Points& planned) {
    Driver& d = devices_.driver();
    const std::uint8_t electrodes = doc_.Config.Electrodes;
    if (!d.KvelHasElectrodes(electrodes))
        return "the instrument does not offer the connection with " + std::to_string(electrodes) +
               " electrodes (KvelHasElectrodes(" + std::to_string(electrodes) + ") is false)";
    const int input = doc_.Config.AdcInput;
    const int first = d.AdcFirstInput(), last = d.AdcLastInput();
    if (input < first || input > last)
        return "the ADC input " + std::to_string(input) +
               " is not one the instrument offers (AdcFirstInput " + std::to_string(first) +
               " to AdcLastInput " + std::to_string(last) + ")";
    // The ranges PrepareRun selects, and what the run then derives from them.
    d.KvelSelectRangeFor(doc_.CurrentAxis.Magnitude / 2);
    const double factor = d.KvelRangeFactor();
    const int kvelRange = d.KvelCurrentRange();
    d.AdcSelectInput(doc_.Config.AdcInput, doc_.PotentialAxis.Magnitude);
    std::string problem = RangeProblem("AdcCurrentRange", d.AdcCurrentRange());
    if (!problem.empty()) return problem;
    problem = OutputProblem(factor, kvelRange, 0.0, 0.0);
    for (std::size_t k = 0; problem.empty() && k < planned.size(); ++k)
        problem = OutputProblem(factor, kvelRange,
                                CorrectOutput(calibration_, planned[k].Current / factor, kvelRange),
                                planned[k].Time);
    // What the answers show comes first; then what the driver itself says
    // of the opening, the queries and the selections.
    if (problem.empty()) problem = DriverProblem();
    return problem;
}

std::string MeasurementRun::DriverProblem() {
    return faultsReported_ ? FaultProblem(devices_.driver().TakeFault()) : std::string();
}

void MeasurementRun::Measure() {
    if (!begun_) return;
    const int scheduled = std::min<int>(doc_.ScheduledPointCount, int(doc_.Data.size()));
    if (scheduled > 0) {
        PrepareRun();
        AcquirePoints();
    } else {
        // Nothing to measure: the cell is never switched on.
        runIndex_ = 0;
        published_.store(DoneBit, std::memory_order_release);
    }
    if (journal_) {
        journal_->StopWriting();
        if (journalProblem_.empty()) journalProblem_ = journal_->Problem();
    }
    devices_.CloseDevices();
}

void MeasurementRun::Finish() {
    if (!begun_) return;
    begun_ = false;
    host_.ReleaseGraphSurface();
    devices_.RouteCallsThrough(nullptr);
    // The points not reached go; the schedule's count stays as it was.
    if (std::size_t(runIndex_) < doc_.Data.size()) doc_.Data.resize(std::size_t(runIndex_));
    // Late and over-range points stay, told about once and noted in the
    // description, which the data file keeps.
    const RunNote note{LatePoints(), OverRangePoints(), runIndex_};
    for (const std::string& text :
         {LatePointsText(note.late, note.measured, FirstLatePoint(), LastLatePoint()),
          OverRangePointsText(note.overRange, note.measured, compliance_)})
        if (!text.empty()) pointWarnings_.push_back(text);
    std::string description = doc_.Current.Description.str();
    if (AddRunNote(description, note))
        doc_.Current.Description.Set(description);
    else
        pointWarnings_.push_back("The description is full: the line \"" + RunNoteLine(note) +
                                 "\" could not be added to it, and the data file will not "
                                 "record these counts.");
    // An empty schedule leaves nothing that could be saved.
    if (runIndex_ == 0) doc_.DataModified = false;
    for (int id = ids::FieldProgress; id <= ids::FieldLastReadout; ++id)
        host_.SetStatusText(id, "");
    host_.SetWaitCursor(false);
}

void MeasurementRun::PrepareRun() {
    Driver& d = devices_.driver();
    const std::uint8_t timer = devices_.TimerHandle();
    d.TimerSetSpan(timer, doc_.TimeAxis.Max);
    d.KvelSelectRangeFor(doc_.CurrentAxis.Magnitude / 2);
    d.AdcSelectInput(doc_.Config.AdcInput, doc_.PotentialAxis.Magnitude);
    d.AdcPrepare();
    d.DacSelectRange(2.0);
    d.DacOutput(0.0);
    d.KvelReset();
    d.KvelModeClose();
    d.TimerDelay(2.0);
    d.KvelActivate();
    d.TimerDelay(2.0);
    // Without any node there is no first method whose kind could apply.
    if (doc_.Program.Count >= 1) ApplyPointKind(doc_.Program.Points[1].Kind);
}

void MeasurementRun::ApplyPointKind(std::uint8_t kind) {
    Driver& d = devices_.driver();
    switch (kind) {
    case std::uint8_t(PointKind::Drive):
        d.KvelModeProgram();
        d.KvelSetElectrodes(doc_.Config.Electrodes);
        break;
    case std::uint8_t(PointKind::Close):
        d.KvelModeClose();
        d.KvelSetElectrodes(doc_.Config.Electrodes);
        break;
    case std::uint8_t(PointKind::Open):
        d.KvelModeOpen();
        break;
    default:
        break;
    }
}

void MeasurementRun::StartSampling(int scheduled) {
    const double period = doc_.Current.Period;
    // Compared as stored: the 6-byte real of 10 ms lies a little above 0.01.
    auto atLeast = [period](double threshold) {
        return period >= threshold ||
               (std::isfinite(threshold) && RoundToReal6(period) >= RoundToReal6(threshold));
    };
    liveDraw_ = atLeast(liveDrawFrom_);
    showValues_ = atLeast(ShowValuesPeriod);

    // Everything is in place before the clock starts: the loop allocates
    // nothing and never waits for the drawing. An early end can fill the
    // schedule up to the cap.
    if (recordTimings_)
        timings_.assign(steps_.extended ? std::size_t(MaxPoints)
                                        : std::size_t(std::max(scheduled, 0)),
                        PointTiming{});
    else
        timings_.clear();
    if (steps_.extended) {
        tracker_ = std::make_unique<StepTracker>(steps_);
        tracker_->Reserve(std::size_t(MaxPoints));
        stepInHand_ = steps_.steps.size() + 1;
    }
    published_.store(0, std::memory_order_relaxed);
    StartPlotter();
    if (journal_ && journal_->Held()) {
        journal_->StartWriting(PublishedPoints{doc_.Data.data(), &published_, CountMask, DoneBit});
        journalWriting_ = true;
    }
    // Only this thread is raised, and only while it samples: the plotter
    // started above, and any thread started from here, stay normal.
    priority_ = raise_ ? raise_() : RaiseSamplingPriority();
    yield_ = CoreYield(priority_.yieldShare, YieldSleep(conversionSeconds_), priority_.pauseEvery);

    Driver& d = devices_.driver();
    const std::uint8_t timer = devices_.TimerHandle();
    d.TimerSetSpan(timer, doc_.TimeAxis.Max);
    d.TimerClear(timer);
    d.TimerStart(timer);
    runIndex_ = 0;
    runProgramIndex_ = 0;
    end_ = RunEnd::Completed;
    late_.store(0, std::memory_order_relaxed);
    firstLate_.store(NAN, std::memory_order_relaxed);
    lastLate_.store(NAN, std::memory_order_relaxed);
    overRange_.store(0, std::memory_order_relaxed);
}

MeasurementRun::Window MeasurementRun::Convert(double T, const WindowBounds& bounds) {
    Driver& d = devices_.driver();
    const std::uint8_t timer = devices_.TimerHandle();
    // Back-to-back conversions until the free-running clock reaches the
    // point's time; at least one. 64 bits hold any number of counts.
    // A clock that stands still, runs back or crawls never gets there:
    // the process's own clock bounds the window, and a stop request or
    // Escape is heard inside a window that is overdue.
    // Counted in locals, not in the result: the driver's calls might touch
    // the caller's memory, so the counts would be stored after each of them.
    std::int64_t sum = 0;
    std::uint64_t n = 0;
    bool atScaleEnd = false;
    double t = 0;
    bool givenUp = false;
    double previous = -std::numeric_limits<double>::infinity();
    unsigned sinceSteadyClock = 0;
    const SteadyClock::time_point opened = SteadyClock::now();
    const SteadyClock::time_point overdue = opened + bounds.overdueAfter;
    SteadyClock::time_point nextEscapePoll = overdue;
    for (;;) {
        d.AdcStartConversion();
        yield_.MaybeYield();
        ++n;
        const std::uint16_t raw = d.AdcReadRaw();
        sum += raw;
        // AdcLowestCount or AdcHighestCount, in one comparison.
        static_assert(AdcLowestCount == 0 && AdcHighestCount == 0xFFFF);
        atScaleEnd |= std::uint16_t(raw - 1) >= 0xFFFE;
        t = d.TimerElapsed(timer);
        if (!(t < T)) break;
        const bool stood = !(t > previous);
        previous = t;
        const bool stop = stop_.load(std::memory_order_relaxed);
        if (!stop && !stood && ++sinceSteadyClock < SteadyClockEvery) continue;
        sinceSteadyClock = 0;
        if (stopNow_.load(std::memory_order_relaxed)) {
            givenUp = true;
            break;
        }
        const SteadyClock::time_point now = SteadyClock::now();
        // Read again after the bound: a program stopped between its
        // last reading and now gives the clock no time to advance.
        if (now - opened > bounds.stallAfter && !(d.TimerElapsed(timer) >= T)) {
            end_ = RunEnd::ClockStalled;
            givenUp = true;
            break;
        }
        if (now < overdue) continue;
        if (!stop && now >= nextEscapePoll) {
            nextEscapePoll = now + bounds.escapePoll;
            if (host_.EscapeDown()) RequestStop();
        }
        if (StopRequested()) {
            givenUp = true;
            break;
        }
    }
    return Window{sum, n, atScaleEnd, t, givenUp};
}

bool MeasurementRun::SetOutput(double T, double I) {
    Driver& d = devices_.driver();
    const double factor = d.KvelRangeFactor();
    const std::uint8_t kvelRange = d.KvelCurrentRange();
    const double output = CorrectOutput(calibration_, I / factor, kvelRange);
    // Checked before the first point; a driver may still change its answers.
    // The driver's own word on the steps up to here (the preparation,
    // a kind applied, the last window) comes after what its answers show.
    std::string why = OutputProblem(factor, kvelRange, output, T);
    if (why.empty()) why = DriverProblem();
    if (!why.empty()) {
        problem_ =
            "The run was stopped before point " + std::to_string(runIndex_) + ": " + why + ".";
        return false;
    }
    d.DacOutput(output);
    return true;
}

bool MeasurementRun::TakePotential(const Window& w, MeasuredPoint& p) {
    Driver& d = devices_.driver();
    const double reading = d.AdcRawToValue(double(w.sum) / double(w.n));
    const std::uint8_t adcRange = d.AdcCurrentRange();
    // A window whose conversions or clock readings failed gives no point.
    std::string why = RangeProblem("AdcCurrentRange", adcRange);
    if (why.empty()) why = DriverProblem();
    if (!why.empty()) {
        problem_ = "The run was stopped at point " + std::to_string(runIndex_) + ": " + why + ".";
        return false;
    }
    const double E = CorrectPotential(calibration_, reading, adcRange);
    // As the data file stores it, counted when that is not the value itself.
    if (!FitsReal6(E)) ++unstorable_;
    readingIsNumber_ = !std::isnan(E);
    lastPotential_ = RoundToReal6(E);
    p.Potential = lastPotential_;
    return true;
}

bool MeasurementRun::JudgeLate(const Window& w, double T, OnTimeRate& rate) const {
    const double period = doc_.Current.Period;
    // The first point's window is one conversion by design.
    bool late = w.t - T > period;
    if (!late && runIndex_ > 0 && rate.seconds > 0)
        late = double(w.n) * LateConversionShare < rate.conversions / rate.seconds * period;
    if (!late && runIndex_ > 0 && w.t > rate.previousClose) {
        rate.conversions += double(w.n);
        rate.seconds += w.t - rate.previousClose;
    }
    rate.previousClose = w.t;
    return late;
}

void MeasurementRun::CountPoint(const Window& w, double T, bool late) {
    // Counted before the point is published, so a count read with the
    // points covers them.
    if (late) {
        if (late_.load(std::memory_order_relaxed) == 0)
            firstLate_.store(T, std::memory_order_relaxed);
        lastLate_.store(T, std::memory_order_relaxed);
        late_.store(late_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    if (w.atScaleEnd)
        overRange_.store(overRange_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (recordTimings_)
        timings_[std::size_t(runIndex_)] = PointTiming{w.t, w.n, late, w.atScaleEnd};
}

namespace {
std::uint8_t KindOf(const Statement& st) {
    switch (st.kind) {
    case Statement::Close:
        return std::uint8_t(PointKind::Close);
    case Statement::Open:
        return std::uint8_t(PointKind::Open);
    case Statement::Level:
    case Statement::Linear:
        break;
    }
    return std::uint8_t(PointKind::Drive);
}
} // namespace

void MeasurementRun::EnterStep(int index) {
    const std::size_t s = tracker_->NextStep();
    pointStep_[std::size_t(index)] = std::uint32_t(s);
    if (s >= steps_.steps.size() || s == stepInHand_) return;
    stepInHand_ = s;
    const ProgramStep& step = steps_.steps[s];
    ApplyPointKind(KindOf(step.statement));
    // The end node of the step's statement, as the node boundaries leave it.
    runProgramIndex_ = std::clamp(2 * step.statementNumber, 0, int(doc_.Program.Count));
}

void MeasurementRun::FollowStep(int index, const MeasuredPoint& p, int& scheduled) {
    std::uint32_t ends = index > 0 ? pointEnds_[std::size_t(index - 1)] : 0;
    // On the potential as stored, as a reader of the file follows it.
    if (tracker_->Take(std::size_t(index), p.Time, p.Potential)) {
        if (ends < endsAt_.size()) endsAt_[ends++] = tracker_->Ends().back();
        // The next step starts at the next period; the capacity reserved
        // keeps every point in place.
        scheduled = int(ScheduleSteps(steps_, tracker_->NextStep(), std::size_t(index) + 1,
                                      doc_.Current.Period, doc_.CurrentAxis.UnitFactor, doc_.Data));
        scheduled_.store(scheduled, std::memory_order_relaxed);
    }
    pointEnds_[std::size_t(index)] = ends;
}

bool MeasurementRun::OutsideWindow(int index, const MeasuredPoint& p) {
    const auto [low, high] = *window_;
    // A reading that is no number (stored as 0) lies in no window.
    if (readingIsNumber_ && p.Potential >= low && p.Potential <= high) return false;
    // The circuit goes off before anything else is done.
    ApplyPointKind(std::uint8_t(PointKind::Open));
    end_ = RunEnd::SafetyWindow;
    safetyStop_ = SafetyStop{index, p.Time, readingIsNumber_ ? p.Potential : NAN, low, high};
    return true;
}

std::vector<ToldStepEnd> MeasurementRun::StepEnds(std::size_t from) const {
    std::vector<ToldStepEnd> told;
    const int measured = MeasuredCount();
    if (!steps_.extended || measured <= 0 || std::size_t(measured) > pointEnds_.size()) return told;
    const std::size_t count = pointEnds_[std::size_t(measured - 1)];
    for (std::size_t k = from; k < count && k < endsAt_.size(); ++k)
        told.push_back(TellStepEnd(steps_, endsAt_[k]));
    return told;
}

std::string MeasurementRun::PointCycle(int index) const {
    if (!hasCycles_ || index < 0 || index >= MeasuredCount() ||
        std::size_t(index) >= pointStep_.size())
        return {};
    const std::size_t step = pointStep_[std::size_t(index)];
    return step < steps_.steps.size() ? CycleText(steps_.steps[step].cycle) : std::string();
}

void MeasurementRun::AcquirePoints() {
    const double period = doc_.Current.Period;
    int scheduled = std::min<int>(doc_.ScheduledPointCount, int(doc_.Data.size()));
    const CompiledProgram& program = doc_.Program;
    const int lastNode = std::clamp<int>(program.Count, 0, ProgramPointCapacity - 1);
    const WindowBounds bounds{Seconds(period + OverdueGrace), Seconds(StalledClockLimit(period)),
                              Seconds(EscapePollInterval)};
    StartSampling(scheduled);
    OnTimeRate rate;
    const bool extended = steps_.extended;

    while (runIndex_ < scheduled) {
        MeasuredPoint& p = doc_.Data[std::size_t(runIndex_)];
        const double T = p.Time;
        const double I = p.Current;

        if (extended) {
            // Steps may end early: the state goes with each step's first point.
            EnterStep(runIndex_);
        } else if (runProgramIndex_ < lastNode &&
                   program.Points[std::size_t(runProgramIndex_)].Time <= T) {
            // One boundary per point. Past the end of the last method there
            // is no further node: nothing is applied.
            ++runProgramIndex_;
            ApplyPointKind(program.Points[std::size_t(runProgramIndex_)].Kind);
            ++runProgramIndex_;
        }
        if (!SetOutput(T, I)) break;
        const Window w = Convert(T, bounds);
        // A window that did not close gives no point.
        if (w.givenUp) break;
        if (!TakePotential(w, p)) break;
        const bool outside = window_ && OutsideWindow(runIndex_, p);
        if (extended) FollowStep(runIndex_, p, scheduled);
        CountPoint(w, T, JudgeLate(w, T, rate));

        ++runIndex_;
        // The plotting thread polls: a wake-up call here would cost the
        // sampling a system call per point.
        published_.store(std::uint32_t(runIndex_), std::memory_order_release);

        if (outside || runIndex_ == scheduled) break;
        if (host_.EscapeDown() || StopRequested()) break;
    }
    if (end_ == RunEnd::Completed && runIndex_ < scheduled) end_ = RunEnd::Stopped;
    if (extended) {
        // What the schedule holds after the steps that ended early.
        doc_.ScheduledPointCount = std::uint16_t(scheduled);
        if (recordTimings_) timings_.resize(std::size_t(std::max(scheduled, 0)));
    }
    RestoreSamplingPriority(priority_);

    StopFollowers();
    // The points not reached are no measurement: the repaint, and the step
    // ends it replays, see only those measured.
    if (extended && std::size_t(runIndex_) < doc_.Data.size())
        doc_.Data.resize(std::size_t(runIndex_));
    if (!liveDraw_) host_.RepaintNow();
}

void MeasurementRun::StopFollowers() {
    published_.fetch_or(DoneBit, std::memory_order_release);
    StopPlotter();
    if (journalWriting_) {
        journalWriting_ = false;
        journal_->StopWriting();
    }
}

void MeasurementRun::OpenJournal() {
    journalProblem_.clear();
    if (!journal_) return;
    JournalHeader header;
    header.StartTime = std::int64_t(std::time(nullptr));
    header.ScheduledPoints = doc_.ScheduledPointCount;
    header.Electrodes = doc_.Config.Electrodes;
    header.AdcInput = std::uint8_t(doc_.Config.AdcInput);
    header.Record = doc_.Current;
    header.Calibration = calibration_;
    // Made before the clock starts; a failure is told after the run.
    if (!journal_->Open(header)) journalProblem_ = journal_->Problem();
}

void MeasurementRun::StartPlotter() {
    StopPlotter();
    if (!liveDraw_ && !showValues_) return;
    plotter_ = std::thread([this] { PlotterLoop(); });
}

void MeasurementRun::StopPlotter() {
    if (!plotter_.joinable()) return;
    published_.fetch_or(DoneBit, std::memory_order_release);
    plotter_.join();
}

void MeasurementRun::PlotterLoop() {
    int drawn = 0;
    for (;;) {
        const std::uint32_t state = published_.load(std::memory_order_acquire);
        const int count = int(state & CountMask);
        while (drawn < count) {
            ShowPoint(doc_.Data[std::size_t(drawn)], drawn);
            ++drawn;
        }
        if (state & DoneBit) return;
        std::this_thread::sleep_for(PlotterPoll);
    }
}

std::string MeasurementRun::StepsText(int index) const {
    std::string text;
    const std::string cycle = PointCycle(index);
    if (!cycle.empty()) text = "cycle " + cycle;
    const std::uint32_t ends = pointEnds_[std::size_t(index)];
    if (ends > 0 && ends <= endsAt_.size()) {
        const StepEnd& e = endsAt_[ends - 1];
        if (!text.empty()) text += "; ";
        text += "end " + FormatQuantity(e.time, doc_.TimeAxis, true) + ", " +
                FormatQuantity(e.potential, doc_.PotentialAxis, true);
    }
    return text;
}

void MeasurementRun::ShowPoint(const MeasuredPoint& p, int index) {
    if (liveDraw_) host_.PlotPoint(p.Time, p.Current, p.Potential);
    if (showValues_) {
        host_.SetStatusText(ids::FieldTime, FormatQuantity(p.Time, doc_.TimeAxis, true));
        host_.SetStatusText(ids::FieldCurrent, FormatQuantity(p.Current, doc_.CurrentAxis, true));
        host_.SetStatusText(ids::FieldPotential,
                            FormatQuantity(p.Potential, doc_.PotentialAxis, true));
        host_.SetStatusText(ids::FieldIndex, std::to_string(index));
        if (steps_.extended) host_.SetStatusText(ids::FieldLastReadout, StepsText(index));
    }
}

} // namespace orvanex
