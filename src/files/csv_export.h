#pragma once
// The CSV export (*.csv): the measured points in SI units at full precision,
// for scripts and spreadsheets that read comma-separated files. UTF-8, lines
// end in LF. The record comes first as "#" comment lines, each a key and its
// value as one quoted field (a quote inside doubled), one line per line of a
// text, so no text can break a comment line or split into cells:
//
//   # Orvanex measurement
//   # date,"2026.12.22  &  11:01:01"
//   # description,"<one line per line of the description>"
//   # program,"<one line per line of the program>"
//   # period_s,"0.0099999999999997868"
//   # time_axis_min,"0"                     six lines, the axis texts as typed
//   # electrodes,"2"                        or "not recorded"
//   # points,"1600"
//   # calibration,"/home/lab/kvel.cal"     where the run's constants came from,
//                                           or "not recorded"
//   # potential_zero,"0 0.000105 ..."      the eight constants of each array the
//   # potential_gain,"1 0.99871 ..."       run applied, by range 0 to 7, or
//   # current_zero,"..."                   "not recorded"
//   # current_gain,"..."
//   time_s,current_A,potential_V
//   0,-4.0000000000000001e-07,-0.10012       one line per point
//
// Each number is the shortest text that reads back as the same double, so a
// reader gets every value the data file holds bit for bit. A program with
// cycles adds the column "cycle": "2", "2.3" inside two cycles, empty outside
// every cycle, as the run followed the program.

#include "file_result.h"
#include "model/record.h"

#include <string>

namespace orvanex {

constexpr const char* CsvFileFilter = "CSV file (*.csv)";
constexpr const char* CsvFilePattern = "*.csv";
constexpr const char* CsvFileExtension = "csv";
constexpr const char* CsvHeaderRow = "time_s,current_A,potential_V";
constexpr const char* CsvCycleHeaderRow = "time_s,current_A,potential_V,cycle";

// The complete text of the export. `electrodes` is the connection the points
// were measured with, 0 when that is not known (data files do not keep it);
// `calibration` the constants they were measured with, none or not Recorded
// when they are not known.
std::string FormatCsvExport(const MethodRecord& record, const Points& points, int electrodes,
                            const RunCalibration* calibration = nullptr);
// Of a document: its record and points, RunElectrodes and RunConstants.
std::string FormatCsvExport(const Document& doc);

// The date of a description whose first line is the run's time stamp
// ("Date & time:  2026.12.22  &  11:01:01"); empty when it holds none.
std::string DateOfDescription(const std::string& description);

// Writes the export of `doc` to `path` (replaced atomically). Refused with
// NoSpace when the disk has less free than the text's size. Nothing of the
// document changes.
FileResult ExportCsv(const Document& doc, const std::string& path);

} // namespace orvanex
