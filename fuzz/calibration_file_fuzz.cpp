// libFuzzer target: the calibration file reader on arbitrary file contents.
// A file of at least one record loads as that record; anything shorter loads
// the defaults with a message; the table is never a mixture of the two.

#include "files/calibration_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A directory of this run, removed at exit. A plain array: a string would be
// destroyed before the exit handler that needs it runs.
char directory[] = "/tmp/orvanex-calibration-fuzz-XXXXXX";

const char* Directory() {
    static const bool made = [] {
        if (!::mkdtemp(directory)) std::abort();
        std::atexit([] { std::filesystem::remove_all(directory); });
        return true;
    }();
    (void)made;
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvanex;
    const std::string path = std::string(Directory()) + "/" + CalibrationFileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || (size > 0 && ::write(fd, data, size) != ssize_t(size))) std::abort();
    ::close(fd);

    CalibrationTable table;
    table.PotentialGain[3] = 42; // must not survive a load
    const CalibrationLoadResult result = LoadCalibration(table, Directory());
    if (size >= CalibrationTable::FileSize) {
        if (result.status != CalibrationLoad::Loaded || !(table == ReadCalibrationRecord(data)))
            std::abort();
        std::uint8_t again[CalibrationTable::FileSize];
        WriteCalibrationRecord(table, again);
        if (!(ReadCalibrationRecord(again) == table)) std::abort();
    } else if (result.status != CalibrationLoad::Damaged || result.message.empty() ||
               !(table == CalibrationTable{})) {
        std::abort();
    }
    return 0;
}
