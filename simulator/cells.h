#pragma once
// The cell models and the one the configuration chooses. Each model has its
// own file; their common interface is in cell_model.h.

#include "simulator/cell_model.h"
#include "simulator/electrochemical_cell.h"
#include "simulator/randles_cell.h"
#include "simulator/resistor_cell.h"

#include <memory>

namespace orvanex::sim {

struct SimulatorConfig;

// The load named by the configuration's `cell` key.
std::unique_ptr<CellModel> MakeCell(const SimulatorConfig& config);
ElectrochemicalParameters ElectrochemicalFromConfig(const SimulatorConfig& config);

} // namespace orvanex::sim
