// Look-ups the constituent processes share (contaminants, nutrients, lakes,
// channels, sediment-bound mass): the groundwater concentration under a
// cell, the share of a pending amount a step applies, and the size of the
// nutrient block. Below every process that uses them.
#include <cstddef>
#include <vector>

#include "input/table_loader.h"
#include "quality/constituent_setup.h"
#include "quality/nutrients.h"
#include "state/run_state.h"

double scaled_pending_amount(double dt, double interval, double amount) {
    return interval - dt > kConShareTolerance ? amount * dt / interval : amount;
}

double groundwater_conc(const run_state& rs, int i, int cell) {
    if (i < 1 || i > rs.num_constituents || cell < 1 || cell > rs.GNUM) return 0.0;
    if (rs.constituent_type[static_cast<size_t>(i)] == 1) {
        const double* row = rs.contam_gw_conc.row(i);
        return row != nullptr ? row[cell] : 0.0;
    }
    if (rs.nsm == nullptr || rs.first_nsm_constituent < 1) return 0.0;
    const size_t k = static_cast<size_t>(i - rs.first_nsm_constituent);
    const std::vector<std::vector<double>>& g = rs.nsm->gw_conc;
    return k < g.size() && static_cast<size_t>(cell) < g[k].size() ? g[k][static_cast<size_t>(cell)] : 0.0;
}

bool nsm_section_present(const run_state& rs, int code) {
    if (!rs.mapping_table_given) return false;
    int count = 0;
    const mapping_check* checks = mapping_checks(&count);
    for (int k = 0; k < count; ++k)
        if (checks[k].code == code) return rs.mapping_sections[k + 1] != 0;
    return false;
}

int nutrient_block_size(const run_state& rs) {
    if (!rs.nsm_on || rs.nsm == nullptr) return 0;
    return rs.soil_con_trans ? kNsmBlockWithSoil : kNsmBlock;
}
