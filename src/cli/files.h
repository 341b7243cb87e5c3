#pragma once
// The file subcommands of the executable, without a window:
//   orvanex export DATA.orx TEXT.txt      the text export of a data file
//   orvanex export --csv DATA.orx OUT.csv the CSV export of a data file
//   orvanex info [--points] DATA.orx      the record's texts, period and point
//                                         count as "key: value" lines; with
//                                         --points each point as a line of
//                                         time, current and potential (SI)
// and the helper a measurement run uses to keep its result (--out, --txt).

#include "model/record.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace orvanex {

// Exit codes: 0 done, 1 a file could not be read or written or the output
// `out` not written, 2 wrong usage, ExitReaderGone (141) when the reader of
// `out` closed it early, which is not told.
int ExportSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err);
int InfoSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err);

// The document of a data file as the window would show it: the record, its
// axes parsed (texts that do not parse leave the default axes) and its
// program compiled. False with `message` when the file cannot be read.
bool LoadDocumentFromFile(const std::string& path, Document& doc, std::string& message);

// Writes a finished measurement: the data file to `dataPath` and the text
// export to `textPath` (either may be empty). Messages go to `err`; true when
// every file asked for was written.
// Each message starts with `prefix`.
bool WriteMeasurementFiles(const Document& doc, const std::string& dataPath,
                           const std::string& textPath, std::FILE* err,
                           const char* prefix = "orvanex: ");

// A text of the record for a one-line value, converted to UTF-8: a backslash
// written as \\ and every character the message quoting escapes written as
// it does (\r, \n, \t, \x1b, \u009b, \u202e), so it reads back exactly
// and cannot steer a terminal.
std::string EscapedText(const std::string& cp1252);

// A JSON string of a UTF-8 text; the caller made it valid UTF-8. Control
// characters (C0, DEL and C1) are escaped, so the text can neither break
// the JSON nor steer a terminal it is shown on.
void JsonString(std::string& out, std::string_view utf8);
// The shortest text that reads back as the same double; null when not finite.
void JsonNumber(std::string& out, double value);

} // namespace orvanex
