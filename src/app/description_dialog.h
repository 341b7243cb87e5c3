#pragma once
// The measurement description dialog (DESCRIPTION_1): the record's free text,
// edited in a multi-line edit where Enter starts a new line.

#include "model/record.h"
#include "platform/dialog_host.h"

#include <string>

namespace orvanex {

class MainWindow;

inline constexpr const char* DescriptionResource = "DESCRIPTION_1";
inline constexpr const char* DescriptionCaption = "Measurement description";

class DescriptionDialog : public Dialog {
public:
    // `description`: the record's text (Windows-1252, CR LF), replaced on OK.
    explicit DescriptionDialog(std::string& description);
    void SetUp(DialogControls& controls) override;
    bool Ok(DialogControls& controls) override;

private:
    std::string& description_;
    std::string shown_;
};

// Runs the dialog on the record's description; replaced only on OK.
void EditDescription(DialogHost& host, TextField<1001>& description);

// Command 203 and the Descr button: the dialog, then StoreCurrentMethod and
// RepaintNow, after Cancel too.
void DescriptionCommand(MainWindow& window);

// The module: command 203.
struct DescriptionModule {
    explicit DescriptionModule(MainWindow& window);
};

} // namespace orvanex
