#pragma once
// The numbered messages of the main window's table, with their texts: what
// MessageService::ShowMessage(number) shows, and what the command line prints
// in their place.

namespace orvanex {

// The title of the program's message boxes and the caption while no file is
// named.
constexpr const char* ProgramTitle = "Orvanex";

namespace ids {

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

} // namespace ids

// The text of message `number`; nullptr for a number without text.
const char* MessageText(int number);

} // namespace orvanex
