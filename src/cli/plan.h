#pragma once
// "orvanex plan": what a current program will do, without measuring: its
// duration, the charge it passes, its points against the cap and the period
// that fits, the shortest and longest run when steps end on a potential, its
// cycles, safety window and warnings. It starts from the method `orvanex run`
// starts from and takes the same options for the program, the period and the
// axes, with the same checks.

#include <cstdio>

namespace orvanex {

class SubcommandContext;

// Exit codes: 0 planned, 1 the standard output not written, 2 an option or
// value refused, ExitReaderGone (141) when the reader left early.
int PlanSubcommand(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

extern const char* const PlanUsageText;

} // namespace orvanex
