#pragma once
// How measurement parameters typed as texts are accepted into the document:
// the steps the parameters dialog runs when it is confirmed, as plain
// functions, so that every way of setting up a measurement (the dialogs, the
// command line) accepts and refuses the same values with the same messages.
//
// Texts given to these functions are in the record's form: Windows-1252,
// lines separated by CR LF. EditTextToRecord / RecordTextToEdit convert at
// the edit boundary.

#include "driver/driver.h"
#include "model/record.h"
#include "model/utf8.h" // FirstUtf8Chars

#include <cstdint>
#include <string>
#include <vector>

namespace orvanex {

// The messages the rules report with are numbered in app/ids.h.

// Longest texts the record keeps (bytes of the record form; CR LF counts 2).
inline constexpr std::size_t MaxAxisTextChars = 20;
inline constexpr std::size_t MaxProgramChars = 500;
inline constexpr std::size_t MaxDescriptionChars = 1000;
inline constexpr std::size_t MaxHardwareTextChars = 20;

// --- text boundary ---------------------------------------------------------

// UTF-8 with any line breaks (LF, CR LF, lone CR) to Windows-1252 with CR LF.
// False when a character has no Windows-1252 form: `out` then holds "?" in
// its place and `refused` lists each such character once (UTF-8).
bool EditTextToRecord(const std::string& utf8, std::string& out, std::string* refused = nullptr);
// Windows-1252 with CR LF to UTF-8 with LF.
std::string RecordTextToEdit(const std::string& record);
// The first `n` bytes of a record text, without ending in half a CR LF.
std::string CutRecordText(const std::string& record, std::size_t n);

// --- period ------------------------------------------------------------------
// ParsePeriodMs, PeriodIsValid and PeriodMsForPeriodDialog: model/period_rules.h;
// the points check is ScheduleIsCut (model/current_program.h).

// The period in milliseconds with one decimal ("10.0" for 0.01 s): the
// parameters dialog's field.
std::string PeriodMsOneDecimal(double seconds);

// --- axes ----------------------------------------------------------------------

// Parse the pair (texts cut to 20 characters) and, on success, store the
// texts into the current record and the parsed range into the document's
// axis. Refused (message 6 / 7): record and axis untouched.
bool AcceptCurrentAxis(Document& doc, const std::string& minText, const std::string& maxText);
bool AcceptPotentialAxis(Document& doc, const std::string& minText, const std::string& maxText);

// --- electrodes -----------------------------------------------------------------

// The electrode count typed: a whole number, a text that is not one counting
// as 0. Accepted when it is 2, 3 or 4 (the connections the Options menu has)
// and the device offers that connection; refused: message 9.
bool ParseElectrodes(const std::string& text, Driver& driver, std::uint8_t& electrodes);

// --- program -----------------------------------------------------------------

enum class ProgramCheck { Fits, TooLong, TooManyStatements };
// Whether a program text can be stored and compiled whole: at most 500
// characters and at most as many statements as the node table holds.
ProgramCheck CheckProgramText(const std::string& record);

// --- the whole dialog ----------------------------------------------------------

// The texts of the parameters dialog's fields 101 to 107, record form.
struct ParameterFields {
    std::string program;
    std::string currentMin, currentMax;
    std::string potentialMin, potentialMax;
    std::string period; // milliseconds
    std::string electrodes;
    bool operator==(const ParameterFields&) const = default;
};

// The hardware the measurement would use (fields 108 to 111), each cut to
// 20 characters. UTF-8, as the driver reports it.
struct HardwareInfo {
    std::string adcInput, adcRange, dacRange, kvelRange;
    bool operator==(const HardwareInfo&) const = default;
};

// What the caller's surroundings do for the rules.
class ParameterServices {
public:
    virtual ~ParameterServices() = default;
    virtual void ShowMessage(int number) = 0;
    // True when the points may be discarded (may ask the user).
    virtual bool QuerySaveData() = 0;
    // Empties the points and makes the document untitled and saved.
    virtual void ClearData() = 0;
    // Check marks of the electrode menu items 401..403.
    virtual void CheckMenuItem(int command, bool checked) = 0;
};

struct ParameterOutcome {
    std::vector<int> messages; // in the order shown
    bool periodAccepted = false;
    bool currentAxisAccepted = false;
    bool potentialAxisAccepted = false;
    bool programReplaced = false;
    bool compiled = false;
    bool electrodesAccepted = false;
};

// The fields as the dialog opens on the document.
ParameterFields ParameterFieldsOf(const Document& doc);
HardwareInfo HardwareInfoOf(Driver& driver, const Document& doc);

// The confirmed dialog, in this order, each refused field keeping its old
// value without stopping the later ones: period (8), current axis (6),
// potential axis (7), program (asks QuerySaveData when the text changed; on
// yes: clear, compile, time axis to the program's length), recompilation
// after an accepted current axis, points check (10, when the schedule of the
// program and period in force is cut), electrodes (9, menu checks),
// StoreCurrentMethod. Repainting is the caller's.
ParameterOutcome ApplyParameterFields(Document& doc, const ParameterFields& fields, Driver& driver,
                                      ParameterServices& services);

} // namespace orvanex
