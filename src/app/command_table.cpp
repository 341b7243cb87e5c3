/*
 * Keeps two maps of routes, one for commands and one for buttons with an action of their own, and
 * marks the buttons that perform the command of their number. Register and RegisterButton leave an
 * existing route alone and record the refusal, while the Replace methods overwrite it. Dispatch
 * runs whatever Find picks for the number and its source.
 */
#include "app/command_table.h"

namespace orvanex {

bool CommandTable::Register(int command, std::string owner, Handler handler) {
    if (auto c = commands_.find(command); c != commands_.end()) {
        clashes_.push_back(Clash{command, false, c->second.owner, std::move(owner)});
        return false;
    }
    commands_[command] = Route{std::move(owner), std::move(handler)};
    return true;
}

bool CommandTable::RegisterButton(int buttonId, std::string owner, Handler handler) {
    if (auto b = buttons_.find(buttonId); b != buttons_.end()) {
        clashes_.push_back(Clash{buttonId, true, b->second.owner, std::move(owner)});
        return false;
    }
    // Sharing may be declared before the command is registered, so the kept owner can be empty
    // here.
    if (sharedButtons_.count(buttonId)) {
        auto c = commands_.find(buttonId);
        clashes_.push_back(
            Clash{buttonId, true, c != commands_.end() ? c->second.owner : "", std::move(owner)});
        return false;
    }
    buttons_[buttonId] = Route{std::move(owner), std::move(handler)};
    return true;
}

void CommandTable::ShareButtonWithCommand(int buttonId) {
    // Find looks at a button's own route first, so one left here would hide the shared command.
    buttons_.erase(buttonId);
    sharedButtons_[buttonId] = true;
}

void CommandTable::Replace(int command, std::string owner, Handler handler) {
    commands_[command] = Route{std::move(owner), std::move(handler)};
}

void CommandTable::ReplaceButton(int buttonId, std::string owner, Handler handler) {
    buttons_[buttonId] = Route{std::move(owner), std::move(handler)};
    sharedButtons_.erase(buttonId);
}

const CommandTable::Route* CommandTable::Find(int command, CommandSource source) const {
    if (source == CommandSource::Button) {
        if (auto b = buttons_.find(command); b != buttons_.end())
            return b->second.handler ? &b->second : nullptr;
        // A button of its own (the print button) never falls back to the menu
        // command of the same number.
        if (!sharedButtons_.count(command)) return nullptr;
    }
    auto c = commands_.find(command);
    return c != commands_.end() && c->second.handler ? &c->second : nullptr;
}

bool CommandTable::Dispatch(int command, CommandSource source) const {
    const Route* r = Find(command, source);
    if (!r) return false;
    // The copy keeps the function object alive while it runs, even when the map entry it came from
    // is overwritten.
    Handler h = r->handler; // a test's handler may replace itself
    h();
    return true;
}

} // namespace orvanex
