/*
 * Runs the modal parameters dialog on a buffer of texts and, once it is confirmed, has the rules
 * apply that buffer to the document. The dialog reads its controls anew for the plan at every
 * relevant edit, but writes the buffer in one go at the end of a successful OK. Until then the
 * buffer still holds the opening values, which the plan falls back on and the program check starts
 * from. A small adapter lets the rules reach the main window, and it must be built before they
 * change the record. The command registrations at the end lead here and to the axis and period
 * dialogs.
 */
#include "app/parameters_dialog.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "app/program_plan.h"
#include "display/axis_dialogs.h"
#include "model/current_program.h"
#include "model/period_rules.h"
#include "model/record_io.h"
#include "model/units.h"
#include "platform/messages.h"

#include <algorithm>
#include <utility>

namespace orvanex {

namespace {

// Control numbers of the dialog. Program to Period must stay one unbroken run without Electrodes,
// because OnCommand tests that range to decide whether an edit affects the plan.
enum Control {
    Program = 101,
    CurrentMin = 102,
    CurrentMax = 103,
    PotentialMin = 104,
    PotentialMax = 105,
    Period = 106,
    Electrodes = 107,
    AdcInput = 108,
    AdcRange = 109,
    DacRange = 110,
    KvelRange = 111,
    Plan = 112,
};

// Lowest typing limit of a single-line field; SetUp raises it where the stored text is longer.
constexpr int FieldChars = 20;

// A single-line field in the record's code page. A character the code page
// lacks becomes "?", which the field's own check then refuses with its
// message, so it is never stored changed.
std::string FieldText(DialogControls& controls, int id) {
    std::string out;
    Utf8ToCp1252(controls.Text(id), out);
    return out;
}

// The axis typed, else the one the dialog opened with, else the default:
// the plan reads the program's values in its unit.
AxisRange TypedAxis(DialogControls& controls, bool current, int minId, int maxId,
                    const std::string& openedMin, const std::string& openedMax) {
    // The two texts stand or fall as a pair: if the typed minimum does not parse, the typed
    // maximum is dropped with it and the opening pair is tried instead.
    auto parse = current ? ParseCurrentAxis : ParsePotentialAxis;
    AxisRange axis;
    if (parse(FieldText(controls, minId), FieldText(controls, maxId), axis)) return axis;
    if (parse(openedMin, openedMax, axis)) return axis;
    return current ? DefaultCurrentAxis() : DefaultPotentialAxis();
}

// Only tells the user; the caller must still return false from Ok to keep the dialog open.
void Refuse(DialogControls& controls, const std::string& text) {
    controls.ShowMessageBox(
        MessageBoxRequest{text, ParametersCaption, MessageButtons::Ok, MessageIcon::Exclamation});
}

class WindowServices : public ParameterServices {
public:
    // `measured`: the record as the dialog opened, the one the points belong to.
    WindowServices(MainWindow& window, MethodRecord measured)
        : window_(window), measured_(std::move(measured)) {}
    void ShowMessage(int number) override { window_.ShowMessage(number); }
    bool QuerySaveData() override {
        // The earlier steps have already taken the new period and axes; the
        // points are saved with the parameters they were measured with.
        Document& doc = window_.Doc();
        // While the question is open, measured_ holds the new parameters and the document the old
        // ones. The second swap has to follow whatever the answer, or the period and axes just
        // accepted would be lost.
        std::swap(doc.Current, measured_);
        const bool go = window_.QuerySaveData();
        std::swap(doc.Current, measured_);
        return go;
    }
    void ClearData() override { window_.ClearData(); }
    void CheckMenuItem(int command, bool checked) override {
        window_.Ui().CheckMenuItem(command, checked);
    }

private:
    MainWindow& window_;
    // Taken by value, so it stays as it was while the rules change the document's record.
    MethodRecord measured_;
};

} // namespace

// The buffer is held by reference and must outlive the dialog; the hardware texts are the dialog's
// own.
ParametersDialog::ParametersDialog(ParameterFields& fields, HardwareInfo hardware)
    : fields_(fields), hardware_(std::move(hardware)) {}

void ParametersDialog::SetUp(DialogControls& controls) {
    // Kept exactly as shown, because Ok compares the typed text with it to tell whether the
    // program was edited.
    shownProgram_ = RecordTextToEdit(fields_.program);
    controls.SetTextLimit(Program, int(MaxProgramChars));
    controls.SetText(Program, shownProgram_);

    const std::pair<int, const std::string*> edits[] = {
        {CurrentMin, &fields_.currentMin},
        {CurrentMax, &fields_.currentMax},
        {PotentialMin, &fields_.potentialMin},
        {PotentialMax, &fields_.potentialMax},
        {Period, &fields_.period},
        {Electrodes, &fields_.electrodes},
    };
    for (const auto& [id, text] : edits) {
        const std::string shown = Cp1252ToUtf8(*text);
        // A stored period too large for 20 digits is shown whole, not cut
        // into another number.
        controls.SetTextLimit(id, std::max(FieldChars, int(shown.size())));
        controls.SetText(id, shown);
    }
    controls.SetText(AdcInput, hardware_.adcInput);
    controls.SetText(AdcRange, hardware_.adcRange);
    controls.SetText(DacRange, hardware_.dacRange);
    controls.SetText(KvelRange, hardware_.kvelRange);
    // Comes last because the plan is computed from the texts in the controls, which must be filled
    // by now.
    ShowPlan(controls);
}

void ParametersDialog::OnCommand(DialogControls& controls, int id, Notification notification) {
    if (notification == Notification::Changed && id >= Program && id <= Period) ShowPlan(controls);
    Dialog::OnCommand(controls, id, notification);
}

void ParametersDialog::ShowPlan(DialogControls& controls) {
    // A dialog resource without the plan field still works; it just shows no plan.
    if (!controls.HasControl(Plan)) return;
    double period = 0;
    if (!ParsePeriodMs(FieldText(controls, Period), period)) {
        controls.SetText(Plan, "No plan: the period is no valid number of milliseconds.");
        return;
    }
    // What the program would be stored as; a character the code page lacks
    // is "?" here, and refused on OK.
    std::string program;
    // The program needs EditTextToRecord instead of FieldText, since its line breaks must become
    // CR LF as in the record.
    EditTextToRecord(controls.Text(Program), program);
    const AxisRange current =
        TypedAxis(controls, true, CurrentMin, CurrentMax, fields_.currentMin, fields_.currentMax);
    const AxisRange potential = TypedAxis(controls, false, PotentialMin, PotentialMax,
                                          fields_.potentialMin, fields_.potentialMax);
    std::string text;
    // PlanLines returns its strings by value, so the loop may run over the result although the
    // plan it was made from is already gone.
    for (const std::string& line :
         PlanLines(PlanOf(program, period, current, potential), potential))
        text += (text.empty() ? "" : "\n") + line;
    controls.SetText(Plan, text);
}

bool ParametersDialog::Ok(DialogControls& controls) {
    // Starts as the stored bytes, so an unedited program skips the checks below and goes back
    // unchanged, even if it would not pass them.
    std::string program = fields_.program;
    const std::string typed = controls.Text(Program);
    // Untouched, the stored bytes stay exactly as they were, so an unchanged
    // program never asks to discard the data.
    if (typed != shownProgram_) {
        std::string refused;
        // Conversion comes before the size check because the limits apply to the record form, not
        // to the text in the control.
        if (!EditTextToRecord(typed, program, &refused)) {
            Refuse(controls, "The program contains characters that cannot be stored: " + refused +
                                 "\nPlease replace or remove them.");
            return false;
        }
        switch (CheckProgramText(program)) {
        case ProgramCheck::Fits:
            break;
        // The control's own limit cannot rule this out, as a line break grows to two bytes in the
        // record: 495 characters including 10 line breaks become 505 bytes, over the limit of 500.
        case ProgramCheck::TooLong:
            Refuse(controls, "The program has " + std::to_string(program.size()) +
                                 " characters with its line breaks; at most " +
                                 std::to_string(MaxProgramChars) + " can be stored.");
            return false;
        case ProgramCheck::TooManyStatements:
            Refuse(controls, std::string(MessageText(ids::MsgProgramError)) + "\nThe program has " +
                                 std::to_string(CountProgramStatements(program)) +
                                 " statements; at most " + std::to_string(MaxProgramStatements) +
                                 " can be run.");
            return false;
        }
        // The splitting rules stay; the user sees what they do and decides.
        if (const std::vector<std::string> warnings = ProgramWarnings(program); !warnings.empty()) {
            std::string text = "The program will not run as written:";
            for (const std::string& w : warnings)
                text += "\n\u2022 " + w;
            text += "\n\nAccept the program as it is?";
            // Any answer other than Yes returns to the dialog with the typed text still in place.
            if (controls.ShowMessageBox(MessageBoxRequest{
                    text, ParametersCaption, MessageButtons::YesNo, MessageIcon::Exclamation}) !=
                MessageAnswer::Yes)
                return false;
        }
    }
    // Reached only when nothing above refused, so a failed OK leaves the whole buffer at its
    // opening values. The other fields are copied unjudged; ApplyParameterFields accepts or
    // refuses them.
    fields_.program = program;
    fields_.currentMin = FieldText(controls, CurrentMin);
    fields_.currentMax = FieldText(controls, CurrentMax);
    fields_.potentialMin = FieldText(controls, PotentialMin);
    fields_.potentialMax = FieldText(controls, PotentialMax);
    fields_.period = FieldText(controls, Period);
    fields_.electrodes = FieldText(controls, Electrodes);
    return true;
}

void EditParameters(MainWindow& window) {
    Document& doc = window.Doc();
    ParameterFields fields = ParameterFieldsOf(doc);
    ParametersDialog dialog(fields, HardwareInfoOf(window.Devices(), doc));
    if (window.Ui().RunModal(ParametersResource, dialog) == DialogOk) {
        // Copies the record before ApplyParameterFields stores anything in it; built later, the
        // copy would already carry the new parameters and the old points would be saved with them.
        WindowServices services(window, doc.Current);
        ApplyParameterFields(doc, fields, window.Devices(), services);
    }
    window.RepaintNow();
}

ParametersModule::ParametersModule(MainWindow& window) {
    // The handler captures the window and not the module, so the window must outlive the command
    // table's use of it, while the module itself need not.
    window.Commands().Register(ids::CmdParameters, "Measurement parameters",
                               [&window] { EditParameters(window); });
}

RangeModule::RangeModule(MainWindow& window) {
    CommandTable& table = window.Commands();
    // Captured by copy in the handlers below, since this local is gone once the constructor
    // returns.
    auto repaint = [&window] { window.RepaintNow(); };
    table.Register(ids::CmdTimeAxis, "Time axis",
                   [&window, repaint] { TimeAxisCommand(window.Doc(), window.Ui(), repaint); });
    table.Register(ids::CmdCurrentAxis, "Current axis",
                   [&window, repaint] { CurrentAxisCommand(window.Doc(), window.Ui(), repaint); });
    table.Register(ids::CmdPotentialAxis, "Voltage axis", [&window, repaint] {
        PotentialAxisCommand(window.Doc(), window.Ui(), repaint);
    });
    table.Register(ids::CmdPeriod, "Measurement period", [&window, repaint] {
        PeriodCommand(window.Doc(), window.Ui(), window, repaint);
    });
}

} // namespace orvanex
