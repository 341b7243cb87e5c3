#pragma once
// Overlays in the window: saved measurements drawn under the current one in
// colours of their own (File › Add overlay, a data file dropped with Ctrl,
// `orvanex FILE.orx --overlay A.orx ...`), listed, removed and aligned in
// the Overlays dialog (OVERLAYS). They change no record and no file.

#include "model/record.h"
#include "platform/dialog_host.h"

#include <string>
#include <vector>

namespace orvanex {

class MainWindow;

inline constexpr const char* OverlaysResource = "OVERLAYS";
inline constexpr const char* OverlaysCaption = "Overlays";

// The Overlays dialog on a copy of the document's overlays and alignment.
class OverlaysDialog : public Dialog {
public:
    OverlaysDialog(const Document& doc, std::vector<Overlay>& overlays, int& alignEdge);
    void SetUp(DialogControls& c) override;
    void OnCommand(DialogControls& c, int id, Notification n) override;
    // Refuses an edge that is not a whole number from 1.
    bool Ok(DialogControls& c) override;

private:
    void Fill(DialogControls& c);
    void ShowAlignment(DialogControls& c, bool onEdge);
    // Says which runs have no such step edge to be aligned on.
    void ShowNote(DialogControls& c);

    const Document& doc_;
    std::vector<Overlay>& overlays_;
    int& alignEdge_;
    std::vector<Overlay> working_;
    std::vector<std::size_t> edges_; // of each working overlay
    std::size_t currentEdges_ = 0;
};

class OverlaysModule {
public:
    explicit OverlaysModule(MainWindow& window);

    // Command 109: a data file chosen in the open dialog.
    void AddChosen();
    // Reads `path` and adds it; a message and nothing added when it cannot
    // be read, holds no points, is an overlay already or one too many.
    bool AddNamed(const std::string& path);
    // Once the window shows (files named on the command line).
    void AddWhenShown(std::vector<std::string> paths);
    // Command 110: the dialog; a redraw when it changed anything.
    void Manage();

private:
    void Tell(const std::string& text);
    MainWindow& window_;
};

} // namespace orvanex
