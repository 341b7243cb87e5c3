#include "cli/console_run.h"

#include "acquisition/device_access.h"
#include "acquisition/driver_watch.h"
#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "cli/process_signals.h"
#include "cli/run.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/record.h"
#include "model/utf8.h"
#include "platform/messages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanex {

namespace {

constexpr const char* Prefix = "orvanex run: ";

// --- signals ------------------------------------------------------------------

// After SIGTERM or SIGHUP, how long a run that does not end is waited for;
// after a forced stop, how long the instrument is given to return.
constexpr auto TerminateGrace = std::chrono::seconds(3);
constexpr auto ForcedStopGrace = std::chrono::seconds(1);

// --- the run without a window -------------------------------------------------

// The window's part of a run, for a run that has none: Escape is a stop
// signal.
class ConsoleHost : public HeadlessRunHost {
public:
    bool EscapeDown() override { return StopSignals::Count() > 0; }
};

int TerminalWidth(std::FILE* err) {
    winsize size{};
    if (ioctl(fileno(err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

std::string StampForFileName() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// "cannot write "a.orx": the disk is full", from a writer's result.
std::string WriteFailureText(const std::string& path, const FileResult& result) {
    const std::string head = "cannot write \"" + TextForMessage(path) + "\": ";
    if (result.status == FileStatus::NoSpace) return head + "the disk is full";
    std::string reason = result.message;
    // The writers' texts name the file themselves ("Cannot write "x": why.").
    const std::string named = "Cannot write \"" + TextForMessage(path) + "\": ";
    if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return head + (reason.empty() ? "the disk is full" : reason);
}

// Where a measurement goes whose files could not be written: the current
// directory, then the temporary one.
std::vector<std::string> RescueDirectories() {
    std::vector<std::string> dirs;
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& dir :
         {CurrentDirectory(), std::string(tmp && tmp[0] == '/' ? tmp : "/tmp")}) {
        if (dir.empty()) continue;
        if (std::none_of(dirs.begin(), dirs.end(),
                         [&](const std::string& d) { return SamePath(d, dir); }))
            dirs.push_back(dir);
    }
    return dirs;
}

// Keeps a measurement whose requested file could not be written, in a file
// of its own: a name already taken (another run that ended in the same
// second) gets a number, so no file is ever replaced. Returns the file, or
// empty with `failures` saying why each directory could not take it.
std::string RescueData(const Document& doc, std::vector<std::string>& failures) {
    const std::string stem = "orvanex-unsaved-" + StampForFileName();
    for (const std::string& dir : RescueDirectories()) {
        FileResult last;
        std::string path;
        for (int n = 1; n <= 1000; ++n) {
            path = JoinPath(dir, stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".orx");
            bool taken = false;
            last = WriteNewDataFile(path, doc.Current, doc.Data, &taken);
            if (last.ok()) return path;
            if (!taken) break;
        }
        failures.push_back(WriteFailureText(path, last));
    }
    return {};
}

// Where the text export goes: a file, the standard output, or nowhere.
std::string TextExportTarget(const RunArguments& args) {
    if (args.textFile) return *args.textFile;
    if (!args.dataFile && !args.stream) return StandardOutputName;
    return {};
}

// The data file of the run. Without --force it is made as a new file, so
// that one that appeared while the run measured is not replaced either;
// `taken` says so.
FileResult WriteOutputDataFile(const Document& doc, const std::string& path, bool force,
                               bool& taken) {
    taken = false;
    if (force) return WriteDataFile(path, doc.Current, doc.Data);
    return WriteNewDataFile(path, doc.Current, doc.Data, &taken);
}

// What became of the measurement's outputs.
struct Outputs {
    int status = RunExitOk; // RunExitOk, RunExitFileError or RunExitStreamClosed
    // Every file named by --out and --txt (and "-" for the text export) was
    // written; a closed stream alone leaves this true.
    bool written = true;
    std::string rescue; // the file the measurement was kept in instead
    std::vector<std::string> rescueFailures;
};

// Writes the files asked for (the text export to `out` for "-"); a
// measurement that reached none of them is rescued. `streamed`: every point
// reached the standard output through --stream.
Outputs WriteMeasurement(Document& doc, const RunArguments& args, std::FILE* out, std::FILE* err,
                         bool streamed) {
    Outputs result;
    bool kept = false; // complete in a file, or as the only output asked for
    auto failed = [&](const std::string& text) {
        std::fprintf(err, "%s%s\n", Prefix, text.c_str());
        result.status = RunExitFileError;
        result.written = false;
    };
    if (args.dataFile) {
        bool taken = false;
        const FileResult saved = WriteOutputDataFile(doc, *args.dataFile, args.force, taken);
        if (saved.ok())
            kept = true;
        else if (taken)
            failed("\"" + TextForMessage(*args.dataFile) +
                   "\" was made by another program while the run measured: it is left as it is");
        else
            failed(WriteFailureText(*args.dataFile, saved));
    }
    const std::string text = TextExportTarget(args);
    if (text == StandardOutputName) {
        // A closed pipe or a full disk is a write error like any other: a
        // run whose only output this is must not lose its points.
        const std::string export_ = FormatTextExport(doc);
        errno = 0;
        if (std::fwrite(export_.data(), 1, export_.size(), out) != export_.size() ||
            std::fflush(out) != 0) {
            const int error = errno;
            failed(std::string("cannot write the text export to standard output") +
                   (error ? ": " + SystemReason(error) : std::string()));
        } else if (!args.dataFile) {
            kept = true;
        }
    } else if (!text.empty()) {
        const FileResult exported = ExportText(doc, text);
        if (exported.ok()) {
            if (!args.dataFile) kept = true;
        } else {
            failed(WriteFailureText(text, exported));
        }
    }
    if (args.stream && !streamed) {
        if (args.dataFile || !text.empty()) {
            // The files have every point; the reader only stopped reading.
            std::fprintf(err,
                         "%sthe standard output was closed before the last point: the stream "
                         "ended early\n",
                         Prefix);
            if (result.status == RunExitOk) result.status = RunExitStreamClosed;
        } else {
            // The stream was the only output: its points are not anywhere else.
            failed("not every point reached the standard output");
        }
    } else if (args.stream && !args.dataFile && text.empty()) {
        kept = true;
    }
    if (result.status == RunExitFileError && !kept) {
        result.rescue = RescueData(doc, result.rescueFailures);
        if (!result.rescue.empty())
            std::fprintf(err, "%sthe measurement was kept in \"%s\"\n", Prefix,
                         TextForMessage(result.rescue).c_str());
    }
    return result;
}

// After a file could not be written: which copies of the `done` points
// measured there are, each with what it holds, and what is lost. The
// journal goes when it holds none of them (only its name while `following`:
// its writer may still be at work).
void TellWhatWasKept(const Outputs& outputs, RunJournal& journal, int done, bool following,
                     std::FILE* err) {
    if (outputs.rescue.empty()) {
        std::string why;
        for (const std::string& failure : outputs.rescueFailures)
            why += (why.empty() ? ": " : "; ") + failure;
        std::fprintf(err, "%sthe measurement could not be kept in any file%s\n", Prefix,
                     why.c_str());
    }
    int inJournal = 0;
    if (journal.Held()) {
        inJournal = int(std::min<std::uint32_t>(journal.PointsWritten(), std::uint32_t(done)));
        const std::string name = TextForMessage(journal.Path());
        if (inJournal == 0) {
            std::fprintf(err, "%sthe journal \"%s\" could keep none of the points: it is deleted\n",
                         Prefix, name.c_str());
            if (following)
                ::unlink(journal.Path().c_str());
            else
                journal.Discard();
        } else if (inJournal == done) {
            std::fprintf(err,
                         "%sthe journal \"%s\" keeps the measurement, all %d points (orvanex "
                         "recover)\n",
                         Prefix, name.c_str(), done);
        } else {
            std::fprintf(err,
                         "%sthe journal \"%s\" keeps only the first %d of the %d points "
                         "measured (orvanex recover)\n",
                         Prefix, name.c_str(), inJournal, done);
        }
    }
    if (!outputs.rescue.empty() || inJournal == done) return;
    if (inJournal == 0)
        std::fprintf(err, "%sthe %d points measured are lost\n", Prefix, done);
    else
        std::fprintf(err, "%sthe last %d of the %d points measured are lost\n", Prefix,
                     done - inJournal, done);
}

// The instrument's hang for a message line: "the instrument did not answer
// AdcReadRaw for 5.1 s".
std::string HangText(const DriverHangWatch& hang, double period) {
    std::string text = DriverHangText(hang.Call(), DriverHangLimit(period));
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Looks at the driver call in hand; true once it has not returned for the
// run's bound. A look that came much later than asked was delayed by this
// program not running, which counts no more than one tick.
bool InstrumentHangs(const MeasurementRun& run, DriverHangWatch& hang, double period,
                     std::chrono::steady_clock::time_point& lastLook,
                     std::chrono::steady_clock::duration tick) {
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::min(now - lastLook, 2 * tick);
    lastLook = now;
    return hang.Look(run.CallWatch(), std::chrono::duration<double>(since).count()) >=
           DriverHangLimit(period);
}

// The once-per-run warnings about the points: late, at the input's full scale.
void PrintPointWarnings(const std::vector<std::string>& warnings, std::FILE* err) {
    for (const std::string& text : warnings)
        if (!text.empty()) std::fprintf(err, "%swarning: %s\n", Prefix, text.c_str());
}

// A measurement that ends without its run's Finish: the note and warnings
// of the points it keeps.
void NotePoints(Document& snapshot, const MeasurementRun& run, int done, std::FILE* err) {
    RunNote note = run.Note();
    note.measured = done;
    std::string description = snapshot.Current.Description.str();
    if (AddRunNote(description, note)) snapshot.Current.Description.Set(description);
    PrintPointWarnings({LatePointsText(note.late, done, run.FirstLatePoint(), run.LastLatePoint()),
                        OverRangePointsText(note.overRange, done, run.FullScaleIsCompliance())},
                       err);
}

// Writes points [from, to) of `doc` as stream lines, with the cycle of each
// for a program with cycles; false once a write failed.
bool StreamPoints(const Document& doc, const MeasurementRun& run, int& from, int to,
                  std::FILE* out) {
    bool ok = true;
    const bool cycles = run.HasCycles();
    for (; from < to; ++from) {
        const MeasuredPoint& p = doc.Data[std::size_t(from)];
        const std::string line = cycles ? StreamLine(p, run.PointCycle(from)) : StreamLine(p);
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size() && ok;
    }
    return std::fflush(out) == 0 && ok;
}

using SteadyTime = std::chrono::steady_clock::time_point;

// One run of "orvanex run" from the claim of the instrument to its exit
// status. The instrument is opened and measured on a thread of its own: a
// driver call that never returns then cannot keep the program from ending
// with what was measured.
class ConsoleRun {
public:
    ConsoleRun(Document& doc, const CalibrationTable& calibration, const RunArguments& args,
               Driver& driver, std::FILE* out, std::FILE* err);
    int Supervise();

private:
    void Work();
    // The watching thread's loop, until the run ended (false) or was given
    // up (true: a forced stop unanswered, or a driver call that hangs).
    bool Watch();
    // Ctrl-C, SIGTERM and SIGHUP: stop after the point in hand, a hint,
    // then a forced stop. True once a forced stop went unanswered.
    bool HearStopSignals(SteadyTime now);
    void ShowProgress();
    void TellJournalProblem();
    // A line for each step that ended on its potential since the last look.
    void TellStepEnds();
    void Stream(const Document& from, int to);
    double Elapsed() const;
    const char* LineStart() const { return terminal_ ? "\r\033[K" : ""; }
    // The measuring thread is left where it hangs; the process ends here.
    [[noreturn]] void EndWithoutInstrument();
    // After the measuring thread returned: the report, the files, the status.
    int Conclude();
    // The lines about the run that ended; true when its clock stood still.
    bool ReportEnd(int done);

    Document& doc_;
    const RunArguments& args_;
    std::FILE* out_;
    std::FILE* err_;
    PrefixedMessages messages_;
    DeviceLink devices_;
    ConsoleHost host_;
    MeasurementRun run_;
    // Kept until everything asked for is written; a kill or a crash leaves
    // it for "orvanex recover".
    RunJournal journal_;
    const double period_;
    StopSignals signals_;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool opened_ = false, begun_ = false, measured_ = false;
    Document shell_; // the document as the run began, without its points
    std::thread worker_;

    const bool terminal_;
    SteadyTime started_;
    int total_ = 0;
    bool announced_ = false, hinted_ = false, forced_ = false, hung_ = false;
    DriverHangWatch hang_;
    SteadyTime lastLook_;
    // A journal that fails is told when it fails: the user may still save
    // the run by other means, or stop it.
    bool journalTold_ = false;
    SteadyTime stopAt_, forcedAt_;
    std::size_t endsTold_ = 0;
    // --stream: the points written so far, and whether every write reached it.
    int streamed_ = 0;
    bool streamOk_ = true;
    // A watched run is looked at often enough that each point is written
    // soon after it was measured.
    const std::chrono::milliseconds tick_;
};

std::chrono::milliseconds WatchTick(const RunArguments& args, double period) {
    return args.stream
               ? std::chrono::duration_cast<std::chrono::milliseconds>(std::clamp(
                     std::chrono::duration<double>(period / 2),
                     std::chrono::duration<double>(0.005), std::chrono::duration<double>(0.1)))
               : std::chrono::milliseconds(100);
}

ConsoleRun::ConsoleRun(Document& doc, const CalibrationTable& calibration, const RunArguments& args,
                       Driver& driver, std::FILE* out, std::FILE* err)
    : doc_(doc), args_(args), out_(out), err_(err), messages_(err, Prefix),
      devices_(driver, messages_, ProgramTitle), run_(doc, devices_, calibration, host_),
      period_(doc.Current.Period), terminal_(isatty(fileno(err)) != 0),
      tick_(WatchTick(args, doc.Current.Period)) {
    run_.SetLiveDrawPeriod(std::numeric_limits<double>::infinity());
    run_.SetJournal(&journal_);
    run_.SetSafetyWindow(SafetyWindowOf(doc, args));
}

void ConsoleRun::Work() {
    const bool ok = run_.Begin();
    Document copy;
    if (ok) {
        copy = doc_;
        copy.Data.clear();
    }
    std::unique_lock lock(mutex_);
    opened_ = true;
    begun_ = ok;
    shell_ = std::move(copy);
    ended_.notify_all();
    lock.unlock();
    if (ok) run_.Measure();
    lock.lock();
    measured_ = true;
    ended_.notify_all();
}

int ConsoleRun::Supervise() {
    worker_ = std::thread([this] { Work(); });
    started_ = std::chrono::steady_clock::now();
    lastLook_ = std::chrono::steady_clock::now();
    if (Watch()) EndWithoutInstrument();
    return Conclude();
}

double ConsoleRun::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void ConsoleRun::TellJournalProblem() {
    if (journalTold_) return;
    const std::string problem = journal_.Problem();
    if (problem.empty()) return;
    journalTold_ = true;
    std::fprintf(err_, "%s%swarning: %s\n", LineStart(), Prefix, problem.c_str());
}

void ConsoleRun::Stream(const Document& from, int to) {
    if (args_.stream && streamOk_) streamOk_ = StreamPoints(from, run_, streamed_, to, out_);
}

void ConsoleRun::TellStepEnds() {
    for (const ToldStepEnd& end : run_.StepEnds(endsTold_)) {
        std::fprintf(err_, "%s%s%s\n", LineStart(), Prefix,
                     StepEndText(end, doc_.TimeAxis, doc_.PotentialAxis).c_str());
        ++endsTold_;
    }
}

bool ConsoleRun::Watch() {
    std::unique_lock lock(mutex_);
    while (!ended_.wait_for(lock, tick_, [&] { return measured_; })) {
        if (HearStopSignals(std::chrono::steady_clock::now())) return true;
        if (InstrumentHangs(run_, hang_, period_, lastLook_, tick_)) {
            hung_ = true;
            return true;
        }
        TellJournalProblem();
        if (opened_ && begun_) {
            total_ = run_.ScheduledCount();
            // Published points are final; the run writes only later ones.
            Stream(doc_, run_.MeasuredCount());
            TellStepEnds();
        }
        if (terminal_ && opened_ && begun_) ShowProgress();
    }
    return false;
}

bool ConsoleRun::HearStopSignals(SteadyTime now) {
    const int signals = StopSignals::Count();
    if (signals > 0 && !announced_) {
        announced_ = true;
        stopAt_ = now;
        std::fprintf(err_, "%s%sstopping after the point in hand\n", LineStart(), Prefix);
    }
    if (announced_ && !forced_) {
        const bool interrupt = StopSignals::First() == SIGINT;
        if (signals >= 2 || (!interrupt && now - stopAt_ >= TerminateGrace)) {
            forced_ = true;
            forcedAt_ = now;
        } else if (interrupt && !hinted_ &&
                   now - stopAt_ >= std::chrono::duration<double>(period_ + 1)) {
            hinted_ = true;
            std::fprintf(err_,
                         "%s%sthe instrument has not answered; Ctrl-C again ends the "
                         "program without it, keeping the points measured\n",
                         LineStart(), Prefix);
        }
    }
    // Asked again each time: a request made while the run was being opened
    // would be forgotten when it begins.
    if (announced_ && begun_) run_.RequestStop();
    if (forced_ && begun_) run_.RequestStopNow();
    return forced_ && now - forcedAt_ >= ForcedStopGrace;
}

void ConsoleRun::ShowProgress() {
    const int done = run_.MeasuredCount();
    std::fprintf(
        err_, "\r%s\033[K",
        ProgressLine(done, total_, Elapsed(), (total_ - done) * period_, TerminalWidth(err_))
            .c_str());
    std::fflush(err_);
}

void ConsoleRun::EndWithoutInstrument() {
    // The points the measuring thread has published are final, and the rest
    // of the document was copied when the run began. The program ends from
    // here without waiting for it.
    if (terminal_) std::fputs("\r\033[K", err_);
    const std::string what =
        hung_ ? HangText(hang_, period_) : std::string("the instrument did not answer");
    std::unique_lock lock(mutex_);
    if (!opened_ || !begun_) {
        std::fprintf(err_, "%s%s while it was opened: nothing was measured; ending without it\n",
                     Prefix, what.c_str());
        std::fflush(err_);
        std::_Exit(RunExitInstrumentFault);
    }
    Document snapshot = std::move(shell_);
    lock.unlock();
    const int done = run_.MeasuredCount();
    snapshot.Data.assign(doc_.Data.begin(), doc_.Data.begin() + done);
    snapshot.DataModified = done > 0;
    TellStepEnds();
    std::fprintf(err_,
                 "%s%s: ending without it after %d of %d points measured (the instrument "
                 "is left as it is)\n",
                 Prefix, what.c_str(), done, run_.ScheduledCount());
    NotePoints(snapshot, run_, done, err_);
    Stream(snapshot, done);
    TellJournalProblem();
    const Outputs outputs = WriteMeasurement(snapshot, args_, out_, err_, streamOk_);
    // The journal's writer may still follow the hung run: only its name
    // goes, once the files have every point (or there were none).
    if (outputs.written || done == 0) {
        if (journal_.Held()) ::unlink(journal_.Path().c_str());
    } else {
        // What it holds is counted once it has caught up with the run.
        for (int k = 0; k < 200 && journal_.Held() && int(journal_.PointsWritten()) < done &&
                        journal_.Problem().empty();
             ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        TellWhatWasKept(outputs, journal_, done, true, err_);
    }
    std::fflush(out_);
    std::fflush(err_);
    std::_Exit(outputs.status == RunExitFileError ? RunExitFileError : RunExitInstrumentFault);
}

bool ConsoleRun::ReportEnd(int done) {
    if (terminal_) std::fputs("\r\033[K", err_);
    std::fprintf(err_, "%s%s%d of %d points measured in %s\n", Prefix,
                 done < total_ ? "stopped: " : "", done, total_, ClockText(Elapsed()).c_str());
    const bool stalled = run_.End() == RunEnd::ClockStalled;
    if (stalled || run_.End() == RunEnd::SafetyWindow)
        std::fprintf(err_, "%s%s\n", Prefix, run_.EndProblem().c_str());
    if (!run_.DeviceProblem().empty())
        std::fprintf(err_, "%s%s\n", Prefix, run_.DeviceProblem().c_str());
    if (const std::string text = UnstorablePotentialsText(run_.UnstorablePotentials());
        !text.empty())
        std::fprintf(err_, "%swarning: %s\n", Prefix, text.c_str());
    PrintPointWarnings(run_.PointWarnings(), err_);
    if (const std::string text = NormalPriorityNotice(run_.Priority()); !text.empty())
        std::fprintf(err_, "%swarning: %s\n", Prefix, text.c_str());
    return stalled;
}

int ConsoleRun::Conclude() {
    worker_.join();
    if (!begun_) {
        if (run_.DeviceProblem().empty()) return RunExitNoDevices;
        std::fprintf(err_, "%s%s\n", Prefix, run_.DeviceProblem().c_str());
        return RunExitRefused;
    }
    run_.Finish();
    total_ = doc_.ScheduledPointCount;
    Stream(doc_, int(doc_.Data.size()));
    TellStepEnds();

    const int done = int(doc_.Data.size());
    const bool stalled = ReportEnd(done);

    TellJournalProblem();
    if (!journalTold_ && !run_.JournalProblem().empty())
        std::fprintf(err_, "%swarning: %s\n", Prefix, run_.JournalProblem().c_str());
    const Outputs outputs = WriteMeasurement(doc_, args_, out_, err_, streamOk_);
    if (outputs.written || done == 0)
        journal_.Discard();
    else
        TellWhatWasKept(outputs, journal_, done, false, err_);
    if (outputs.status == RunExitFileError) return RunExitFileError;
    // A fault the driver reported stopped the run before its end.
    if (stalled || !run_.DeviceProblem().empty()) return RunExitInstrumentFault;
    if (run_.End() == RunEnd::SafetyWindow) return RunExitSafetyWindow;
    if (announced_ || StopSignals::Count() > 0) return RunExitStopped;
    return outputs.status;
}

} // namespace

int SuperviseConsoleRun(Document& doc, const CalibrationTable& calibration,
                        const RunArguments& args, Driver& driver, std::FILE* out, std::FILE* err) {
    ConsoleRun run(doc, calibration, args, driver, out, err);
    return run.Supervise();
}

} // namespace orvanex
