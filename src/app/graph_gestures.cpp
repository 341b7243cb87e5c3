/*
 * Carries the window's mouse and key events to the gesture handler, and passes that handler's
 * requests for a surface, status texts, dialogs and repaints back to the window.
 */
#include "app/graph_gestures.h"

#include "app/main_window.h"

namespace orvanex {

GesturesModule::GesturesModule(MainWindow& window)
    : window_(window), gestures_(window.Doc(), window.Graph().State(), window.Zoom(), *this) {
    // Both hooks capture this object's address, so it must stay alive as long as the window can
    // call them.
    window.Hooks().mouse = [this](const MouseEvent& event) { gestures_.OnMouse(event); };
    window.Hooks().key = [this](const KeyEvent& event) { gestures_.OnKey(event); };
}

std::unique_ptr<Surface> GesturesModule::AcquireWindowSurface() {
    return window_.Ui().AcquireWindowSurface();
}

void GesturesModule::SetStatusText(int fieldId, const std::string& text) {
    window_.Ui().SetStatusText(fieldId, text);
}

void GesturesModule::SetStatusDetail(int fieldId, const std::string& text) {
    window_.Ui().SetStatusDetail(fieldId, text);
}

DialogHost& GesturesModule::Dialogs() {
    return window_.Ui();
}

void GesturesModule::RepaintNow() {
    window_.RepaintNow();
}

} // namespace orvanex
