#pragma once
// The routing table of the main window: command numbers (menu items and
// accelerators) and push-button ids to handlers. The window and each module
// register their own handlers (see app_modules.h); a number without a handler
// is routed to nothing.

#include "platform/window_framework.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvanex {

class CommandTable {
public:
    using Handler = std::function<void()>;

    struct Route {
        std::string owner; // who handles it ("New", "Open", ...); empty: nothing
        Handler handler;
    };

    // A second registration of a number that already has a route: the first
    // one stays.
    struct Clash {
        int number;
        bool button; // RegisterButton, not Register
        std::string kept;
        std::string refused;
        bool operator==(const Clash&) const = default;
    };

    // Menu command or accelerator `command`. False, and recorded in Clashes(),
    // when the number is taken already.
    bool Register(int command, std::string owner, Handler handler);
    // The action of push button `buttonId` when it differs from the command of
    // the same number. False, and recorded, when the button has an action of
    // its own already or performs its command.
    bool RegisterButton(int buttonId, std::string owner, Handler handler);
    // Button `buttonId` performs command `buttonId` (and so does the menu).
    void ShareButtonWithCommand(int buttonId);

    // Puts a handler in place of whatever `command` had, on purpose (a test's
    // spy in place of a module's handler). Never a clash.
    void Replace(int command, std::string owner, Handler handler);
    void ReplaceButton(int buttonId, std::string owner, Handler handler);

    // The route a number takes from `source`; null when it goes nowhere.
    const Route* Find(int command, CommandSource source) const;
    // Runs the handler; false when the number is routed to nothing.
    bool Dispatch(int command, CommandSource source) const;

    // Every refused registration, in order.
    const std::vector<Clash>& Clashes() const { return clashes_; }

private:
    std::map<int, Route> commands_;
    std::map<int, Route> buttons_;
    std::map<int, bool> sharedButtons_;
    std::vector<Clash> clashes_;
};

} // namespace orvanex
