/*
 * Writes the points of a journal left by an ended run into a data file, a text export or both, or
 * lists the journals. One journal is chosen and taken, the outputs are checked against it, the
 * document is loaded from it and the outputs are written; the journal is deleted last, and not
 * when a step before it failed. The steps that can end the run return an optional exit status: an
 * empty one means "go on", a filled one means the reason has been printed already.
 */
#include "cli/recover.h"

#include "app/journal_recovery.h"
#include "cli/options.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/utf8.h"
#include "model/version.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanex {

namespace {

// The help but its option lines.
const char* const RecoverHelpHead =
    "usage: orvanex recover --list\n"
    "       orvanex recover [JOURNAL] [--out FILE.orx] [--txt FILE.txt] [--force]\n"
    "                       [--keep]\n"
    "\n"
    "Every run keeps a journal of its points until they are saved. A journal\n"
    "that no running program holds belongs to a run whose program ended before\n"
    "the save (a crash, a kill, a power cut).\n"
    "\n";
const char* const RecoverHelpTail =
    "\n"
    "The journal is deleted once everything asked for was written, and kept\n"
    "when anything failed. Recovering needs only read access to the journal;\n"
    "deleting it needs write access to its folder, and without that it is kept\n"
    "with a warning. An output that is the journal itself is refused.\n"
    "\n"
    "Environment:\n"
    "  XDG_STATE_HOME   the journal folder is $XDG_STATE_HOME/orvanex (when it\n"
    "                   is an absolute path)\n"
    "  HOME             else the journal folder is ~/.local/state/orvanex\n"
    "  TZ               the time zone of the start times shown\n"
    "\n"
    "Exit status:\n"
    "  0  done: every output was written (or the list or this text shown)\n"
    "  1  an output, the list or this text could not be written; the journal\n"
    "     is kept\n"
    "  2  refused, nothing written and the journal kept: a bad option, a data\n"
    "     file that exists without --force, an output that is the journal, or\n"
    "     a journal that cannot be recovered (in use, unreadable, not a\n"
    "     journal, another format)\n"
    "  3  there is no journal to recover\n";

struct RecoverArguments {
    bool help = false, list = false, keep = false, force = false;
    std::string journal, dataFile, textFile;
};

// What the options give, before it is checked.
struct RecoverWords {
    // Optional, so that --out "" can be refused as naming no file instead of passing for an option
    // left out.
    std::optional<std::string> dataFile, textFile;
    std::vector<std::string> journals;
};

// Every option of "orvanex recover", once, with its help line, in the
// help's order.
void DeclareRecoverOptions(CommandLineOptions& options, RecoverArguments& a, RecoverWords& w) {
    options.Flag("--list", a.list, "list the journals: file, start of the run, points")
        .Word("JOURNAL", "the journal to recover: a name --list shows, taken from\n"
                         "the journal folder, or a path with a \"/\" (./NAME for a\n"
                         "file of this folder); without it, the only one no\n"
                         "running program holds")
        .Value("--out", "FILE.orx", w.dataFile, "write the measurement data file")
        .Value("--txt", "FILE.txt", w.textFile, "write the text export")
        .Flag("--force, -f", a.force, "replace a data file that exists (without it, refused)")
        .Flag("--keep", a.keep, "keep the journal after writing")
        .HelpFlag("--help, -h", a.help, "show this text")
        .Positionals(w.journals);
}

// Declares the options over targets that are thrown away, just to read their help lines back. The
// parser uses the same declaration, so an option cannot be accepted without being in the help.
std::string RecoverHelp() {
    CommandLineOptions options;
    RecoverArguments unusedArguments;
    RecoverWords unusedWords;
    DeclareRecoverOptions(options, unusedArguments, unusedWords);
    return RecoverHelpHead + options.HelpLines(19) + RecoverHelpTail;
}

// Holds the text RecoverUsageText points to, and must be defined before it: within one source file
// initialization follows the order of definition.
const std::string RecoverHelpText = RecoverHelp();

} // namespace

const char* const RecoverUsageText = RecoverHelpText.c_str();

namespace {

constexpr const char* Prefix = "orvanex recover: ";

// Checks the words alone and touches no file; the checks that need the file system follow in
// RecoverSubcommand. On success without help, either `list` is set and nothing else was asked for,
// or at least one output is named.
bool Parse(int argc, char** argv, RecoverArguments& a, std::string& error) {
    RecoverWords given;
    CommandLineOptions options;
    DeclareRecoverOptions(options, a, given);
    if (!options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error))
        return false;
    // Bound by position to the members of RecoverWords; the first two share a type, so their order
    // there matters.
    auto& [dataFile, textFile, journals] = given;
    if (a.help) return true;
    // Runs before the values are turned into plain strings, where an empty name and a missing
    // option would look alike.
    for (const auto& [name, value] : {std::pair{"--out", &dataFile}, std::pair{"--txt", &textFile}})
        if (*value && (*value)->empty()) {
            error = std::string(name) + " names no file";
            return false;
        }
    if (journals.size() > 1) {
        error = "one journal at a time";
        return false;
    }
    if (!journals.empty() && journals[0].empty()) {
        error = "the journal's name is empty";
        return false;
    }
    a.journal = journals.empty() ? std::string() : journals[0];
    a.dataFile = dataFile.value_or("");
    a.textFile = textFile.value_or("");
    // A journal alone is not enough: "recover NAME" without an output would have nothing to write,
    // and would go on to delete the journal.
    if (!a.list && a.dataFile.empty() && a.textFile.empty()) {
        error = "nothing to do: give --list, or --out and/or --txt";
        return false;
    }
    // Listing changes nothing, so options that speak of writing or keeping are refused rather than
    // silently ignored.
    if (a.list &&
        (!a.dataFile.empty() || !a.textFile.empty() || !a.journal.empty() || a.force || a.keep)) {
        error = "--list takes no journal, no output, no --force and no --keep";
        return false;
    }
    return true;
}

std::string PointsText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

// A sentence of the file layer as a part of a message line: "Cannot read
// "x": y." becomes "cannot read "x": y".
std::string Clause(std::string sentence) {
    // The first letter is lowered only when a lowercase letter follows it, so a sentence opening
    // with an abbreviation such as "PDF" keeps its capitals, and one opening with a quoted name is
    // left as it is.
    if (sentence.size() > 1 && sentence[0] >= 'A' && sentence[0] <= 'Z' && sentence[1] >= 'a' &&
        sentence[1] <= 'z')
        sentence[0] = char(sentence[0] - 'A' + 'a');
    // Loops, so that a mixed ending such as ". " goes too and the caller can append "; the journal
    // is left in place".
    while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' '))
        sentence.pop_back();
    return sentence;
}

std::string Quote(const std::string& text) {
    return "\"" + TextForMessage(text) + "\"";
}

// What a listing says of a journal after its file name.
std::string Description(const FoundJournal& j) {
    // The order matters: a held or refused journal has no contents to describe, so both are
    // answered before the header and the points are read.
    if (j.held) return "in use by a running program";
    if (!j.refused.empty()) {
        // The line names the file already.
        std::string why = j.refused, named = CannotReadMessage(j.path, "");
        named.pop_back();
        // A refusal worded in another way does not start like that and is kept whole.
        if (why.starts_with(named)) why.erase(0, named.size());
        return "cannot be recovered: " + Clause(why);
    }
    std::string text =
        JournalTimeText(j.contents.Header.StartTime) + "  " + PointsText(j.contents.Data.size());
    // Damage and loss are separate: a journal can be cut short with no point known to be missing.
    // With 3 lost points the line ends in "(3 lost)".
    if (j.contents.Damaged)
        text += j.contents.LostPoints == 0
                    ? std::string("  (end cut short)")
                    : "  (" + std::to_string(j.contents.LostPoints) + " lost)";
    // The version is shown just when it differs from this program's. It comes from the journal, so
    // it passes through TextForMessage like a file name.
    if (j.contents.Header.Version != ProgramVersion())
        text += "  (written by Orvanex " + TextForMessage(j.contents.Header.Version) + ")";
    return text;
}

// The journal named on the command line: a bare name is one of the journal
// folder (never a file of the current folder that happens to share it), a
// path with a "/" that file.
std::string NamedJournal(const std::string& word, const std::string& directory) {
    if (word.find('/') != std::string::npos) return word;
    return JoinPath(directory, word);
}

// Something, even a dangling link, in the place of `path`.
bool Exists(const std::string& path) {
    struct stat st {};
    // A failure for another reason, such as a folder that may not be searched, also counts as
    // nothing there.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string ExistsText(const std::string& path) {
    return Quote(path) + " exists: give --force (-f) to replace it";
}

// One line of standard error.
void Say(std::FILE* err, const std::string& line) {
    std::fprintf(err, "%s%s\n", Prefix, line.c_str());
}

// The journal named on the command line, taken for this program; else the
// exit status, told why.
std::optional<int> TakeNamedJournal(const std::string& word, const std::string& directory,
                                    FoundJournal& chosen, std::FILE* err) {
    // The path is the one thing TakeJournal is given; the contents, or the reason for a refusal,
    // come back in the same object.
    chosen.path = NamedJournal(word, directory);
    const bool bare = word.find('/') == std::string::npos;
    // Only a bare name is looked up first, to say that the journal folder has none. A word with a
    // "/" goes straight to TakeJournal, which gives the reason itself.
    if (bare && !Exists(chosen.path)) {
        Say(err, "no journal " + Quote(word) + " in " + Quote(directory));
        // The bare name was not tried in the current folder, so a file of that name there is
        // pointed out with the spelling that would reach it.
        if (Exists(word))
            Say(err, "a file of the current folder is named by its path: \"./" +
                         TextForMessage(word) + "\"");
        return RecoverExitRefused;
    }
    if (!TakeJournal(chosen)) {
        if (chosen.held)
            Say(err, Quote(chosen.path) + " is in use by a running program");
        else
            Say(err, Clause(chosen.refused) + "; the journal is left in place");
        return RecoverExitRefused;
    }
    return std::nullopt;
}

// Without a name: the one journal of the folder that can be recovered,
// taken for this program; else the exit status, told why.
std::optional<int> TakeTheOnlyJournal(const std::string& directory, FoundJournal& chosen,
                                      std::FILE* err) {
    std::vector<FoundJournal> found = FindJournals(directory);
    // Points into `found`, which must not grow or shrink while these pointers are in use.
    std::vector<FoundJournal*> free;
    for (FoundJournal& j : found)
        if (!j.held && j.refused.empty()) free.push_back(&j);
    if (free.empty()) {
        Say(err, "no journal to recover in " + Quote(directory));
        return RecoverExitNothing;
    }
    // With several candidates none is picked: the outputs have one name each, and a guess could
    // save the wrong run and delete its journal.
    if (free.size() > 1) {
        Say(err, std::to_string(free.size()) + " journals can be recovered; name one of them:");
        for (const FoundJournal* j : free)
            Say(err, "  " + Quote(j->path) + "  " + Description(*j));
        return RecoverExitRefused;
    }
    // Just the path is carried over. The search took nothing, so the journal is taken anew here,
    // and another program may have got hold of it in between; that case has its own message.
    chosen.path = free.front()->path;
    if (!TakeJournal(chosen)) {
        Say(err, chosen.held ? Quote(chosen.path) + " was taken by a program that started since"
                             : Clause(chosen.refused) + "; the journal is left in place");
        return RecoverExitRefused;
    }
    return std::nullopt;
}

// Every output is checked before anything is written: one that is the
// journal (or a link to it) would be replaced and then deleted with it.
bool OutputRefused(const RecoverArguments& args, const FoundJournal& chosen, std::FILE* err) {
    // SamePath compares the files rather than the spelling, so the test needs the chosen journal's
    // path and cannot be made while the words are parsed.
    for (const std::string* output : {&args.dataFile, &args.textFile})
        if (!output->empty() && SamePath(*output, chosen.path)) {
            Say(err, (output == &args.dataFile ? "--out " : "--txt ") + Quote(*output) +
                         " is the journal itself; the journal is left in place");
            return true;
        }
    // Only the data file needs --force; an existing text export is not refused here.
    if (!args.dataFile.empty() && !args.force && Exists(args.dataFile)) {
        Say(err, ExistsText(args.dataFile));
        return true;
    }
    return false;
}

// Writes the outputs asked for; the exit status when not every one was.
std::optional<int> WriteOutputs(const Document& doc, const RecoverArguments& args,
                                const FoundJournal& chosen, std::FILE* err) {
    // A failed output does not stop the other: when the data file fails, the text export is still
    // tried, and each failure gets its own line before the status is returned.
    bool failed = false;
    auto cannotWrite = [&](const std::string& path, const FileResult& result) {
        Say(err, result.status == FileStatus::NoSpace
                     ? "cannot write " + Quote(path) + ": the disk is full"
                     : Clause(result.message));
        failed = true;
    };
    if (!args.dataFile.empty()) {
        bool taken = false;
        // Without --force only as a new file, so one that appeared since the
        // check above is still not replaced.
        const FileResult saved =
            args.force ? WriteDataFile(args.dataFile, doc.Current, doc.Data)
                       : WriteNewDataFile(args.dataFile, doc.Current, doc.Data, &taken);
        // Set just by WriteNewDataFile, so not with --force. Returning at once, before the text
        // export, keeps the promise of status 2 that nothing was written.
        if (taken) {
            Say(err, ExistsText(args.dataFile));
            return RecoverExitRefused;
        }
        if (!saved.ok()) cannotWrite(args.dataFile, saved);
    }
    if (!args.textFile.empty()) {
        const FileResult exported = ExportText(doc, args.textFile);
        if (!exported.ok()) cannotWrite(args.textFile, exported);
    }
    // The caller deletes the journal when the result is empty, so a single failed output must give
    // a status here.
    if (failed) {
        Say(err, "not every output was written: the journal " + Quote(chosen.path) + " is kept");
        return RecoverExitFileError;
    }
    return std::nullopt;
}

} // namespace

// The context is left unnamed because recovering needs no printer or picture from it; the
// parameter keeps the signature of the other subcommands.
int RecoverSubcommand(int argc, char** argv, SubcommandContext&, std::FILE* out, std::FILE* err) {
    auto say = [err](const std::string& line) { Say(err, line); };
    RecoverArguments args;
    std::string error;
    if (!Parse(argc, argv, args, error)) {
        say(error);
        say("try \"orvanex recover --help\"");
        return RecoverExitRefused;
    }
    if (args.help) {
        std::fputs(RecoverUsageText, out);
        return HelpStatus(out, err, Prefix, RecoverExitFileError);
    }
    const std::string directory = JournalDirectory();
    if (args.list) {
        for (const FoundJournal& j : FindJournals(directory))
            std::fprintf(out, "%s  %s\n", TextForMessage(j.path).c_str(), Description(j).c_str());
        // A listing that did not reach its reader, on a full disk for example, must not end with
        // status 0.
        return StandardOutputWritten(out, err, Prefix) ? RecoverExitOk : RecoverExitFileError;
    }
    // The text export is written second and would replace the data file just saved, after which
    // the journal would be deleted. Refused before a journal is taken.
    if (!args.dataFile.empty() && SamePath(args.dataFile, args.textFile)) {
        say("--out and --txt name the same file " + Quote(args.dataFile));
        return RecoverExitRefused;
    }
    // Without a folder a journal can still be given by path: "./NAME" passes this test, while NAME
    // alone or no name at all ends with status 3.
    if (directory.empty() &&
        (args.journal.empty() || args.journal.find('/') == std::string::npos)) {
        say("there is no journal folder: neither XDG_STATE_HOME nor HOME is set");
        return RecoverExitNothing;
    }

    FoundJournal chosen;
    // An empty status means `chosen` is taken and its contents are filled in; the steps below rely
    // on both.
    if (const std::optional<int> status =
            args.journal.empty() ? TakeTheOnlyJournal(directory, chosen, err)
                                 : TakeNamedJournal(args.journal, directory, chosen, err))
        return *status;
    if (OutputRefused(args, chosen, err)) return RecoverExitRefused;

    Document doc;
    LoadJournal(doc, chosen.contents);
    // Damage is a warning and not a failure: the points that could be read are written all the
    // same, and the exit status stays 0 if that succeeds.
    if (chosen.contents.Damaged)
        say("warning: " + (chosen.contents.LostPoints == 0
                               ? std::string("the journal's end was cut short; no measured point "
                                             "is known to be lost")
                               : "the journal's end was damaged: " +
                                     PointsText(chosen.contents.LostPoints) + " lost"));
    // Leaves before the deletion below, which is what keeps the journal after a failed write.
    if (const std::optional<int> status = WriteOutputs(doc, args, chosen, err)) return *status;
    say(PointsText(doc.Data.size()) + " of " + JournalTimeText(chosen.contents.Header.StartTime) +
        " recovered");
    if (args.keep) return RecoverExitOk;
    // The points are saved by now, so a journal that cannot be deleted changes just the messages
    // and not the exit status.
    if (std::string reason; !DeleteJournal(chosen.path, reason))
        say("warning: the journal " + Quote(chosen.path) + " is kept: deleting it needs write " +
            "access to " + Quote(DirectoryOf(chosen.path)) + " (" + reason + ")");
    return RecoverExitOk;
}

} // namespace orvanex
