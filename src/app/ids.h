#pragma once
// The numbers the program's parts share: menu commands and accelerators
// (resources/MENU_1.menu, MAIN_ACCEL.accel; a push button carries the number
// of its command), the main window's numbered messages and the status fields
// of the strip. Each number has its name here and nowhere else.
//
// Includes nothing, so that every layer may include it.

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

// Work
inline constexpr int CmdRun = 201;         // R, Run button
inline constexpr int CmdParameters = 202;  // P, Measur button
inline constexpr int CmdDescription = 203; // M, Descr button
inline constexpr int CmdKeyD = 204;        // D; no handler on purpose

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
inline constexpr int CmdPotentialTime = 404;    // display mode "Potential vs time"
inline constexpr int CmdPotentialCurrent = 405; // display mode "Potential vs current"
inline constexpr int CmdSlope = 406;            // no handler on purpose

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

// --- messages of the main window's table ---------------------------------------

inline constexpr int MsgSystemNotReady = 1;       // "System not ready"
inline constexpr int MsgSystemUsedByOther = 2;    // "System is used by other program"
inline constexpr int MsgSaveData = 3;             // "Data not saved. Save the file?"
inline constexpr int MsgDiskFull = 4;             // "Cannot write. Full disk."
inline constexpr int MsgProgramError = 5;         // "Potential program error"
inline constexpr int MsgInvalidCurrentAxis = 6;   // "Invalid value of current axis"
inline constexpr int MsgInvalidPotentialAxis = 7; // "Invalid value of potential axis"
inline constexpr int MsgInvalidPeriod = 8;        // "Invalid value of period"
inline constexpr int MsgElectrodesError = 9;      // "Electrodes number error"
inline constexpr int MsgTooManyPoints = 10;       // "Too many points (max 16000)"
inline constexpr int MsgTooManyMethods = 13;      // "Cannot insert the method (max 10)"

// --- status fields, left to right --------------------------------------------------

// The progress word of a long operation (loading, saving, a run).
inline constexpr int FieldProgress = 901;
// 902..906 are the read-outs, emptied together: a run's values of a point in
// the first four, the mouse read-out in all five.
inline constexpr int FieldTime = 902;
inline constexpr int FieldCurrent = 903;
inline constexpr int FieldPotential = 904;
inline constexpr int FieldIndex = 905;
inline constexpr int FieldLastReadout = 906;

} // namespace orvanex::ids
