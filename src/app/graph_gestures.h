#pragma once
// The graph's gestures in the main window: its mouse events and the cursor
// keys go to GraphGestures (display/mouse_interaction.h), which draws on the
// window's surface and writes the status fields.

#include "display/mouse_interaction.h"

namespace orvanex {

class MainWindow;

class GesturesModule : public GestureHost {
public:
    // Sets the window's mouse and key hooks.
    explicit GesturesModule(MainWindow& window);
    GesturesModule(const GesturesModule&) = delete;
    GesturesModule& operator=(const GesturesModule&) = delete;

    GraphGestures& Gestures() { return gestures_; }

    // --- GestureHost
    std::unique_ptr<Surface> AcquireWindowSurface() override;
    void SetStatusText(int fieldId, const std::string& text) override;
    void SetStatusDetail(int fieldId, const std::string& text) override;
    DialogHost& Dialogs() override;
    void RepaintNow() override;

private:
    MainWindow& window_;
    GraphGestures gestures_;
};

} // namespace orvanex
