#pragma once
// The stop signals while the window is open.
//
// SIGINT (Ctrl-C in the window's terminal) closes it the way its close box
// does: a run is stopped and keeps its points, and unsaved points are asked
// about before the window goes. One that arrives while a dialog is open is
// ignored, with a line on standard error, so that no question is asked twice.
//
// SIGTERM and SIGHUP end the session (a logout, a shutdown, a closed
// terminal): nobody is left to answer a question, so the window asks none.
// A run stops and keeps its points, unsaved points stay in their journal for
// the next start to offer, and the window quits at once, also from within a
// dialog.

namespace orvanex::qt {

class MainFrame;

// Installs the handlers for the life of the process; call once, after the
// application object exists.
void CloseOnStopSignals(MainFrame& frame);

} // namespace orvanex::qt
