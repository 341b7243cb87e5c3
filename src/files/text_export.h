#pragma once
// The text export (*.txt): the measured points as a tab-separated table for
// spreadsheets and plotting tools. Lines end in CR LF; texts are written as
// the record stores them (Windows-1252).
//
//   Orvanex
//   <Description as stored>
//   Time<TAB>Current<TAB>Voltage
//   [<time unit>]<TAB>[<current unit>]<TAB>[<potential unit>]
//   <time><TAB><current><TAB><potential>          one line per point
//
// A program with cycles adds a fourth column, "Cycle" with the unit "[-]":
// the cycle of each point ("2", "2.3" inside two cycles, empty outside every
// cycle), as the run followed the program.
//
// Each number is in its axis's unit with the axis's decimals, right-aligned in
// at least 7 characters.

#include "file_result.h"
#include "model/record.h"

#include <cstdint>
#include <string>

namespace orvanex {

constexpr const char* TextFileFilter = "Text file data     (*.txt)";
constexpr const char* TextFilePattern = "*.txt";
constexpr int TextNumberWidth = 7;

// 23 bytes per point and 1000 more: the free space asked for before an export.
constexpr std::uint64_t TextExportFreeSpaceEstimate(std::size_t pointCount) {
    return 23 * std::uint64_t(pointCount) + 1000;
}

// The number form of the export: FormatFixed's text, padded on the left with
// blanks to `width` characters.
std::string FormatFixedWidth(double value, int decimals, std::size_t width);

// The complete text of the export of `doc`.
std::string FormatTextExport(const Document& doc);

// Writes the export of `doc` to `path` (replaced atomically). Refused with
// NoSpace when the disk has less free than the estimate or than the text's
// real size. Nothing of the document changes, not even FileName: the data file
// that is open stays the one a later Save writes.
FileResult ExportText(const Document& doc, const std::string& path);

} // namespace orvanex
