#pragma once
// SIGINT, SIGTERM and SIGHUP while the window is open close it the way its
// close box does: a run is stopped and keeps its points, and unsaved points
// are asked about before the window goes. A signal that arrives while a
// dialog is open waits for nothing: it is ignored, with a line on standard
// error, so that no question is asked twice.

namespace orvanex::qt {

class MainFrame;

// Installs the handlers for the life of the process; call once, after the
// application object exists.
void CloseOnStopSignals(MainFrame& frame);

} // namespace orvanex::qt
