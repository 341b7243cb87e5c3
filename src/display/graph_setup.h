#pragma once
// The graph setup dialog (GRAPH_SETUP_P): mark type, axis partition and the
// four graph colours, with a small preview of a graph in the chosen style
// drawn on the dialog's own surface. The dialog edits a copy of the style;
// only an accepted OK hands it back, custom colours included.

#include "model/record.h"
#include "platform/dialog_host.h"
#include "platform/surface.h"

namespace orvanex {

inline constexpr const char* GraphSetupResource = "GRAPH_SETUP_P";
inline constexpr const char* GraphSetupCaption = "Graph setup";
inline constexpr const char* InvalidPartsMessage = "Invalid value of parts";

// Where the preview's frame lies in the dialog's client area, in pixels:
// inside the "Colors" box of GRAPH_SETUP_P, left of its colour buttons.
inline constexpr PixelRect GraphPreviewArea{136, 38, 234, 150};

// The preview picture in GraphPreviewArea: the frame filled with the
// background colour, four horizontal and three vertical mark lines in the
// mark pen, one period of a sine in the data pen and a step down in the
// program pen.
void DrawGraphPreview(Surface& surface, const GraphStyle& style);

class GraphSetupDialog : public Dialog {
public:
    // The preview's start-up timer of the dialog.
    static constexpr int PreviewTimer = 1;
    static constexpr int PreviewDelayMs = 500;

    explicit GraphSetupDialog(GraphStyle& style);

    void SetUp(DialogControls& controls) override;
    void OnCommand(DialogControls& controls, int id, Notification notification) override;
    bool Ok(DialogControls& controls) override;
    void OnTimer(DialogControls& controls, int timerId) override;

    // The copy the dialog works on.
    const GraphStyle& Edited() const { return copy_; }

private:
    void CheckMarkType(DialogControls& controls);
    void ChooseColour(DialogControls& controls, Colour& colour);
    void DrawPreview(DialogControls& controls);

    GraphStyle& style_;
    GraphStyle copy_;
};

// Runs the dialog modally on `style`, which is replaced only on OK.
// True when it was.
bool EditGraphStyle(DialogHost& host, GraphStyle& style);

} // namespace orvanex
