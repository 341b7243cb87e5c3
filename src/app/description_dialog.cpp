/*
 * Edits the description on a copy: EditDescription hands the dialog a string buffer, Ok writes to
 * that buffer, and the record's field is set from it only after the dialog ends with DialogOk.
 * SetUp keeps the text as shown so that Ok can tell an untouched edit from a changed one.
 */
#include "app/description_dialog.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "app/parameter_rules.h"

namespace orvanex {

namespace {
constexpr int EditText = 101;
} // namespace

DescriptionDialog::DescriptionDialog(std::string& description) : description_(description) {}

void DescriptionDialog::SetUp(DialogControls& controls) {
    shown_ = RecordTextToEdit(description_);
    controls.SetTextLimit(EditText, int(MaxDescriptionChars));
    controls.SetText(EditText, shown_);
}

bool DescriptionDialog::Ok(DialogControls& controls) {
    // The comparison relies on SetUp having run first, since it fills shown_.
    const std::string typed = controls.Text(EditText);
    // Untouched, the stored bytes stay exactly as they were (also line breaks
    // the edit shows alike).
    if (typed == shown_) return true;

    std::string record, refused;
    // Refused characters end the attempt before description_ is touched, and the message lists
    // them for the user.
    if (!EditTextToRecord(typed, record, &refused)) {
        controls.ShowMessageBox(MessageBoxRequest{
            "The description contains characters that cannot be stored: " + refused +
                "\nPlease replace or remove them.",
            DescriptionCaption, MessageButtons::Ok, MessageIcon::Exclamation});
        return false;
    }
    // A text of exactly MaxDescriptionChars characters that counts its 3 line breaks as one each
    // gives a record 3 characters over the limit.
    if (record.size() > MaxDescriptionChars) {
        // Line breaks take two characters in the record, so a text the edit
        // let through can still be too long; say so before cutting.
        const MessageAnswer a = controls.ShowMessageBox(MessageBoxRequest{
            "The description has " + std::to_string(record.size()) +
                " characters with its line breaks; only the first " +
                std::to_string(MaxDescriptionChars) + " are kept.",
            DescriptionCaption, MessageButtons::OkCancel, MessageIcon::Exclamation});
        if (a != MessageAnswer::Ok) return false;
    }
    description_ = CutRecordText(record, MaxDescriptionChars);
    return true;
}

void EditDescription(DialogHost& host, TextField<1001>& description) {
    // The dialog holds a reference to this buffer, so the buffer has to outlive it.
    std::string buffer = description.str();
    DescriptionDialog dialog(buffer);
    if (host.RunModal(DescriptionResource, dialog) == DialogOk) description.Set(buffer);
}

void DescriptionCommand(MainWindow& window) {
    EditDescription(window.Ui(), window.Doc().Current.Description);
    // The dialog changed only Doc().Current, so the current method is stored after it.
    StoreCurrentMethod(window.Doc());
    window.RepaintNow();
}

DescriptionModule::DescriptionModule(MainWindow& window) {
    window.Commands().Register(ids::CmdDescription, "Description",
                               [&window] { DescriptionCommand(window); });
}

} // namespace orvanex
