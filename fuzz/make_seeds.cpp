// Writes the starting corpus of the fuzz targets: small valid files of each
// format, made by the program's own writers.
//   make_seeds <corpus directory>

#include "files/calibration_file.h"
#include "files/config_file.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/journal.h"
#include "files/paths.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

using namespace orvanex;

// The result of mkdir is ignored because the directory usually exists already, from the previous
// file; a directory that really can't be made shows up as a failed write. Only the last level is
// made, so main makes the root first. A failure is printed here and returned, so that main can
// stop.
bool Put(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ::mkdir(dir.c_str(), 0777);
    const FileResult r = WriteFileAtomically(JoinPath(dir, name), bytes);
    if (!r.ok()) std::fprintf(stderr, "%s\n", r.message.c_str());
    return r.ok();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    ::mkdir(root.c_str(), 0777);
    const std::string data = JoinPath(root, "data_file");
    const std::string config = JoinPath(root, "config_file");

    // Left as constructed, so the seeds made from it hold the format's default values.
    MethodRecord plain;
    MethodRecord edited;
    edited.TimeMaxText.Set("2 min");
    edited.ProgramText.Set("LEVEL(100,2);\r\nOPEN(1);\r\nLEVEL(-100,2);");
    edited.Period = 0.5;
    edited.Description.Set("Date & time: 01.02.2024 10:00\r\nName: cell\r\n");
    // Each point is time, current and potential: 0.01 s apart, with the current rising 0.5 nA a
    // point from -400 nA.
    const Points three = {{0, -4e-7, 0.1}, {0.01, -3.995e-7, -0.2}, {0.02, -3.99e-7, 0.3}};
    // The && chain, continued through ok below, writes nothing more after the first failure and
    // ends in exit status 1.
    bool ok = Put(data, "empty.orx", EncodeDataFile(plain, {})) &&
              Put(data, "one.orx", EncodeDataFile(plain, {{0, 1e-9, -1e-3}})) &&
              Put(data, "three.orx", EncodeDataFile(edited, three));

    MethodList methods;
    Settings settings;
    ok = ok && Put(config, "default.ini", EncodeConfiguration(methods, settings));
    // MethodCount is the highest index in use, not a number of methods: 3 means slots 0 to 3, of
    // which 2 and 3 keep their defaults. It must stay below MethodList::Capacity.
    methods.MethodCount = 3;
    methods.CurrentMethod = 2;
    methods.MethodNames[1].Set("A");
    methods.Methods[1] = edited;
    settings.Electrodes = 3;
    settings.DataDirectory.Set("/home/lab/data");
    ok = ok && Put(config, "three-methods.ini", EncodeConfiguration(methods, settings));

    const std::string calibration = JoinPath(root, "calibration_file");
    CalibrationTable table;
    // The writer gets a bare pointer and can't check the room, so the buffer must have the full
    // record size beforehand.
    std::vector<std::uint8_t> record(CalibrationTable::FileSize);
    WriteCalibrationRecord(table, record.data());
    ok = ok && Put(calibration, "default.cal", record);
    table.PotentialZero[2] = -0.0123;
    table.CurrentGain[5] = 1.0042;
    WriteCalibrationRecord(table, record.data());
    ok = ok && Put(calibration, "calibrated.cal", record);

    // Journals as a run writes them: a header, then blocks of a few points.
    const std::string journal = JoinPath(root, "journal");
    JournalHeader header;
    header.StartTime = 1700000000;
    header.ScheduledPoints = 3;
    header.Record = edited;
    // The table as changed above, not the default one.
    header.Calibration = table;
    Points measured = three; // as a run measures them: values a data file holds
    for (MeasuredPoint& p : measured)
        p = {RoundToReal6(p.Time), RoundToReal6(p.Current), RoundToReal6(p.Potential)};
    std::vector<std::uint8_t> bytes = EncodeJournalHeader(header);
    ok = ok && Put(journal, "header-only.journal", bytes);
    // Arguments after the buffer are the block's sequence number, the index of its first point,
    // the points and their count. Block 0 holds points 0 and 1, so block 1 starts at index 2.
    AppendJournalBlock(bytes, 0, 0, measured.data(), 2);
    AppendJournalBlock(bytes, 1, 2, measured.data() + 2, 1);
    ok = ok && Put(journal, "three.journal", bytes);
    // Cuts into the last block only, like a write that stopped midway; the header and the first
    // block stay whole.
    bytes.resize(bytes.size() - 5);
    ok = ok && Put(journal, "cut.journal", bytes);
    return ok ? 0 : 1;
}
