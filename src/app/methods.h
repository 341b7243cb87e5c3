#pragma once
// Methods: up to ten named MethodRecords under the Methods menu. Method index
// i is menu command ids::CmdMethodItem(i), 519 - i, and is shown with the
// number MethodCount - i, so the first method of the list stands at the top
// with number 0 and the newest, index 0, at the bottom.

#include "platform/dialog_host.h"

#include <string>

namespace orvanex {

class MainWindow;

inline constexpr const char* MethodInsertResource = "METHOD_INSERT";
inline constexpr const char* MethodDeleteResource = "METHOD_DELETE";
inline constexpr const char* MethodInsertCaption = "Insert method";
inline constexpr const char* MethodDeleteCaption = "Delete method";
inline constexpr int MethodNameEdit = 101;
inline constexpr int MethodNameLength = 20;

// The module: commands 501, 502 and 510..519.
struct MethodsModule {
    explicit MethodsModule(MainWindow& window);
};

// "&" + shown number + " - " + name; `name` in UTF-8.
std::string MethodItemLabel(int shownNumber, const std::string& name);

// The name dialog (METHOD_INSERT): edit 101 holds up to 20 characters. On OK
// the name, converted to the record's code page, goes into `buffer`; a name
// with characters the code page cannot hold is refused with a message.
class MethodInsertDialog : public Dialog {
public:
    explicit MethodInsertDialog(std::string& buffer) : buffer_(buffer) {}
    void SetUp(DialogControls& controls) override;
    bool Ok(DialogControls& controls) override;

private:
    std::string& buffer_;
};

// The number dialog (METHOD_DELETE): edit 101 as typed into `buffer`.
class MethodDeleteDialog : public Dialog {
public:
    explicit MethodDeleteDialog(std::string& buffer) : buffer_(buffer) {}
    void SetUp(DialogControls& controls) override;
    bool Ok(DialogControls& controls) override;

private:
    std::string& buffer_;
};

// Window set-up, before ApplyCurrentMethod: one item per method beyond the
// first, each inserted in front of the item of the method before it.
void InsertMethodItems(MainWindow& window);

// Relabels and re-checks the method items, makes Methods[CurrentMethod] the
// current record, parses the axes, compiles the program and repaints. The
// points, the flags and the file name are left alone.
void ApplyCurrentMethod(MainWindow& window);

// Command 501: the current parameters become a new method (index 0) under the
// name asked for, and the current one. Message 13 when ten exist.
void InsertMethod(MainWindow& window);

// Command 502: deletes the method shown with the number typed. Nothing happens
// for a single method, on Cancel, or for a number out of range.
void DeleteMethod(MainWindow& window);

// Commands 510..519: method 519 - command becomes current.
void SelectMethod(MainWindow& window, int command);

} // namespace orvanex
