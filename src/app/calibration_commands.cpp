/*
 * Runs the two calibration dialogs on a copy of the window's constants. A command claims the
 * instrument, copies the table, builds the calibration that works on the copy and shows the
 * dialog; typed constants and Execute steps change the copy, and Ok passes it through
 * AcceptCalibration into the window's table. One dialog class serves both commands and reads their
 * differences from a layout record. Fields must be taken over before the selected range changes or
 * the pair is shown again, because showing overwrites what was typed.
 */
#include "app/calibration_commands.h"
#include "acquisition/current_calibration.h"
#include "acquisition/potential_calibration.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "files/calibration_file.h"
#include "files/file_checks.h"
#include "files/paths.h"
#include "model/units.h"
#include "model/utf8.h"

#include <utility>

namespace orvanex {

namespace {

// Controls shared by both dialogs.
enum Control {
    // Numbers 105 to 107 are not in this list because they mean different controls in the two
    // dialogs: 106 is the title line of the potential dialog but the zero field of the current
    // one.
    ZeroModeButton = 101,
    GainModeButton = 102,
    Reference = 103,
    RangeList = 104,
    ExecuteButton = 110,
    Help = 111,
};
// Potential calibration.
constexpr int ResistorNote = 105, PotentialTitleLine = 106, PotentialZeroField = 107,
              PotentialGainField = 108;
// Current calibration.
constexpr int CurrentTitleLine = 105, CurrentZeroField = 106, CurrentGainField = 107;

// Characters read of the "Zero" and "Cal" fields and of the resistor; the
// real potential is read up to 20.
constexpr int ConstantChars = 19;
constexpr int RealPotentialChars = 20;

constexpr const char* SavePrompt = "Save the calibration file KVEL.CAL?";
constexpr const char* ProcessingText = "Processing ...";

std::string ConstantText(double value) {
    return FormatFixed(value, 6);
}

// A typed constant is taken when it reads as a number. A field the user left
// as shown keeps the constant as it is, with the digits beyond the six shown.
void TakeConstant(DialogControls& c, int id, const std::string& shown, double& value) {
    // The comparison is with the exact text Show put there. A constant of 1.0000004 is shown as
    // 1.000000; parsing that untouched text would cut it to 1, so equal texts leave the value
    // alone.
    const std::string text = c.Text(id);
    if (text == shown) return;
    double typed = 0;
    // Text that does not read as a number is dropped without a message, and the old constant
    // stays.
    if (ParseNumber(FirstUtf8Chars(text, ConstantChars), typed)) value = typed;
}

void Refuse(DialogControls& c, const std::string& text, const std::string& title) {
    c.ShowMessageBox({text, title, MessageButtons::Ok, MessageIcon::Exclamation});
}

void CheckMode(DialogControls& c, int id) {
    c.SetChecked(ZeroModeButton, id == ZeroModeButton);
    c.SetChecked(GainModeButton, id == GainModeButton);
}

void FillList(DialogControls& c, const std::vector<std::string>& names) {
    c.ClearList(RangeList);
    for (const std::string& name : names)
        c.AddListItem(RangeList, name);
    if (!names.empty()) c.SetListSelection(RangeList, 0);
}

} // namespace

std::string AcceptCalibration(DialogControls& c, const std::string& title,
                              const CalibrationTable& working, CalibrationTable& target,
                              const std::string& directory, const std::string& source) {
    // Decided before target is overwritten, because afterwards the two tables would compare equal
    // and an unsaved change would go unnoticed.
    std::string now = working == target ? source : UnsavedCalibrationSource;
    if (c.ShowMessageBox({SavePrompt, title, MessageButtons::YesNo, MessageIcon::Question}) ==
        MessageAnswer::Yes) {
        std::string problem = StartDirectoryProblem(directory);
        if (problem.empty() && !SaveCalibration(working, directory, problem))
            problem += " The new constants are used until the program ends.";
        if (!problem.empty())
            Refuse(c, problem, title);
        else
            now = CalibrationFileSource(JoinPath(directory, CalibrationFileName));
    }
    target = working;
    return now;
}

void ConstantFields::Show(DialogControls& c, const CalibrationTable::Array& zeros,
                          const CalibrationTable::Array& gains, int range) {
    // The texts are remembered exactly as they go into the fields, which is what TakeConstant
    // compares with later. A range outside the table gets empty texts rather than an index outside
    // the arrays.
    const bool known = IsCalibrationRange(range);
    shownZero_ = known ? ConstantText(zeros[std::size_t(range)]) : std::string();
    shownGain_ = known ? ConstantText(gains[std::size_t(range)]) : std::string();
    c.SetText(zeroField_, shownZero_);
    c.SetText(gainField_, shownGain_);
}

void ConstantFields::TakeEditedConstants(DialogControls& c, CalibrationTable::Array& zeros,
                                         CalibrationTable::Array& gains, int range) const {
    if (!IsCalibrationRange(range)) return;
    TakeConstant(c, zeroField_, shownZero_, zeros[std::size_t(range)]);
    TakeConstant(c, gainField_, shownGain_, gains[std::size_t(range)]);
}

// Filled by position, in the field order of RangeCalibrationLayout. The reference is the real
// potential here: it goes back to "0" after a Zero step, and it is read late, after the title line
// has changed and the edits are taken.
const RangeCalibrationLayout PotentialCalibrationLayout = {
    PotentialCalibrationResource,
    PotentialCalibrationTitle,
    PotentialTitleLine,
    PotentialZeroField,
    PotentialGainField,
    RealPotentialChars,
    InvalidPotentialText,
    "0",
    ResistorNote,
    "Reference resistor: 10k",
    false,
    false,
};

// The reference is the resistor here, which a Zero step does not use up, hence nullptr. The
// noteField of 0 makes SetUp skip the note, so its nullptr is not passed to SetText.
const RangeCalibrationLayout CurrentCalibrationLayout = {
    CurrentCalibrationResource,
    CurrentCalibrationTitle,
    CurrentTitleLine,
    CurrentZeroField,
    CurrentGainField,
    ConstantChars,
    ResistanceTextError,
    nullptr,
    0,
    nullptr,
    true,
    true,
};

RangeCalibrationDialog::RangeCalibrationDialog(RangeCalibration& calibration,
                                               const RangeCalibrationLayout& layout,
                                               const CalibrationTable& working,
                                               CalibrationTable& table, std::string saveDirectory,
                                               std::string* source)
    : calibration_(calibration), layout_(layout), working_(working), target_(table),
      directory_(std::move(saveDirectory)), source_(source),
      fields_(layout.zeroField, layout.gainField) {}

void RangeCalibrationDialog::SetUp(DialogControls& c) {
    c.SetCaption(CalibrationCaption);
    mode_ = CalibrationMode::Zero;
    CheckMode(c, ZeroModeButton);
    c.SetTextLimit(Reference, layout_.referenceChars);
    c.SetTextLimit(layout_.zeroField, ConstantChars);
    c.SetTextLimit(layout_.gainField, ConstantChars);
    if (layout_.noteField != 0) c.SetText(layout_.noteField, layout_.note);
    FillList(c, calibration_.RangeNames());
    // first_ turns a list position into a range number: with a first range of 1, position 2 is
    // range 3. The names therefore have to be listed in range order.
    first_ = selected_ = calibration_.FirstRange();
    c.SetText(Reference, calibration_.Begin(selected_));
    ShowPair(c);
}

void RangeCalibrationDialog::ShowPair(DialogControls& c) {
    fields_.Show(c, calibration_.Zeros(), calibration_.Gains(), selected_);
}

void RangeCalibrationDialog::TakeEditedConstants(DialogControls& c) {
    fields_.TakeEditedConstants(c, calibration_.Zeros(), calibration_.Gains(), selected_);
}

void RangeCalibrationDialog::OnCommand(DialogControls& c, int id, Notification n) {
    Dialog::OnCommand(c, id, n);
    switch (id) {
    case ZeroModeButton:
    case GainModeButton:
    case RangeList:
        if (id != RangeList) {
            CheckMode(c, id);
            mode_ = id == ZeroModeButton ? CalibrationMode::Zero : CalibrationMode::Gain;
        }
        if (id == RangeList || layout_.modeShowsPair) {
            // The order matters: the edits belong to the range selected until now, so they are
            // stored before selected_ moves, and the new pair is shown last. Without a selection
            // in the list the range stays.
            TakeEditedConstants(c);
            if (c.ListSelection(RangeList) >= 0) selected_ = first_ + c.ListSelection(RangeList);
            ShowPair(c);
        }
        // What the user typed gives way to what the new step assumes.
        c.SetText(Reference, calibration_.Select(mode_, selected_));
        break;
    case ExecuteButton:
        if (n == Notification::Clicked) Execute(c);
        break;
    case Help:
        if (n == Notification::Clicked) c.ShowHelpIndex(CalibrationHelpFile);
        break;
    default:
        break;
    }
}

void RangeCalibrationDialog::Execute(DialogControls& c) {
    double reference = 0;
    const auto readReference = [&] {
        return calibration_.ReadReference(FirstUtf8Chars(c.Text(Reference), layout_.referenceChars),
                                          reference);
    };
    if (layout_.referenceFirst && !readReference()) {
        Refuse(c, layout_.referenceError, layout_.title);
        return;
    }
    c.SetText(layout_.titleLine, ProcessingText);
    // On the screen before the readings hold the dialog.
    c.ShowChanges();
    // Typed constants go into the table before the step, so that the ShowPair afterwards does not
    // wipe out an edit to a constant the step leaves alone.
    TakeEditedConstants(c);
    // By now the edits are already in the table and stay there; the title line has to be put back
    // before leaving.
    if (!layout_.referenceFirst && !readReference()) {
        Refuse(c, layout_.referenceError, layout_.title);
        c.SetText(layout_.titleLine, layout_.title);
        return;
    }
    const CalibrationStep step = calibration_.Execute(mode_, selected_, reference);
    if (!step.done) {
        Refuse(c, step.message, layout_.title);
    } else {
        if (mode_ == CalibrationMode::Zero && layout_.referenceAfterZero)
            c.SetText(Reference, layout_.referenceAfterZero);
        ShowPair(c);
    }
    c.SetText(layout_.titleLine, layout_.title);
}

bool RangeCalibrationDialog::Ok(DialogControls& c) {
    // working_ is the table that calibration_ changes, so the last edits have to be in it before
    // AcceptCalibration compares and copies it. True is returned also when the save failed.
    TakeEditedConstants(c);
    const std::string now = AcceptCalibration(c, layout_.title, working_, target_, directory_,
                                              source_ ? *source_ : std::string());
    if (source_) *source_ = now;
    return true;
}

// --- the commands ---------------------------------------------------------------

namespace {

// Both commands: claim, check where kvel.cal goes, run the dialog on a copy
// of the window's constants, release, redraw.
void CalibrationCommand(MainWindow& window, const RangeCalibrationLayout& layout,
                        RangeCalibration& calibration, const CalibrationTable& working) {
    if (!window.DeviceAccess().OpenDevices()) return;
    calibration.Prepare();
    const std::string directory = window.Doc().StartDirectory;
    // A bad directory is told in advance but does not stop the calibration: the constants can
    // still be used without a file.
    if (std::string problem = StartDirectoryProblem(directory); !problem.empty())
        window.Ui().ShowMessageBox(
            {problem, layout.title, MessageButtons::Ok, MessageIcon::Exclamation});
    RangeCalibrationDialog dialog(calibration, layout, working, window.Calibration(), directory,
                                  &window.Doc().CalibrationSource);
    // The result of the dialog is not needed, since Ok has handed the copy over by then; leaving
    // without Ok drops the copy. The instrument is released in both cases.
    window.Ui().RunModal(layout.resource, dialog);
    window.DeviceAccess().CloseDevices();
    window.RepaintNow();
}

} // namespace

void PotentialCalibrationCommand(MainWindow& window) {
    CalibrationTable working = window.Calibration();
    PotentialCalibration calibration(window.Devices(), working, window.Doc().Config.AdcInput);
    CalibrationCommand(window, PotentialCalibrationLayout, calibration, working);
}

void CurrentCalibrationCommand(MainWindow& window) {
    CalibrationTable working = window.Calibration();
    CurrentCalibration calibration(window.Devices(), working);
    CalibrationCommand(window, CurrentCalibrationLayout, calibration, working);
}

// The handlers keep a reference to the window and none to the module, so the window must outlive
// its command table entries.
CalibrationModule::CalibrationModule(MainWindow& window) {
    CommandTable& table = window.Commands();
    table.Register(ids::CmdPotentialCalibration, "Potential calibration",
                   [&window] { PotentialCalibrationCommand(window); });
    table.Register(ids::CmdCurrentCalibration, "Current calibration",
                   [&window] { CurrentCalibrationCommand(window); });
}

} // namespace orvanex
