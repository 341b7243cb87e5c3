#include "app/calibration_commands.h"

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
    FirstMode = 101,
    SecondMode = 102,
    RangeList = 104,
    ExecuteButton = 110,
    Help = 111,
};
// Potential calibration.
constexpr int RealPotential = 103, ResistorNote = 105, PotentialTitleLine = 106,
              PotentialZeroField = 107, PotentialGainField = 108;
// Current calibration.
constexpr int Resistor = 103, CurrentTitleLine = 105, CurrentZeroField = 106,
              CurrentGainField = 107;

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
    const std::string text = c.Text(id);
    if (text == shown) return;
    double typed = 0;
    if (ParseNumber(FirstUtf8Chars(text, ConstantChars), typed)) value = typed;
}

void Refuse(DialogControls& c, const std::string& text, const char* title) {
    c.ShowMessageBox({text, title, MessageButtons::Ok, MessageIcon::Exclamation});
}

void CheckMode(DialogControls& c, int id) {
    c.SetChecked(FirstMode, id == FirstMode);
    c.SetChecked(SecondMode, id == SecondMode);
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
    std::string now = working == target ? source : UnsavedCalibrationSource;
    if (c.ShowMessageBox({SavePrompt, title, MessageButtons::YesNo, MessageIcon::Question}) ==
        MessageAnswer::Yes) {
        std::string problem = StartDirectoryProblem(directory);
        if (problem.empty() && !SaveCalibration(working, directory, problem))
            problem += " The new constants are used until the program ends.";
        if (!problem.empty())
            c.ShowMessageBox({problem, title, MessageButtons::Ok, MessageIcon::Exclamation});
        else
            now = CalibrationFileSource(JoinPath(directory, CalibrationFileName));
    }
    target = working;
    return now;
}

void ConstantFields::Show(DialogControls& c, const CalibrationTable::Array& zeros,
                          const CalibrationTable::Array& gains, int range) {
    const bool known = IsCalibrationRange(range);
    shownZero_ = known ? ConstantText(zeros[std::size_t(range)]) : std::string();
    shownGain_ = known ? ConstantText(gains[std::size_t(range)]) : std::string();
    c.SetText(zeroField_, shownZero_);
    c.SetText(gainField_, shownGain_);
}

void ConstantFields::TakeOver(DialogControls& c, CalibrationTable::Array& zeros,
                              CalibrationTable::Array& gains, int range) const {
    if (!IsCalibrationRange(range)) return;
    TakeConstant(c, zeroField_, shownZero_, zeros[std::size_t(range)]);
    TakeConstant(c, gainField_, shownGain_, gains[std::size_t(range)]);
}

// --- potential calibration ------------------------------------------------------

PotentialCalibrationDialog::PotentialCalibrationDialog(Driver& driver, CalibrationTable& table,
                                                       std::string saveDirectory,
                                                       std::string* source)
    : target_(table), working_(table), calibration_(driver, working_),
      directory_(std::move(saveDirectory)), source_(source),
      fields_(PotentialZeroField, PotentialGainField) {}

void PotentialCalibrationDialog::SetUp(DialogControls& c) {
    mode_ = PotentialMode::Zero;
    CheckMode(c, FirstMode);
    c.SetTextLimit(RealPotential, RealPotentialChars);
    c.SetTextLimit(PotentialZeroField, ConstantChars);
    c.SetTextLimit(PotentialGainField, ConstantChars);
    c.SetText(RealPotential, "0");
    first_ = selected_ = calibration_.FirstRange();
    c.SetCaption(CalibrationCaption);
    c.SetText(ResistorNote, "Reference resistor: 10k");
    FillList(c, calibration_.RangeNames());
    calibration_.SetUpDevice();
    ShowPair(c);
}

void PotentialCalibrationDialog::ShowPair(DialogControls& c) {
    fields_.Show(c, working_.PotentialZero, working_.PotentialGain, selected_);
}

void PotentialCalibrationDialog::TakeOver(DialogControls& c) {
    fields_.TakeOver(c, working_.PotentialZero, working_.PotentialGain, selected_);
}

void PotentialCalibrationDialog::OnCommand(DialogControls& c, int id, Notification n) {
    Dialog::OnCommand(c, id, n);
    switch (id) {
    case FirstMode:
    case SecondMode:
    case RangeList: {
        if (id == RangeList) {
            TakeOver(c);
            if (c.ListSelection(RangeList) >= 0) selected_ = first_ + c.ListSelection(RangeList);
            ShowPair(c);
        } else {
            CheckMode(c, id);
            mode_ = id == FirstMode ? PotentialMode::Zero : PotentialMode::Range;
        }
        c.SetText(RealPotential, std::to_string(calibration_.ApplyTestSignal(mode_, selected_)));
        break;
    }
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

void PotentialCalibrationDialog::Execute(DialogControls& c) {
    c.SetText(PotentialTitleLine, ProcessingText);
    // On the screen before the readings hold the dialog.
    c.ShowChanges();
    TakeOver(c);
    double millivolts = 0;
    CalibrationStep step;
    if (!ParseNumber(FirstUtf8Chars(c.Text(RealPotential), RealPotentialChars), millivolts))
        step.message = InvalidPotentialText;
    else
        step = calibration_.Execute(mode_, selected_, millivolts / 1000);
    if (!step.done) {
        Refuse(c, step.message, PotentialCalibrationTitle);
        c.SetText(PotentialTitleLine, PotentialCalibrationTitle);
        return;
    }
    if (mode_ == PotentialMode::Zero) c.SetText(RealPotential, "0");
    ShowPair(c);
    c.SetText(PotentialTitleLine, PotentialCalibrationTitle);
}

bool PotentialCalibrationDialog::Ok(DialogControls& c) {
    TakeOver(c);
    const std::string now = AcceptCalibration(c, PotentialCalibrationTitle, working_, target_,
                                              directory_, source_ ? *source_ : std::string());
    if (source_) *source_ = now;
    return true;
}

// --- current calibration --------------------------------------------------------

CurrentCalibrationDialog::CurrentCalibrationDialog(Driver& driver, CalibrationTable& table,
                                                   std::string saveDirectory, std::string* source)
    : target_(table), working_(table), calibration_(driver, working_),
      directory_(std::move(saveDirectory)), source_(source),
      fields_(CurrentZeroField, CurrentGainField) {}

void CurrentCalibrationDialog::SetUp(DialogControls& c) {
    c.SetCaption(CalibrationCaption);
    CheckMode(c, FirstMode);
    mode_ = CurrentMode::ZeroOnly;
    c.SetTextLimit(Resistor, ConstantChars);
    c.SetTextLimit(CurrentZeroField, ConstantChars);
    c.SetTextLimit(CurrentGainField, ConstantChars);
    FillList(c, calibration_.RangeNames());
    first_ = selected_ = calibration_.FirstRange();
    calibration_.SelectRange(selected_);
    c.SetText(Resistor, calibration_.SuggestedResistor(selected_));
    ShowPair(c);
}

void CurrentCalibrationDialog::ShowPair(DialogControls& c) {
    fields_.Show(c, working_.CurrentZero, working_.CurrentGain, selected_);
}

void CurrentCalibrationDialog::TakeOver(DialogControls& c) {
    fields_.TakeOver(c, working_.CurrentZero, working_.CurrentGain, selected_);
}

void CurrentCalibrationDialog::OnCommand(DialogControls& c, int id, Notification n) {
    Dialog::OnCommand(c, id, n);
    switch (id) {
    case FirstMode:
    case SecondMode:
    case RangeList:
        if (id != RangeList) {
            CheckMode(c, id);
            mode_ = id == FirstMode ? CurrentMode::ZeroOnly : CurrentMode::Full;
        }
        TakeOver(c);
        if (c.ListSelection(RangeList) >= 0) selected_ = first_ + c.ListSelection(RangeList);
        calibration_.SelectRange(selected_);
        // A resistor the user typed gives way to the suggestion, also when
        // only the mode changed.
        c.SetText(Resistor, calibration_.SuggestedResistor(selected_));
        ShowPair(c);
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

void CurrentCalibrationDialog::Execute(DialogControls& c) {
    double ohms = 0;
    if (!ParseResistance(FirstUtf8Chars(c.Text(Resistor), ConstantChars), ohms)) {
        Refuse(c, ResistanceTextError, CurrentCalibrationTitle);
        return;
    }
    c.SetText(CurrentTitleLine, ProcessingText);
    c.ShowChanges();
    TakeOver(c);
    const CalibrationStep step = calibration_.Execute(mode_, selected_, ohms);
    if (!step.done) Refuse(c, step.message, CurrentCalibrationTitle);
    c.SetText(CurrentTitleLine, CurrentCalibrationTitle);
    if (step.done) ShowPair(c);
}

bool CurrentCalibrationDialog::Ok(DialogControls& c) {
    TakeOver(c);
    const std::string now = AcceptCalibration(c, CurrentCalibrationTitle, working_, target_,
                                              directory_, source_ ? *source_ : std::string());
    if (source_) *source_ = now;
    return true;
}

// --- the commands ---------------------------------------------------------------

namespace {

// Both commands: claim, check where kvel.cal goes, run the dialog, release,
// redraw.
template <typename Prepare, typename RunDialog>
void CalibrationCommand(MainWindow& window, const char* title, Prepare prepare, RunDialog run) {
    if (!window.DeviceAccess().OpenDevices()) return;
    prepare();
    const std::string directory = window.Doc().StartDirectory;
    if (std::string problem = StartDirectoryProblem(directory); !problem.empty())
        window.Ui().ShowMessageBox({problem, title, MessageButtons::Ok, MessageIcon::Exclamation});
    run(directory);
    window.DeviceAccess().CloseDevices();
    window.RepaintNow();
}

} // namespace

void PotentialCalibrationCommand(MainWindow& window) {
    CalibrationCommand(
        window, PotentialCalibrationTitle, [] {},
        [&window](const std::string& directory) {
            PotentialCalibrationDialog dialog(window.Devices(), window.Calibration(), directory,
                                              &window.Doc().CalibrationSource);
            PotentialCalibration(window.Devices(), window.Calibration())
                .SelectInput(window.Doc().Config.AdcInput);
            window.Ui().RunModal(PotentialCalibrationResource, dialog);
        });
}

void CurrentCalibrationCommand(MainWindow& window) {
    CalibrationCommand(
        window, CurrentCalibrationTitle,
        [&window] { CurrentCalibration(window.Devices(), window.Calibration()).SetUpDevice(); },
        [&window](const std::string& directory) {
            CurrentCalibrationDialog dialog(window.Devices(), window.Calibration(), directory,
                                            &window.Doc().CalibrationSource);
            window.Ui().RunModal(CurrentCalibrationResource, dialog);
        });
}

CalibrationModule::CalibrationModule(MainWindow& window) {
    CommandTable& table = window.Commands();
    table.Register(ids::CmdPotentialCalibration, "Potential calibration",
                   [&window] { PotentialCalibrationCommand(window); });
    table.Register(ids::CmdCurrentCalibration, "Current calibration",
                   [&window] { CurrentCalibrationCommand(window); });
}

} // namespace orvanex
