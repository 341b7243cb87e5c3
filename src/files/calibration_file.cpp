/*
 * Converts the calibration table to and from its 384-byte record and moves that record between
 * memory and disk. Both public loaders go through Load, which gathers the bytes in a local buffer
 * and decodes them only once the record is complete; on other outcomes it resets the table to
 * defaults and returns a status with a reason. Saving encodes the whole record first, then hands
 * it to WriteFileAtomically, with CannotSaveMessage wording a failure.
 */
#include "files/calibration_file.h"

#include "files/file_io.h"
#include "files/paths.h"
#include "model/record.h"
#include "model/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvanex {

void WriteCalibrationRecord(const CalibrationTable& table, std::uint8_t* out) {
    // Array 2, entry 3 lands at 48 * 2 + 6 * 3 = 114; the last entry starts at 378 and ends the
    // record at 384, so `out` must have room for all of it.
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 8; ++i)
            EncodeReal6(table.ArrayAt(a)[i], out + 48 * a + 6 * i);
}

CalibrationTable ReadCalibrationRecord(const std::uint8_t* in) {
    CalibrationTable table;
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 8; ++i)
            table.ArrayAt(a)[i] = DecodeReal6(in + 48 * a + 6 * i);
    return table;
}

namespace {

// The path is always kvel.cal, so the text names the file instead.
std::string CannotSaveMessage(const std::string&, const std::string& reason, bool previousKept) {
    std::string text = "The calibration file kvel.cal could not be written (" + reason + ")";
    return text + (previousKept ? "; the previous file is unchanged." : ".");
}

} // namespace

namespace {

// `shown` is the file's name as messages give it.
CalibrationLoadResult Load(CalibrationTable& table, const std::string& path,
                           const std::string& shown) {
    CalibrationLoadResult result;
    // Shared exit for each failure. A missing file leaves the message empty but still gets its
    // reason, and the message is put together before `reason` is moved away.
    auto useDefaults = [&](CalibrationLoad status, std::string reason, const char* what) {
        table = CalibrationTable{};
        result.status = status;
        if (status != CalibrationLoad::Missing)
            result.message = "The calibration file " + shown + " " + what + " (" + reason +
                             "); the default calibration is used.";
        result.reason = std::move(reason);
        return result;
    };
    // Non-blocking, so that a pipe or device under that name cannot hang the start.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // ENOENT also covers a directory that does not exist, so that case stays quiet as well.
        return useDefaults(error == ENOENT ? CalibrationLoad::Missing : CalibrationLoad::Unreadable,
                           std::strerror(error), "cannot be read");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return useDefaults(CalibrationLoad::Unreadable, "it is not a regular file",
                           "cannot be read");
    }
    std::uint8_t record[CalibrationTable::FileSize];
    std::size_t got = 0;
    int readError = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on until the record is
    // full or the file ends. Bytes beyond 384 are not looked at, so a longer file still loads.
    while (got < sizeof record) {
        ssize_t n = ::read(fd, record + got, sizeof record - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept aside because close may overwrite errno before the message is built.
            readError = errno;
            break;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (readError)
        return useDefaults(CalibrationLoad::Unreadable, std::strerror(readError), "cannot be read");
    if (got < sizeof record)
        return useDefaults(CalibrationLoad::Damaged, std::to_string(got) + " bytes instead of 384",
                           "is damaged");
    table = ReadCalibrationRecord(record);
    result.status = CalibrationLoad::Loaded;
    return result;
}

} // namespace

CalibrationLoadResult LoadCalibration(CalibrationTable& table, const std::string& directory) {
    return Load(table, JoinPath(directory, CalibrationFileName), CalibrationFileName);
}

CalibrationLoadResult LoadCalibrationFile(CalibrationTable& table, const std::string& path) {
    return Load(table, path, "\"" + TextForMessage(path) + "\"");
}

std::string CalibrationFileSource(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    // Without a known current directory the relative path is returned as given.
    const std::string here = CurrentDirectory();
    return here.empty() ? path : JoinPath(here, path);
}

bool SaveCalibration(const CalibrationTable& table, const std::string& directory,
                     std::string& error) {
    std::uint8_t record[CalibrationTable::FileSize];
    WriteCalibrationRecord(table, record);
    const FileResult written =
        WriteFileAtomically(JoinPath(directory, CalibrationFileName), record, CannotSaveMessage);
    error = written.message;
    return written.ok();
}

bool SaveCalibration(const CalibrationTable& table, std::string& error) {
    return SaveCalibration(table, {}, error);
}

} // namespace orvanex
