// The table of value ranges: every number card and every map of real values,
// in the units of the project file. The bounds are physical: what no
// watershed, soil, weather or channel holds, or what the clock's integer
// arithmetic cannot carry. A value outside is refused where it is read, before
// any output takes the place of an earlier file.
#include "input/value_ranges.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <limits>

#include "input/map_reader.h"

namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kIntMax = static_cast<double>(INT_MAX);

// Shared bounds, in the project file's units.
// A depth of water on the ground or in a store, m: the deepest lake holds
// about 1,650 m.
constexpr number_range kWaterDepthM = closed_range(0.0, 2000.0);
// A share of a whole (porosity, saturation, fraction, albedo), -.
constexpr number_range kShare = closed_range(0.0, 1.0);
// A hydraulic conductivity, cm/h: up to 1 m/s, beyond open gravel and karst.
constexpr number_range kConductivityCmH = closed_range(0.0, 360000.0);
// A Manning roughness, s/m^(1/3): above 0 (no roughness moves water at any
// speed) and at most 5, far past the densest vegetation.
constexpr number_range kManningN = above_to(0.0, 5.0);
// A thickness or depth of soil or of a bed, m.
constexpr number_range kSoilDepthM = above_to(0.0, 1000.0);
// A first-order rate or a dispersion coefficient: not negative.
constexpr number_range kNotNegative = at_least(0.0);
// A time step, s: above 0 and within a leap year.
constexpr number_range kStepSeconds = above_to(0.0, 366.0 * 86400.0);

const value_range_row kCardRows[] = {
    // Grid, outlet and run length
    {"gridsize", "cell size", "m", above_to(0.0, 1.0e5)},
    {"rows", "number of grid rows", "-", closed_range(1.0, kMaxGridSide)},
    {"cols", "number of grid columns", "-", closed_range(1.0, kMaxGridSide)},
    // 0: not given (a channel network's last node is the outlet)
    {"outrow", "outlet row", "-", closed_range(0.0, kMaxGridSide)},
    {"outcol", "outlet column", "-", closed_range(0.0, kMaxGridSide)},
    // an outlet slope of 10 is a cliff of 84 degrees (too small a slope is
    // refused by the time check)
    {"outslope", "outlet slope", "m/m", closed_range(0.0, 10.0)},
    // 0 ends a single-event run at its first pass (and is the value when the
    // card is left out); the clock counts minutes in an int
    {"tot_time", "run length", "min", closed_range(0.0, kIntMax)},
    // 0 is refused by the time check; one step longer than the longest run
    // (an int count of minutes) would carry the clock beyond any date
    {"timestep", "model time step", "s", closed_range(0.0, 60.0 * kIntMax)},
    // below 0.01: not used
    {"st_time_step", "stream time step", "s", closed_range(0.0, 60.0 * kIntMax)},
    // 0 or below is warned later and replaced by the default
    {"hyd_freq", "hydrograph interval", "min", closed_range(-kMaxDouble, kIntMax)},
    // 0 means "not given"
    {"map_freq", "map interval", "min", closed_range(0.0, kIntMax)},
    {"map_type", "map form", "-", closed_range(0.0, 4.0)},
    // longitudes are given east or west positive, so up to a full turn
    {"latitude", "latitude", "degrees", closed_range(-90.0, 90.0)},
    {"longitude", "longitude", "degrees", closed_range(-360.0, 360.0)},
    {"gmt", "time-zone offset from GMT", "h", closed_range(-24.0, 24.0)},
    // below 1e-5: the default 0.05
    {"event_min_q", "event-end discharge", "m3/s", closed_range(0.0, 1.0e6)},
    {"units", "units flag", "-", closed_range(0.0, 1.0)},
    {"num_threads", "number of threads", "-", closed_range(1.0, 4096.0)},
    {"flush_buffer", "flush interval", "steps", closed_range(0.0, kIntMax)},
    {"suppress_printing", "printing level", "-", closed_range(0.0, 10.0)},
    {"qrm_event_num", "host event number", "-", closed_range(-1.0, kIntMax)},
    {"replace_line", "row of the replacement values", "-", closed_range(1.0, kIntMax)},

    // Rain: the heaviest rain measured falls at about 2,000 mm/h for a minute
    {"rain_intensity", "uniform rain intensity", "mm/h", closed_range(0.0, 2500.0)},
    {"rain_duration", "uniform rain duration", "min", closed_range(0.0, kIntMax)},

    // Overland flow and surface storage
    {"manning_n", "Manning roughness", "s/m^(1/3)", kManningN},
    {"retention", "retention depth", "mm", closed_range(0.0, 10000.0)},
    // a number in place of the map name is the uniform retention depth
    {"reten_depth", "retention depth", "mm", closed_range(0.0, 10000.0)},
    {"init_elev_head", "initial water level", "m", kElevationMetres},
    {"unif_area_reduction", "area reduction factor", "-", kShare},

    // Infiltration and soil
    {"soil_moist_depth", "soil moisture depth", "m", closed_range(0.01, 100.0)},
    {"top_layer_depth", "top soil layer depth", "m", closed_range(0.0, 100.0)},
    {"mixing_layer_depth", "mixing layer depth", "m", closed_range(0.0, 100.0)},
    {"richards_iter_max", "Richards iterations", "-", closed_range(1.0, 10000.0)},
    {"richards_weight", "Richards time weight", "-", kShare},
    {"richards_dtheta_max", "largest Richards moisture change", "-", above_to(0.0, 1.0)},
    // node spacing below the soil of the Richards columns over an aquifer
    {"aquifer_delta_z", "aquifer node spacing", "m", kSoilDepthM},

    // Groundwater
    {"gw_timestep", "groundwater time step", "s", kStepSeconds},
    {"gw_lsor_dir", "line-SOR direction", "-", closed_range(0.0, 2.0)},
    {"gw_lsor_con", "line-SOR convergence criterion", "m", above_to(0.0, 10.0)},
    {"gw_relax_coeff", "relaxation coefficient", "-", open_range(0.0, 2.0)},
    {"gw_leakage_rate", "leakage rate", "cm/h", kConductivityCmH},
    {"single_unsat_sat", "water held above a deeper table", "-", from_below(0.0, 1.0)},
    {"gw_unif_porosity", "aquifer porosity", "-", above_to(0.0, 1.0)},
    {"gw_unif_hycond", "aquifer conductivity", "cm/h", kConductivityCmH},

    // Channels
    {"k_river", "river bed conductivity", "m/h", closed_range(0.0, 3600.0)},
    {"m_river", "river bed thickness", "m", kSoilDepthM},
    {"m_lake", "lake bed thickness", "m", kSoilDepthM},
    {"bound_depth", "outlet boundary depth", "m", kWaterDepthM},
    {"max_courant_number", "largest channel Courant number", "-", above_to(0.0, 1.0)},
    // a share of the water that can cross a segment's banks that one channel
    // sub-step moves: none would stall the routing, more than all of it would
    // carry the levels past each other
    {"overbank_max_dv", "overbank share", "-", above_to(0.0, 1.0)},
    {"first_order_chan_q", "first-order channel discharge", "m3/s", closed_range(-1.0e6, 1.0e6)},

    // Hydrometeorology, evapotranspiration and snow
    {"hmet_elev_gage", "weather gage elevation", "m", kElevationMetres},
    {"hmet_lapse_rate", "temperature lapse rate", "C/1000 m", closed_range(-50.0, 50.0)},
    {"init_swe_depth", "initial snow water equivalent", "m", closed_range(0.0, 100.0)},
    // the melt parameters as the snow model holds them (its band file too)
    {"nwsrfs_mf_max", "melt factor on June 21", "mm/(C 6 h)", closed_range(0.0, 10.0)},
    {"nwsrfs_mf_min", "melt factor on December 21", "mm/(C 6 h)", closed_range(0.0, 10.0)},
    {"nwsrfs_fr_use", "share of the rain heat reaching the pack", "-", kShare},
    {"nwsrfs_scf", "snow correction factor", "-", above_to(0.0, 5.0)},
    {"nwsrfs_tipm", "antecedent temperature index weight", "-", kShare},
    {"nwsrfs_nmf", "negative melt factor", "mm/(C 6 h)", closed_range(0.0, 10.0)},
    {"nwsrfs_fua", "wind function", "mm/(mb 6 h)", closed_range(0.0, 10.0)},
    {"nwsrfs_plwhc", "liquid water the ice holds", "-", from_below(0.0, 1.0)},
    {"snow_temp_base", "snow base temperature", "C", kAirTemperatureC},
    {"snow_roughness", "Manning roughness of snow", "s/m^(1/3)", kManningN},
    {"snow_darcy", "Darcy conductivity of snow", "m/s", closed_range(0.0, 1.0)},
    {"snow_reynolds", "Reynolds number limit in snow", "-", closed_range(0.0, 1.0e7)},

    // Sediment: the transport formula 1 to 6, plus 10 when the sediment is
    // also carried as overland constituents (7 to 10 are refused too)
    {"soil_erosion", "transport formula", "-", closed_range(1.0, 16.0)},
    {"sand_size", "sand particle diameter", "mm", above_to(0.0, 1000.0)},
    {"silt_size", "silt particle diameter", "mm", above_to(0.0, 1000.0)},
    {"clay_size", "clay particle diameter", "mm", above_to(0.0, 1000.0)},
    {"water_temp", "water temperature", "C", closed_range(0.0, 100.0)},
    {"sed_porosity", "sediment porosity", "-", from_below(0.0, 1.0)},

    // Contaminants and nutrients: dispersion (m2/s), decay and uptake (1/day),
    // load (kg/cell), concentrations (g/m3), partition coefficients
    {"chan_disp_coef", "channel dispersion coefficient", "m2/s", kNotNegative},
    {"chan_decay_coef", "channel decay coefficient", "1/day", kNotNegative},
    {"init_chan_conc", "initial channel concentration", "g/m3", kConcentrationGm3},
    {"ov_disp_coef", "overland dispersion coefficient", "m2/s", kNotNegative},
    {"ov_decay_coef", "overland decay coefficient", "1/day", kNotNegative},
    {"ov_uptake_rate", "overland uptake rate", "1/day", kNotNegative},
    {"ov_mass_load", "overland mass load", "kg/cell", kNotNegative},
    // 0 or below: 1
    {"kinetics_timestep_factor", "kinetics step factor", "-", closed_range(-1.0e6, 1.0e6)},
    {"soil_kinetics_timestep_factor", "soil kinetics step factor", "-",
     closed_range(-1.0e6, 1.0e6)},
    {"chan_ph", "channel water pH", "-", closed_range(0.0, 14.0)},
    // initial values of the nutrient species, overland and in the streams
    {"ov_init_no2", "initial overland NO2", "g/m3", kConcentrationGm3},
    {"ov_init_no3", "initial overland NO3", "g/m3", kConcentrationGm3},
    {"ov_init_nh4", "initial overland NH4", "g/m3", kConcentrationGm3},
    {"ov_init_on", "initial overland organic N", "g/m3", kConcentrationGm3},
    {"ov_init_op", "initial overland organic P", "g/m3", kConcentrationGm3},
    {"ov_init_dp", "initial overland dissolved P", "g/m3", kConcentrationGm3},
    {"ov_init_alg", "initial overland algae", "g/m3", kConcentrationGm3},
    {"ov_init_cbod", "initial overland CBOD", "g/m3", kConcentrationGm3},
    {"ov_init_do", "initial overland dissolved oxygen", "g/m3", kConcentrationGm3},
    {"ov_doc_init", "initial overland dissolved organic carbon", "g/m3", kConcentrationGm3},
    {"ov_doc_foc", "fraction of organic carbon", "-", kShare},
    {"ov_dispersion", "overland nutrient dispersion", "m2/s", kNotNegative},
    {"st_init_no2", "initial stream NO2", "g/m3", kConcentrationGm3},
    {"st_init_no3", "initial stream NO3", "g/m3", kConcentrationGm3},
    {"st_init_nh4", "initial stream NH4", "g/m3", kConcentrationGm3},
    {"st_init_on", "initial stream organic N", "g/m3", kConcentrationGm3},
    {"st_init_op", "initial stream organic P", "g/m3", kConcentrationGm3},
    {"st_init_dp", "initial stream dissolved P", "g/m3", kConcentrationGm3},
    {"st_init_alg", "initial stream algae", "g/m3", kConcentrationGm3},
    {"st_init_cbod", "initial stream CBOD", "g/m3", kConcentrationGm3},
    {"st_init_do", "initial stream dissolved oxygen", "g/m3", kConcentrationGm3},
    {"no2_km", "NO2 km", "-", kNotNegative},
    {"no3_km", "NO3 km", "-", kNotNegative},
    {"nh4_km", "NH4 km", "-", kNotNegative},
    {"on_km", "ON km", "-", kNotNegative},
    {"op_km", "OP km", "-", kNotNegative},
    {"dp_km", "DP km", "-", kNotNegative},
    {"no2_koc", "NO2 koc", "-", kNotNegative},
    {"no3_koc", "NO3 koc", "-", kNotNegative},
    {"nh4_koc", "NH4 koc", "-", kNotNegative},
    {"on_koc", "ON koc", "-", kNotNegative},
    {"op_koc", "OP koc", "-", kNotNegative},
    {"dp_koc", "DP koc", "-", kNotNegative},

    // Read and printed, without effect on the run: any finite number
    {"alpha", "alpha (no effect)", "-", kAnyNumber},
    {"beta", "beta (no effect)", "-", kAnyNumber},
    {"theta", "theta (no effect)", "-", kAnyNumber},
    {"channel_gridsize", "channel grid size (no effect)", "m", kAnyNumber},
    {"channel_deltat", "channel time step (no effect)", "s", kAnyNumber},
    {"drain_time", "drainage time (no effect)", "s", kAnyNumber},
    {"q_min", "minimum channel flow (no effect)", "m3/s", kAnyNumber},
    {"n_links", "number of links (no effect)", "-", kAnyNumber},
    {"max_nodes", "number of nodes (no effect)", "-", kAnyNumber},

    // The display window (no effect on the results)
    {"x_freq", "display interval", "steps", closed_range(-1.0, kIntMax)},
    {"xwin_width", "window width", "pixels", closed_range(1.0, 100000.0)},
    {"xwin_height", "window height", "pixels", closed_range(1.0, 100000.0)},
    {"velt_compression", "dataset compression", "-", closed_range(0.0, 9.0)},
};

// Maps of real values, in the unit of the map.
const value_range_row kMapRows[] = {
    {"elevation", "elevation", "m", kElevationMetres},
    {"roughness", "Manning roughness", "s/m^(1/3)", kManningN},
    {"storage_capacity", "interception storage", "mm", closed_range(0.0, 1000.0)},
    {"interception_coeff", "interception coefficient", "-", kShare},
    {"reten_depth", "retention depth", "mm", closed_range(0.0, 10000.0)},
    {"ov_init_depth", "overland hotstart depth", "m", kWaterDepthM},
    {"conductivity", "hydraulic conductivity", "cm/h", kConductivityCmH},
    {"capillary", "capillary head", "cm", closed_range(0.0, 100000.0)},
    {"porosity", "porosity", "-", above_to(0.0, 1.0)},
    {"moisture", "initial soil moisture", "-", kShare},
    {"read_sm_hotstart", "soil moisture", "-", kShare},
    {"pore_index", "pore distribution index", "-", above_to(0.0, 100.0)},
    {"residual_sat", "residual saturation", "-", from_below(0.0, 1.0)},
    {"wilting_point", "wilting point", "-", kShare},
    {"albedo", "albedo", "-", kShare},
    {"vheight", "vegetation height", "m", closed_range(0.0, 150.0)},
    {"tcoeff", "transmission coefficient", "-", kShare},
    {"canopy", "canopy resistance", "s/m", closed_range(0.0, 1.0e6)},
    {"init_swe_depth", "initial snow water equivalent", "m", closed_range(0.0, 100.0)},
    {"area_reduction", "area reduction factor", "-", kShare},
    {"water_table", "water table elevation", "m", kElevationMetres},
    {"aquifer_bottom", "aquifer bottom elevation", "m", kElevationMetres},
    {"gw_porosity_map", "aquifer porosity", "-", above_to(0.0, 1.0)},
    {"gw_hycond_map", "aquifer conductivity", "cm/h", kConductivityCmH},
};

template <std::size_t N>
const value_range_row* find_row(const value_range_row (&rows)[N], const char* keyword) {
    if (keyword == nullptr) return nullptr;
    for (const value_range_row& r : rows) {
        if (std::strcmp(r.keyword, keyword) == 0) return &r;
    }
    return nullptr;
}

}  // namespace

const value_range_row* card_value_ranges(int& count) {
    count = static_cast<int>(sizeof(kCardRows) / sizeof(kCardRows[0]));
    return kCardRows;
}

const value_range_row* map_value_ranges(int& count) {
    count = static_cast<int>(sizeof(kMapRows) / sizeof(kMapRows[0]));
    return kMapRows;
}

const value_range_row* card_value_range(const char* keyword) { return find_row(kCardRows, keyword); }

const value_range_row* map_value_range(const char* keyword) { return find_row(kMapRows, keyword); }

const number_field* map_value_field(const char* keyword) {
    // One field per row, built once: the readers keep the pointer.
    static number_field fields[sizeof(kMapRows) / sizeof(kMapRows[0])];
    static bool built = false;
    if (!built) {
        for (std::size_t i = 0; i < sizeof(kMapRows) / sizeof(kMapRows[0]); ++i)
            fields[i] = number_field{kMapRows[i].what, kMapRows[i].range};
        built = true;
    }
    const value_range_row* row = map_value_range(keyword);
    assert(row != nullptr && "a map card without a row in the value-range table");
    if (row == nullptr) return nullptr;
    return &fields[row - kMapRows];
}
