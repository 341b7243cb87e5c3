#pragma once
// What a dialog resource (resources/NAME.ui, a Qt Designer file) declares:
// its caption and its numbered controls. A control carries its number in
// its object name, "id101". Read without Qt, so that the scripted host of
// the tests checks dialog classes against the very resources the program
// shows.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

enum class ControlKind {
    PushButton,
    RadioButton,
    CheckBox,
    Edit,
    MultiLineEdit,
    Static,
    List,
    Group,
    Frame,
    Other
};

struct ControlSpec {
    int id = 0;
    ControlKind kind = ControlKind::Other;
    std::string qtClass;
    std::string text;               // initial text (label, button caption, edit content)
    std::vector<std::string> items; // initial items of a list
    bool checked = false;
    bool isDefault = false; // the default push button
    int maxLength = -1;     // edit limit from the resource, -1 none
};

struct DialogResource {
    std::string name; // the resource name, NAME of NAME.ui
    std::string caption;
    std::map<int, ControlSpec> controls;
};

// Control number of an object name "id<digits>", or 0.
int ControlIdFromObjectName(const std::string& objectName);
ControlKind ControlKindFromQtClass(const std::string& qtClass);

// Parses the XML text of a .ui file; nullopt with `error` set when it is
// not well-formed (what is wrong and at which line) or holds no dialog.
std::optional<DialogResource> ParseDialogResource(const std::string& name, const std::string& uiXml,
                                                  std::string& error);

} // namespace orvanex
