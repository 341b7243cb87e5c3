#pragma once
// The current program: splitting the text into statements, compiling it into
// program nodes and building the schedule of a run.

#include "record.h"

#include <string>
#include <vector>

namespace orvanex {

struct Statement {
    enum Kind { Level, Linear, Close, Open } kind;
    double args[3] = {0, 0, 0}; // as written, in the current axis unit / s
};

// The statements the splitter recognises, in order (unrecognised ones skipped).
std::vector<Statement> SplitProgram(const std::string& programText);

// One piece of the text as the splitter cuts it, up to and including its
// ";": the statements recognised in it, and the piece as the rules read it
// (in capitals, its first 40 characters at most). `begin` and `end` delimit
// it in the text (`end` one past its ";").
struct ProgramPiece {
    std::vector<Statement> statements;
    std::string read;
    std::size_t begin = 0, end = 0;
};
std::vector<ProgramPiece> ProgramPieces(const std::string& programText);

// What the splitting rules do to `programText` that its writer would not
// expect, one sentence (UTF-8) each: a statement skipped (not recognised,
// or its first character dropped because no blank followed the ";" before
// it), a statement read from its first 40 characters only, an argument that
// is missing or no number and so read as 0, and text after the last ";".
// The rules themselves stay as they are; this only tells.
std::vector<std::string> ProgramWarnings(const std::string& programText);

// What each form beyond the four statements that is taken does, one sentence
// each ("The statement "CYCLE(3);" repeats the statements up to its NEXT 3
// times"); ProgramWarnings tells of those left out.
std::vector<std::string> ProgramFormDescriptions(const std::string& programText);

// Number of statements the splitter recognises. The node table holds only
// MaxProgramStatements of them; compiling and scheduling use the first ones
// and ignore the rest, so an editor should refuse a program that does not fit.
int CountProgramStatements(const std::string& programText);
bool ProgramFitsTable(const std::string& programText);

// Rebuilds the node table from the text with unit factor F (A per axis unit).
void CompileProgram(const std::string& programText, double unitFactor, CompiledProgram& out);
void CompileProgram(Document& doc);

// Empties `points` and creates the scheduled points; returns their count
// (at most MaxPoints). A period that is not a positive number schedules none.
// Times and currents are rounded as the data file's Real6 holds them.
std::uint16_t BuildSchedule(const std::string& programText, double period, double unitFactor,
                            Points& points);
void BuildSchedule(Document& doc);

// Scheduled points of one statement at `period` before the cap; 0 when it
// adds none (m <= 0, or no finite count).
double StatementPoints(const Statement& st, double period);

// The points the schedule would create without its cap of MaxPoints.
double UncappedPointCount(const std::string& programText, double period);
// Whether BuildSchedule cuts the schedule at MaxPoints: what the warning
// "Too many points" is about.
bool ScheduleIsCut(const std::string& programText, double period);

// The time axis maximum text for a program of `duration` seconds: whole
// seconds and " s" ("16 s"); an exponent form if that exceeds 20 characters.
std::string ProgramEndText(double duration);

// "0" and "<n> s" from the program's duration (every pass of its cycles), then
// ParseTimeAxis (the result is not checked). Used by the run and the
// parameters dialog.
void SetTimeAxisToProgram(Document& doc);

} // namespace orvanex
