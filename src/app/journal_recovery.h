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
