#pragma once
// A plain resistor: the potential follows the current at once.

#include "simulator/cell_model.h"

namespace orvanex::sim {

class ResistorCell final : public CellModel {
public:
    explicit ResistorCell(double ohms) : ohms_(ohms) {}
    void Reset(double) override {}
    void SetSource(double, const Source& s) override { source_ = s; }
    double Potential(double t) override;
    double Current() const override { return current_; }

private:
    double ohms_;
    Source source_;
    double current_ = 0;
};

} // namespace orvanex::sim
