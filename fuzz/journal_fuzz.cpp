// libFuzzer target: the journal reader on arbitrary bytes. Whatever it takes
// must be what a writer makes of it again, and every refusal says why.

#include "files/journal.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanex;
    JournalContents contents;
    std::string reason;
    JournalRefusal refusal = JournalRefusal::None;
    if (!DecodeJournal(std::span(data, size), contents, reason, &refusal)) {
        if (reason.empty() || refusal == JournalRefusal::None) std::abort();
        return 0;
    }
    if (contents.Data.size() > std::size_t(MaxPoints)) std::abort();
    if (contents.Data.size() + contents.LostPoints > std::size_t(MaxPoints)) std::abort();
    if (!contents.Damaged && contents.LostPoints != 0) std::abort();
    // The points taken, written again in blocks of any size, read back the same.
    std::vector<std::uint8_t> again = EncodeJournalHeader(contents.Header);
    std::uint32_t sequence = 0;
    for (std::size_t first = 0; first < contents.Data.size(); first += JournalBlockCapacity)
        AppendJournalBlock(again, sequence++, std::uint32_t(first), contents.Data.data() + first,
                           std::min(JournalBlockCapacity, contents.Data.size() - first));
    JournalContents reread;
    if (!DecodeJournal(again, reread, reason) || reread.Damaged) std::abort();
    if (reread.Header.Version != contents.Header.Version) std::abort();
    if (reread.Data.size() != contents.Data.size()) std::abort();
    if (!contents.Data.empty() && std::memcmp(reread.Data.data(), contents.Data.data(),
                                              contents.Data.size() * sizeof(MeasuredPoint)) != 0)
        std::abort();
    return 0;
}
