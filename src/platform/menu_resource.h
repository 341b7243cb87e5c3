#pragma once
// The menu and accelerator tables of resources/ (MENU_1.menu, MAIN_ACCEL.accel)
// and a menu model that applies the by-number operations of the window
// framework. Both framework implementations read the same tables.
//
// Menu table syntax, one statement per line, '#' starts a comment line:
//   POPUP "&File"
//     MENUITEM 101 "&New"
//     MENUITEM 406 "&Slope calculation" CHECKED
//     SEPARATOR
//   END
// Accelerator table: one "KEY COMMAND" pair per line, KEY being a letter,
// a digit or F1..F12.

#include <optional>
#include <string>
#include <vector>

namespace orvanex {

struct MenuEntry {
    bool separator = false;
    int command = 0;
    std::string text;
    bool checked = false;
    bool operator==(const MenuEntry&) const = default;
};

struct MenuPopup {
    std::string text;
    std::vector<MenuEntry> entries;
    bool operator==(const MenuPopup&) const = default;
};

struct MenuTable {
    std::vector<MenuPopup> popups;
};

struct Accelerator {
    std::string key; // "F2", "R"
    int command = 0;
    bool operator==(const Accelerator&) const = default;
};

// On failure `error` names the line and the fault.
bool ParseMenuTable(const std::string& source, MenuTable& table, std::string& error);
bool ParseAcceleratorTable(const std::string& source, std::vector<Accelerator>& table,
                           std::string& error);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);

// The menu with the framework's by-number operations. An operation on a
// number the menu does not hold changes nothing and answers false.
class MenuModel {
public:
    MenuModel() = default;
    explicit MenuModel(MenuTable table) : table_(std::move(table)) {}

    const MenuTable& Table() const { return table_; }

    bool Has(int command) const { return Find(command) != nullptr; }
    bool Check(int command, bool checked);
    bool IsChecked(int command) const;
    bool Insert(int beforeCommand, int command, const std::string& text);
    bool Delete(int command);
    bool SetText(int command, const std::string& text);
    std::string Text(int command) const;

    // Popup index and entry index of the item with `command`.
    bool Locate(int command, int& popup, int& entry) const;

private:
    MenuEntry* Find(int command);
    const MenuEntry* Find(int command) const;

    MenuTable table_;
};

} // namespace orvanex
