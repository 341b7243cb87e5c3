#pragma once
// A measured-looking trace for pictures and timings: the default ramp from
// -400 to 400 nA over 16 s, the potential of an electrode that charges,
// reacts near zero current and drifts, with a little deterministic noise.

#include "model/record.h"

#include <cmath>
#include <cstdint>

namespace orvanex::sample {

inline Points RampTrace(int count = 16000, double duration = 16.0) {
    Points points;
    points.reserve(std::size_t(count));
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double(seed >> 8) / double(1u << 24)) - 0.5; // -0.5 .. 0.5
    };
    for (int k = 0; k < count; ++k) {
        const double t = duration * k / count;
        const double current = -400e-9 + 800e-9 * t / duration;
        const double potential = 0.32 * std::tanh(current / 120e-9) + 0.04 * std::sin(t / 2.5) +
                                 0.015 * t / duration + 0.004 * noise();
        points.push_back({t, current, potential});
    }
    return points;
}

} // namespace orvanex::sample
