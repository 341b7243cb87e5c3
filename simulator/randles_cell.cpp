/*
 * Steps the capacitor voltage with closed-form exponentials, one piece for each stretch in which
 * the source either delivers its set current or is held at the compliance. SetSource and Potential
 * both go through AdvanceTo, which moves vc_ and t_ forward and then settles current_ from the
 * voltage reached.
 */
#include "simulator/randles_cell.h"

#include <algorithm>
#include <cmath>

namespace orvanex::sim {

void RandlesCell::Reset(double t) {
    t_ = t;
    vc_ = 0;
    current_ = 0;
}

void RandlesCell::SetSource(double t, const Source& s) {
    // The time up to t still belongs to the old source, so it is integrated before the
    // replacement.
    AdvanceTo(t);
    source_ = s;
    AdvanceTo(t); // settles current_ for the new source
}

double RandlesCell::Potential(double t) {
    AdvanceTo(t);
    return current_ * (rs_ + source_.seriesMeasured) + vc_;
}

void RandlesCell::AdvanceTo(double t) {
    const double set = source_.driving ? source_.current : 0.0;
    const double rsT = rs_ + source_.seriesTotal;
    const double comp = source_.compliance;
    const double tau = rp_ * c_;
    // The tolerance keeps a voltage placed exactly on the boundary from counting as clipped
    // through rounding.
    auto clippedAt = [&](double vc) {
        return source_.driving && std::fabs(set * rsT + vc) > comp * (1 + 1e-12);
    };
    double dt = t > t_ ? t - t_ : 0.0;
    bool clipped = clippedAt(vc_);
    // The exponential pieces switch between the free and the clipped regime
    // at most a few times within one interval.
    for (int piece = 0; piece < 4 && dt > 0; ++piece) {
        if (!clipped) {
            double vinf = set * rp_;
            double end = vinf + (vc_ - vinf) * std::exp(-dt / tau);
            if (clippedAt(end)) {
                // With 1 mA, rsT 1000, rp_ 10000 and compliance 5, vinf is 10 and the boundary vcc
                // is 4. From vc_ = 0 the ratio is 10/6, so the limit is met after 0.51 tau and the
                // rest of dt runs clipped.
                double vcc = Sign(set * rsT + end) * comp - set * rsT;
                double ratio = (vc_ - vinf) / (vcc - vinf);
                double s = ratio > 1 ? tau * std::log(ratio) : 0.0;
                s = std::clamp(s, 0.0, dt);
                vc_ = vcc;
                dt -= s;
                clipped = true;
            } else {
                vc_ = end;
                dt = 0;
            }
        } else {
            double sgn = Sign(set * rsT + vc_);
            // Without series resistance the capacitor sits directly at the compliance, and the
            // divisions by rsT below are avoided.
            if (rsT <= 0) {
                vc_ = sgn * comp;
                dt = 0;
                break;
            }
            // The total is now fixed at the compliance, so the capacitor charges through rsT in
            // parallel with rp_; in the example above it heads for 4.55.
            double vinf = sgn * comp * rp_ / (rsT + rp_);
            double tau2 = c_ * rsT * rp_ / (rsT + rp_);
            double vcc = sgn * comp - set * rsT; // boundary back to the free regime
            double end = vinf + (vc_ - vinf) * std::exp(-dt / tau2);
            bool leaves = sgn * vinf < sgn * vcc && sgn * end < sgn * vcc;
            if (leaves) {
                double ratio = (vc_ - vinf) / (vcc - vinf);
                double s = ratio > 1 ? tau2 * std::log(ratio) : 0.0;
                s = std::clamp(s, 0.0, dt);
                vc_ = vcc;
                dt -= s;
                clipped = false;
            } else {
                vc_ = end;
                dt = 0;
            }
        }
    }
    t_ = std::max(t_, t);
    if (!source_.driving)
        current_ = 0;
    else if (clippedAt(vc_)) {
        double sgn = Sign(set * rsT + vc_);
        current_ = rsT > 0 ? (sgn * comp - vc_) / rsT : vc_ / rp_;
    } else
        current_ = set;
}

} // namespace orvanex::sim
