#include "subsurface/gw_xy.h"
#include "input/grid.h"
#include <vector>
#include "state/run_state.h"
#include "subsurface/gw_soil.h"

bool setup_gw_xy_cells(run_state& rs) {
    xy_input& in = rs.cards.xy_in;
    if (!in.gwpts.empty() && !check_xy_cells(in, rs.GNUM)) return false;
    fill_cell_centres(rs);
    std::vector<double> x(static_cast<size_t>(rs.GNUM) + 1, 0.0);   // m
    std::vector<double> y(static_cast<size_t>(rs.GNUM) + 1, 0.0);   // m
    for (int c = 1; c <= rs.GNUM; ++c) {
        x[static_cast<size_t>(c)] = rs.cell_x[c];
        y[static_cast<size_t>(c)] = rs.cell_y[c];
    }
    return setup_xy_gw_interpolation(in, rs.gwbound, rs.GNUM, x, y);
}

void apply_gw_xy_heads(run_state& rs) {
    const xy_input& in = rs.cards.xy_in;
    if (in.gwpts.empty() && in.gw_interp_cells.empty()) return;
    const size_t n = static_cast<size_t>(rs.GNUM);
    if (rs.elevgw.size() <= n || rs.gw_storage.size() <= n || rs.gw_porosity.size() <= n ||
        rs.gwbound.size() <= n)
        return;
    double gain = 0.0, loss = 0.0;   // m3
    if (gw_aquifer_solved(rs)) {
        // Solved heads: the water a held cell gains or loses is what its heads
        // hold by the aquifer's storage profile (1 above the ground, the soil in
        // it), fixed-head cells included: the stored water is counted from the
        // heads at both ends of the run.
        const std::vector<double> before(rs.elevgw.begin(), rs.elevgw.begin() + static_cast<long>(n) + 1);
        double unused_gain = 0.0, unused_loss = 0.0;   // m3
        apply_xy_gw_boundary(in, rs.elevgw.data(), rs.gw_storage.data(), rs.cell_size, rs.time,
                             unused_gain, unused_loss);
        const double area = rs.cell_size * rs.cell_size;   // m2
        for (int c = 1; c <= rs.GNUM; ++c) {
            const size_t i = static_cast<size_t>(c);
            if (rs.elevgw[i] == before[i]) continue;
            const double v = (gw_held_depth(rs, c, rs.elevgw[i]) - gw_held_depth(rs, c, before[i])) * area;
            if (v >= 0.0) gain += v;
            else loss -= v;
        }
    } else {
        // Unsolved heads: the aquifer's stored water is counted at its porosity
        // in every cell, so every held cell's change comes from the outer model.
        apply_xy_gw_boundary(in, rs.elevgw.data(), rs.gw_porosity.data(), rs.cell_size, rs.time,
                             gain, loss);
    }
    rs.vol_xy_gain += gain;
    rs.vol_xy_loss += loss;
    rs.event_vol_xy_gain_gw += gain;
    rs.event_vol_xy_loss_gw += loss;
    // The solver books the stored water it moves; the held heads move it too.
    if (gw_aquifer_solved(rs)) rs.gw_vol_storage_change += gain - loss;
}
