/*
 * Models a resistor in series with a parallel resistor and capacitor; source changes and potential
 * readings advance one shared state, so calls should come in time order.
 */
#pragma once
// Rs + (Rp || C), integrated exactly between changes of the source.

#include "simulator/cell_model.h"

namespace orvanex::sim {

class RandlesCell final : public CellModel {
public:
    RandlesCell(double rs, double rp, double c) : rs_(rs), rp_(rp), c_(c) {}
    void Reset(double t) override;
    void SetSource(double t, const Source& s) override;
    double Potential(double t) override;
    double Current() const override { return current_; }
    double CapacitorVoltage() const { return vc_; }

private:
    void AdvanceTo(double t);
    double rs_, rp_, c_;
    Source source_;
    double t_ = 0;
    // Voltage across rp_ and c_, carried from one interval to the next.
    double vc_ = 0;
    double current_ = 0;
};

} // namespace orvanex::sim
