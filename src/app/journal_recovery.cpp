/*
 * Finds journals left by runs that were not saved and offers them to the user one by one.
 * FindJournals first clears unfinished files, then locks and reads each journal, and OfferJournals
 * decides by the outcome whether to skip, report, delete or ask. On Yes, LoadJournal puts the
 * measurement into the document and the window's own run journal takes over the file with its
 * lock.
 */
#include "app/journal_recovery.h"

#include "app/app_modules.h"
#include "app/main_window.h"
#include "files/file_io.h"
#include "model/current_program.h"

#include <dirent.h>
#include <unistd.h>

namespace orvanex {

namespace {

std::string PointsText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

// Hidden journals of programs killed before their header was durable.
void RemoveUnfinishedJournals(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    // Paths are collected first and removed after closedir, so the directory does not change while
    // it is being read.
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // For example ".run-7.tmp" is taken, while "run-7.tmp" and ".run-7" are not.
        if (name.rfind(".run-", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            leftovers.push_back(directory + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : leftovers) {
        bool held = false;
        std::string error;
        // The file is removed only while its lock is held here, so one that a running program has
        // locked stays.
        if (JournalLock lock = JournalLock::TryTake(path, held, error)) ::unlink(path.c_str());
    }
}

} // namespace

std::vector<FoundJournal> FindJournals(const std::string& directory) {
    std::vector<FoundJournal> found;
    if (directory.empty()) return found;
    RemoveUnfinishedJournals(directory);
    for (const std::string& path : JournalFiles(directory)) {
        FoundJournal j;
        j.path = path;
        std::string error;
        j.lock = JournalLock::TryTake(path, j.held, error);
        // Three outcomes: held elsewhere, which leaves the entry without contents or reason; no
        // lock for another cause, which is a refusal; or locked, and only then is the file read.
        if (!j.held && !j.lock) {
            j.refused = CannotReadMessage(path, error);
        } else if (j.lock) {
            const FileResult read = ReadJournal(path, j.contents);
            if (!read.ok()) {
                j.refused = read.message;
                j.lock.Reset();
            }
        }
        found.push_back(std::move(j));
    }
    return found;
}

void LoadJournal(Document& doc, const JournalContents& contents,
                 const std::function<void(Document&)>& applyLastMethod) {
    // The journal's record goes to index MethodCount, so a full list gives up its last place: with
    // a Capacity of 10, a count of 10 becomes 9 and index 9 is used.
    if (doc.Methods.MethodCount >= MethodList::Capacity)
        doc.Methods.MethodCount = MethodList::Capacity - 1;
    doc.Methods.CurrentMethod = doc.Methods.MethodCount;
    if (applyLastMethod) {
        applyLastMethod(doc);
    } else {
        doc.Current = doc.Methods.Methods[doc.Methods.CurrentMethod];
        ParseAxes(doc);
    }
    doc.Data = contents.Data;
    // Has to come after the method is applied, because that step fills doc.Current too. The axes
    // and the program are then derived again from the journal's record.
    doc.Current = contents.Header.Record;
    doc.ScheduledPointCount = contents.Header.ScheduledPoints;
    doc.FileName.clear();
    doc.TitleText.clear();
    ParseAxes(doc);
    CompileProgram(doc);
    // No data file holds these points yet: with Untitled set, Save asks for a name instead of
    // writing to an earlier path.
    doc.DataModified = true;
    doc.Untitled = true;
    StoreCurrentMethod(doc);
}

std::string RecoverQuestion(const JournalContents& contents) {
    std::string text = "A measurement of " + JournalTimeText(contents.Header.StartTime) + " with " +
                       PointsText(contents.Data.size()) + " was not saved. Recover it?";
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
    // The list lives until the loop ends, so journals still waiting for their question keep their
    // locks meanwhile.
    for (FoundJournal& j : FindJournals(kept.Directory())) {
        // Another window or run of a living program: never offered.
        if (j.held || j.path == kept.Path()) continue;
        if (!j.refused.empty()) {
            ask(j.refused + " The journal is left in place.", MessageButtons::Ok,
                MessageIcon::Exclamation);
            continue;
        }
        // A damaged journal without points is not deleted here; the user is asked about it.
        if (j.contents.Data.empty() && !j.contents.Damaged) {
            // A run that ended before its first point: nothing was measured.
            ::unlink(j.path.c_str());
            continue;
        }
        // Cancel matches neither branch below: the file stays and the loop goes on to the next
        // journal.
        const MessageAnswer answer =
            ask(RecoverQuestion(j.contents), MessageButtons::YesNoCancel, MessageIcon::Question);
        if (answer == MessageAnswer::Yes) {
            // What the window holds is asked about first, like Open does.
            if (!window.QuerySaveData()) continue;
            LoadJournal(window.Doc(), j.contents,
                        [&window](Document&) { window.ApplyCurrentMethod(); });
            ui.SetCaption(ProgramTitle);
            // The lock moves out of the list, so it is not given up when the list goes away.
            kept.Adopt(j.path, std::move(j.lock));
            window.RepaintNow();
        } else if (answer == MessageAnswer::No) {
            // Deleting takes a second Yes; with No the journal remains on disk.
            if (ask(DeleteQuestion(j.contents), MessageButtons::YesNo, MessageIcon::Exclamation) ==
                MessageAnswer::Yes)
                ::unlink(j.path.c_str());
        }
    }
}

} // namespace orvanex
