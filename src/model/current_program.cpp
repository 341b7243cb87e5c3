/*
 * Cuts program text into statements and turns them into the node table, the schedule of points and
 * the messages about text that has no effect. Each function starts again from the text: Pieces
 * cuts it at the semicolons, RecogniseStatement looks for keywords in each piece, and
 * UsedStatements keeps as many statements as the node table holds. Compiling and scheduling both
 * use that shortened list, so they agree on which statements run. No state is kept here between
 * calls. SetTimeAxisToProgram reads doc.Program, so the program must be compiled before it.
 */
#include "current_program.h"

#include "program_steps.h"
#include "step_replay.h"

#include "record_io.h"
#include "units.h"
#include "utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvanex {

namespace {

// Counted before blanks are removed, so blanks inside a statement use it up: "LEVEL(" followed by
// 34 blanks fills all 40 characters and its arguments are not read.
constexpr std::size_t StatementCut = 40;

// What the rules did to a statement that the user would not expect: an
// argument read as 0. Only ProgramWarnings collects them.
struct ArgumentNote {
    // Points at the text in the Keywords table, with its "(" still on; KeywordName takes that off
    // for messages.
    const char* keyword;
    int argument; // 1-based
    // Empty when nothing stands in the argument's place, which ProgramWarnings words as missing
    // and not as no number.
    std::string text;
};
using ArgumentNotes = std::vector<ArgumentNote>;

// The caller fills in the keyword and the argument number; only the text is added here. The value
// returned is the same with or without `notes`, so asking for warnings cannot change what runs.
double ArgumentValue(const std::string& text, ArgumentNote note, ArgumentNotes* notes) {
    double v = 0;
    if (ParseNumber(text, v)) return v;
    if (notes) {
        note.text = text;
        notes->push_back(note);
    }
    return 0.0; // an unreadable argument counts as 0
}

// Reads `count` comma-separated arguments; the last one takes the rest. An
// argument with no comma after it takes the rest, and later ones are empty.
void ReadArguments(const std::string& text, int count, double* args, const char* keyword,
                   ArgumentNotes* notes) {
    std::size_t pos = 0;
    for (int k = 0; k < count; ++k) {
        // With "1,2" and three arguments, the second finds no comma, takes "2" and leaves pos at
        // 4, past the size of 3, so the third is 0 and noted. After a trailing comma pos equals
        // the size, and the empty text goes through ArgumentValue instead.
        if (pos > text.size()) {
            args[k] = 0;
            if (notes) notes->push_back({keyword, k + 1, {}});
            continue;
        }
        std::size_t end = text.size();
        // The last argument does not stop at a comma: for LEVEL, "1,2,3" gives "1" and then "2,3"
        // as one text.
        if (k < count - 1) {
            const std::size_t comma = text.find(',', pos);
            if (comma != std::string::npos) end = comma;
        }
        args[k] = ArgumentValue(text.substr(pos, end - pos), {keyword, k + 1, {}}, notes);
        pos = end + 1;
    }
}

struct Keyword {
    const char* Text;
    Statement::Kind Kind;
    // At most 3, the size of Statement::args, which ReadArguments fills without a check of its
    // own.
    int Arguments;
};

// Tested in this order, each on the text the previous one left.
constexpr Keyword Keywords[] = {{"LEVEL(", Statement::Level, 2},
                                {"LINEAR(", Statement::Linear, 3},
                                {"CLOSE(", Statement::Close, 1},
                                {"OPEN(", Statement::Open, 1}};

// `compact` is the statement's first characters, at most StatementCut.
void RecogniseStatement(std::string compact, std::vector<Statement>& out,
                        ArgumentNotes* notes = nullptr) {
    // Blanks must go first, because the next step takes the last two characters to be ")" and ";".
    // "LEVEL(1, 2) ;" becomes "LEVEL(1,2". Only the space is removed here; a tab or line break
    // stays in the text.
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    // The closing ")" and ";" of a well-formed statement.
    compact.resize(compact.size() >= 2 ? compact.size() - 2 : 0);

    // A keyword may stand anywhere in the piece, and whatever precedes it is erased. So one piece
    // can give several statements: "LEVEL(1,2)CLOSE(3);" gives a Level and a Close, but
    // "CLOSE(3)LEVEL(1,2);" only the Level, since finding LEVEL first erases the CLOSE.
    for (const Keyword& keyword : Keywords) {
        const std::size_t at = compact.find(keyword.Text);
        if (at == std::string::npos) continue;
        compact.erase(0, at + std::char_traits<char>::length(keyword.Text));
        Statement statement{keyword.Kind};
        ReadArguments(compact, keyword.Arguments, statement.args, keyword.Text, notes);
        out.push_back(statement);
    }
}

// The statements that take part in a run: those the node table holds.
std::vector<Statement> UsedStatements(const std::string& programText) {
    std::vector<Statement> statements = SplitProgram(programText);
    // CompileProgram writes two nodes per statement without checking the index, so it relies on
    // this limit.
    if (statements.size() > std::size_t(MaxProgramStatements))
        statements.resize(std::size_t(MaxProgramStatements));
    return statements;
}

// Halves go away from zero: 5 s at a period of 2 s is 2.5 periods and counts as 3 points.
double RoundHalfAway(double x) {
    return std::round(x);
}

// Duration in seconds. The factor scales both the distance and the rate, so it cancels: 0 to 10 at
// 2 per second takes 5 s in any unit. The sign of the rate does not matter.
double LinearDuration(double start, double end, double rate, double unitFactor) {
    const double scaledRate = rate * unitFactor;
    if (scaledRate == 0) return 0; // a ramp without a rate never moves: no time
    const double duration = std::fabs((end * unitFactor - start * unitFactor) / scaledRate);
    // Each node's time builds on the one before, so one infinite or NaN duration would spoil all
    // later times.
    return std::isfinite(duration) ? duration : 0;
}

} // namespace

double StatementPoints(const Statement& st, double period) {
    double m = 0;
    switch (st.kind) {
    case Statement::Level:
        m = RoundHalfAway(st.args[1] / period);
        break;
    case Statement::Linear: {
        // The change of current from one point to the next. From 0 to 10 at 2 per second with a
        // period of 0.5 s it is 1, which makes 10 points.
        const double stepTime = st.args[2] * period;
        m = stepTime == 0 ? 0 : RoundHalfAway(std::fabs((st.args[1] - st.args[0]) / stepTime));
        break;
    }
    case Statement::Close:
    case Statement::Open:
        m = RoundHalfAway(st.args[0] / period);
        break;
    }
    // NaN fails the comparison and infinity fails isfinite, so a zero period or a negative
    // duration ends here as no points.
    return m > 0 && std::isfinite(m) ? m : 0;
}

namespace {

// One piece of the text as the splitter cuts it: from `begin` up to and
// including its ";".
struct Piece {
    std::size_t begin, semicolon;
};

// The splitter's walk: each piece runs to the next ";", is read from at
// most its first StatementCut characters, and the character after its ";"
// is discarded. `rest` is where the text after the last ";" begins.
std::vector<Piece> Pieces(const std::string& text, std::size_t* rest = nullptr) {
    std::vector<Piece> pieces;
    std::size_t pos = 0;
    // pos can end up one past the size, when the text ends right after a ";", so the test must be
    // < and not !=.
    while (pos < text.size()) {
        const std::size_t semicolon = text.find(';', pos);
        if (semicolon == std::string::npos) break;
        pieces.push_back({pos, semicolon});
        pos = semicolon + 2; // the character after ";" is discarded
    }
    // Stays 0 when the text has no ";" at all; ProgramWarnings tells the two cases of leftover
    // text apart by it.
    if (rest) *rest = pos;
    return pieces;
}

// Changes ASCII letters only and keeps the length, so offsets found in the capitals also fit the
// text as typed. ProgramWarnings and ProgramPieces depend on that.
std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::string Recognised(const std::string& upper, const Piece& piece) {
    return upper.substr(piece.begin, std::min(piece.semicolon - piece.begin + 1, StatementCut));
}

// Also decides whether the character dropped after a ";" was a loss; a line break there is none.
bool IsBlank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

std::string Trimmed(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// A piece of the program as a message quotes it.
std::string Quote(const std::string& cp1252) {
    // Program text is CP1252 and the messages are UTF-8, so quoted parts of it have to be
    // converted here.
    return "\"" + TextForMessage(Cp1252ToUtf8(cp1252), 60) + "\"";
}

std::string KeywordName(const char* keyword) {
    std::string name = keyword;
    name.pop_back(); // "("
    return name;
}

} // namespace

std::vector<ProgramPiece> ProgramPieces(const std::string& programText) {
    const std::string text = UpperCase(programText);
    std::vector<ProgramPiece> pieces;
    for (const Piece& piece : Pieces(text)) {
        ProgramPiece p;
        p.read = Recognised(text, piece);
        p.begin = piece.begin;
        p.end = piece.semicolon + 1;
        // RecogniseStatement works on its own copy, so p.read keeps its blanks. Pieces without
        // statements are returned too, because the forms such as CYCLE are looked for in them.
        RecogniseStatement(p.read, p.statements);
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::vector<Statement> SplitProgram(const std::string& programText) {
    const std::string text = UpperCase(programText);
    std::vector<Statement> statements;
    for (const Piece& piece : Pieces(text))
        RecogniseStatement(Recognised(text, piece), statements);
    return statements;
}

std::vector<std::string> ProgramWarnings(const std::string& programText) {
    const std::string text = UpperCase(programText);
    std::vector<std::string> warnings;
    std::size_t rest = 0;
    const std::vector<Piece> pieces = Pieces(text, &rest);
    // Found once for the whole text, since a form's meaning depends on its neighbours: a NEXT
    // needs an open CYCLE. Each note is matched to its piece below by the offset where the piece
    // begins.
    const FormNotes forms = ProgramFormNotes(programText);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        const std::string written =
            programText.substr(piece.begin, piece.semicolon - piece.begin + 1);
        if (Trimmed(written).empty() || Trimmed(written) == ";") continue;
        // The character the splitter dropped before this piece.
        const bool lostCharacter = k > 0 && !IsBlank(programText[piece.begin - 1]);
        // Puts the dropped character back for the message. In "A;LEVEL(1,2);" the second piece is
        // "EVEL(1,2);", and the user should see the statement as typed. A piece after the first
        // begins at offset 2 or later, so begin - 1 is a valid index.
        const std::string shown =
            lostCharacter ? programText.substr(piece.begin - 1, written.size() + 1) : written;

        std::vector<Statement> found;
        ArgumentNotes notes;
        RecogniseStatement(Recognised(text, piece), found, &notes);
        if (found.empty()) {
            const auto form = std::find_if(forms.begin(), forms.end(), [&piece](const FormNote& n) {
                return n.piece == piece.begin;
            });
            if (form != forms.end()) {
                // A form that is taken runs as written: nothing to warn of.
                if (form->leftOut)
                    warnings.push_back("The statement " + Quote(Trimmed(written)) + " " +
                                       form->text);
                // The form has its own wording, so the general message below must not be added for
                // the same piece.
                continue;
            }
            std::string warning = "The statement " + Quote(Trimmed(shown)) + " is skipped";
            if (lostCharacter)
                warning += ": the character after a \";\" is dropped (write a blank after \";\")";
            else
                warning += ": it is no LEVEL, LINEAR, CLOSE or OPEN statement";
            warnings.push_back(warning);
            continue;
        }
        // Compared on the text as typed, blanks included, as the cut itself is; exactly 40
        // characters still fit.
        if (written.size() > StatementCut)
            warnings.push_back("The statement " + Quote(Trimmed(written)) +
                               " is read from its first " + std::to_string(StatementCut) +
                               " characters only");
        for (const ArgumentNote& note : notes)
            warnings.push_back(
                "In " + Quote(Trimmed(written)) + ", argument " + std::to_string(note.argument) +
                " of " + KeywordName(note.keyword) +
                (note.text.empty() ? " is missing" : " (" + Quote(note.text) + ") is no number") +
                " and is read as 0");
    }
    // Starts one character early so that the dropped one counts as well: "A;xyz" leaves rest at 3,
    // and the message quotes "xyz" whole. When the text ends with ";", rest - 1 equals its size
    // and there is nothing to tell.
    if (rest > 0 && rest - 1 < programText.size() && !Trimmed(programText.substr(rest - 1)).empty())
        warnings.push_back("The text " + Quote(Trimmed(programText.substr(rest - 1))) +
                           " after the last statement is skipped: a statement ends with \";\"");
    else if (rest == 0 && pieces.empty() && !Trimmed(programText).empty())
        warnings.push_back("The text " + Quote(Trimmed(programText)) +
                           " is skipped: a statement ends with \";\"");
    return warnings;
}

std::vector<std::string> ProgramFormDescriptions(const std::string& programText) {
    std::vector<std::string> descriptions;
    for (const FormNote& note : ProgramFormNotes(programText)) {
        // Forms left out are told by ProgramWarnings, so no form appears in both lists.
        if (note.leftOut) continue;
        const std::size_t semicolon = programText.find(';', note.piece);
        const std::string written = programText.substr(
            note.piece,
            semicolon == std::string::npos ? std::string::npos : semicolon - note.piece + 1);
        descriptions.push_back("The statement " + Quote(Trimmed(written)) + " " + note.text);
    }
    return descriptions;
}

// Counts before the table's limit is applied; otherwise ProgramFitsTable could not see that there
// are too many.
int CountProgramStatements(const std::string& programText) {
    return int(SplitProgram(programText).size());
}

bool ProgramFitsTable(const std::string& programText) {
    return CountProgramStatements(programText) <= MaxProgramStatements;
}

void CompileProgram(const std::string& programText, double unitFactor, CompiledProgram& out) {
    // Clears what a longer program may have left behind. Node 0 is the start at time 0, and only
    // its Time is set here.
    for (int k = 1; k < ProgramPointCapacity; ++k)
        out.Points[std::size_t(k)] = ProgramPoint{};
    out.Points[0].Time = 0;
    int n = 0;
    for (const Statement& st : UsedStatements(programText)) {
        ProgramPoint& start = out.Points[std::size_t(n + 1)];
        ProgramPoint& end = out.Points[std::size_t(n + 2)];
        // A statement starts at the time the one before ended, so a jump in current takes no time.
        // LEVEL(1,5) and then LEVEL(2,3) give nodes 1 to 4 the times 0, 5, 5 and 8.
        start.Time = out.Points[std::size_t(n)].Time;
        switch (st.kind) {
        case Statement::Level:
            start.Value = end.Value = st.args[0] * unitFactor;
            end.Time = start.Time + st.args[1];
            start.Kind = end.Kind = std::uint8_t(PointKind::Drive);
            break;
        case Statement::Linear:
            start.Value = st.args[0] * unitFactor;
            end.Value = st.args[1] * unitFactor;
            end.Time = start.Time + LinearDuration(st.args[0], st.args[1], st.args[2], unitFactor);
            start.Kind = end.Kind = std::uint8_t(PointKind::Drive);
            break;
        case Statement::Close:
        case Statement::Open:
            // These two have no current argument; only Kind tells them apart.
            start.Value = end.Value = 0;
            end.Time = start.Time + st.args[0];
            start.Kind = end.Kind =
                std::uint8_t(st.kind == Statement::Close ? PointKind::Close : PointKind::Open);
            break;
        }
        n += 2;
    }
    // Node 0 is not counted, so the last node in use is Points[Count].
    out.Count = std::int16_t(n);
}

// Takes the factor from doc.CurrentAxis, which must already match the record's axis texts.
void CompileProgram(Document& doc) {
    CompileProgram(doc.Current.ProgramText.str(), doc.CurrentAxis.UnitFactor, doc.Program);
}

std::uint16_t BuildSchedule(const std::string& programText, double period, double unitFactor,
                            Points& points) {
    // Emptied before the period is checked, so a refused period leaves no points of an earlier
    // run.
    points.clear();
    points.shrink_to_fit();
    if (!(period > 0) || !std::isfinite(period)) return 0;

    const std::vector<Statement> statements = UsedStatements(programText);
    int k = 0;
    for (const Statement& st : statements) {
        if (k >= MaxPoints) break;
        const double m = StatementPoints(st, period);
        // Also keeps the division by m below from dividing by zero.
        if (m == 0) continue;
        // Point i's current is (a + i * delta / m) * F, multiplied before the
        // division so that a ramp's last point is exactly its end value.
        const double a =
            st.kind == Statement::Level || st.kind == Statement::Linear ? st.args[0] : 0;
        // LINEAR(0,10,2) at 0.5 s has m = 10 and gives 1, 2 and so on to 10, at times 0 to 4.5 s:
        // the first point is already one step up the ramp.
        const double delta = st.kind == Statement::Linear ? st.args[1] - st.args[0] : 0;
        const double room = double(MaxPoints - k);
        // The smaller value is chosen as a double, because m may be too large for an int. A cut
        // ramp still divides by the full m, so it keeps its slope and stops short of its end
        // value.
        const int count = int(m < room ? m : room);
        if (points.capacity() == 0) points.reserve(std::size_t(count));
        // Time and current as the data file stores them.
        for (int i = 1; i <= count; ++i, ++k)
            points.push_back(MeasuredPoint{RoundToReal6(k * period),
                                           RoundToReal6((a + i * delta / m) * unitFactor), 0.0});
    }
    return std::uint16_t(k);
}

// Summed as a double, since arguments can ask for more points than an integer holds.
double UncappedPointCount(const std::string& programText, double period) {
    if (!(period > 0) || !std::isfinite(period)) return 0;
    double total = 0;
    for (const Statement& st : UsedStatements(programText))
        total += StatementPoints(st, period);
    return total;
}

bool ScheduleIsCut(const std::string& programText, double period) {
    return UncappedPointCount(programText, period) > MaxPoints;
}

// Replaces everything in doc.Data, measured potentials included.
void BuildSchedule(Document& doc) {
    doc.ScheduledPointCount = BuildSchedule(doc.Current.ProgramText.str(), doc.Current.Period,
                                            doc.CurrentAxis.UnitFactor, doc.Data);
}

std::string ProgramEndText(double duration) {
    std::string text = FormatFixed(duration, 0) + " s";
    if (text.size() > 20) {
        // Does not fit the 20-character field: a shorter exponent form, so the
        // stored text never differs from the one parsed.
        char buffer[32];
        // With six decimals the longest result, such as "-1.234567e+308", has 14 characters, so
        // the buffer is large enough and the error code need not be checked.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::round(duration),
                                     std::chars_format::scientific, 6);
        text = std::string(buffer, r.ptr) + " s";
    }
    return text;
}

void SetTimeAxisToProgram(Document& doc) {
    doc.Current.TimeMinText.Set("0");
    double duration = doc.Program.Duration();
    // The nodes hold one pass of each cycle; the axis spans every pass, as
    // the schedule of a run does.
    const std::string& text = doc.Current.ProgramText.str();
    const ExtendedProgram program =
        ExpandProgram(text, doc.Current.Period, doc.PotentialAxis.UnitFactor);
    // Programs without cycles keep the duration of their nodes, which is not rounded to whole
    // periods as the plan's is.
    if (program.extended && HasCycles(program))
        duration = PlanProgram(text, doc.Current.Period, doc.CurrentAxis.UnitFactor,
                               doc.PotentialAxis.UnitFactor)
                       .duration;
    // The axis is parsed from this text and not from `duration`, so it matches what the field
    // shows: 15.6 s gives "16 s".
    doc.Current.TimeMaxText.Set(ProgramEndText(duration));
    ParseTimeAxis(doc.Current.TimeMinText.str(), doc.Current.TimeMaxText.str(), doc.TimeAxis);
}

} // namespace orvanex
