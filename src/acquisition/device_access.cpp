/*
 * Claims the instrument's modules under one owner name and gives them back. OpenDevices tests
 * readiness, then ownership, then allocates a timer, and writes the owner name only after that, so
 * a failed open has no claim to undo. CloseDevices relies on the timer handle kept from the open.
 */
#include "acquisition/device_access.h"

#include "platform/messages.h"

namespace orvanex {

DeviceLink::DeviceLink(Driver& driver, MessageService& messages, std::string owner)
    : driver_(driver), messages_(messages), owner_(std::move(owner)) {}

bool DeviceLink::OpenDevices() {
    // Each check runs only when all before it passed; nothing is claimed
    // before every check has passed.
    if (!driver().AdcIsReady() || !driver().KvelIsReady() || !driver().DacIsReady() ||
        !driver().TimerIsReady()) {
        messages_.ShowMessage(ids::MsgSystemNotReady);
        return false;
    }
    if (!driver().AdcOwner().empty() || !driver().DacOwner().empty() ||
        !driver().KvelOwner().empty()) {
        messages_.ShowMessage(ids::MsgSystemUsedByOther);
        return false;
    }
    timerHandle_ = driver().TimerAllocate();
    if (timerHandle_ == 0) {
        messages_.ShowMessage(ids::MsgSystemUsedByOther);
        return false;
    }
    driver().KvelSetOwner(owner_);
    driver().AdcSetOwner(owner_);
    driver().DacSetOwner(owner_);
    driver().TimerSetOwner(timerHandle_, owner_);
    return true;
}

void DeviceLink::CloseDevices() {
    // Output and KVEL are put to rest while the claims still stand, before another owner can take
    // the modules.
    driver().DacOutput(0.0);
    driver().KvelReset();
    driver().KvelSetOwner("");
    driver().AdcSetOwner("");
    driver().DacSetOwner("");
    driver().TimerSetOwner(timerHandle_, "");
}

} // namespace orvanex
