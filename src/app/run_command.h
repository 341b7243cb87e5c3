#pragma once
// The Run module of the main window: command 201 (push button 201, key R).
// The run's first steps (asking to save, claiming the instrument, the graph
// base) and its last steps run on the window's thread; the points are
// measured on a thread of their own, so that the window keeps repainting
// while the curve grows and Escape is seen. Until the run has ended every
// menu item, accelerator and button is disabled; closing the window stops
// the run like Escape, keeps its points and then asks whether to save them.
// While the points are measured a timer watches the driver call in hand: one
// that has not returned after DriverHangLimit is told, and the user may end
// the program there, the points measured being safe in the run's journal.

#include "acquisition/measurement_run.h"
#include "acquisition/run_journal.h"
#include "display/graph_view.h"
#include "platform/window_framework.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvanex {

class MainWindow;
class Surface;

class RunController : public RunHost {
public:
    // Registers command 201 with the window.
    explicit RunController(MainWindow& window);
    ~RunController() override;
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // Command 201.
    void RunCommand();
    // A run has begun and not yet ended on the window's thread.
    bool Running() const { return run_ != nullptr; }
    // The window was asked to close during the run.
    void CloseRequested();
    // Blocks until the measuring thread has finished; its end is then
    // pending on the window's thread. For tests and shutdown.
    void WaitForMeasurement();
    // Stops a run in progress and ends it at once (the window goes away).
    void Shutdown();
    MeasurementRun* CurrentRun() { return run_.get(); }
    // The journal of the last run (or of a recovered measurement) while its
    // points are not safe.
    RunJournal& Journal() { return journal_; }
    // The measurement in the document is saved or knowingly discarded: its
    // journal goes.
    void MeasurementSafe() { journal_.Discard(); }
    // What each run's sampling thread asks for (tests; default
    // RaiseSamplingPriority).
    void SetPriorityRaiser(std::function<SamplingPriority()> raise) { raise_ = std::move(raise); }
    // How the program ends when the user chooses to over an instrument that
    // does not answer (tests; default: at once, with this status).
    void SetProgramEnd(std::function<void(int status)> end) { endProgram_ = std::move(end); }
    // The exit status of a program ended so.
    static constexpr int HungInstrumentStatus = 4;
    // How often the driver call in hand is looked at (ms of the window's timer).
    static constexpr int WatchInterval = 250;

    // --- RunHost
    bool QuerySaveData() override;
    void SetStatusText(int fieldId, const std::string& text) override;
    void SetCaption(const std::string& caption) override;
    void SetWaitCursor(bool wait) override;
    void RestoreZoom() override;
    void DrawGraphBase() override;
    void HoldGraphSurface() override;
    void PlotPoint(double time, double current, double potential) override;
    void ReleaseGraphSurface() override;
    void RepaintNow() override;
    bool EscapeDown() override;

private:
    // On the window's thread once the measuring thread is done.
    void MeasurementEnded();
    // One message box each.
    void ShowNotices(const std::vector<std::string>& texts);
    // The watch timer: tells once per run when the instrument stopped
    // answering and offers to end the program.
    void WatchInstrument();
    void StopWatching();

    MainWindow& window_;
    RunJournal journal_;
    std::unique_ptr<MeasurementRun> run_;
    std::thread worker_;
    std::unique_ptr<Surface> held_;
    // The step ends of the points plotted while the run draws live.
    StepEndMarks marks_;
    bool closePending_ = false;
    std::function<SamplingPriority()> raise_;
    std::function<void(int)> endProgram_;
    TimerId watchTimer_ = 0;
    DriverHangWatch hang_;
    bool hangTold_ = false;
    // A run at normal priority is told about once while the window lives.
    bool toldNormalPriority_ = false;
    // The end of a run is posted to the window's thread and may arrive after
    // the controller is gone; it acts only while this lives.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace orvanex
