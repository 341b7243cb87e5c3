// libFuzzer target: the measurement data file reader on arbitrary bytes.
// Whatever it accepts must survive being written and read again.

#include "files/data_file.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanex;
    DataFileContents contents;
    std::string reason;
    if (!DecodeDataFile(std::span(data, size), contents, reason)) {
        if (reason.empty()) std::abort(); // every refusal must say why
        return 0;
    }
    if (contents.Data.size() > std::size_t(MaxPoints) || !(contents.Record.Period > 0))
        std::abort();
    const std::vector<std::uint8_t> again = EncodeDataFile(contents.Record, contents.Data);
    // Bytes after the last item are ignored, never made up.
    if (again.size() > size) std::abort();
    DataFileContents reread;
    if (!DecodeDataFile(again, reread, reason)) std::abort();
    // A corrected period need not be an exact 6-byte real, so compare images.
    if (EncodeDataFile(reread.Record, reread.Data) != again) std::abort();
    for (std::size_t k = 0; k < contents.Data.size(); ++k)
        if (std::memcmp(&reread.Data[k], &contents.Data[k], sizeof(MeasuredPoint)) != 0)
            std::abort();
    return 0;
}
