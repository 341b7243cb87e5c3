/*
 * Lists the journals of runs, or turns one of them into the files asked for. Parse settles the
 * arguments; a journal is then chosen by name or as the single free one, loaded into a Document
 * and written as data file, text export or both. Every early return leaves the journal in place,
 * and its deletion is the last step, taken when no requested write failed.
 */
#include "app/cli_recover.h"

#include "app/cli_options.h"
#include "app/journal_recovery.h"
#include "app/subcommand.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/utf8.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanex {

const char* const RecoverUsageText =
    "usage: orvanex recover --list\n"
    "       orvanex recover [JOURNAL] [--out FILE.orx] [--txt FILE.txt] [--keep]\n"
    "\n"
    "Every run keeps a journal of its points until they are saved. A journal\n"
    "that no running program holds belongs to a run whose program ended before\n"
    "the save (a crash, a kill, a power cut).\n"
    "\n"
    "  --list           list the journals: file, start of the run, points\n"
    "  JOURNAL          the journal to recover (a path or a name --list shows);\n"
    "                   without it, the only one no running program holds\n"
    "  --out FILE.orx   write the measurement data file\n"
    "  --txt FILE.txt   write the text export\n"
    "  --keep           keep the journal after writing\n"
    "  --help           show this text\n"
    "\n"
    "The journal is deleted once everything asked for was written, and kept\n"
    "when anything failed. Journals live in $XDG_STATE_HOME/orvanex, else in\n"
    "~/.local/state/orvanex.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be written (the journal is kept),\n"
    "2 an option was refused or the journal cannot be recovered, 3 there is no\n"
    "journal to recover.\n";

namespace {

constexpr const char* Prefix = "orvanex recover: ";

// An empty string means "not given" in all three texts, which is why Parse refuses names that were
// given but empty.
struct RecoverArguments {
    bool help = false, list = false, keep = false;
    std::string journal, dataFile, textFile;
};

bool Parse(int argc, char** argv, RecoverArguments& a, std::string& error) {
    std::optional<std::string> dataFile, textFile;
    std::vector<std::string> journals;
    CommandLineOptions options;
    options.Flag("--help,-h", a.help);
    options.Flag("--list", a.list);
    options.Flag("--keep", a.keep);
    options.Value("--out", dataFile);
    options.Value("--txt", textFile);
    options.Positionals(journals);
    if (!options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error))
        return false;
    // Help skips the checks on combinations, so "--help" alone is not refused for having nothing
    // to do.
    if (a.help) return true;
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
    // This also protects the journal: with no output asked for no write could fail, and
    // RecoverSubcommand would delete the journal with nothing saved. --keep alone does not count
    // as something to do.
    if (!a.list && a.dataFile.empty() && a.textFile.empty()) {
        error = "nothing to do: give --list, or --out and/or --txt";
        return false;
    }
    // --keep is let through beside --list, where nothing is deleted anyway.
    if (a.list && (!a.dataFile.empty() || !a.textFile.empty() || !a.journal.empty())) {
        error = "--list takes no journal and no output";
        return false;
    }
    return true;
}

// Zero takes the plural: "0 points", "1 point", "2 points".
std::string PointsText(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

// Each journal gets one line, by the first state that applies. `held` is tested first, so the
// contents of a journal in use are not printed; the start time and point count appear for readable
// ones alone.
void List(const std::vector<FoundJournal>& found, std::FILE* out) {
    for (const FoundJournal& j : found) {
        std::fprintf(out, "%s  ", TextForMessage(j.path).c_str());
        if (j.held)
            std::fprintf(out, "in use by a running program\n");
        else if (!j.refused.empty())
            std::fprintf(out, "cannot be recovered: %s\n", j.refused.c_str());
        else {
            std::fprintf(out, "%s  %s", JournalTimeText(j.contents.Header.StartTime).c_str(),
                         PointsText(j.contents.Data.size()).c_str());
            if (j.contents.Damaged) std::fprintf(out, "  (%zu lost)", j.contents.LostPoints);
            std::fputc('\n', out);
        }
    }
}

// The journal named on the command line: a path, or a name in the journal
// directory.
std::string NamedJournal(const std::string& word, const std::string& directory) {
    // A word with a slash is taken as it stands, and so is one that exists in the current
    // directory, which thus wins over the same name in the journal directory. Without a journal
    // directory there is nothing to join, and the word is returned as well.
    struct stat st {};
    if (word.find('/') != std::string::npos || directory.empty() || ::stat(word.c_str(), &st) == 0)
        return word;
    return JoinPath(directory, word);
}

} // namespace

// The order runs from what costs nothing to what cannot be undone: arguments, output names, lock,
// contents, files, deletion.
int RecoverSubcommand(int argc, char** argv, SubcommandContext&, std::FILE* out, std::FILE* err) {
    RecoverArguments args;
    std::string error;
    if (!Parse(argc, argv, args, error)) {
        std::fprintf(err, "%s%s\nTry \"orvanex recover --help\".\n", Prefix, error.c_str());
        return RecoverExitRefused;
    }
    if (args.help) {
        std::fputs(RecoverUsageText, out);
        // Help that did not reach the output is a failure for a script, so the exit code depends
        // on the write.
        return StandardOutputWritten(out, err, Prefix) ? RecoverExitOk : RecoverExitFileError;
    }
    const std::string directory = JournalDirectory();
    if (args.list) {
        List(FindJournals(directory), out);
        return StandardOutputWritten(out, err, Prefix) ? RecoverExitOk : RecoverExitFileError;
    }
    // The second write would replace the first. Tested before a journal is touched.
    if (!args.dataFile.empty() && SamePath(args.dataFile, args.textFile)) {
        std::fprintf(err, "%s--out and --txt name the same file\n", Prefix);
        return RecoverExitRefused;
    }

    // Lives until the function returns, and with it the lock of a named journal, which so covers
    // reading, writing and deletion.
    FoundJournal chosen;
    if (!args.journal.empty()) {
        chosen.path = NamedJournal(args.journal, directory);
        // Two kinds of failure come back: `held` for a journal in use, and no lock with `error`
        // set for one that could not be taken otherwise. `held` is tested first because it has a
        // message of its own.
        chosen.lock = JournalLock::TryTake(chosen.path, chosen.held, error);
        if (chosen.held) {
            std::fprintf(err, "%s%s is in use by a running program\n", Prefix,
                         TextForMessage(chosen.path).c_str());
            return RecoverExitRefused;
        }
        if (!chosen.lock) {
            std::fprintf(err, "%s%s\n", Prefix, CannotReadMessage(chosen.path, error).c_str());
            return RecoverExitRefused;
        }
        // Read after the lock was taken, so that no running program is still adding points.
        if (const FileResult read = ReadJournal(chosen.path, chosen.contents); !read.ok()) {
            std::fprintf(err, "%s%s The journal is left in place.\n", Prefix, read.message.c_str());
            return RecoverExitRefused;
        }
    } else {
        std::vector<FoundJournal> found = FindJournals(directory);
        // Pointers into `found`, which keeps its size from here on. Journals in use or refused do
        // not count: with three found and one of them held, two are free and the user has to
        // choose.
        std::vector<FoundJournal*> free;
        for (FoundJournal& j : found)
            if (!j.held && j.refused.empty()) free.push_back(&j);
        if (free.empty()) {
            std::fprintf(err, "%sno journal to recover in %s\n", Prefix,
                         TextForMessage(directory).c_str());
            return RecoverExitNothing;
        }
        if (free.size() > 1) {
            std::fprintf(err, "%s%zu journals can be recovered; name one of them:\n", Prefix,
                         free.size());
            // The entries may be moved out of `found` because the function returns right after
            // listing them.
            std::vector<FoundJournal> listed;
            for (FoundJournal* j : free)
                listed.push_back(std::move(*j));
            List(listed, err);
            return RecoverExitRefused;
        }
        chosen = std::move(*free.front());
    }

    Document doc;
    LoadJournal(doc, chosen.contents);
    // Damage is a warning and no refusal: the points that could be read are still written.
    if (const std::string damage = JournalDamageText(chosen.contents); !damage.empty())
        std::fprintf(err, "%swarning: %s\n", Prefix, damage.c_str());
    // Both files are tried even if the first fails, so one bad path does not cost the other file.
    bool failed = false;
    if (!args.dataFile.empty()) {
        const FileResult saved = WriteDataFile(args.dataFile, doc.Current, doc.Data);
        if (!saved.ok()) {
            std::fprintf(err, "%scannot write %s: %s\n", Prefix,
                         TextForMessage(args.dataFile).c_str(), saved.message.c_str());
            failed = true;
        }
    }
    if (!args.textFile.empty()) {
        const FileResult exported = ExportText(doc, args.textFile);
        if (!exported.ok()) {
            std::fprintf(err, "%scannot write %s: %s\n", Prefix,
                         TextForMessage(args.textFile).c_str(), exported.message.c_str());
            failed = true;
        }
    }
    // Counts what was read from the journal, so it is printed after a failed write too.
    std::fprintf(err, "%s%s of %s recovered\n", Prefix, PointsText(doc.Data.size()).c_str(),
                 JournalTimeText(chosen.contents.Header.StartTime).c_str());
    if (failed) {
        std::fprintf(err, "%sthe journal %s is kept\n", Prefix,
                     TextForMessage(chosen.path).c_str());
        return RecoverExitFileError;
    }
    // Reached with every requested file written. With --keep the same journal can be recovered
    // again later.
    if (!args.keep) ::unlink(chosen.path.c_str());
    return RecoverExitOk;
}

} // namespace orvanex
