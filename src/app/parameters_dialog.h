#pragma once
// The measurement parameters dialog (PARAMETERS): program text, current and
// potential axes, period, electrodes, and what hardware the measurement
// would use. Closing it with OK hands the fields to ApplyParameterFields.
// Below them the program's plan (duration, charge, points, ...) follows
// what is typed; it shows only, and changes nothing the dialog accepts.

#include "app/parameter_rules.h"
#include "platform/dialog_host.h"

#include <string>

namespace orvanex {

class MainWindow;

inline constexpr const char* ParametersResource = "PARAMETERS";
inline constexpr const char* ParametersCaption = "Measurement parameters";

class ParametersDialog : public Dialog {
public:
    // `fields` is the transfer buffer: filled by the caller, replaced on OK.
    ParametersDialog(ParameterFields& fields, HardwareInfo hardware);
    void SetUp(DialogControls& controls) override;
    // Keeps the dialog open only for a program that cannot be stored whole
    // (a character outside the code page, too long, too many statements);
    // every other field is judged after the dialog has closed.
    bool Ok(DialogControls& controls) override;
    // Edits of the program, the axes and the period show the plan anew.
    void OnCommand(DialogControls& controls, int id, Notification notification) override;

private:
    void ShowPlan(DialogControls& controls);

    ParameterFields& fields_;
    HardwareInfo hardware_;
    std::string shownProgram_;
};

// Command 202 and the Measur button: the dialog, then on OK the rules of
// ApplyParameterFields; the graph is repainted either way.
void EditParameters(MainWindow& window);

// The module: command 202.
struct ParametersModule {
    explicit ParametersModule(MainWindow& window);
};

// The Range menu's dialogs live with the graph (display/axis_dialogs.h);
// this module routes commands 301, 302, 303 and 305 to them.
struct RangeModule {
    explicit RangeModule(MainWindow& window);
};

} // namespace orvanex
