#pragma once
// The routing table of the main window: command numbers (menu items and
// accelerators) and push-button ids to handlers. Each module registers its
// own handlers (see app_module.h); a number without a handler is routed to
// nothing.

#include "platform/window_framework.h"

#include <functional>
#include <map>
#include <string>

namespace orvanex {

class CommandTable {
public:
    using Handler = std::function<void()>;

    struct Route {
        std::string owner; // who handles it ("New", "Open", ...); empty: nothing
        Handler handler;
    };

    // Menu command or accelerator `command`. A later registration replaces an
    // earlier one.
    void Register(int command, std::string owner, Handler handler);
    // The action of push button `buttonId` when it differs from the command of
    // the same number.
    void RegisterButton(int buttonId, std::string owner, Handler handler);
    // Button `buttonId` performs command `buttonId` (and so does the menu).
    void ShareButtonWithCommand(int buttonId);

    // The route a number takes from `source`; null when it goes nowhere.
    const Route* Find(int command, CommandSource source) const;
    // Runs the handler; false when the number is routed to nothing.
    bool Dispatch(int command, CommandSource source) const;

private:
    std::map<int, Route> commands_;
    std::map<int, Route> buttons_;
    std::map<int, bool> sharedButtons_;
};

} // namespace orvanex
