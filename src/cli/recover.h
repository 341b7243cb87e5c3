#pragma once
// "orvanex recover": the measurements of runs whose program ended before
// they were saved, from a script. "--list" names every journal; otherwise
// one journal is written to a data file and/or a text export, and deleted
// once everything asked for was written.

#include <cstdio>

namespace orvanex {

constexpr int RecoverExitOk = 0;
constexpr int RecoverExitFileError = 1; // a file could not be written; the journal stays
constexpr int RecoverExitRefused = 2;   // a bad option, or a journal that cannot be taken
constexpr int RecoverExitNothing = 3;   // no journal to recover

extern const char* const RecoverUsageText;

class SubcommandContext;

// `argv[0]` is "recover". Listings and help go to `out`, messages to `err`.
int RecoverSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out = stdout,
                      std::FILE* err = stderr);

} // namespace orvanex
