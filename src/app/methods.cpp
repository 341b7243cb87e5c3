/*
 * Keeps the list of named methods and its menu items in step and copies the chosen method into the
 * document's current record. MethodCount is the highest index in use, not the number of methods,
 * so 0 means one method and loops over the slots include it. Inserting, deleting and selecting
 * change the list and CurrentMethod first, then finish with ApplyCurrentMethod, which rewrites the
 * labels and check marks and reparses, recompiles and repaints. The two dialogs only pass text
 * through the window's shared dialog buffer, which is cleared before each use.
 */
#include "app/methods.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/units.h"
#include "platform/messages.h"

namespace orvanex {

namespace {

// Label of an item inserted before ApplyCurrentMethod names it.
constexpr const char* PlaceholderLabel = "Item";

} // namespace

// The loop captures c by value, so each handler keeps its own command number after the loop has
// ended.
MethodsModule::MethodsModule(MainWindow& window) {
    CommandTable& table = window.Commands();
    table.Register(ids::CmdInsertMethod, "Insert method", [&window] { InsertMethod(window); });
    table.Register(ids::CmdDeleteMethod, "Delete method", [&window] { DeleteMethod(window); });
    for (int c = ids::CmdFirstMethod; c <= ids::CmdLastMethod; ++c)
        table.Register(c, "Select method", [&window, c] { SelectMethod(window, c); });
}

std::string MethodItemLabel(int shownNumber, const std::string& name) {
    return "&" + std::to_string(shownNumber) + " - " + name;
}

// The buffer holds the record's code page while controls take UTF-8, hence the conversion here and
// the reverse one in Ok.
void MethodInsertDialog::SetUp(DialogControls& controls) {
    controls.SetTextLimit(MethodNameEdit, MethodNameLength);
    controls.SetText(MethodNameEdit, Cp1252ToUtf8(buffer_));
}

bool MethodInsertDialog::Ok(DialogControls& controls) {
    std::string name;
    std::string missing;
    // On refusal the buffer keeps its former text, and the focus returns to the field.
    if (!Utf8ToCp1252(controls.Text(MethodNameEdit), name, &missing)) {
        controls.ShowMessageBox({"The name cannot hold these characters: " + missing,
                                 MethodInsertCaption, MessageButtons::Ok,
                                 MessageIcon::Exclamation});
        controls.SetFocus(MethodNameEdit);
        return false;
    }
    // The cut comes after the conversion: in the single-byte code page 20 bytes are 20 characters,
    // whereas a cut in UTF-8 could split one.
    buffer_ = name.substr(0, MethodNameLength);
    return true;
}

void MethodDeleteDialog::SetUp(DialogControls& controls) {
    controls.SetTextLimit(MethodNameEdit, MethodNameLength);
    controls.SetText(MethodNameEdit, buffer_);
}

// Takes the text as typed; DeleteMethod parses it and checks its range.
bool MethodDeleteDialog::Ok(DialogControls& controls) {
    buffer_ = controls.Text(MethodNameEdit).substr(0, MethodNameLength);
    return true;
}

void InsertMethodItems(MainWindow& window) {
    const int count = window.Doc().Methods.MethodCount;
    // Item 519 must be on the menu already. With MethodCount 2, 518 goes in front of 519 and 517
    // in front of 518, so the menu reads 517, 518, 519.
    for (int i = 1; i <= count && i < MethodList::Capacity; ++i)
        window.Ui().InsertMenuItem(ids::CmdMethodItem(i - 1), ids::CmdMethodItem(i),
                                   PlaceholderLabel);
}

void ApplyCurrentMethod(MainWindow& window) {
    Document& doc = window.Doc();
    MethodList& list = doc.Methods;
    WindowFramework& ui = window.Ui();
    // The configuration reader keeps both in range; never index past the slots.
    if (list.MethodCount >= MethodList::Capacity) list.MethodCount = MethodList::Capacity - 1;
    if (list.CurrentMethod > list.MethodCount) list.CurrentMethod = list.MethodCount;
    for (int i = 0; i <= list.MethodCount; ++i) {
        const int command = ids::CmdMethodItem(i);
        ui.SetMenuItemText(command, MethodItemLabel(list.MethodCount - i,
                                                    Cp1252ToUtf8(list.MethodNames[i].str())));
        ui.CheckMenuItem(command, false);
    }
    ui.CheckMenuItem(ids::CmdMethodItem(list.CurrentMethod), true);

    // Overwrites the current record, so parameters not yet copied into the list are lost here.
    doc.Current = list.Methods[list.CurrentMethod];
    // The texts saved before a zoom belong to the record just replaced.
    DropZoomBase(window.Zoom());
    // An axis whose texts do not parse keeps its range, without a message.
    ParseAxes(doc);
    // Comes after ParseAxes because program values are read in the unit of the current axis.
    CompileProgram(doc);
    window.RepaintNow();
}

void InsertMethod(MainWindow& window) {
    Document& doc = window.Doc();
    MethodList& list = doc.Methods;
    if (list.MethodCount >= MethodList::Capacity - 1) {
        window.ShowMessage(ids::MsgTooManyMethods);
        return;
    }
    std::string& buffer = window.DialogBuffer();
    buffer.clear();
    MethodInsertDialog dialog(buffer);
    if (window.Ui().RunModal(MethodInsertResource, dialog) != DialogOk) return;

    ++list.MethodCount;
    // Runs from the top down so that each slot is copied before it is overwritten; slot 0 is then
    // free for the new method.
    for (int k = list.MethodCount; k >= 1; --k) {
        list.Methods[k] = list.Methods[k - 1];
        list.MethodNames[k] = list.MethodNames[k - 1];
    }
    list.Methods[0] = doc.Current;
    list.MethodNames[0].Set(buffer);
    // At the top of the method items, in front of the former top one.
    window.Ui().InsertMenuItem(ids::CmdMethodItem(list.MethodCount - 1),
                               ids::CmdMethodItem(list.MethodCount), PlaceholderLabel);
    list.CurrentMethod = 0;
    window.ApplyCurrentMethod();
}

void DeleteMethod(MainWindow& window) {
    Document& doc = window.Doc();
    MethodList& list = doc.Methods;
    // Index 0 must stay filled, as ApplyCurrentMethod reads a slot even when MethodCount is 0.
    if (list.MethodCount == 0) return;
    std::string& buffer = window.DialogBuffer();
    buffer.clear();
    MethodDeleteDialog dialog(buffer);
    if (window.Ui().RunModal(MethodDeleteResource, dialog) != DialogOk) return;

    long shown = 0;
    if (!ParseWholeNumber(buffer, shown) || shown < 0 || shown > list.MethodCount) return;
    // Turns the shown number back into an index: with MethodCount 3, typing 1 gives index 2.
    const int index = list.MethodCount - int(shown);

    // The item with the highest index goes, whichever method was chosen; the remaining items are
    // relabelled for the shifted slots. This has to run while MethodCount still has its old value.
    window.Ui().DeleteMenuItem(ids::CmdMethodItem(list.MethodCount));
    for (int j = index; j < list.MethodCount; ++j) {
        list.Methods[j] = list.Methods[j + 1];
        list.MethodNames[j] = list.MethodNames[j + 1];
    }
    --list.MethodCount;
    // The index stays: the current method is then the one that moved into it.
    if (list.CurrentMethod > list.MethodCount) --list.CurrentMethod;
    window.ApplyCurrentMethod();
}

void SelectMethod(MainWindow& window, int command) {
    // Command 519 gives index 0 and 510 gives index 9.
    const int index = ids::CmdLastMethod - command;
    // Only the numbers of items on the menu select anything.
    if (index < 0 || index > window.Doc().Methods.MethodCount) return;
    window.Doc().Methods.CurrentMethod = std::uint8_t(index);
    window.ApplyCurrentMethod();
}

} // namespace orvanex
