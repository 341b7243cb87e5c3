#pragma once
// "orvanex analyze": what a measurement's curve is read for, from its
// points: the transition time of each constant-current step, the ohmic
// drop at each edge of the current, a slope with its error over a time
// window, and Sand's estimate of a concentration or diffusion coefficient.

#include <cstdio>

namespace orvanex {

// Exit codes: 0 analysed, 1 the file not read or the standard output not
// written, 2 an option or value refused, ExitReaderGone (141) when the
// reader left early.
int AnalyzeSubcommand(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace orvanex
