#pragma once
// Claiming the instrument for a run or a calibration and leaving it at rest
// afterwards. The main window owns one DeviceLink; it keeps the timer handle
// of the last open.

#include "driver/driver.h"
#include "platform/message_service.h"

#include <cstdint>
#include <string>

namespace orvanex {

class DeviceLink {
public:
    DeviceLink(Driver& driver, MessageService& messages, std::string owner = "Orvanex");

    // Checks readiness and ownership, allocates a timer and claims the four
    // modules. On false the user has been told why and nothing is claimed.
    bool OpenDevices();
    // Output to rest, device reset, every claim released.
    void CloseDevices();

    // 0 when no timer is held; overwritten by every open that gets as far
    // as allocating, kept by CloseDevices.
    std::uint8_t TimerHandle() const { return timerHandle_; }
    Driver& driver() { return route_ ? *route_ : driver_; }
    // Sends every call, its own and those of driver(), through `route`
    // (a WatchedDriver of the same instrument) until given null.
    void RouteCallsThrough(Driver* route) { route_ = route; }

private:
    Driver& driver_;
    Driver* route_ = nullptr;
    MessageService& messages_;
    std::string owner_;
    std::uint8_t timerHandle_ = 0;
};

} // namespace orvanex
