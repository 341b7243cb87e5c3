#pragma once
// Overlays of saved measurements on the current one: their colours and how
// each is shifted in time so that runs line up at a chosen step edge.

#include "model/record.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanex {

// The overlays' colours, distinct from the default data and program lines
// and from one another on white and on the default background.
extern const Colour OverlayPalette[MaxOverlays];

// The first palette colour no overlay of `doc` has (the first when all are taken).
Colour NextOverlayColour(const Document& doc);

// When each step after the first began, in s: the time of its first point
// as the run followed the steps (StepTracker, so steps ended on their
// potential end where they ended). Without points, the program's plan.
std::vector<double> StepEdgeTimes(const MethodRecord& record, const Points& points);

// The time shift of `overlay` for the document's alignment: 0 at t = 0;
// on step edge n, the current measurement's edge n less the overlay's.
// Empty when one of the two has no edge n (the overlay is then drawn at
// its own t = 0).
std::optional<double> OverlayShift(const Document& doc, const Overlay& overlay);
// The same for every overlay of `doc`, in order, the measurement's edges
// found once.
std::vector<std::optional<double>> OverlayShifts(const Document& doc);

// Makes an overlay of a file's contents, named by the last part of `path`.
Overlay MakeOverlay(const std::string& path, const MethodRecord& record, Points points,
                    Colour colour);

} // namespace orvanex
