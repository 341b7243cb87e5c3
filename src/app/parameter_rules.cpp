/*
 * Moves the parameter texts between the dialog and the document and decides which entries are
 * accepted. The text helpers convert between the edit form and the record's code page with CR LF
 * line ends. Each accept function parses first and stores afterwards, so a refused entry leaves
 * the document as it was. ApplyParameterFields runs them in a fixed order: period and axes come
 * before the program, whose values depend on the current axis unit, and the points check follows
 * once period and program are settled. One refused field does not hold back the others.
 */
#include "app/parameter_rules.h"

#include "app/ids.h"
#include "model/current_program.h"
#include "model/period_rules.h"
#include "model/record_io.h"
#include "model/units.h"
#include "platform/messages.h"

namespace orvanex {

// ---------------------------------------------------------------------------
// Text boundary

bool EditTextToRecord(const std::string& utf8, std::string& out, std::string* refused) {
    // CR, LF and CR LF each become one CR LF, so "a\nb\r\nc" is stored as "a\r\nb\r\nc".
    std::string lines;
    lines.reserve(utf8.size() + utf8.size() / 16);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r' || c == '\n') {
            lines += "\r\n";
            // Steps over the LF of a pair, which would otherwise count as a second line end.
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
        } else {
            lines += c;
        }
    }
    std::string missing;
    bool ok = Utf8ToCp1252(lines, out, &missing);
    // A zero byte would end the stored text there and drop the rest unseen.
    bool zero = false;
    for (char& c : out)
        if (c == '\0') {
            c = '?';
            zero = true;
        }
    // Reported once, however many zero bytes there were; out still holds the text with '?' in
    // their place.
    if (zero) {
        ok = false;
        missing += "U+0000";
    }
    if (refused) *refused = missing;
    return ok;
}

// Drops a CR only in front of an LF; a lone CR stays. Comparing single bytes is sound in UTF-8,
// since bytes of multi-byte characters never equal CR or LF.
std::string RecordTextToEdit(const std::string& record) {
    std::string utf8 = Cp1252ToUtf8(record);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        out += utf8[i];
    }
    return out;
}

std::string CutRecordText(const std::string& record, std::size_t n) {
    if (record.size() <= n) return record;
    std::string cut = record.substr(0, n);
    // Avoids leaving half a line end: "ab\r\ncd" cut at 3 would end in CR, so "ab" is returned.
    // Reading record[n] is valid because the text is longer than n here.
    if (!cut.empty() && cut.back() == '\r' && record[n] == '\n') cut.pop_back();
    return cut;
}

// ---------------------------------------------------------------------------
// Single fields

std::string PeriodMsOneDecimal(double seconds) {
    // 0.0123456 s gives "12.3". ApplyParameterFields compares against this very text to recognise
    // an untouched field.
    return FormatFixed(seconds * 1000, 1);
}

namespace {
std::string AxisText(const std::string& text) {
    return text.size() > MaxAxisTextChars ? text.substr(0, MaxAxisTextChars) : text;
}
} // namespace

bool AcceptCurrentAxis(Document& doc, const std::string& minText, const std::string& maxText) {
    // Cut before parsing, so the range in force and the texts stored come from the same
    // characters.
    const std::string lo = AxisText(minText), hi = AxisText(maxText);
    AxisRange parsed;
    if (!ParseCurrentAxis(lo, hi, parsed)) return false;
    // Range and texts change together, and only after a successful parse.
    doc.CurrentAxis = parsed;
    doc.Current.CurrentMinText.Set(lo);
    doc.Current.CurrentMaxText.Set(hi);
    return true;
}

// Works as AcceptCurrentAxis does: on refusal both the former range and its texts stay.
bool AcceptPotentialAxis(Document& doc, const std::string& minText, const std::string& maxText) {
    const std::string lo = AxisText(minText), hi = AxisText(maxText);
    AxisRange parsed;
    if (!ParsePotentialAxis(lo, hi, parsed)) return false;
    doc.PotentialAxis = parsed;
    doc.Current.PotentialMinText.Set(lo);
    doc.Current.PotentialMaxText.Set(hi);
    return true;
}

// Text that is no number counts as 0 and fails the range test. The driver is asked only about
// counts within the range, and electrodes is written only on success.
bool ParseElectrodes(const std::string& text, Driver& driver, std::uint8_t& electrodes) {
    long n = 0;
    if (!ParseWholeNumber(text, n)) n = 0;
    // Only the connections the Options menu has: a count outside 2..4 would
    // check a menu item of another command (that of 5 is 404) or wrap in the byte.
    if (n < ids::FewestElectrodes || n > ids::MostElectrodes) return false;
    if (!driver.KvelHasElectrodes(static_cast<std::uint8_t>(n))) return false;
    electrodes = static_cast<std::uint8_t>(n);
    return true;
}

ProgramCheck CheckProgramText(const std::string& record) {
    // Length is tested first, so a text that breaks both limits is reported as TooLong.
    if (record.size() > MaxProgramChars) return ProgramCheck::TooLong;
    if (!ProgramFitsTable(record)) return ProgramCheck::TooManyStatements;
    return ProgramCheck::Fits;
}

// ---------------------------------------------------------------------------
// The whole dialog

ParameterFields ParameterFieldsOf(const Document& doc) {
    // The program is passed on exactly as the record holds it, because ApplyParameterFields takes
    // any difference as a new program.
    const MethodRecord& r = doc.Current;
    ParameterFields f;
    f.program = r.ProgramText.str();
    f.currentMin = r.CurrentMinText.str();
    f.currentMax = r.CurrentMaxText.str();
    f.potentialMin = r.PotentialMinText.str();
    f.potentialMax = r.PotentialMaxText.str();
    f.period = PeriodMsOneDecimal(r.Period);
    f.electrodes = std::to_string(doc.Config.Electrodes);
    return f;
}

// The output and kvel ranges follow the axes now in the document, so the result is out of date
// once an axis changes.
HardwareInfo HardwareInfoOf(Driver& driver, const Document& doc) {
    const std::uint8_t input = doc.Config.AdcInput;
    HardwareInfo h;
    h.adcInput = FirstUtf8Chars(driver.AdcInputName(input), MaxHardwareTextChars);
    h.adcRange = FirstUtf8Chars(driver.AdcRangeNameFor(input, 2.0), MaxHardwareTextChars);
    // The output range follows the time axis, as the instrument's range
    // tables were set up for.
    h.dacRange =
        FirstUtf8Chars(driver.DacRangeNameFor(1.1 * doc.TimeAxis.Magnitude), MaxHardwareTextChars);
    h.kvelRange = FirstUtf8Chars(driver.KvelRangeNameFor(doc.CurrentAxis.Magnitude / 2),
                                 MaxHardwareTextChars);
    return h;
}

ParameterOutcome ApplyParameterFields(Document& doc, const ParameterFields& fields, Driver& driver,
                                      ParameterServices& services) {
    ParameterOutcome out;
    // Each message is shown at once and also recorded, so out.messages keeps the order in which
    // the user saw them.
    auto show = [&](int number) {
        out.messages.push_back(number);
        services.ShowMessage(number);
    };

    // 1. Period. Left as the dialog showed it, the stored value stays exact
    // (the field shows it rounded to a tenth of a millisecond).
    if (fields.period == PeriodMsOneDecimal(doc.Current.Period) &&
        PeriodIsValid(doc.Current.Period)) {
        out.periodAccepted = true;
    } else {
        // An unchanged field also lands here when the stored period is not valid, so it is judged
        // again. An untouched valid one never does: parsing "12.3" would replace a stored 12.3456
        // ms.
        double seconds = 0;
        if (ParsePeriodMs(fields.period, seconds)) {
            doc.Current.Period = seconds;
            out.periodAccepted = true;
        } else {
            show(ids::MsgInvalidPeriod);
        }
    }

    // 3., 4. Axes.
    out.currentAxisAccepted = AcceptCurrentAxis(doc, fields.currentMin, fields.currentMax);
    if (!out.currentAxisAccepted) show(ids::MsgInvalidCurrentAxis);
    out.potentialAxisAccepted = AcceptPotentialAxis(doc, fields.potentialMin, fields.potentialMax);
    if (!out.potentialAxisAccepted) show(ids::MsgInvalidPotentialAxis);

    // 5. Program.
    if (fields.program != doc.Current.ProgramText.str()) {
        if (CheckProgramText(fields.program) != ProgramCheck::Fits) {
            // Refused before the points are put at risk.
            show(ids::MsgProgramError);
        } else if (services.QuerySaveData()) {
            // Reached only once the user has agreed to give up the points; if they decline, the
            // old program and the points stay and no message is shown. The new text has to be in
            // place before it is compiled and the time axis is set from it.
            doc.Current.ProgramText.Set(fields.program);
            services.ClearData();
            CompileProgram(doc);
            SetTimeAxisToProgram(doc);
            out.programReplaced = true;
            out.compiled = true;
        }
    }

    // 6. The program's values are read in the current axis unit.
    if (out.currentAxisAccepted && !out.compiled) {
        // Needed even for an unchanged program, as the axis unit may have changed; skipped when
        // step 5 has just compiled with the new axis.
        CompileProgram(doc);
        out.compiled = true;
    }

    // Points check: whether the schedule of the program and period now in
    // force is cut.
    if (ScheduleIsCut(doc.Current.ProgramText.str(), doc.Current.Period))
        show(ids::MsgTooManyPoints);

    // 7. Electrodes.
    std::uint8_t n = 0;
    if (ParseElectrodes(fields.electrodes, driver, n)) {
        // The old item is unchecked while Config still holds the old count, from which its command
        // number is derived.
        services.CheckMenuItem(ids::CmdElectrodes(doc.Config.Electrodes), false);
        doc.Config.Electrodes = n;
        services.CheckMenuItem(ids::CmdElectrodes(n), true);
        out.electrodesAccepted = true;
    } else {
        show(ids::MsgElectrodesError);
    }

    // 8. The repaint is the caller's.
    StoreCurrentMethod(doc);
    // The flags tell the caller which fields took effect; accepted ones are in the document even
    // when others were refused.
    return out;
}

} // namespace orvanex
