#pragma once
// The small dialogs of the Range menu: the time, potential and current axes
// (two texts with units each) and the measurement period (milliseconds),
// with the commands that run them on the document. The axis dialogs are
// also what a double click beside the graph frame opens.

#include "model/record.h"
#include "model/units.h"
#include "platform/dialog_host.h"
#include "platform/message_service.h"

#include <functional>
#include <string>

namespace orvanex {

inline constexpr const char* TimeAxisResource = "TIME_AXIS";
inline constexpr const char* PotentialAxisResource = "POTENTIAL_AXIS";
inline constexpr const char* CurrentAxisResource = "CURRENT_AXIS";
inline constexpr const char* PeriodResource = "PERIOD_MS";

// --- the dialogs ------------------------------------------------------------------

// One axis: edits 101 (minimum) and 102 (maximum). OK parses both with the
// family's parser into the dialog's own range and, only on success, copies
// texts and range into the caller's buffers; a failure keeps the dialog open
// with its own message.
class AxisDialog : public Dialog {
public:
    AxisDialog(UnitFamily family, AxisTexts& texts, AxisRange& range);
    void SetUp(DialogControls& controls) override;
    bool Ok(DialogControls& controls) override;

    static const char* ResourceFor(UnitFamily family);
    static const char* CaptionFor(UnitFamily family);
    static const char* InvalidMessageFor(UnitFamily family);

private:
    UnitFamily family_;
    AxisTexts& transferTexts_;
    AxisRange& transferRange_;
    AxisTexts texts_;
    AxisRange range_;
};

// The period: edit 101 in milliseconds.
class PeriodDialog : public Dialog {
public:
    explicit PeriodDialog(double& period);
    void SetUp(DialogControls& controls) override;
    bool Ok(DialogControls& controls) override;

private:
    double& period_;
    std::string shown_; // the text the dialog opened with
};

// Run the dialogs modally; the buffers change only when OK is accepted.
void EditTimeAxis(DialogHost& host, AxisTexts& texts, AxisRange& range);
void EditPotentialAxis(DialogHost& host, AxisTexts& texts, AxisRange& range);
void EditCurrentAxis(DialogHost& host, AxisTexts& texts, AxisRange& range);
void EditPeriod(DialogHost& host, double& period);

// The axis dialog of `family` on doc.Current's texts and that axis; the texts
// it ends with are written back, and for the current axis the program is
// compiled again (its values are read in that axis's unit). It neither
// stores the method nor repaints.
void EditRecordAxis(DialogHost& host, Document& doc, UnitFamily family);

// --- the Range menu commands ------------------------------------------------------
// Every step runs whether the dialog ended with OK or Cancel.

// 301: time axis dialog, StoreCurrentMethod, repaint.
void TimeAxisCommand(Document& doc, DialogHost& host, const std::function<void()>& repaintNow);
// 302: current axis dialog, StoreCurrentMethod, CompileProgram (the program's
// values are read in the current axis unit), repaint.
void CurrentAxisCommand(Document& doc, DialogHost& host, const std::function<void()>& repaintNow);
// 303: potential axis dialog, StoreCurrentMethod, repaint.
void PotentialAxisCommand(Document& doc, DialogHost& host, const std::function<void()>& repaintNow);
// 305: period dialog, the points check (message 10), StoreCurrentMethod,
// repaint.
void PeriodCommand(Document& doc, DialogHost& host, MessageService& messages,
                   const std::function<void()>& repaintNow);

} // namespace orvanex
