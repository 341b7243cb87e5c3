/*
 * Walks the journals found in the run journal's directory and settles each one in turn: skip it,
 * report it, delete it, or load it into the document. A journal is taken before its question is
 * shown. After Yes its lock passes to the window's run journal; otherwise the lock is released
 * with the file left in place, unless No was confirmed and the file deleted.
 */
#include "app/journal_recovery.h"

#include "app/app_modules.h"
#include "app/main_window.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "model/utf8.h"
#include "model/version.h"
#include "platform/messages.h"

namespace orvanex {

namespace {

std::string PointsText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

} // namespace

std::string JournalWriterText(const JournalHeader& header) {
    if (header.Version == ProgramVersion()) return {};
    return " Its journal was written by Orvanex " + TextForMessage(header.Version) + ".";
}

void LoadJournal(Document& doc, const JournalContents& contents,
                 const std::function<void(Document&)>& applyLastMethod) {
    TakeMeasurement(doc, contents.Header.Record, contents.Data, applyLastMethod);
    // The scheduled count comes from the header because a run that was cut short has fewer points
    // than it planned.
    doc.ScheduledPointCount = contents.Header.ScheduledPoints;
    doc.FileName.clear();
    doc.TitleText.clear();
    // The modified mark makes QuerySaveData ask before these points are discarded, and the
    // untitled mark makes Save ask for a name.
    doc.DataModified = true;
    doc.Untitled = true;
}

std::string RecoverQuestion(const JournalContents& contents) {
    std::string text = "A measurement of " + JournalTimeText(contents.Header.StartTime) + " with " +
                       PointsText(contents.Data.size()) + " was not saved." +
                       JournalWriterText(contents.Header) + " Recover it?";
    if (const std::string damage = JournalDamageText(contents); !damage.empty())
        text += "\n\n" + damage;
    return text;
}

std::string DeleteQuestion(const JournalContents& contents) {
    return "The measurement of " + JournalTimeText(contents.Header.StartTime) + " with " +
           PointsText(contents.Data.size()) +
           " will be deleted and cannot be recovered afterwards. Delete it?";
}

void OfferJournals(MainWindow& window) {
    WindowFramework& ui = window.Ui();
    auto ask = [&ui](const std::string& text, MessageButtons buttons, MessageIcon icon) {
        return ui.ShowMessageBox(MessageBoxRequest{text, ProgramTitle, buttons, icon});
    };
    RunJournal& kept = window.Modules().run.Journal();
    auto cannotDelete = [&ask](const std::string& path, const std::string& reason) {
        ask("The journal \"" + TextForMessage(path) + "\" cannot be deleted: " + reason +
                ". Deleting it needs write access to its folder \"" +
                TextForMessage(DirectoryOf(path)) + "\". It is left in place.",
            MessageButtons::Ok, MessageIcon::Exclamation);
    };
    for (FoundJournal& j : FindJournals(kept.Directory())) {
        // Another window or run of a living program: never offered.
        if (j.held || j.path == kept.Path()) continue;
        // Taken again, and so read again, right before it is offered: a
        // program that started since may have taken it.
        if (j.refused.empty() && !TakeJournal(j) && j.held) continue;
        // A journal that could not be taken, though nobody holds it, also gets as far as this
        // test.
        if (!j.refused.empty()) {
            ask(j.refused + " The journal is left in place.", MessageButtons::Ok,
                MessageIcon::Exclamation);
            continue;
        }
        std::string reason;
        // A damaged journal with no points goes on to the question, which then reads "with 0
        // points".
        if (j.contents.Data.empty() && !j.contents.Damaged) {
            // A run that ended before its first point: nothing was measured.
            DeleteJournal(j.path, reason);
            continue;
        }
        const MessageAnswer answer =
            ask(RecoverQuestion(j.contents), MessageButtons::YesNoCancel, MessageIcon::Question);
        if (answer == MessageAnswer::Yes) {
            // What the window holds is asked about first, like Open does.
            if (!window.QuerySaveData()) {
                // Refusing to give up the present data counts as Cancel for this journal: the file
                // stays and only the lock is released.
                j.lock.Reset();
                continue;
            }
            LoadJournal(window.Doc(), j.contents,
                        [&window](Document&) { window.ApplyCurrentMethod(); });
            ui.SetCaption(ProgramTitle);
            // Must follow QuerySaveData, which on success has already let go of the previous
            // measurement's journal. The lock moves along, so the Reset below does not release it.
            kept.Adopt(j.path, std::move(j.lock));
            window.RepaintNow();
        } else if (answer == MessageAnswer::No) {
            // The order of the conditions matters: DeleteJournal runs only after the second Yes,
            // and its reason is shown only if it fails.
            if (ask(DeleteQuestion(j.contents), MessageButtons::YesNo, MessageIcon::Exclamation) ==
                    MessageAnswer::Yes &&
                !DeleteJournal(j.path, reason))
                cannotDelete(j.path, reason);
        }
        j.lock.Reset();
    }
}

} // namespace orvanex
