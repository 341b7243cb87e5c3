/*
 * Runs the modal dialogs for the three axes and the measurement period and applies their results
 * to the document. Values pass through stages: a dialog parses into members or locals, hands an
 * accepted result to its caller's buffer, and the Edit functions copy that buffer on only when the
 * host reports OK. Refused input therefore changes nothing outside the dialog. The commands then
 * store the current method and repaint, whichever way the dialog ended.
 */
#include "display/axis_dialogs.h"

#include "model/current_program.h"
#include "model/period_rules.h"
#include "model/record_io.h"
#include "platform/messages.h"

#include <algorithm>

namespace orvanex {

namespace {

constexpr int EditMin = 101;
constexpr int EditMax = 102;
// The same number as EditMin is no clash, because control numbers count only within one dialog and
// the period has its own.
constexpr int PeriodEdit = 101;
constexpr std::size_t TextLimit = 20;

// An edit's text in the record's code page, cut to the field. A character
// the code page lacks becomes "?", which no quantity parser accepts, so such
// a text is refused with the dialog's own message rather than stored changed.
std::string RecordForm(const std::string& utf8) {
    // The cut comes after the conversion, so it counts characters of a one-byte code page. Twenty
    // characters with one "µ" are 21 bytes in UTF-8 but still fit here.
    std::string out;
    Utf8ToCp1252(utf8, out);
    if (out.size() > TextLimit) out.resize(TextLimit);
    return out;
}

void ShowInvalid(DialogControls& controls, const char* text, const char* caption) {
    controls.ShowMessageBox(
        MessageBoxRequest{text, caption, MessageButtons::Ok, MessageIcon::Exclamation});
}

} // namespace

// ---------------------------------------------------------------------------
// Axis dialog

AxisDialog::AxisDialog(UnitFamily family, AxisTexts& texts, AxisRange& range)
    : family_(family), transferTexts_(texts), transferRange_(range), texts_(texts), range_(range) {}

const char* AxisDialog::ResourceFor(UnitFamily family) {
    switch (family) {
    case UnitFamily::Time:
        return TimeAxisResource;
    case UnitFamily::Potential:
        return PotentialAxisResource;
    case UnitFamily::Current:
        return CurrentAxisResource;
    }
    // Reached only by a value outside the enumeration, for which some valid resource name must
    // still be returned.
    return TimeAxisResource;
}

const char* AxisDialog::CaptionFor(UnitFamily family) {
    switch (family) {
    case UnitFamily::Time:
        return "Time axis";
    case UnitFamily::Potential:
        return "Potential axis";
    case UnitFamily::Current:
        return "Current axis";
    }
    return "";
}

const char* AxisDialog::InvalidMessageFor(UnitFamily family) {
    switch (family) {
    case UnitFamily::Time:
        return "Invalid value of time";
    case UnitFamily::Potential:
        return "Invalid value of potential";
    case UnitFamily::Current:
        return "Invalid value of current";
    }
    return "";
}

// Shows the caller's texts, not the dialog's own copies. They are kept in the record's code page
// and the controls work in UTF-8, so each direction needs its conversion.
void AxisDialog::SetUp(DialogControls& controls) {
    controls.SetTextLimit(EditMin, int(TextLimit));
    controls.SetTextLimit(EditMax, int(TextLimit));
    controls.SetText(EditMin, Cp1252ToUtf8(transferTexts_.Min));
    controls.SetText(EditMax, Cp1252ToUtf8(transferTexts_.Max));
}

// What is parsed is the converted and cut text, so the stored text and the range belong together.
// On failure only texts_ and range_ may have changed; the transfer references are written after
// both ends parsed.
bool AxisDialog::Ok(DialogControls& controls) {
    texts_.Min = RecordForm(controls.Text(EditMin));
    texts_.Max = RecordForm(controls.Text(EditMax));
    if (!ParseAxis(family_, texts_.Min, texts_.Max, range_)) {
        ShowInvalid(controls, InvalidMessageFor(family_), CaptionFor(family_));
        return false;
    }
    transferTexts_ = texts_;
    transferRange_ = range_;
    return true;
}

// ---------------------------------------------------------------------------
// Period dialog

PeriodDialog::PeriodDialog(double& period) : period_(period) {}

void PeriodDialog::SetUp(DialogControls& controls) {
    // Kept for Ok, which compares the edit with it to tell whether the user changed anything.
    shown_ = PeriodMsForPeriodDialog(period_);
    // A stored period too large for 20 digits is shown whole, never cut into
    // another number.
    controls.SetTextLimit(PeriodEdit, int(std::max(TextLimit, shown_.size())));
    controls.SetText(PeriodEdit, shown_);
}

// An unchanged text is accepted without parsing only while the stored period is valid; otherwise
// it goes through the parser like typed input. The edit is in milliseconds and the period in
// seconds, so a typed 20 is stored as 0.02.
bool PeriodDialog::Ok(DialogControls& controls) {
    const std::string typed = controls.Text(PeriodEdit);
    // The text shows the period rounded; left as shown, the period stays
    // exactly as it was (12.5 ms opens as 13 and must not become 13).
    if (typed == shown_ && PeriodIsValid(period_)) return true;
    double seconds = 0;
    if (!ParsePeriodMs(RecordForm(typed), seconds)) {
        ShowInvalid(controls, "Invalid value of period", "Measurement period");
        return false;
    }
    period_ = seconds;
    return true;
}

// ---------------------------------------------------------------------------

namespace {
void EditAxis(DialogHost& host, UnitFamily family, AxisTexts& texts, AxisRange& range) {
    // The dialog writes only into its own copies until OK is accepted.
    AxisTexts textBuffer = texts;
    AxisRange rangeBuffer = range;
    AxisDialog dialog(family, textBuffer, rangeBuffer);
    // Any result but DialogOk drops both buffers, so texts and range change together or not at
    // all.
    if (host.RunModal(AxisDialog::ResourceFor(family), dialog) == DialogOk) {
        texts = textBuffer;
        range = rangeBuffer;
    }
}
} // namespace

void EditTimeAxis(DialogHost& host, AxisTexts& texts, AxisRange& range) {
    EditAxis(host, UnitFamily::Time, texts, range);
}
void EditPotentialAxis(DialogHost& host, AxisTexts& texts, AxisRange& range) {
    EditAxis(host, UnitFamily::Potential, texts, range);
}
void EditCurrentAxis(DialogHost& host, AxisTexts& texts, AxisRange& range) {
    EditAxis(host, UnitFamily::Current, texts, range);
}

void EditPeriod(DialogHost& host, double& period) {
    // PeriodDialog writes through its reference, so it gets a copy and the caller's period waits
    // for the host's DialogOk.
    double buffer = period;
    PeriodDialog dialog(buffer);
    if (host.RunModal(PeriodResource, dialog) == DialogOk) period = buffer;
}

// ---------------------------------------------------------------------------
// Commands

void EditRecordAxis(DialogHost& host, Document& doc, UnitFamily family) {
    // A copy of the texts for all three axes, in the order time, potential, current; the indices
    // below rely on it. The ranges are edited directly in the document.
    RecordAxisTexts texts = AxisTextsOf(doc.Current);
    switch (family) {
    case UnitFamily::Time:
        EditTimeAxis(host, texts[0], doc.TimeAxis);
        break;
    case UnitFamily::Potential:
        EditPotentialAxis(host, texts[1], doc.PotentialAxis);
        break;
    case UnitFamily::Current:
        EditCurrentAxis(host, texts[2], doc.CurrentAxis);
        break;
    }
    // Runs after Cancel too, where it writes back the texts it read. It stands before the
    // compilation so that the program is compiled with the new texts and range both in place.
    SetAxisTexts(doc.Current, texts);
    // The program's values are read in the current axis's unit.
    if (family == UnitFamily::Current) CompileProgram(doc);
}

// Storing follows the edit so that the method takes up the new axis. An empty repaintNow is
// allowed and leaves the drawing to the caller.
void TimeAxisCommand(Document& doc, DialogHost& host, const std::function<void()>& repaintNow) {
    EditRecordAxis(host, doc, UnitFamily::Time);
    StoreCurrentMethod(doc);
    if (repaintNow) repaintNow();
}

void CurrentAxisCommand(Document& doc, DialogHost& host, const std::function<void()>& repaintNow) {
    // This call also recompiles the program, so that is done before the method is stored.
    EditRecordAxis(host, doc, UnitFamily::Current);
    StoreCurrentMethod(doc);
    if (repaintNow) repaintNow();
}

void PotentialAxisCommand(Document& doc, DialogHost& host,
                          const std::function<void()>& repaintNow) {
    EditRecordAxis(host, doc, UnitFamily::Potential);
    StoreCurrentMethod(doc);
    if (repaintNow) repaintNow();
}

void PeriodCommand(Document& doc, DialogHost& host, MessageService& messages,
                   const std::function<void()>& repaintNow) {
    EditPeriod(host, doc.Current.Period);
    // The check uses the period now in the document, so the message can appear after Cancel as
    // well. It only informs: the period is kept and stored.
    if (ScheduleIsCut(doc.Current.ProgramText.str(), doc.Current.Period))
        messages.ShowMessage(ids::MsgTooManyPoints);
    StoreCurrentMethod(doc);
    if (repaintNow) repaintNow();
}

} // namespace orvanex
