#include "app/run_command.h"

#include "app/app_module.h"
#include "app/main_window.h"
#include "display/zoom_state.h"

#include <map>
#include <mutex>

namespace orvanex {
namespace {

std::mutex registryMutex;
std::map<const MainWindow*, RunController*>& Registry() {
    static std::map<const MainWindow*, RunController*> controllers;
    return controllers;
}

} // namespace

RunController* RunControllerOf(const MainWindow& window) {
    std::lock_guard lock(registryMutex);
    auto it = Registry().find(&window);
    return it == Registry().end() ? nullptr : it->second;
}

RunController::RunController(MainWindow& window) : window_(window) {
    std::lock_guard lock(registryMutex);
    Registry()[&window_] = this;
}

RunController::~RunController() {
    Shutdown();
    std::lock_guard lock(registryMutex);
    auto it = Registry().find(&window_);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
}

void RunController::RunCommand() {
    if (run_) return;
    run_ = std::make_unique<MeasurementRun>(window_.Doc(), window_.DeviceAccess(),
                                            window_.Calibration(), *this);
    if (!run_->Begin()) {
        run_.reset();
        return;
    }
    window_.SetBusy(true);
    std::weak_ptr<RunController> self = weak_from_this();
    worker_ = std::thread([this, self] {
        run_->Measure();
        window_.Ui().PostToUiThread([self] {
            if (auto controller = self.lock()) controller->MeasurementEnded();
        });
    });
}

void RunController::MeasurementEnded() {
    if (!run_) return;
    WaitForMeasurement();
    run_->Finish();
    const std::string problem = run_->EndProblem();
    run_.reset();
    window_.SetBusy(false);
    if (!problem.empty())
        window_.Ui().ShowMessageBox(
            {problem, ProgramTitle, MessageButtons::Ok, MessageIcon::Exclamation});
    if (closePending_) {
        closePending_ = false;
        // Asks about the points just measured; Cancel keeps the window.
        window_.ExitCommand();
    }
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
    if (!held_) return;
    held_->SelectPen(view.Tools.DataPen);
    held_->SetClipRect(view.PlotRect.ToPixelRect());
}

void RunController::PlotPoint(double time, double current, double potential) {
    if (held_) window_.Graph().PlotPoint(*held_, time, current, potential);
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
    return window_.Ui().IsKeyDown(Key::Escape);
}

ORVANEX_APP_MODULE(Run) {
    auto controller = std::make_shared<RunController>(window);
    window.Commands().Register(201, "Run", [controller] { controller->RunCommand(); });
    // The hooks share the controller: the command may be registered anew.
    window.Hooks().closeWhileBusy = [controller] { controller->CloseRequested(); };
    window.Hooks().beforeRelease = [controller] { controller->Shutdown(); };
}

} // namespace orvanex
