#pragma once
// Recovering the measurements of runs whose program ended before they were
// saved: finding the journals no living program holds, loading one into the
// document, and the window's start-up offer.

#include "files/journal.h"
#include "model/record.h"

#include <functional>
#include <string>
#include <vector>

namespace orvanex {

class MainWindow;

// One journal found in the journal directory.
struct FoundJournal {
    std::string path;
    bool held = false;   // a living program holds it (nothing else is known)
    std::string refused; // why it cannot be recovered (a message naming it)
    JournalLock lock;    // held only after TakeJournal
    JournalContents contents;
};

// Every journal in `directory`, sorted by name, each read under its lock
// and let go again, so that a folder of any number of journals costs one
// descriptor at a time. Hidden leftovers of journals whose header never
// reached the disk are removed when no program holds them.
std::vector<FoundJournal> FindJournals(const std::string& directory);

// Takes the lock of the journal at `j.path` and reads it under the lock,
// for recovering it. False, with `j.held` or `j.refused` set, when a living
// program holds it (another may have taken it since it was found) or it
// cannot be read.
bool TakeJournal(FoundJournal& j);

// Deletes a journal. Deleting needs write access to its folder, not to the
// file; false with the system's reason when it fails.
bool DeleteJournal(const std::string& path, std::string& reason);

// " Its journal was written by Orvanex 3.0.1." for a journal of another
// program version, else empty.
std::string JournalWriterText(const JournalHeader& header);

// The measurement of a journal as the run left it: its record and points,
// unsaved and untitled. As LoadDataFile: `applyLastMethod` runs first (by
// default the last method becomes current), then the record is taken, the
// axes parsed, the program compiled and the record stored as the last method.
void LoadJournal(Document& doc, const JournalContents& contents,
                 const std::function<void(Document&)>& applyLastMethod = {});

// "A measurement of <date and time> with <N> points was not saved. Recover it?"
std::string RecoverQuestion(const JournalContents& contents);
// The second question after No.
std::string DeleteQuestion(const JournalContents& contents);

// The window's start-up step: offers each journal no living program holds.
// Yes loads it (after asking to save what the window holds) and the window
// keeps it as the journal of its unsaved measurement; No asks once more and
// deletes it; Cancel keeps it for the next start. A journal that cannot be
// recovered is named with the reason and left in place; one without any
// point is removed without asking, unless it is damaged (then points may
// have been lost, and it is asked about like any other).
void OfferJournals(MainWindow& window);

} // namespace orvanex
