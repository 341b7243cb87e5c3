#pragma once
// The calibration commands of the Setup menu: potential calibration (603)
// and current calibration (604). Each claims the instrument, runs its dialog
// on a copy of the window's calibration table and hands the copy back only
// on OK; kvel.cal is written into the start directory when the user agrees.

#include "acquisition/range_calibration.h"
#include "driver/driver.h"
#include "model/calibration_table.h"
#include "platform/dialog_host.h"

#include <string>

namespace orvanex {

class MainWindow;

constexpr const char* PotentialCalibrationResource = "CALIBR_POTENTIAL";
constexpr const char* CurrentCalibrationResource = "CALIBR_CURRENT";
constexpr const char* CalibrationHelpFile = "KVELCAL.HLP";
constexpr const char* PotentialCalibrationTitle = "Potential calibration";
constexpr const char* CurrentCalibrationTitle = "Current calibration";
constexpr const char* CalibrationCaption = "Galvanostat";
constexpr const char* ResistanceTextError = "Resistance text error";

// Leaving a calibration dialog with OK: asks whether to save (titled
// `title`), saves `working` into `directory` on Yes, and on Yes and No alike
// copies it over `target`. A save that fails is reported; the constants are
// taken all the same. Returns where the constants in use now come from (for
// Document::CalibrationSource): the file written, else `source` when
// nothing changed, else UnsavedCalibrationSource.
std::string AcceptCalibration(DialogControls& controls, const std::string& title,
                              const CalibrationTable& working, CalibrationTable& target,
                              const std::string& directory, const std::string& source = {});

// The Zero and Cal edits of the selected range. What was shown is kept, so an
// edit the user left alone keeps the constant at full precision instead of
// the six decimals on screen.
class ConstantFields {
public:
    ConstantFields(int zeroField, int gainField) : zeroField_(zeroField), gainField_(gainField) {}
    // Shows the pair of `range` (empty fields for a range outside the table).
    void Show(DialogControls& controls, const CalibrationTable::Array& zeros,
              const CalibrationTable::Array& gains, int range);
    // Takes over the texts the user changed that read as numbers.
    void TakeEditedConstants(DialogControls& controls, CalibrationTable::Array& zeros,
                             CalibrationTable::Array& gains, int range) const;

private:
    int zeroField_, gainField_;
    std::string shownZero_, shownGain_;
};

// What the two dialogs differ in besides their RangeCalibration: both have
// the modes 101 and 102, the reference field 103 (the real potential, the
// resistor), the range list 104, Execute 110 and Help 111.
struct RangeCalibrationLayout {
    const char* resource;
    const char* title; // of the title line and of the messages
    int titleLine, zeroField, gainField;
    int referenceChars; // characters read of the reference field
    // The message for a reference field that reads as nothing.
    const char* referenceError;
    // What the reference field shows after a Zero step that used it up;
    // nullptr when it keeps what it had.
    const char* referenceAfterZero;
    // A fixed line and its control; 0 when there is none.
    int noteField;
    const char* note;
    // A mode button takes the Zero and Cal fields over and shows them again,
    // as a change of range does (the current dialog).
    bool modeShowsPair;
    // Execute reads the reference before "Processing ..." and before it
    // takes the fields over (the current dialog); else after both.
    bool referenceFirst;
};
extern const RangeCalibrationLayout PotentialCalibrationLayout; // CALIBR_POTENTIAL
extern const RangeCalibrationLayout CurrentCalibrationLayout;   // CALIBR_CURRENT

// CALIBR_POTENTIAL and CALIBR_CURRENT. The instrument is claimed and
// RangeCalibration::Prepare done before it opens. `calibration` works on
// `working`, which OK hands over to `table`.
class RangeCalibrationDialog : public Dialog {
public:
    // `source` is where `table` came from (Document::CalibrationSource); OK
    // changes it as AcceptCalibration says.
    RangeCalibrationDialog(RangeCalibration& calibration, const RangeCalibrationLayout& layout,
                           const CalibrationTable& working, CalibrationTable& table,
                           std::string saveDirectory, std::string* source = nullptr);

    void SetUp(DialogControls& controls) override;
    void OnCommand(DialogControls& controls, int id, Notification notification) override;
    bool Ok(DialogControls& controls) override;

private:
    void ShowPair(DialogControls& controls);
    void TakeEditedConstants(DialogControls& controls);
    void Execute(DialogControls& controls);

    RangeCalibration& calibration_;
    const RangeCalibrationLayout& layout_;
    const CalibrationTable& working_;
    CalibrationTable& target_;
    std::string directory_;
    std::string* source_;
    CalibrationMode mode_ = CalibrationMode::Zero;
    int first_ = 0;
    int selected_ = 0;
    ConstantFields fields_;
};

// Commands 603 and 604.
void PotentialCalibrationCommand(MainWindow& window);
void CurrentCalibrationCommand(MainWindow& window);

// The module: registers 603 and 604.
struct CalibrationModule {
    explicit CalibrationModule(MainWindow& window);
};

} // namespace orvanex
