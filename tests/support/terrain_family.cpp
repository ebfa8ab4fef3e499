/*
 * Generates a family of synthetic valley terrains and writes, runs and reads them. terrain_family
 * draws every member's size, slopes, noise, optional pit, rain and roughness from one seeded
 * generator, so a given seed always gives the same members, and a larger count only adds members
 * after the earlier ones. write_terrain_member rebuilds each grid from the member's own seed,
 * writes a mask and a ground grid, and has the Python script named by fill_pits write the filled
 * elevation elev.asc. terrain_project then gives the cards for a run in that folder, and
 * read_outlet_answer reads back the outlet hydrograph and the summary.
 */
#include "terrain_family.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "pluvo_test.h"

namespace pluvo_test {

namespace {

// Fractal value noise over the grid: octaves of random values on lattices of
// halving spacing, interpolated bilinearly, each half the amplitude of the
// one before; about -1..1 times `amplitude`.
class fractal_noise {
public:
    fractal_noise(unsigned seed, int rows, int cols) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        // Spacing starts at a third of the longer side and halves each octave, never below one
        // cell. Weights run 0.5, 0.25, 0.125, 0.0625, 0.03125 and sum to 0.96875, which bounds
        // at() to about ±0.97.
        double spacing = std::max(rows, cols) / 3.0;   // cells
        double weight = 0.5;
        for (int o = 0; o < kOctaves; ++o) {
            octave oc;
            oc.spacing = std::max(spacing, 1.0);
            oc.weight = weight;
            // The two extra lattice points keep i+1 and j+1 in range. The last row gives y =
            // (rows-1)/spacing < rows/spacing, so i+1 is at most nr-1.
            oc.nr = static_cast<int>(rows / oc.spacing) + 2;
            oc.nc = static_cast<int>(cols / oc.spacing) + 2;
            oc.value.resize(static_cast<size_t>(oc.nr) * oc.nc);
            for (double& v : oc.value) v = unit(random);
            octaves_.push_back(oc);
            spacing /= 2.0;
            weight /= 2.0;
        }
    }
    // At row r and column c (from 0), -1..1.
    double at(int r, int c) const {
        double sum = 0.0;
        for (const octave& oc : octaves_) {
            const double y = r / oc.spacing, x = c / oc.spacing;
            const int i = static_cast<int>(y), j = static_cast<int>(x);
            const double fy = y - i, fx = x - j;
            const auto v = [&](int a, int b) {
                return oc.value[static_cast<size_t>(a) * oc.nc + static_cast<size_t>(b)];
            };
            const double top = v(i, j) * (1.0 - fx) + v(i, j + 1) * fx;
            const double bottom = v(i + 1, j) * (1.0 - fx) + v(i + 1, j + 1) * fx;
            sum += oc.weight * (top * (1.0 - fy) + bottom * fy);
        }
        return sum;
    }

private:
    static constexpr int kOctaves = 5;
    struct octave {
        double spacing, weight;
        int nr, nc;
        std::vector<double> value;
    };
    std::vector<octave> octaves_;
};

std::vector<double> read_values(const std::string& path) {
    // The first six lines are skipped as the grid header, and every remaining number is read in
    // file order.
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    }
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

}  // namespace

std::vector<terrain_member> terrain_family(int count, int cells, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double sizes[4] = {10.0, 30.0, 60.0, 90.0};   // m
    std::vector<terrain_member> family;
    for (int i = 0; i < count; ++i) {
        terrain_member m;
        // Unsigned arithmetic gives each member its own seed; for example, seed 7 and i 5 give
        // 7005.
        m.seed = seed * 1000u + static_cast<unsigned>(i);
        m.cell = sizes[i % 4];
        // The cell size cycles 10, 30, 60, 90 m. Members 0–3 are steep, 4–7 gentle, and so on in
        // blocks of four.
        const bool steep = (i / 4) % 2 == 0;
        // About 4 rows for 3 columns.
        m.cols = std::max(12, static_cast<int>(std::sqrt(0.75 * cells) * (0.9 + 0.2 * unit(random))));
        m.rows = std::max(16, cells / m.cols);
        if (steep) {
            m.floor_slope = 0.02 + 0.04 * unit(random);
            m.side_slope = 0.15 + 0.25 * unit(random);
        } else {
            m.floor_slope = 0.002 + 0.006 * unit(random);
            m.side_slope = 0.02 + 0.04 * unit(random);
        }
        // Noise up to a few cells' fall of the sides, so that it makes pits.
        m.noise = (0.5 + unit(random)) * m.side_slope * m.cell;
        // Members 1, 4, 7, … get a pit 10–20 m deep and 3–5 cells wide; the others keep the
        // struct's default pit.
        if (i % 3 == 1) {
            m.pit_depth = 10.0 + 10.0 * unit(random);
            m.pit_radius = (3.0 + 2.0 * unit(random)) * m.cell;
        }
        m.rain_mm_h = 10.0 + 70.0 * unit(random);
        m.manning = 0.03 + 0.05 * unit(random);
        std::ostringstream name;
        name << (steep ? "steep" : "gentle") << static_cast<int>(m.cell) << "m"
             << (m.pit_depth > 0.0 ? "_pit" : "") << "_" << i;
        m.name = name.str();
        family.push_back(m);
    }
    return family;
}

terrain_written write_terrain_member(const std::string& dir, const terrain_member& m,
                                     const std::string& fill_pits) {
    const int R = m.rows, C = m.cols;
    const double cell = m.cell;
    // Reseeding from m.seed makes the terrain depend only on the member. The noise takes seed+7 so
    // that its stream differs from the one that draws phase and wiggle.
    std::mt19937 random(m.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double phase = 2.0 * M_PI * unit(random);
    const double wiggle = 0.4 + 0.8 * unit(random);
    const fractal_noise noise(m.seed + 7u, R, C);
    // The valley's centre line (column, from 0) at row r: it meanders and
    // reaches the outlet in the middle of the last row.
    const double mid = (C - 1) / 2.0;
    const auto centre = [&](int r) {
        const double y01 = static_cast<double>(r) / (R - 1);   // 0 north .. 1 south
        // The (1 - y01) factor makes the meander vanish on the last row, so the centre there is
        // exactly mid, where the outlet sits.
        return mid + 0.18 * C * std::sin(M_PI * wiggle * 2.0 * y01 + phase) * (1.0 - y01) *
                         std::sin(M_PI * y01 + 0.3);
    };
    terrain_written w;
    w.outlet_row = R;
    // Outlet row and column are 1-based; for C = 27, mid is 13 and the outlet column is 14.
    w.outlet_col = static_cast<int>(std::lround(mid)) + 1;
    std::vector<char> in(static_cast<size_t>(R) * C, 0);
    std::vector<double> z(static_cast<size_t>(R) * C, 0.0);
    const int pit_row = static_cast<int>(0.55 * R);
    const double pit_col = centre(pit_row);
    for (int r = 0; r < R; ++r) {
        // An outline narrowing to the outlet: an egg over the rows.
        const double y01 = static_cast<double>(r) / (R - 1);
        // The sine term is near 1 mid-valley and small at both ends. On the first and last rows,
        // sin(0.04π) ≈ 0.125 raised to 0.6 is ≈ 0.29, so the half-width is about 0.12 + 0.88·0.29
        // ≈ 0.37 of C/2 - 1.
        double half = (C / 2.0 - 1.0) * (0.12 + 0.88 * std::pow(std::sin(M_PI * (0.04 + 0.92 * (1.0 - y01))), 0.6));
        half *= 1.0 + 0.1 * noise.at(r, 0);
        const double cr = centre(r);
        for (int c = 0; c < C; ++c) {
            const size_t k = static_cast<size_t>(r) * C + c;
            // The outlet cell is forced into the mask, even when the outline would leave it out.
            in[k] = std::fabs(c - mid) <= half || (r == R - 1 && c == w.outlet_col - 1);
            const double y = (R - 1 - r) * cell;   // m up the valley from the outlet row
            const double across = std::fabs(c - cr) * cell;   // m from the valley's floor
            // The noise is damped near the floor: its factor is 0.3 on the centre line and reaches
            // 1 at 2.1 cells across.
            double g = 100.0 + m.floor_slope * y + m.side_slope * across +
                       m.noise * noise.at(r, c) * std::min(1.0, across / (3.0 * cell) + 0.3);
            if (m.pit_depth > 0.0) {
                const double dr = (r - pit_row) * cell, dc = (c - pit_col) * cell;
                // A Gaussian hollow, full depth at its centre and e^-1 of the depth at pit_radius.
                g -= m.pit_depth * std::exp(-(dr * dr + dc * dc) / (m.pit_radius * m.pit_radius));
            }
            z[k] = g;
        }
    }
    // The outlet is the lowest cell of its row's valley floor.
    z[static_cast<size_t>(R - 1) * C + (w.outlet_col - 1)] -= 0.5;
    grid_spec layout;
    layout.rows = R;
    layout.cols = C;
    layout.cell = cell;
    layout.north = 1000.0 + R * cell;
    write_grid(dir + "/mask.asc", layout, [&](int r, int c) {
        // write_grid passes 1-based row and column, hence the -1 offsets.
        return in[static_cast<size_t>(r - 1) * C + (c - 1)] ? 1.0 : 0.0;
    }, 0);
    write_grid(dir + "/ground.asc", layout,
               [&](int r, int c) { return z[static_cast<size_t>(r - 1) * C + (c - 1)]; }, 4);
    for (char v : in) w.cells += v != 0;
    // The pit filler is run through /usr/bin/env in dir. If it fails, w returns before ok is set.
    const run_result filled =
        run_program("/usr/bin/env",
                    {"python3", fill_pits, "mask.asc", "ground.asc",
                     std::to_string(w.outlet_row), std::to_string(w.outlet_col), "elev.asc"},
                    dir);
    if (filled.status != 0) return w;
    const std::vector<double> before = read_values(dir + "/ground.asc");
    const std::vector<double> after = read_values(dir + "/elev.asc");
    if (after.size() != before.size()) return w;
    // Only cells inside the mask count towards raised; the same row-major index k serves both the
    // mask and the two grids.
    for (size_t k = 0; k < after.size(); ++k)
        if (in[k] && after[k] > before[k]) ++w.raised;
    w.ok = true;
    return w;
}

project_file terrain_project(const terrain_member& m, const terrain_written& w, double timestep,
                             int overtype, int threads) {
    project_file p;
    // The elevation card names elev.asc, which only exists after write_terrain_member has
    // succeeded.
    p.card("NUM_THREADS", std::to_string(threads))
        .card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("GRIDSIZE", m.cell)
        .card("ROWS", std::to_string(m.rows))
        .card("COLS", std::to_string(m.cols))
        .card("TOT_TIME", std::to_string(m.total_minutes))
        .card("TIMESTEP", timestep)
        .card("OUTROW", std::to_string(w.outlet_row))
        .card("OUTCOL", std::to_string(w.outlet_col))
        .card("OUTSLOPE", m.floor_slope)
        .card("OVERTYPE", std::to_string(overtype))
        .card("HYD_FREQ", "1")
        .card("START_DATE", "2020 1 15")
        .card("START_TIME", "0 0")
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", m.rain_mm_h)
        .card("RAIN_DURATION", std::to_string(m.rain_minutes))
        .card("MANNING_N", m.manning)
        .card("QUIET")
        .card("SUMMARY", "summ.out")
        .card("OUTLET_HYDRO", "outlet.otl")
        .card("SIG_OUTLET_HYDRO", "outlet.hyd");
    return p;
}

outlet_answer read_outlet_answer(const std::string& dir) {
    outlet_answer a;
    if (!file_exists(dir + "/summ.out") || !file_exists(dir + "/outlet.hyd")) return a;
    for (const auto& row : read_hydrograph(dir + "/outlet.hyd")) {
        // A strict comparison keeps the earliest minute when peaks are equal.
        if (row.second > a.peak) {
            a.peak = row.second;
            a.peak_minute = row.first;
        }
    }
    const std::string summary = read_file(dir + "/summ.out");
    a.volume = number_in_summary(summary, "Total amount of discharge=");
    a.balance = number_in_summary(summary, "Overall balance, relative error =");
    // ok needs both summary numbers. Missing files return the answer untouched.
    a.ok = std::isfinite(a.volume) && std::isfinite(a.balance);
    return a;
}

}  // namespace pluvo_test
