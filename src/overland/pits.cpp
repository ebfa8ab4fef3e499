// Pit book of the land surface (see pits.h). Once per event end: the flats
// found row by row, then one pass over the cells in cell order for the sums,
// so they do not depend on threads.
#include "overland/pits.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "state/run_state.h"

namespace {

bool lake_cell(const run_state& rs, int k) {
    const size_t c = static_cast<size_t>(k);
    if (rs.channel_lakes && c < rs.lake_mask.size() && rs.lake_mask[c] > 0) return true;
    return rs.lakes && c < rs.oland_lake_new.size() && rs.oland_lake_new[c] > 0;
}

}  // namespace

void book_surface_pits(run_state& rs) {
    rs.pit_cells = 0;
    rs.pit_capacity = 0.0;
    rs.pit_deepest = 0.0;
    rs.vol_pits_final = 0.0;
    const int n = rs.GNUM;
    if (rs.mask == nullptr || n < 1 || rs.elevation.size() <= static_cast<size_t>(n) ||
        rs.ov_depth.size() <= static_cast<size_t>(n)) {
        return;
    }
    const double area = rs.cell_size * rs.cell_size;   // m2
    const double none = std::numeric_limits<double>::infinity();
    const int di[4] = {-1, 0, 1, 0};
    const int dj[4] = {0, 1, 0, -1};
    // 1. Each flat: the cells joined across faces at one ground level (a
    // single cell alone, or a flat group such as a no-data hollow). A flat
    // with no neighbour below it, no outlet and no lake cell is a pit; its
    // rim (m) is its lowest neighbour, `none` when it has no neighbour.
    // Only the pit cells are listed (cell, rim m), and `seen` takes a bit a
    // cell: this runs at the event end, when the run's per-cell arrays are
    // all still held.
    std::vector<std::pair<int, double>> pits;
    std::vector<bool> seen(static_cast<size_t>(n) + 1, false);
    std::vector<std::pair<int, int>> flat;   // (row, column) of the cells of one flat
    for (int i = 1; i <= rs.rows; ++i)
    for (int j = 1; j <= rs.cols; ++j) {
        const int k = rs.mask[i][j];
        if (k < 1 || k > n || seen[static_cast<size_t>(k)]) continue;
        const double ground = rs.elevation[static_cast<size_t>(k)];   // m
        double lowest = none;   // lowest neighbour outside the flat, m
        bool pit = true;
        flat.assign(1, {i, j});
        seen[static_cast<size_t>(k)] = true;
        for (size_t q = 0; q < flat.size(); ++q) {
            const int r = flat[q].first, c = flat[q].second;
            const int cell = rs.mask[r][c];
            if (cell == rs.outlet_cell || lake_cell(rs, cell)) pit = false;
            for (int f = 0; f < 4; ++f) {
                // The mask has a border of 0 around the grid.
                const int neighbour = rs.mask[r + di[f]][c + dj[f]];
                if (neighbour < 1 || neighbour > n) continue;
                const double z = rs.elevation[static_cast<size_t>(neighbour)];
                if (z == ground) {
                    if (!seen[static_cast<size_t>(neighbour)]) {
                        seen[static_cast<size_t>(neighbour)] = true;
                        flat.push_back({r + di[f], c + dj[f]});
                    }
                    continue;
                }
                if (z < ground) pit = false;
                if (z < lowest) lowest = z;
            }
        }
        if (!pit) continue;
        for (const auto& rc : flat) pits.emplace_back(rs.mask[rc.first][rc.second], lowest);
    }
    // 2. The sums, in cell order (each cell is in one flat, so listed once).
    std::sort(pits.begin(), pits.end(),
              [](const std::pair<int, double>& a, const std::pair<int, double>& b) {
                  return a.first < b.first;
              });
    for (const auto& pit : pits) {
        const int k = pit.first;
        const double top = pit.second;   // m
        ++rs.pit_cells;
        rs.vol_pits_final += rs.ov_depth[static_cast<size_t>(k)] * area;
        // A flat without neighbours in the watershed has no rim to fill to.
        if (top == none) continue;
        const double ground = rs.elevation[static_cast<size_t>(k)];
        rs.pit_capacity += (top - ground) * area;
        if (top - ground > rs.pit_deepest) rs.pit_deepest = top - ground;
    }
}
