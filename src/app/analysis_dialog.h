#pragma once
// The analysis of the measurement in the window (dialog ANALYSIS, command
// 205): the tables of transition times and ohmic drops, to read and to copy,
// Sand's estimate from n, A and C or D, and whether the graph marks what was
// found. What is typed lasts for the session; no file keeps it.

#include "model/analysis.h"
#include "model/analysis_text.h"
#include "model/record.h"
#include "platform/dialog_host.h"

#include <string>

namespace orvanex {

class MainWindow;

inline constexpr const char* AnalysisResource = "ANALYSIS";
inline constexpr const char* AnalysisCaption = "Analysis";

// The tables as the dialog shows them (aligned) or copies them (tabbed),
// each under its heading; a line saying so when there are no points.
std::string AnalysisTablesText(const Analysis& analysis, const SandInput& sand, bool anyPoints,
                               bool tabbed);

class AnalysisDialog : public Dialog {
public:
    // `choices` is replaced on OK only.
    AnalysisDialog(const Document& doc, AnalysisChoices& choices);

    void SetUp(DialogControls& c) override;
    void OnCommand(DialogControls& c, int id, Notification n) override;
    // Refuses, with a message, n, A, C or D that give no estimate.
    bool Ok(DialogControls& c) override;

private:
    // The estimate as typed; the problem shown under the edits.
    std::string ReadSand(DialogControls& c, SandInput& sand) const;
    void Refresh(DialogControls& c);

    const Document& doc_;
    AnalysisChoices& choices_;
    Analysis analysis_;
    SandInput shown_;
};

// Command 205: the dialog on the window's measurement; the graph is drawn
// again when its marks were turned on or off.
void AnalysisCommand(MainWindow& window);

// The module: command 205.
struct AnalysisModule {
    explicit AnalysisModule(MainWindow& window);
};

} // namespace orvanex
