#include "app/run_command.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "display/zoom_state.h"
#include "platform/messages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orvanex {

RunController::RunController(MainWindow& window) : window_(window) {
    window_.Commands().Register(ids::CmdRun, "Run", [this] { RunCommand(); });
}

RunController::~RunController() {
    Shutdown();
}

void RunController::RunCommand() {
    if (run_) return;
    run_ = std::make_unique<MeasurementRun>(window_.Doc(), window_.DeviceAccess(),
                                            window_.Calibration(), *this);
    run_->SetJournal(&journal_);
    if (raise_) run_->SetPriorityRaiser(raise_);
    if (!run_->Begin()) {
        const std::string refused = run_->DeviceProblem();
        run_.reset();
        if (!refused.empty()) ShowNotices({refused});
        return;
    }
    window_.SetBusy(true);
    hang_ = DriverHangWatch{};
    hangTold_ = false;
    watchTimer_ = window_.Ui().StartTimer(WatchInterval, true, [this] { WatchInstrument(); });
    // An Escape pressed before the run (closing a dialog, say) is not meant
    // for it.
    window_.Ui().WasKeyPressed(Key::Escape);
    std::weak_ptr<char> alive = alive_;
    worker_ = std::thread([this, alive] {
        run_->Measure();
        window_.Ui().PostToUiThread([this, alive] {
            if (alive.lock()) MeasurementEnded();
        });
    });
}

void RunController::MeasurementEnded() {
    if (!run_) return;
    StopWatching();
    WaitForMeasurement();
    run_->Finish();
    // A live-drawn run drew the program line as planned: after a step ended
    // early, the line is drawn again as the steps ran.
    if (!run_->StepEnds().empty()) RepaintNow();
    // Told once per run, after it: why it ended early, how many points hold
    // a potential the file could not store as measured; and after the first
    // run sampled at normal priority, that it was.
    std::vector<std::string> notices;
    if (!run_->DeviceProblem().empty()) notices.push_back(run_->DeviceProblem());
    if (!run_->EndProblem().empty()) notices.push_back(run_->EndProblem());
    if (!run_->JournalProblem().empty()) notices.push_back(run_->JournalProblem());
    // Nothing measured, nothing to keep.
    if (!window_.Doc().DataModified) journal_.Discard();
    const std::string unstorable = UnstorablePotentialsText(run_->UnstorablePotentials());
    if (!unstorable.empty()) notices.push_back(unstorable);
    for (const std::string& text : run_->PointWarnings())
        notices.push_back(text);
    if (!toldNormalPriority_) {
        std::string normal = NormalPriorityNotice(run_->Priority());
        toldNormalPriority_ = !normal.empty();
        if (toldNormalPriority_) notices.push_back(std::move(normal));
    }
    run_.reset();
    window_.SetBusy(false);
    ShowNotices(notices);
    if (closePending_) {
        closePending_ = false;
        // Asks about the points just measured; Cancel keeps the window.
        window_.ExitCommand();
    }
}

void RunController::ShowNotices(const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        window_.Ui().ShowMessageBox(
            MessageBoxRequest{text, ProgramTitle, MessageButtons::Ok, MessageIcon::Exclamation});
}

void RunController::WatchInstrument() {
    if (!run_ || hangTold_) return;
    // The timer's own interval, not the clock: a window that did not run
    // (the program stopped, the machine suspended) gets one look for it.
    const double limit = DriverHangLimit(window_.Doc().Current.Period);
    if (hang_.Look(run_->CallWatch(), WatchInterval / 1000.0) < limit) return;
    hangTold_ = true;
    const int kept = run_->MeasuredCount();
    const std::string text =
        DriverHangText(hang_.Call(), limit) + ". The " + std::to_string(kept) +
        (kept == 1 ? " point" : " points") +
        " measured so far are kept in the run's journal, which the program offers to recover "
        "when it starts again.\n\nEnd the program now? (No waits for the instrument; Escape "
        "then stops the run once it answers.)";
    const MessageAnswer answer = window_.Ui().ShowMessageBox(
        MessageBoxRequest{text, ProgramTitle, MessageButtons::YesNo, MessageIcon::Stop});
    // The instrument may have answered while the question was shown.
    if (answer != MessageAnswer::Yes || !run_ || hang_.Look(run_->CallWatch(), 0) == 0) return;
    // What was published reaches the disk: the journal syncs on its own
    // thread, which the hung call does not hold up.
    const auto deadline = std::chrono::steady_clock::now() + 2 * JournalSyncInterval;
    while (journal_.Held() && int(journal_.PointsSynced()) < kept &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (endProgram_) {
        endProgram_(HungInstrumentStatus);
        return;
    }
    std::fflush(nullptr);
    // Not exit(): the measuring thread cannot be joined.
    std::_Exit(HungInstrumentStatus);
}

void RunController::StopWatching() {
    if (watchTimer_ != 0) window_.Ui().StopTimer(watchTimer_);
    watchTimer_ = 0;
}

void RunController::CloseRequested() {
    if (!run_) return;
    closePending_ = true;
    run_->RequestStop();
}

void RunController::WaitForMeasurement() {
    if (worker_.joinable()) worker_.join();
}

void RunController::Shutdown() {
    if (!run_) return;
    StopWatching();
    run_->RequestStop();
    WaitForMeasurement();
    run_->Finish();
    run_.reset();
    closePending_ = false;
}

bool RunController::QuerySaveData() {
    return window_.QuerySaveData();
}

void RunController::SetStatusText(int fieldId, const std::string& text) {
    window_.Ui().SetStatusText(fieldId, text);
}

void RunController::SetCaption(const std::string& caption) {
    window_.Ui().SetCaption(caption);
}

void RunController::SetWaitCursor(bool wait) {
    window_.Ui().SetCursor(wait ? CursorShape::Wait : CursorShape::Arrow);
}

void RunController::RestoreZoom() {
    orvanex::RestoreZoom(window_.Zoom(), window_.Doc());
}

void RunController::DrawGraphBase() {
    window_.Graph().DrawGraphBase();
}

void RunController::HoldGraphSurface() {
    held_ = window_.AcquireWindowSurface();
    GraphViewState& view = window_.Graph().State();
    view.FirstPointPending = true;
    marks_.Begin(window_.Doc());
    if (!held_) return;
    held_->SelectPen(view.Tools.DataPen);
    held_->SetClipRect(view.PlotRect.ToPixelRect());
}

void RunController::PlotPoint(double time, double current, double potential) {
    if (!held_) return;
    window_.Graph().PlotPoint(*held_, time, current, potential);
    marks_.Take(window_.Graph().State(), window_.Doc(), *held_, time, potential);
}

void RunController::ReleaseGraphSurface() {
    held_.reset();
}

void RunController::RepaintNow() {
    // From the measuring thread: one batch, so the window is told once, not
    // once for every segment of the data line.
    auto surface = window_.AcquireWindowSurface();
    if (!surface) return;
    SurfaceBatch batch(*surface);
    window_.Graph().PaintGraph(*surface);
}

bool RunController::EscapeDown() {
    // Also a tap made and over between two looks of the run.
    return window_.Ui().IsKeyDown(Key::Escape) || window_.Ui().WasKeyPressed(Key::Escape);
}

} // namespace orvanex
