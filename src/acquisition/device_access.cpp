/*
 * Takes the ADC, DAC, KVEL and a timer for one owner name and gives them back. Opening passes from
 * readiness to ownership to timer allocation before any name is set; closing clears the names and
 * uses the timer handle the last open stored.
 */
#include "acquisition/device_access.h"

namespace orvanex {

DeviceLink::DeviceLink(Driver& driver, MessageService& messages, std::string owner)
    : driver_(driver), messages_(messages), owner_(std::move(owner)) {}

bool DeviceLink::OpenDevices() {
    // Each check runs only when all before it passed; nothing is claimed
    // before every check has passed.
    if (!driver_.AdcIsReady() || !driver_.KvelIsReady() || !driver_.DacIsReady() ||
        !driver_.TimerIsReady()) {
        messages_.ShowMessage(ids::MsgSystemNotReady);
        return false;
    }
    if (!driver_.AdcOwner().empty() || !driver_.DacOwner().empty() ||
        !driver_.KvelOwner().empty()) {
        messages_.ShowMessage(ids::MsgSystemUsedByOther);
        return false;
    }
    // Allocated after the ownership checks, so a refusal there leaves no timer to give back.
    timerHandle_ = driver_.TimerAllocate();
    if (timerHandle_ == 0) {
        messages_.ShowMessage(ids::MsgSystemUsedByOther);
        return false;
    }
    driver_.KvelSetOwner(owner_);
    driver_.AdcSetOwner(owner_);
    driver_.DacSetOwner(owner_);
    driver_.TimerSetOwner(timerHandle_, owner_);
    return true;
}

void DeviceLink::CloseDevices() {
    // Output and reset come first, while the modules are still claimed.
    driver_.DacOutput(0.0);
    driver_.KvelReset();
    driver_.KvelSetOwner("");
    driver_.AdcSetOwner("");
    driver_.DacSetOwner("");
    driver_.TimerSetOwner(timerHandle_, "");
}

} // namespace orvanex
