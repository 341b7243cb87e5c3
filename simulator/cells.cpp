/*
 * Builds the load that the configuration selects and hands it over as an owning pointer to the
 * common cell interface. For the electrochemical cell the laboratory units of the configuration
 * first become the mol, cm and farad its equations use.
 */
#include "simulator/cells.h"

#include "simulator/simulator_config.h"

namespace orvanex::sim {

ElectrochemicalParameters ElectrochemicalFromConfig(const SimulatorConfig& c) {
    ElectrochemicalParameters p;
    p.n = c.echem_n;
    p.area = c.echem_area_cm2;
    // From mM to mol/cm3: 1 mM is 1e-3 mol in 1000 cm3, hence 1e-6.
    p.cOx = c.echem_ox_mM * 1e-6;
    p.cRed = c.echem_red_mM * 1e-6;
    p.dOx = c.echem_d_ox_cm2_s;
    p.dRed = c.echem_d_red_cm2_s;
    p.e0 = c.echem_e0_V;
    p.k0 = c.echem_k0_cm_s;
    p.alpha = c.echem_alpha;
    p.cdl = c.echem_cdl_uF_cm2 * 1e-6;
    p.ru = c.echem_ru_ohm;
    // The flag tells an absent rest potential from a given 0 V; the 0.0 stored below is then
    // ignored.
    p.restGiven = c.echem_rest_V.has_value();
    p.restPotential = c.echem_rest_V.value_or(0.0);
    p.temperature = c.echem_temperature_K;
    p.kChem = c.echem_kchem_per_s;
    p.n2 = c.echem2_n;
    p.c2Ox = c.echem2_ox_mM * 1e-6;
    p.c2Red = c.echem2_red_mM * 1e-6;
    p.d2Ox = c.echem2_d_ox_cm2_s;
    p.d2Red = c.echem2_d_red_cm2_s;
    p.e02 = c.echem2_e0_V;
    p.k02 = c.echem2_k0_cm_s;
    p.alpha2 = c.echem2_alpha;
    return p;
}

std::unique_ptr<CellModel> MakeCell(const SimulatorConfig& c) {
    switch (c.cell) {
    case CellKind::Resistor:
        return std::make_unique<ResistorCell>(c.resistor_ohm);
    case CellKind::Randles:
        return std::make_unique<RandlesCell>(c.randles_rs_ohm, c.randles_rp_ohm, c.randles_c_farad);
    case CellKind::Electrochemical:
        return std::make_unique<ElectrochemicalCell>(ElectrochemicalFromConfig(c));
    }
    // A value that matches no case above gets a resistor, not a null pointer.
    return std::make_unique<ResistorCell>(c.resistor_ohm);
}

} // namespace orvanex::sim
