/*
 * Adds saved measurements to the document as overlays and lets the user remove or align them.
 * AddNamed is the one way in, for a file from the open dialog as for paths handed to AddWhenShown:
 * it checks, reads, appends and repaints, or shows a message and leaves the document alone. Manage
 * runs the dialog on copies and writes back only after OK and a real change. An alignment edge of
 * 0 stands for alignment at t = 0, while 1 and above count step edges.
 */
#include "app/overlay_commands.h"

#include "app/app_modules.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "files/data_file.h"
#include "model/overlays.h"
#include "model/units.h"
#include "model/utf8.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orvanex {

namespace {

constexpr int ListOverlays = 101;
constexpr int ButtonRemove = 102;
constexpr int ButtonRemoveAll = 103;
constexpr int RadioAtZero = 104;
constexpr int RadioOnEdge = 105;
constexpr int EditEdge = 106;
constexpr int TextNote = 107;

// Numbers start at 1 here, and ShowNote names overlays by the same numbers.
std::string Entry(std::size_t k, const Overlay& o) {
    return std::to_string(k + 1) + ": " + o.name + " (" + std::to_string(o.points.size()) +
           " points)";
}

// The negated comparison also refuses NaN, and the upper bound keeps the conversion to int in
// range. 2.5 fails the floor test. On failure edge is left as it was.
bool ParseEdge(const std::string& text, int& edge) {
    double value = 0;
    if (!ParseNumber(text, value) || !(value >= 1) || value > 100000 || value != std::floor(value))
        return false;
    edge = int(value);
    return true;
}

} // namespace

// The dialog edits working_, its own copy; the caller's overlays and edge are written in Ok alone,
// so Cancel leaves them untouched.
OverlaysDialog::OverlaysDialog(const Document& doc, std::vector<Overlay>& overlays, int& alignEdge)
    : doc_(doc), overlays_(overlays), alignEdge_(alignEdge), working_(overlays) {}

// The first case that applies decides the note. It reads edges_ by the index of working_, so Fill
// has to rebuild the counts whenever an overlay is removed.
void OverlaysDialog::ShowNote(DialogControls& c) {
    int edge = 0;
    if (working_.empty()) {
        c.SetText(TextNote, "No overlays: File > Add overlay, or drop a data file with Ctrl held.");
        return;
    }
    if (!c.IsChecked(RadioOnEdge)) {
        c.SetText(TextNote, "");
        return;
    }
    if (!ParseEdge(c.Text(EditEdge), edge)) {
        c.SetText(TextNote, "The step edge is a whole number from 1.");
        return;
    }
    const std::string at = " at its own t = 0.";
    // Without that edge in the measurement there is nothing to align on, so the single overlays
    // need no check.
    if (currentEdges_ < std::size_t(edge)) {
        c.SetText(TextNote, "The measurement has no step edge " + std::to_string(edge) +
                                ": every overlay is drawn" + at);
        return;
    }
    // For edge 3 and overlays with 4, 2 and 1 edges the list becomes "2, 3"; when every overlay
    // has the edge the note is cleared.
    std::string missing;
    for (std::size_t k = 0; k < working_.size(); ++k)
        if (edges_[k] < std::size_t(edge))
            missing += (missing.empty() ? "" : ", ") + std::to_string(k + 1);
    c.SetText(TextNote, missing.empty() ? ""
                                        : "No step edge " + std::to_string(edge) + " in overlay " +
                                              missing + ": drawn" + at);
}

void OverlaysDialog::Fill(DialogControls& c) {
    // The counts are renewed before ShowNote runs at the end, so they match the overlays left in
    // working_.
    edges_.clear();
    for (const Overlay& o : working_)
        edges_.push_back(StepEdgeTimes(o.record, o.points).size());
    c.ClearList(ListOverlays);
    for (std::size_t k = 0; k < working_.size(); ++k)
        c.AddListItem(ListOverlays, Entry(k, working_[k]));
    // The selection returns to the first entry after each refill; -1 stands for no selection when
    // the list is empty.
    c.SetListSelection(ListOverlays, working_.empty() ? -1 : 0);
    c.SetEnabled(ButtonRemove, !working_.empty());
    c.SetEnabled(ButtonRemoveAll, !working_.empty());
    ShowNote(c);
}

// The edge field is only disabled, not cleared, so its number is still there when the user
// switches back to edge alignment.
void OverlaysDialog::ShowAlignment(DialogControls& c, bool onEdge) {
    c.SetChecked(RadioAtZero, !onEdge);
    c.SetChecked(RadioOnEdge, onEdge);
    c.SetEnabled(EditEdge, onEdge);
}

void OverlaysDialog::SetUp(DialogControls& c) {
    // Counted once, since the dialog does not change the measurement; Fill needs it for the note.
    currentEdges_ = StepEdgeTimes(doc_.Current, doc_.Data).size();
    c.SetTextLimit(EditEdge, 6);
    // A stored 0 is shown as 1, so choosing edge alignment starts from a valid number.
    c.SetText(EditEdge, std::to_string(std::max(1, alignEdge_)));
    ShowAlignment(c, alignEdge_ > 0);
    Fill(c);
}

void OverlaysDialog::OnCommand(DialogControls& c, int id, Notification n) {
    if (n == Notification::Clicked) {
        switch (id) {
        case ButtonRemove: {
            const int k = c.ListSelection(ListOverlays);
            // Guards against no selection (-1) and an index past the end.
            if (k >= 0 && std::size_t(k) < working_.size()) working_.erase(working_.begin() + k);
            Fill(c);
            return;
        }
        case ButtonRemoveAll:
            working_.clear();
            Fill(c);
            return;
        case RadioAtZero:
        case RadioOnEdge:
            ShowAlignment(c, id == RadioOnEdge);
            ShowNote(c);
            return;
        default:
            break;
        }
    }
    // The note follows the typing; a bad number is merely reported here and refused in Ok.
    if (id == EditEdge && n == Notification::Changed) {
        ShowNote(c);
        return;
    }
    // Whatever is not handled above goes to the base class.
    Dialog::OnCommand(c, id, n);
}

bool OverlaysDialog::Ok(DialogControls& c) {
    // Stays 0 when the overlays are aligned at zero, and that 0 is what alignEdge_ receives below.
    int edge = 0;
    if (c.IsChecked(RadioOnEdge) && !ParseEdge(c.Text(EditEdge), edge)) {
        c.ShowMessageBox(MessageBoxRequest{
            "The step edge is counted from 1: \"" + TextForMessage(c.Text(EditEdge), 20) +
                "\" is no whole number from 1.",
            OverlaysCaption, MessageButtons::Ok, MessageIcon::Exclamation});
        c.SetFocus(EditEdge);
        return false;
    }
    // Moving empties the working copy, so this comes after the last check that can refuse.
    overlays_ = std::move(working_);
    alignEdge_ = edge;
    return true;
}

// The handlers hold a pointer to this module, so it must not move or go away while they can still
// be called.
OverlaysModule::OverlaysModule(MainWindow& window) : window_(window) {
    window.Commands().Register(ids::CmdAddOverlay, "Add overlay", [this] { AddChosen(); });
    window.Commands().Register(ids::CmdOverlays, "Overlays", [this] { Manage(); });
}

void OverlaysModule::Tell(const std::string& text) {
    window_.Ui().ShowMessageBox(
        MessageBoxRequest{text, ProgramTitle, MessageButtons::Ok, MessageIcon::Exclamation});
}

void OverlaysModule::AddChosen() {
    FileDialogRequest request;
    request.title = "Add overlay";
    request.filters = OpenFilters();
    request.filterIndex = 1;
    request.initialDirectory = window_.Modules().files.DialogDirectory();
    request.defaultExtension = DataFileExtension;
    request.fileMustExist = true;
    const FileDialogResult chosen = window_.Ui().OpenFileDialog(request);
    if (chosen.confirmed) AddNamed(chosen.path);
}

bool OverlaysModule::AddNamed(const std::string& path) {
    Document& doc = window_.Doc();
    std::error_code error;
    // An absolute, normalised path lets the duplicate test below match different spellings:
    // "runs/../a.orx" and "a.orx" give the same name. If the path cannot be made absolute, it is
    // used as given.
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) full = path;
    const std::string name = full.lexically_normal().string();
    const std::string quoted = "\"" + TextForMessage(name) + "\"";
    if (doc.Overlays.size() >= MaxOverlays) {
        Tell("At most " + std::to_string(MaxOverlays) + " overlays at once: " + quoted +
             " was not added. File > Overlays removes one.");
        return false;
    }
    if (std::any_of(doc.Overlays.begin(), doc.Overlays.end(),
                    [&](const Overlay& o) { return o.path == name; })) {
        Tell(quoted + " is an overlay already.");
        return false;
    }
    // Read into a local first, so a failed read or an empty file leaves the document unchanged.
    DataFileContents contents;
    const FileResult result = ReadDataFile(name, contents);
    if (!result.ok()) {
        Tell(result.message + " No overlay was added.");
        return false;
    }
    if (contents.Data.empty()) {
        Tell(quoted + " holds no measured points: there is nothing to overlay.");
        return false;
    }
    // The colour is chosen before the new overlay joins the list, as arguments are evaluated
    // before push_back runs.
    doc.Overlays.push_back(
        MakeOverlay(name, contents.Record, std::move(contents.Data), NextOverlayColour(doc)));
    window_.RepaintNow();
    // A successful read can carry a message too; it is shown after the repaint, when the overlay
    // has been added.
    if (!result.message.empty()) Tell(result.message);
    return true;
}

void OverlaysModule::AddWhenShown(std::vector<std::string> paths) {
    // The paths move into the posted function because it runs after this call may have returned. A
    // file that cannot be added does not stop the ones after it.
    window_.Ui().PostToUiThread([this, paths = std::move(paths)] {
        for (const std::string& path : paths)
            AddNamed(path);
    });
}

void OverlaysModule::Manage() {
    Document& doc = window_.Doc();
    std::vector<Overlay> overlays = doc.Overlays;
    int edge = doc.OverlayAlignEdge;
    OverlaysDialog dialog(doc, overlays, edge);
    if (window_.Ui().RunModal(OverlaysResource, dialog) != DialogOk) return;
    // OK without a change ends here and saves the redraw.
    if (overlays == doc.Overlays && edge == doc.OverlayAlignEdge) return;
    doc.Overlays = std::move(overlays);
    doc.OverlayAlignEdge = edge;
    window_.RepaintNow();
}

} // namespace orvanex
