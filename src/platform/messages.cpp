/*
 * Maps message numbers to their fixed texts through one constant table, searched from the front.
 */
#include "platform/messages.h"

namespace orvanex {

namespace {

struct NumberedMessage {
    int number;
    const char* text;
};

// The numbers leave a gap (10 is followed by 13), so an entry is found by comparing numbers, not
// by its position. A new message needs its entry here, or its lookup yields nullptr.
constexpr NumberedMessage Messages[] = {
    {ids::MsgSystemNotReady, "System not ready"},
    {ids::MsgSystemUsedByOther, "System is used by other program"},
    {ids::MsgSaveData, "Data not saved. Save the file?"},
    {ids::MsgDiskFull, "Cannot write. Full disk."},
    {ids::MsgProgramError, "Potential program error"},
    {ids::MsgInvalidCurrentAxis, "Invalid value of current axis"},
    {ids::MsgInvalidPotentialAxis, "Invalid value of potential axis"},
    {ids::MsgInvalidPeriod, "Invalid value of period"},
    {ids::MsgElectrodesError, "Electrodes number error"},
    {ids::MsgTooManyPoints, "Too many points (max 16000)"},
    {ids::MsgTooManyMethods, "Cannot insert the method (max 10)"},
};

} // namespace

const char* MessageText(int number) {
    for (const NumberedMessage& m : Messages)
        if (m.number == number) return m.text;
    return nullptr;
}

} // namespace orvanex
