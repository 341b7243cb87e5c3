#pragma once
// The window's command numbers: menu commands and accelerators
// (resources/MENU_1.menu, MAIN_ACCEL.accel; a push button carries the number
// of its command). The numbers of the messages are beside the message service
// (platform/messages.h), those of the status fields beside the strip
// (platform/status_fields.h).

#include "model/record.h"

namespace orvanex::ids {

// --- commands ---------------------------------------------------------------

// File
inline constexpr int CmdNew = 101;
inline constexpr int CmdOpen = 102; // F2, Open button
inline constexpr int CmdSave = 103; // F3, Save button
inline constexpr int CmdSaveAs = 104;
inline constexpr int CmdPageSetup = 105;
inline constexpr int CmdPrint = 106; // F5; the Print button has an action of its own
inline constexpr int CmdConfigWrite = 107;
inline constexpr int CmdExit = 108;
inline constexpr int CmdAddOverlay = 109;
inline constexpr int CmdOverlays = 110;

// Work
inline constexpr int CmdRun = 201;         // R, Run button
inline constexpr int CmdParameters = 202;  // P, Measur button
inline constexpr int CmdDescription = 203; // M, Descr button
inline constexpr int CmdKeyD = 204;        // D; no handler on purpose
inline constexpr int CmdAnalysis = 205;

// Range
inline constexpr int CmdTimeAxis = 301;      // T, X
inline constexpr int CmdCurrentAxis = 302;   // C, Y
inline constexpr int CmdPotentialAxis = 303; // V
inline constexpr int CmdCurrentProgram = 304;
inline constexpr int CmdPeriod = 305;

// Options. The electrode items are 401..403 for 2..4 electrodes.
inline constexpr int FewestElectrodes = 2;
inline constexpr int MostElectrodes = 4;
constexpr int CmdElectrodes(int electrodes) {
    return 399 + electrodes;
}
// The display modes: the numbers the data file stores.
inline constexpr int CmdPotentialTime = DisplayPotentialTime;       // "Potential vs time"
inline constexpr int CmdPotentialCurrent = DisplayPotentialCurrent; // "Potential vs current"
inline constexpr int CmdSlope = 406;                                // no handler on purpose

// Methods. Method index i is command 519 - i.
inline constexpr int CmdInsertMethod = 501;
inline constexpr int CmdDeleteMethod = 502;
inline constexpr int CmdFirstMethod = 510;
inline constexpr int CmdLastMethod = 519;
constexpr int CmdMethodItem(int index) {
    return CmdLastMethod - index;
}

// Setup
inline constexpr int CmdAdcModule = 601;
inline constexpr int CmdGraphSetup = 602;
inline constexpr int CmdPotentialCalibration = 603;
inline constexpr int CmdCurrentCalibration = 604;

// Help
inline constexpr int CmdHelpIndex = 701; // F1
inline constexpr int CmdModuleInfo = 702;
inline constexpr int CmdAbout = 703;

} // namespace orvanex::ids
