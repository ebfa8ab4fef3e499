/*
 * Writes the input files of the end-to-end valley fixtures (uniform or sloped grids, a one-link
 * channel with its stream-cell file, sediment and contaminant mapping tables, layered soils) and
 * builds project card lists that callers extend and write; it also reads summary text back.
 * write_valley_channel must run before write_eroding_valley and long_term_valley_project, which
 * build on its valley.chn and valley.gst. long_term_valley_project starts from valley_project and
 * swaps cards, and use_redistribution_soils and use_layered_soils in turn remove its Richards
 * cards, so they expect that project. last_balance_value and without_timing only parse text and
 * write nothing.
 */
#include "valley.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pluvo_test.h"

namespace pluvo_test {

// Formats with a run-time precision through "%.*f", so fixed(99.25, 2) gives "99.25"; the 64-byte
// buffer caps the text length.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void write_valley_channel(const std::string& dir, int rows, int stream_col, double cell,
                          double slope) {
    // One link with no links upstream, rows + 1 data points and MAXNODES rows: the points sit on
    // the rows + 1 cell edges, so the nodes between them number one per row.
    std::string chan = "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES " +
                       std::to_string(rows) + "\nCONNECT 1 0 0\nLINK 1\nDX " + fixed(cell) +
                       "\nNODES " + std::to_string(rows + 1) + "\nTRAPEZOID\nMANNINGS_N 0.035\n";
    for (int p = 1; p <= rows + 1; ++p) {
        // Point p lies at 99 + slope x cell x (rows + 0.5 - p). With rows 10, cell 10 and slope
        // 0.005, points 1 and 2 are 99.475 and 99.425. Their mean, 99.45, is node 1, which is 1 m
        // under the ground of row 1 at 100.45.
        chan += "NODE " + std::to_string(p) + "\nELEV " +
                fixed(99.0 + slope * cell * (rows + 0.5 - p)) + "\n";
        // The cross-section block is written only once, after the first point.
        if (p == 1) chan += "XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH 1.0\n";
    }
    write_file(dir + "/valley.chn", chan);
    // STREAMCELLS gives the count first. Every NUMNODES line then comes before all the CELLIJ
    // lines, and each stream cell (r, stream_col) feeds node r of link 1 with weight 1.0.
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(rows) + "\n";
    for (int r = 1; r <= rows; ++r) gst += "NUMNODES 1\n";
    for (int r = 1; r <= rows; ++r)
        gst += "CELLIJ " + std::to_string(r) + " " + std::to_string(stream_col) +
               "\nLINKNODE 1 " + std::to_string(r) + " 1.0\n";
    write_file(dir + "/valley.gst", gst);
}

project_file valley_project(const valley_cards& v) {
    project_file p;
    // The outlet sits on the last row, in the channel column. MAP_FREQ equals the run length, so
    // the map interval spans the whole run. Cards are chained on the returned builder.
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("GRIDSIZE", v.cell)
        .card("ROWS", std::to_string(v.rows))
        .card("COLS", std::to_string(v.cols))
        .card("TOT_TIME", std::to_string(v.total_minutes))
        .card("TIMESTEP", v.timestep)
        .card("OUTROW", std::to_string(v.rows))
        .card("OUTCOL", std::to_string(v.stream_col))
        .card("OUTSLOPE", v.slope)
        .card("HYD_FREQ", "1")
        .card("MAP_FREQ", std::to_string(v.total_minutes))
        .card("SUMMARY", "valley.sum")
        .card("OUTLET_HYDRO", "valley.otl")
        .card("START_DATE", "2020 6 1")
        .card("START_TIME", "0 0")
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", v.rain_mm_h)
        .card("RAIN_DURATION", std::to_string(v.rain_minutes))
        .card("MANNING_N", "0.05")
        .card("OVERTYPE", "1")
        .card("CHAN_EXPLIC")
        .card("CHANNEL_INPUT", "valley.chn")
        .card("STREAM_CELL", "valley.gst");
    return p;
}

grid_spec write_eroding_valley(const std::string& dir, int rows, int half, double cell,
                               double slope, double side) {
    grid_spec g;
    g.rows = rows;
    // The width is always odd, so the 1-based column half + 1 is the exact middle. For example,
    // half 3 gives 7 columns with mid 4.
    g.cols = 2 * half + 1;
    g.cell = cell;
    g.north = rows * cell;
    const int mid = half + 1;
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    write_grid(dir + "/elev.asc", g,
               [&](int r, int c) {
                   // The ground falls `slope` per cell towards row `rows` and rises `side` per
                   // cell away from the middle column.
                   return 100.0 + slope * cell * (rows - r) + side * cell * std::abs(c - mid);
               },
               6);
    // The plain channel is written first and then edited as text, so its exact spellings matter
    // here.
    write_valley_channel(dir, rows, mid, cell, slope);
    std::string chan = read_file(dir + "/valley.chn");
    // The replaced length of 9 is the length of "TRAPEZOID", which write_valley_channel always
    // writes once.
    chan.replace(chan.find("TRAPEZOID"), 9, "TRAP_ERODE");
    const std::string bank = "BANKFULL_DEPTH 1.0\n";
    // MAX_EROSION goes right after the single BANKFULL_DEPTH line, inside the cross-section block
    // of the first point.
    chan.insert(chan.find(bank) + bank.size(), "MAX_EROSION 0.3\n");
    write_file(dir + "/valley.chn", chan);
    return g;
}

void add_eroding_soil_cards(project_file& p, const std::string& dir, const grid_spec& g,
                            int threads, const std::string& sand_size) {
    const struct {
        const char* card;
        const char* file;
        double value;
    } soils[] = {{"CONDUCTIVITY", "ks.asc", 0.2}, {"CAPILLARY", "hc.asc", 10.0},
                 {"POROSITY", "por.asc", 0.45}, {"MOISTURE", "moist.asc", 0.2}};
    // Each map is uniform, written with 3 decimals, and its card points at the file just written.
    for (const auto& s : soils) {
        write_grid(dir + "/" + s.file, g, [&](int, int) { return s.value; }, 3);
        p.card(s.card, s.file);
    }
    p.card("SUPER_QUIET")
        .card("NUM_THREADS", std::to_string(threads))
        .card("GREEN_AMPT")
        .card("MAPPING_TABLE", "table.cmt")
        .card("SOIL_EROSION", "1")
        .card("OUTLET_SED_FLUX", "sed.out")
        .card("SAND_SIZE", sand_size)
        .card("WATER_TEMP", "20")
        .card("SED_POROSITY", "0.4")
        .card("OV_CON_TRANS")
        .card("SEDIMENT_CONTAM");
}

void write_sorbing_sediment_table(const std::string& dir, const grid_spec& g, const std::string& name,
                                  const std::string& kd, const std::string& precip, double soil_conc) {
    // Both index maps give every cell index 1, the only ID the tables below define.
    write_grid(dir + "/soil.idx", g, [](int, int) { return 1.0; }, 0);
    write_grid(dir + "/con.idx", g, [](int, int) { return 1.0; }, 0);
    // Each sediment line starts with a 40-character field holding "class" and padding, so the
    // numbers begin in a fixed column.
    std::string d(40, ' ');
    d.replace(0, 5, "class");
    // ID rows pad "1     row" to 86 characters before their values, giving the fixed layout the
    // table's rows use.
    auto id_row = [](const std::string& values) {
        std::string line = "1     row";
        line.resize(86, ' ');
        return line + values + "\n";
    };
    std::string lower = name;
    // The lowercased name becomes the third quoted field of the contaminant line.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    write_file(dir + "/table.cmt",
               "PLUVO_INDEX_MAP_TABLES\nINDEX_MAP soil.idx Soil\nINDEX_MAP con.idx \"Con\"\n"
               "SEDIMENTS\nNUM_SED 3\nDescription SG D(mm) fbind file\n" +
                   d + "2.65 0.002 0 clay.out\n" + d + "2.65 0.03 0 silt.out\n" + d +
                   "2.65 0.5 0 sand.out\nSOIL_EROSION_PROPS Soil\nNUM_IDS 1\nNUM_SED 3\nID title\n" +
                   id_row("100 1 0.002 0 1 0.3 0.4 0.3") + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"" + name +
                   "\" \"Con\" \"" + lower + "\"\nPRECIP_CONC " + precip + "\nPARTITION " + kd +
                   "\nNUM_IDS 1\nID    DESCRIPTION\n" + id_row("0.2 0 0 " + fixed(soil_conc, 1) + " 0 0 2 0"));
}

double last_balance_value(const std::string& text, const std::string& label) {
    // rfind picks the last block, so a summary with several balances reports the final one.
    const size_t block = text.rfind("mass balance, kg:");
    if (block == std::string::npos) return std::nan("");
    // The label is matched with two leading spaces, and only after that block starts.
    const size_t at = text.find("  " + label, block);
    if (at == std::string::npos) return std::nan("");
    // Parsing starts just past the spaces and the label; strtod skips the whitespace before the
    // number.
    return std::strtod(text.c_str() + at + 2 + label.size(), nullptr);
}

std::string without_timing(const std::string& text) {
    std::string kept;
    for (const std::string& line : split_lines(text)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        // Matching is case-blind, and any line containing "wall" anywhere is dropped too. Kept
        // lines each end in a newline.
        if (lower.find("run time") != std::string::npos ||
            lower.find("time to init") != std::string::npos ||
            lower.find("time (s)") != std::string::npos || lower.find("wall") != std::string::npos)
            continue;
        kept += line + "\n";
    }
    return kept;
}

void write_three_class_sediment_table(const std::string& dir, const grid_spec& g,
                                      const std::string& class_fractions) {
    // This table has the same fixed-column layout as write_sorbing_sediment_table, but with
    // classes of 0.01, 0.1 and 1.0 mm and no contaminant.
    write_grid(dir + "/soil.idx", g, [](int, int) { return 1.0; }, 0);
    std::string d(40, ' ');
    d.replace(0, 5, "class");
    std::string row = "1     row";
    row.resize(86, ' ');
    write_file(dir + "/table.cmt",
               "PLUVO_INDEX_MAP_TABLES\nINDEX_MAP soil.idx Soil\nSEDIMENTS\nNUM_SED 3\n"
               "Description SG D(mm) fbind file\n" +
                   d + "2.65 0.01 0.0 silt.out\n" + d + "2.65 0.1 0.0 fine.out\n" + d +
                   "2.65 1.0 0.0 sand.out\nSOIL_EROSION_PROPS Soil\nNUM_IDS 1\nNUM_SED 3\n"
                   "ID title\n" + row + "100 1 0.002 0 1 " + class_fractions + "\n");
}

project_file long_term_valley_project(const std::string& dir, const long_term_valley_case& v) {
    grid_spec g;
    g.rows = v.rows;
    g.cols = 2 * v.half_width + 1;
    g.cell = v.cell;
    g.north = v.rows * v.cell;
    const int mid = v.half_width + 1;
    const double slope = 0.005;
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    write_grid(dir + "/elev.asc", g, [&](int r, int c) {
        // The ground rises 0.01 per cell away from the middle column on top of the 0.005 fall
        // along it. The channel below uses the same 0.005.
        return 100.0 + slope * v.cell * (v.rows - r) + 0.01 * v.cell * std::abs(c - mid);
    }, 6);
    write_grid(dir + "/soils.asc", g, [](int, int) { return 1.0; }, 0);
    const struct { const char* name; double value; } maps[] = {
        {"alb.asc", 0.2}, {"vh.asc", 0.12}, {"tc.asc", 0.5}, {"can.asc", 70.0}, {"wp.asc", 0.08}};
    for (const auto& m : maps)
        write_grid(dir + "/" + m.name, g, [&](int, int) { return m.value; }, 3);
    write_valley_channel(dir, v.rows, mid, v.cell, slope);
    write_file(dir + "/soils.txt", v.soil_table);
    write_file(dir + "/hmet.kev", v.hmet);
    write_file(dir + "/rain.gag", v.rain);
    // The positional fields are rows, cols, cell, stream_col, slope, minutes, timestep, rain and
    // rain minutes. For example, days 2 gives TOT_TIME 2880 at a 30 s step with no uniform rain.
    project_file p = valley_project({v.rows, g.cols, v.cell, mid, slope, v.days * 1440, 30.0, 0.0, 0});
    // The uniform-rain, start and hourly cards are removed so that rain.gag and the weather file
    // drive the run. HYD_FREQ is then added back as 60.
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
    p.remove("START_DATE").remove("START_TIME").remove("HYD_FREQ");
    p.card("HYD_FREQ", "60").card("PRECIP_FILE", "rain.gag").card("LONG_TERM");
    p.card("HMET_KEV", "hmet.kev").card("ET_CALC_PENMAN");
    p.card("LATITUDE", "40").card("LONGITUDE", "105").card("GMT", "-7");
    p.card("ALBEDO", "alb.asc").card("VHEIGHT", "vh.asc").card("TCOEFF", "tc.asc");
    p.card("CANOPY", "can.asc").card("WILTING_POINT", "wp.asc");
    p.card("INF_RICHARDS").card("RICHARDS_C_OPTION", "havercamp");
    p.card("SOIL_TYPE_MAP", "soils.asc").card("SOIL_LAYER_INPUT_FILE", "soils.txt");
    p.card("SUPER_QUIET");
    return p;
}

void use_redistribution_soils(project_file& p, const std::string& dir, int rows, int cols, double cell,
                              double conductivity) {
    // This expects the project of long_term_valley_project; the four Richards cards removed here
    // are the ones it adds.
    p.remove("INF_RICHARDS").remove("RICHARDS_C_OPTION").remove("SOIL_TYPE_MAP").remove("SOIL_LAYER_INPUT_FILE");
    grid_spec g;
    g.rows = rows;
    g.cols = cols;
    g.cell = cell;
    g.north = rows * cell;
    const struct {
        const char* card;
        const char* file;
        double value;
    } soils[] = {{"CONDUCTIVITY", "ks.asc", conductivity}, {"CAPILLARY", "hc.asc", 10.0},
                 {"POROSITY", "por.asc", 0.45}, {"MOISTURE", "moist.asc", 0.2},
                 {"PORE_INDEX", "pi.asc", 0.4}, {"RESIDUAL_SAT", "rs.asc", 0.05}};
    // The six maps are uniform, and each card names its file.
    for (const auto& m : soils) {
        write_grid(dir + "/" + m.file, g, [&](int, int) { return m.value; }, 3);
        p.card(m.card, m.file);
    }
    p.card("INF_REDIST");
}

void use_layered_soils(project_file& p, const std::string& dir) {
    // ksat cm/h, pore index, capillary head cm, porosity, field capacity,
    // wilting point, residual, initial content, thickness cm.
    write_file(dir + "/layers.txt",
               "1\nsoils\n1\n1.0 0.3 11.0 0.45 0.3 0.1 0.05 0.2 20.0\n"
               "0.5 0.3 15.0 0.40 0.3 0.1 0.05 0.2 40.0\n"
               "0.2 0.3 20.0 0.35 0.3 0.1 0.05 0.2\n");
    // SOIL_TYPE_MAP stays. The layer-file card is removed and re-added pointing at layers.txt,
    // whose third layer has no thickness.
    p.remove("INF_RICHARDS").remove("RICHARDS_C_OPTION").remove("SOIL_LAYER_INPUT_FILE");
    p.card("SOIL_LAYER_INPUT_FILE", "layers.txt").card("INF_LAYERED_SOIL");
}

project_file write_two_valley_case(const std::string& dir, const two_valley_case& v) {
    grid_spec g;
    g.rows = v.rows;
    g.cols = v.cols;
    g.cell = v.cell;
    g.north = v.rows * v.cell;
    // The middle column rounds up, so cols 21 gives 11; the middle row rounds down.
    const int mid_col = (v.cols + 1) / 2, mid_row = v.rows / 2;
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    write_grid(
        dir + "/elev.asc", g,
        [&](int r, int c) {
            // A cell's extra height grows with its distance to the nearer floor. With cell 20, a
            // cell 3 columns from the middle and 5 rows from the middle row gets 0.03 x 20 x 3 =
            // 1.8 m more.
            const double across = std::min(std::abs(c - mid_col), std::abs(r - mid_row));
            return 100.0 + 0.01 * v.cell * (v.rows - r) + 0.01 * v.cell * std::abs(c - mid_col) +
                   0.03 * v.cell * across;
        },
        4);
    project_file p;
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("GRIDSIZE", v.cell)
        .card("ROWS", std::to_string(v.rows))
        .card("COLS", std::to_string(v.cols))
        .card("TOT_TIME", std::to_string(v.minutes))
        .card("TIMESTEP", v.timestep)
        .card("OUTROW", std::to_string(v.rows))
        .card("OUTCOL", std::to_string(mid_col))
        .card("OUTSLOPE", "0.01")
        .card("HYD_FREQ", v.hyd_minutes)
        .card("MAP_FREQ", "60")
        .card("SUMMARY", "v.sum")
        .card("OUTLET_HYDRO", "v.otl")
        .card("START_DATE", "2020 6 1")
        .card("START_TIME", "0 0")
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", v.rain_mm_h)
        .card("RAIN_DURATION", std::to_string(v.rain_minutes))
        .card("MANNING_N", "0.05")
        .card("NUM_THREADS", std::to_string(v.threads))
        .card("SUPER_QUIET");
    return p;
}

}  // namespace pluvo_test
