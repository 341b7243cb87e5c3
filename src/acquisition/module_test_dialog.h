#pragma once
// The module test (DEVICE_TEST_0), which keeps polling the four modules for
// their identification and readiness while it is open. Like the input
// selection it talks to the instrument without claiming it: it selects,
// claims or resets nothing.

#include "driver/driver.h"
#include "platform/dialog_host.h"

namespace orvanex {

constexpr const char* ModuleTestResource = "DEVICE_TEST_0";

// Shows each module's identification and "OK" or "not ready", refreshed
// every 400 ms; the fields stay empty until the first tick.
class ModuleTestDialog : public Dialog {
public:
    static constexpr int PollTimer = 1;
    static constexpr int PollMilliseconds = 400;
    // Name fields; each module's state field is the next number.
    static constexpr int AdcName = 101;
    static constexpr int DacName = 103;
    static constexpr int KvelName = 105;
    static constexpr int TimerName = 107;

    explicit ModuleTestDialog(Driver& driver) : driver_(driver) {}

    void SetUp(DialogControls& controls) override;
    void OnTimer(DialogControls& controls, int timerId) override;

private:
    Driver& driver_;
};

} // namespace orvanex
