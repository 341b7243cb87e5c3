/*
 * Shows the analysis of a document's measurement as two text tables and reads the values for
 * Sand's estimate. The measurement is analysed once, in the constructor; each change of an edit
 * only parses the input again and rebuilds the text. The input last shown is kept, so a copy
 * matches what is on screen. The caller's choices are written in Ok alone, which lets
 * AnalysisCommand compare the marks before and after.
 */
#include "app/analysis_dialog.h"

#include "app/ids.h"
#include "app/main_window.h"

#include <cstdio>

namespace orvanex {

namespace {

constexpr int TablesText = 101;
// The ids of the four edits must stay consecutive, since OnCommand tests them as a range from
// EditN to EditDiffusion.
constexpr int EditN = 102;
constexpr int EditArea = 103;
constexpr int EditConcentration = 104;
constexpr int EditDiffusion = 105;
constexpr int SandProblem = 106;
constexpr int CheckMarks = 107;
constexpr int ButtonCopy = 108;
constexpr int EditChars = 20;

// Six significant digits: 0.07123456 becomes "0.0712346" and 0.00001 becomes "1e-05", well within
// EditChars.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string Section(const char* heading, const TextTable& table, const char* none, bool tabbed) {
    std::string out = std::string(heading) + "\n";
    if (table.rows.empty()) return out + none + "\n";
    return out + (tabbed ? TabbedText(table) : AlignedText(table));
}

} // namespace

std::string AnalysisTablesText(const Analysis& analysis, const SandInput& sand, bool anyPoints,
                               bool tabbed) {
    if (!anyPoints) return "No measured points: run a measurement or open a data file.\n";
    return Section("Transition times", TransitionTable(analysis, sand),
                   "None: the program has no LEVEL step with a current.", tabbed) +
           "\n" +
           Section("Ohmic drops", DropTable(analysis),
                   "None: the current has no edge between LEVEL and OPEN steps.", tabbed);
}

AnalysisDialog::AnalysisDialog(const Document& doc, AnalysisChoices& choices)
    : doc_(doc), choices_(choices) {
    // Without points analysis_ keeps its default value, and AnalysisTablesText returns its
    // one-line message before using it.
    if (!doc.Data.empty()) analysis_ = AnalyzeMeasurement(doc.Current, doc.Data);
}

void AnalysisDialog::SetUp(DialogControls& c) {
    for (int id : {EditN, EditArea, EditConcentration, EditDiffusion})
        c.SetTextLimit(id, EditChars);
    const SandInput& s = choices_.sand;
    if (s.given) {
        c.SetText(EditN, Number(s.n));
        c.SetText(EditArea, Number(s.area));
        // Only the one of the two that was given is filled in; the other edit is left as it is.
        c.SetText(s.concentrationGiven ? EditConcentration : EditDiffusion,
                  Number(s.concentrationGiven ? s.concentration : s.diffusion));
    }
    c.SetChecked(CheckMarks, choices_.marks);
    c.SetEnabled(ButtonCopy, !doc_.Data.empty());
    c.SetFocus(EditN);
    // Comes last, as it parses the edits filled above.
    Refresh(c);
}

std::string AnalysisDialog::ReadSand(DialogControls& c, SandInput& sand) const {
    return ParseSandInput(c.Text(EditN), c.Text(EditArea), c.Text(EditConcentration),
                          c.Text(EditDiffusion), sand);
}

void AnalysisDialog::Refresh(DialogControls& c) {
    SandInput sand;
    const std::string problem = ReadSand(c, sand);
    c.SetText(SandProblem, problem);
    // While the input gives no estimate the tables show none.
    shown_ = problem.empty() ? sand : SandInput{};
    c.SetText(TablesText, AnalysisTablesText(analysis_, shown_, !doc_.Data.empty(), false));
}

void AnalysisDialog::OnCommand(DialogControls& c, int id, Notification n) {
    if (n == Notification::Changed && id >= EditN && id <= EditDiffusion) {
        Refresh(c);
        return;
    }
    if (id == ButtonCopy && n == Notification::Clicked) {
        // Uses shown_ and not a new parse, with tabs in place of the alignment.
        c.CopyToClipboard(AnalysisTablesText(analysis_, shown_, !doc_.Data.empty(), true));
        return;
    }
    Dialog::OnCommand(c, id, n);
}

bool AnalysisDialog::Ok(DialogControls& c) {
    SandInput sand;
    // Parsed anew from the edits; on a problem the function returns before choices_ is touched.
    const std::string problem = ReadSand(c, sand);
    if (!problem.empty()) {
        c.ShowMessageBox(MessageBoxRequest{problem, AnalysisCaption, MessageButtons::Ok,
                                           MessageIcon::Exclamation});
        c.SetFocus(EditN);
        return false;
    }
    choices_.sand = sand;
    choices_.marks = c.IsChecked(CheckMarks);
    return true;
}

void AnalysisCommand(MainWindow& window) {
    Document& doc = window.Doc();
    // Copied beforehand, because the dialog holds a reference to doc.Analysis and Ok overwrites
    // it.
    const bool marks = doc.Analysis.marks;
    AnalysisDialog dialog(doc, doc.Analysis);
    if (window.Ui().RunModal(AnalysisResource, dialog) == DialogOk && doc.Analysis.marks != marks)
        window.RepaintNow();
}

AnalysisModule::AnalysisModule(MainWindow& window) {
    // The command keeps a reference to the window, so the window must outlive its registration.
    window.Commands().Register(ids::CmdAnalysis, "Analysis",
                               [&window] { AnalysisCommand(window); });
}

} // namespace orvanex
