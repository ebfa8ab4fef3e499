/*
 * Builds small model inputs on disk for tests. write_grid writes ASCII grids under a bounds
 * header. project_file collects keyword cards in order and renders them below a PLUVOPROJECT line.
 * write_plane_case and write_long_term_slope combine the two into a tilted plane, or a long-term
 * slope with uniform soil maps. read_hydrograph reads time and flow pairs back from a hydrograph
 * file.
 */
#include "fixture.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include "pluvo_test.h"

namespace pluvo_test {

// Rows run from 1 at the north edge and columns from 1 at the west, and value gets those 1-based
// indices. south and east follow from the cell size: north 100 with 10 rows of 5 gives south 50.
void write_grid(const std::string& path, const grid_spec& g,
                const std::function<double(int, int)>& value, int decimals) {
    std::ofstream out(path);
    char buf[64];
    out << "north: " << g.north << "\n";
    out << "south: " << g.north - g.rows * g.cell << "\n";
    out << "east: " << g.west + g.cols * g.cell << "\n";
    out << "west: " << g.west << "\n";
    out << "rows: " << g.rows << "\n";
    out << "cols: " << g.cols << "\n";
    for (int r = 1; r <= g.rows; ++r) {
        for (int c = 1; c <= g.cols; ++c) {
            std::snprintf(buf, sizeof buf, "%.*f", decimals, value(r, c));
            out << buf << (c < g.cols ? " " : "\n");
        }
    }
}

project_file& project_file::card(const std::string& keyword, const std::string& args) {
    cards_.emplace_back(keyword, args);
    return *this;
}

// 17 significant digits let the double be read back as the same value.
project_file& project_file::card(const std::string& keyword, double value) {
    std::ostringstream ss;
    ss.precision(17);
    ss << value;
    return card(keyword, ss.str());
}

static std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

// Drops every card whose keyword matches while ignoring case, keeping the order of the rest.
project_file& project_file::remove(const std::string& keyword) {
    cards_.erase(std::remove_if(cards_.begin(), cards_.end(),
                                [&](const auto& c) { return lower(c.first) == lower(keyword); }),
                 cards_.end());
    return *this;
}

std::string project_file::text() const {
    std::string t = "PLUVOPROJECT\n";
    // A card with empty args is written as the bare keyword.
    for (const auto& c : cards_) t += c.first + (c.second.empty() ? "" : " " + c.second) + "\n";
    return t;
}

void project_file::write(const std::string& path) const {
    write_file(path, text());
}

// The outlet is the middle cell of the draining edge, rounding up: 5 columns give column 3, and 4
// give 2. Any code other than n, e or w drains south.
std::pair<int, int> plane_outlet(const plane_case& c) {
    const grid_spec& g = c.grid;
    switch (c.drains) {
        case 'n': return {1, (g.cols + 1) / 2};
        case 'e': return {(g.rows + 1) / 2, g.cols};
        case 'w': return {(g.rows + 1) / 2, 1};
        default: return {g.rows, (g.cols + 1) / 2};
    }
}

project_file write_plane_case(const std::string& dir, const plane_case& c) {
    const grid_spec& g = c.grid;
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    // Bed falls by slope x cell size per cell towards the draining edge.
    write_grid(dir + "/elev.asc", g, [&](int r, int col) {
        double drop = c.slope * g.cell;
        switch (c.drains) {
            case 'n': return 100.0 + drop * (r - 1);
            case 'e': return 100.0 + drop * (g.cols - col);
            case 'w': return 100.0 + drop * (col - 1);
            default: return 100.0 + drop * (g.rows - r);
        }
    }, 9);
    auto outlet = plane_outlet(c);
    project_file p;
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("SUMMARY", "summ.out")
        .card("OUTLET_HYDRO", "outlet.hyd")
        .card("GRIDSIZE", g.cell)
        .card("ROWS", std::to_string(g.rows))
        .card("COLS", std::to_string(g.cols))
        .card("TOT_TIME", std::to_string(c.total_minutes))
        .card("TIMESTEP", c.timestep)
        .card("OUTROW", std::to_string(outlet.first))
        .card("OUTCOL", std::to_string(outlet.second))
        .card("OUTSLOPE", c.slope)
        .card("HYD_FREQ", c.hyd_freq)
        .card("MAP_FREQ", std::to_string(c.total_minutes))
        .card("MANNING_N", c.manning)
        .card("OVERTYPE", "1")
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", c.rain_mm_h)
        .card("RAIN_DURATION", std::to_string(c.rain_minutes))
        .card("START_DATE", "2000 6 1")
        .card("START_TIME", "0 0")
        .card("SUPER_QUIET");
    // NUM_THREADS is written only for a positive thread count.
    if (c.threads > 0) p.card("NUM_THREADS", std::to_string(c.threads));
    // The project is both written and returned, so a test can change its cards and write it again.
    p.write(dir + "/plane.prj");
    return p;
}

std::vector<std::pair<double, double>> read_hydrograph(const std::string& path) {
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        double t, q;
        // Only lines that start with two numbers are kept. Headers are skipped, and any fields
        // after the first two are ignored.
        if (std::sscanf(line.c_str(), "%lf %lf", &t, &q) == 2) rows.emplace_back(t, q);
    }
    return rows;
}

// Appends its cards to p without writing the project, which the caller must do. The cards name
// rain.gag and hmet.kev, which are not written here.
void write_long_term_slope(const std::string& dir, int rows, int cols, double cell,
                           double conductivity, double moisture, int days,
                           const std::string& timestep, project_file& p) {
    grid_spec g;
    g.rows = rows;
    g.cols = cols;
    g.cell = cell;
    // north = rows × cell makes the printed south edge 0.
    g.north = rows * cell;
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    // Elevation falls 0.01 × cell per row towards the south, a slope of 0.01 matching OUTSLOPE,
    // and is lowest on the outlet's row.
    write_grid(dir + "/elev.asc", g, [&](int r, int) { return 100.0 + 0.01 * cell * (rows - r); });
    p.card("WATERSHED_MASK", "mask.asc").card("ELEVATION", "elev.asc");
    p.card("SUMMARY", "summ.out").card("OUTLET_HYDRO", "outlet.hyd");
    p.card("GRIDSIZE", cell).card("ROWS", std::to_string(rows)).card("COLS", std::to_string(cols));
    // TOT_TIME and MAP_FREQ are in minutes, so 3 days give 4320.
    p.card("TOT_TIME", std::to_string(days * 1440)).card("TIMESTEP", timestep);
    p.card("OUTROW", std::to_string(rows)).card("OUTCOL", "2").card("OUTSLOPE", "0.01");
    p.card("HYD_FREQ", "60").card("MAP_FREQ", std::to_string(days * 1440)).card("MANNING_N", "0.05");
    p.card("OVERTYPE", "1").card("PRECIP_FILE", "rain.gag").card("LONG_TERM").card("HMET_KEV", "hmet.kev");
    p.card("LATITUDE", "40").card("LONGITUDE", "105").card("GMT", "-7").card("ET_CALC_PENMAN");
    const struct {
        const char* card;
        const char* file;
        double value;
    } maps[] = {{"CONDUCTIVITY", "ks.asc", conductivity},
                {"CAPILLARY", "hc.asc", 10.0},     // cm
                {"POROSITY", "por.asc", 0.45},
                {"MOISTURE", "moist.asc", moisture},
                {"PORE_INDEX", "pi.asc", 0.4},
                {"RESIDUAL_SAT", "rs.asc", 0.05},
                {"ALBEDO", "alb.asc", 0.2},
                {"VHEIGHT", "vh.asc", 0.12},       // m
                {"TCOEFF", "tc.asc", 0.5},
                {"CANOPY", "can.asc", 70.0},       // s/m
                {"WILTING_POINT", "wp.asc", 0.08}};
    for (const auto& m : maps) {
        // Each map is uniform and printed with 3 decimals, so a value below 0.0005 is written as
        // 0.000.
        write_grid(dir + "/" + m.file, g, [&](int, int) { return m.value; }, 3);
        p.card(m.card, m.file);
    }
}

}  // namespace pluvo_test
