/*
 * Applies Ohm's law at each reading and limits the current to the compliance; Current() answers
 * what the last Potential call found.
 */
#include "simulator/resistor_cell.h"

#include <cmath>

namespace orvanex::sim {

double ResistorCell::Potential(double) {
    double i = source_.driving ? source_.current : 0.0;
    double total = ohms_ + source_.seriesTotal;
    if (source_.driving && std::fabs(i) * total > source_.compliance)
        i = Sign(i) * source_.compliance / total;
    current_ = i;
    return i * (ohms_ + source_.seriesMeasured);
}

} // namespace orvanex::sim
