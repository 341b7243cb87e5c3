#include "acquisition/calibration.h"

#include "model/record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanex {

CalibrationTable::Array& CalibrationTable::ArrayAt(int index) {
    Array* arrays[] = {&Reserved1Zero, &Reserved1Gain, &Reserved2Zero, &Reserved2Gain,
                       &PotentialZero, &PotentialGain, &CurrentZero,   &CurrentGain};
    return *arrays[index];
}

const CalibrationTable::Array& CalibrationTable::ArrayAt(int index) const {
    return const_cast<CalibrationTable*>(this)->ArrayAt(index);
}

double CorrectPotential(const CalibrationTable& t, double reading, int adcRange) {
    if (!IsCalibrationRange(adcRange)) return reading;
    return (reading - t.PotentialZero[adcRange]) * t.PotentialGain[adcRange];
}

double CorrectOutput(const CalibrationTable& t, double nominal, int kvelRange) {
    if (!IsCalibrationRange(kvelRange)) return nominal;
    return (nominal - t.CurrentZero[kvelRange]) * t.CurrentGain[kvelRange];
}

void WriteCalibrationRecord(const CalibrationTable& table, std::uint8_t* out) {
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

std::string PathIn(const std::string& directory) {
    if (directory.empty()) return CalibrationFileName;
    return directory.back() == '/' ? directory + CalibrationFileName
                                   : directory + "/" + CalibrationFileName;
}

std::string DirectoryOf(const std::string& directory) {
    return directory.empty() ? "." : directory;
}

} // namespace

CalibrationLoadResult LoadCalibration(CalibrationTable& table, const std::string& directory) {
    const std::string path = PathIn(directory);
    CalibrationLoadResult result;
    auto useDefaults = [&](CalibrationLoad status, std::string message) {
        table = CalibrationTable{};
        result.status = status;
        result.message = std::move(message);
        return result;
    };
    // Non-blocking, so that a pipe or device under that name cannot hang the start.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return useDefaults(CalibrationLoad::Missing, {});
        return useDefaults(CalibrationLoad::Unreadable,
                           "The calibration file kvel.cal cannot be read (" +
                               std::string(std::strerror(errno)) +
                               "); the default calibration is used.");
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return useDefaults(CalibrationLoad::Unreadable,
                           "The calibration file kvel.cal cannot be read (it is not a regular "
                           "file); the default calibration is used.");
    }
    std::uint8_t record[CalibrationTable::FileSize];
    std::size_t got = 0;
    int readError = 0;
    while (got < sizeof record) {
        ssize_t n = ::read(fd, record + got, sizeof record - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            readError = errno;
            break;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (readError)
        return useDefaults(CalibrationLoad::Unreadable,
                           "The calibration file kvel.cal cannot be read (" +
                               std::string(std::strerror(readError)) +
                               "); the default calibration is used.");
    if (got < sizeof record)
        return useDefaults(CalibrationLoad::Damaged,
                           "The calibration file kvel.cal is damaged (" + std::to_string(got) +
                               " bytes instead of 384); " + "the default calibration is used.");
    table = ReadCalibrationRecord(record);
    result.status = CalibrationLoad::Loaded;
    return result;
}

bool SaveCalibration(const CalibrationTable& table, const std::string& directory,
                     std::string& error) {
    const std::string path = PathIn(directory);
    std::string temp = path + ".XXXXXX";
    auto fail = [&](int code, int fd) {
        error = "The calibration file kvel.cal could not be written (" +
                std::string(std::strerror(code)) + "); the previous file is unchanged.";
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        return false;
    };
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(errno, -1);
    ::fchmod(fd, 0644);
    std::uint8_t record[CalibrationTable::FileSize];
    WriteCalibrationRecord(table, record);
    std::size_t put = 0;
    while (put < sizeof record) {
        ssize_t n = ::write(fd, record + put, sizeof record - put);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, fd);
        }
        put += std::size_t(n);
    }
    if (::fsync(fd) != 0) return fail(errno, fd);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(code, -1);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return fail(code, -1);
    }
    // The rename itself reaches the disk with the directory.
    if (int dir = ::open(DirectoryOf(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    error.clear();
    return true;
}

bool SaveCalibration(const CalibrationTable& table, std::string& error) {
    return SaveCalibration(table, {}, error);
}

} // namespace orvanex
