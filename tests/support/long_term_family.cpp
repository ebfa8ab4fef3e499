/*
 * Generates a family of long-term test cases and compares their results. draw_long_term_member
 * turns a member number into a valley, soil, snow kind, weather month and storm schedule through a
 * private seeded generator, and runoff_valley gives one fixed member built from chosen options.
 * write_long_term_member writes that member's grids, hourly KEV records and gage file into a
 * directory and returns the matching project cards. read_long_term_figures pulls the volume
 * balance out of a summary text, and long_term_miss scores one run's figures against a reference's
 * in units of an allowed tolerance.
 */
#include "long_term_family.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pluvo_test.h"
#include "valley.h"

namespace pluvo_test {

namespace {

// A small generator of its own (splitmix64), so that a member draws the same
// numbers with every compiler and standard library.
class draws {
public:
    // The whole sequence follows from the seed alone, so equal seeds give equal draws.
    explicit draws(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state by a fixed increment and scrambles the sum with shifts and
    // multiplies; all arithmetic is unsigned and wraps modulo 2^64.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits scaled by 2^-53 give a fraction in [0, 1), so the result lies in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in the logarithm, so each factor of ten is equally likely; for 0.05 to 5.0 half the
    // draws fall below 0.5, the geometric mean.
    double log_uniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
    // Both ends are included and hi must not be below lo; integer(6, 15) yields one of ten values.
    int integer(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    // True with probability p.
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

private:
    std::uint64_t state_;
};

// Combined with the member number when a member is drawn.
constexpr std::uint64_t kFamilySeed = 0x4C54464Dull;   // the family's own seed

// Used by describe; "?" covers a value outside the listed kinds.
const char* soil_name(family_soil s) {
    switch (s) {
        case family_soil::redistribution: return "redistribution";
        case family_soil::layered: return "layered";
        case family_soil::richards: return "Richards";
    }
    return "?";
}

const char* snow_name(family_snow s) {
    switch (s) {
        case family_snow::none: return "no pack";
        case family_snow::temperature_index: return "NWSRFS";
        case family_snow::hybrid: return "hybrid";
        case family_snow::energy_budget: return "energy budget";
    }
    return "?";
}

// Hourly KEV records of m.days days from the 1st of the member's month: a
// daily cycle of temperature (coldest at 05:00), sun from 06:00 to 18:00,
// humidity and wind varying through the day.
std::string records(const long_term_member& m) {
    // Cold members take March records, the others June.
    const int month = m.cold ? 3 : 6;
    const double mean_f = m.cold ? 34.0 : 70.0, swing_f = m.cold ? 11.0 : 12.0;   // degrees F
    const double peak_sun = m.cold ? 520.0 : 820.0;                                // W/m2
    std::string s;
    char line[160];
    for (int h = 0; h < m.days * 24; ++h) {
        const int hour = h % 24;
        // The cosine is 1 at 05:00, so the temperature is lowest then; cold members run from 23 F
        // at 05:00 to 45 F at 17:00.
        const double t = mean_f - swing_f * std::cos(2.0 * M_PI * (hour - 5) / 24.0);
        // A half sine: zero at 06:00 and 18:00 and the full peak at noon.
        const double sun = hour >= 6 && hour <= 18 ? peak_sun * std::sin(M_PI * (hour - 6) / 12.0) : 0.0;
        // Humidity follows the same cycle, 70 % at 05:00 and 20 % at 17:00.
        const int humidity = 45 + static_cast<int>(std::lround(25.0 * std::cos(2.0 * M_PI * (hour - 5) / 24.0)));
        // Wind steps through 3 to 7 as h*7 mod 5 cycles.
        const int wind = 3 + (h * 7 % 5);
        // The line holds date and hour, then pressure, humidity, a fixed 30, wind, temperature and
        // two sun figures, the first 0.6 of the second.
        std::snprintf(line, sizeof line, "2021 %d %d %d 29.80 %d 30 %d %d %.1f %.1f\n", month, 1 + h / 24, hour,
                      humidity, wind, static_cast<int>(std::lround(t)), 0.6 * sun, sun);
        s += line;
    }
    return s;
}

// The gage file: each stretch an event of its own when it does not follow
// the one before, else a second period of the same event.
std::string rain_file(const long_term_member& m, double x, double y) {
    const int month = m.cold ? 3 : 6;
    std::string s;
    char line[160];
    // k is the first stretch of the event being written.
    size_t k = 0;
    int event = 0;
    while (k < m.rain.size()) {
        size_t last = k;
        // Extends the event while the next stretch is on the same day and starts exactly where the
        // last one stops.
        while (last + 1 < m.rain.size() && m.rain[last + 1].day == m.rain[last].day &&
               m.rain[last + 1].minute == m.rain[last].minute + m.rain[last].minutes)
            ++last;
        // NRPDS counts the event's stretches plus the closing zero-rate period; two joined
        // stretches give 3.
        std::snprintf(line, sizeof line, "EVENT storm%d\nNRGAG 1\nNRPDS %d\nCOORD %.1f %.1f\n", ++event,
                      static_cast<int>(last - k + 2), x, y);
        s += line;
        for (size_t j = k; j <= last; ++j) {
            const family_rain& r = m.rain[j];
            std::snprintf(line, sizeof line, "RATES 2021 %d %d %d %d %.2f\n", month, r.day, r.minute / 60,
                          r.minute % 60, r.mm_h);
            s += line;
        }
        const family_rain& end = m.rain[last];
        const int stop = end.minute + end.minutes;
        // The stop may pass midnight: a stretch on day 3 from 22:23 lasting 120 min stops at
        // minute 1463, written as day 4, 00:23.
        std::snprintf(line, sizeof line, "RATES 2021 %d %d %d %d 0.0\n", month, end.day + stop / 1440,
                      stop % 1440 / 60, stop % 60);
        s += line;
        k = last + 1;
    }
    return s;
}

}  // namespace

long_term_member draw_long_term_member(int number) {
    // Each number gets its own seed, so a member's draws do not depend on which other members are
    // drawn.
    draws d(kFamilySeed * 1000003ull + static_cast<std::uint64_t>(number));
    long_term_member m;
    m.number = number;
    // Every soil under every kind of snow appears in each twelve members.
    m.soil = static_cast<family_soil>(number % 3);
    m.snow = static_cast<family_snow>(number / 3 % 4);
    m.rows = d.integer(6, 15);
    m.cols = d.integer(6, 15);
    m.cell = d.uniform(20.0, 40.0);
    m.slope = d.log_uniform(0.005, 0.10);
    m.cross = d.log_uniform(0.005, 0.10);
    m.ks = d.log_uniform(0.05, 5.0);
    m.moisture = d.uniform(0.12, 0.28);
    // Members with snow are more often given cold records.
    m.cold = m.snow != family_snow::none ? d.chance(0.75) : d.chance(0.35);
    // Initial snow water of 10 to 50 mm, held in m.
    if (m.snow != family_snow::none) m.swe = d.uniform(0.01, 0.05);
    m.aquifer = d.chance(0.4);
    m.channel = d.chance(0.5);
    // One to three storms, each in a half day of its own, beginning off the
    // hour by day or by night, of one or two stretches.
    const int storms = d.integer(1, 3);
    // Storms are placed in distinct half days; the loop needs at least as many candidates
    // (2*days-1) as storms, so m.days must be 2 or more.
    std::vector<int> halves;   // half days of the run holding a storm
    while (static_cast<int>(halves.size()) < storms) {
        const int h = d.integer(0, 2 * m.days - 2);   // the last half day stays dry
        if (std::find(halves.begin(), halves.end(), h) == halves.end()) halves.push_back(h);
    }
    std::sort(halves.begin(), halves.end());
    for (int h : halves) {
        family_rain r;
        r.day = 1 + h / 2;
        // A start in the first 400 minutes of its half day, i.e. before 06:40 or 18:40; a start on
        // the hour moves 7 minutes, so 780 becomes 13:07.
        r.minute = (h % 2) * 720 + d.integer(0, 400);
        if (r.minute % 60 == 0) r.minute += 7;
        r.minutes = d.integer(15, 180);
        r.mm_h = d.log_uniform(2.0, 60.0);
        m.rain.push_back(r);
        // The tail starts where the storm stops, so rain_file writes both as one event.
        if (d.chance(0.5)) {
            family_rain tail = r;
            tail.minute = r.minute + r.minutes;
            tail.minutes = d.integer(10, 120);
            tail.mm_h = d.log_uniform(2.0, 60.0);
            m.rain.push_back(tail);
        }
    }
    return m;
}

// Number -1 marks it as no drawn member. Its rain forms three events: 09:17 for 90 min joins the
// 10:47 stretch, 14:38 for 35 min joins 15:13, and 22:23 on day 3 stands alone and ends on day 4.
long_term_member runoff_valley(family_soil soil, family_snow snow, bool cold, bool aquifer, bool channel) {
    long_term_member m;
    m.number = -1;
    m.rows = 12;
    m.cols = 9;
    m.cell = 25.0;
    m.slope = 0.01;
    m.cross = 0.04;
    m.ks = 0.15;
    m.moisture = 0.2;
    m.soil = soil;
    m.snow = snow;
    m.swe = snow == family_snow::none ? 0.0 : 0.02;
    m.cold = cold;
    m.aquifer = aquifer;
    m.channel = channel;
    m.days = 4;
    m.rain = {{1, 9 * 60 + 17, 90, 3.0}, {1, 10 * 60 + 47, 40, 12.0}, {2, 14 * 60 + 38, 35, 45.0},
              {2, 15 * 60 + 13, 60, 8.0}, {3, 22 * 60 + 23, 120, 10.0}};
    return m;
}

std::string describe(const long_term_member& m) {
    char text[512];
    // Each later append writes at text + n, the length printed so far.
    int n = std::snprintf(text, sizeof text,
                          "member %d: %dx%d cells of %.1f m, slope %.2f %% along %.2f %% across, Ks %.3f cm/h, %s, %s",
                          m.number, m.rows, m.cols, m.cell, 100.0 * m.slope, 100.0 * m.cross, m.ks, soil_name(m.soil),
                          snow_name(m.snow));
    if (m.swe > 0.0) n += std::snprintf(text + n, sizeof text - n, " (%.0f mm)", 1000.0 * m.swe);
    n += std::snprintf(text + n, sizeof text - n, ", %s records%s%s, rain", m.cold ? "cold" : "summer",
                       m.aquifer ? ", aquifer" : "", m.channel ? ", channel" : "");
    for (const family_rain& r : m.rain)
        n += std::snprintf(text + n, sizeof text - n, " d%d %02d:%02d %dmin %.1fmm/h", r.day, r.minute / 60,
                           r.minute % 60, r.minutes, r.mm_h);
    return text;
}

project_file write_long_term_member(const std::string& dir, const long_term_member& m, double timestep, int threads) {
    grid_spec g;
    g.rows = m.rows;
    g.cols = m.cols;
    g.cell = m.cell;
    g.north = m.rows * m.cell;
    // 9 columns give 5; 10 columns also give 5, the left of the two centre columns.
    const int mid = (m.cols + 1) / 2;   // channel and outlet column
    // Ground rises northwards by slope per cell and sideways away from the middle column; the
    // outlet cell in the last row stands at 100 m.
    auto ground = [&](int r, int c) {   // m
        return 100.0 + m.slope * m.cell * (m.rows - r) + m.cross * m.cell * std::abs(c - mid);
    };
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    write_grid(dir + "/elev.asc", g, ground, 6);
    const struct { const char* card; const char* file; double value; } vegetation[] = {
        {"ALBEDO", "alb.asc", 0.2}, {"VHEIGHT", "vh.asc", 0.15}, {"TCOEFF", "tc.asc", 0.5},
        {"CANOPY", "can.asc", 60.0}, {"WILTING_POINT", "wp.asc", 0.08}};
    for (const auto& v : vegetation) write_grid(dir + "/" + v.file, g, [&](int, int) { return v.value; }, 3);
    write_file(dir + "/hmet.kev", records(m));
    // The gage stands at the grid's centre.
    write_file(dir + "/rain.gag", rain_file(m, 0.5 * m.cols * m.cell, 0.5 * m.rows * m.cell));

    project_file p;
    p.card("WATERSHED_MASK", "mask.asc").card("ELEVATION", "elev.asc").card("GRIDSIZE", fixed(m.cell));
    p.card("ROWS", std::to_string(m.rows)).card("COLS", std::to_string(m.cols));
    p.card("TOT_TIME", std::to_string(m.days * 1440)).card("TIMESTEP", fixed(timestep, 3));
    p.card("OUTROW", std::to_string(m.rows)).card("OUTCOL", std::to_string(mid)).card("OUTSLOPE", fixed(m.slope));
    p.card("HYD_FREQ", "60").card("MAP_FREQ", std::to_string(m.days * 1440));
    p.card("SUMMARY", "lt.sum").card("OUTLET_HYDRO", "lt.otl").card("MANNING_N", "0.05");
    p.card("PRECIP_FILE", "rain.gag").card("LONG_TERM").card("HMET_KEV", "hmet.kev");
    p.card("LATITUDE", "40").card("LONGITUDE", "105").card("GMT", "-7").card("ET_CALC_PENMAN");
    for (const auto& v : vegetation) p.card(v.card, v.file);
    if (m.channel) {
        // The channel runs down the middle column, the same column as the outlet.
        write_valley_channel(dir, m.rows, mid, m.cell, m.slope);
        p.card("CHAN_EXPLIC").card("CHANNEL_INPUT", "valley.chn").card("STREAM_CELL", "valley.gst");
    }

    const double ks = m.ks;   // cm/h
    switch (m.soil) {
        case family_soil::redistribution: {
            const struct { const char* card; const char* file; double value; } soils[] = {
                {"CONDUCTIVITY", "ks.asc", ks}, {"CAPILLARY", "hc.asc", 11.0 + 20.0 / (1.0 + ks)},
                {"POROSITY", "por.asc", 0.45}, {"MOISTURE", "moist.asc", m.moisture},
                {"PORE_INDEX", "pi.asc", 0.35}, {"RESIDUAL_SAT", "rs.asc", 0.05}};
            for (const auto& s : soils) {
                write_grid(dir + "/" + s.file, g, [&](int, int) { return s.value; }, 5);
                p.card(s.card, s.file);
            }
            p.card("INF_REDIST").card("SOIL_MOIST_DEPTH", "0.8");
            break;
        }
        case family_soil::layered: {
            // ksat cm/h, pore index, capillary head cm, porosity, field
            // capacity, wilting point, residual, initial content, thickness cm.
            char text[512];
            // Three layers with Ks falling to half and then a fifth, and capillary heads 4 cm
            // apart; only the upper two carry a thickness (20 and 40 cm).
            std::snprintf(text, sizeof text,
                          "1\nsoils\n1\n%.5f 0.3 %.2f 0.45 0.28 0.09 0.05 %.4f 20.0\n"
                          "%.5f 0.3 %.2f 0.40 0.27 0.09 0.05 %.4f 40.0\n"
                          "%.5f 0.3 %.2f 0.35 0.26 0.09 0.05 %.4f\n",
                          ks, 11.0 + 20.0 / (1.0 + ks), m.moisture, 0.5 * ks, 15.0 + 20.0 / (1.0 + ks),
                          m.moisture, 0.2 * ks, 20.0 + 20.0 / (1.0 + ks), std::min(m.moisture, 0.3));
            write_file(dir + "/layers.txt", text);
            write_grid(dir + "/soils.asc", g, [](int, int) { return 1.0; }, 0);
            p.card("SOIL_TYPE_MAP", "soils.asc").card("SOIL_LAYER_INPUT_FILE", "layers.txt").card("INF_LAYERED_SOIL");
            p.card("SOIL_MOIST_DEPTH", "0.8");
            break;
        }
        case family_soil::richards: {
            // Haverkamp layers: Ks cm/h, ths, thr, theta_i, wilting point,
            // field capacity, thickness cm, alpha, beta, A, B, node spacing cm.
            char text[512];
            // The initial content is kept within 0.09 to 0.25; a moisture of 0.28 becomes 0.25.
            const double theta = std::min(std::max(m.moisture, 0.09), 0.25);
            std::snprintf(text, sizeof text,
                          "1\n0\n1\n0.2 0.15 60 0.08\n"
                          "%.5f 0.40 0.06 %.4f 0.08 0.20 20 36.936 3.96 1.175e6 4.74 2\n"
                          "%.5f 0.40 0.06 %.4f 0.08 0.20 20 36.936 3.96 1.175e6 4.74 2\n"
                          "%.5f 0.40 0.06 %.4f 0.08 0.20 40 36.936 3.96 1.175e6 4.74 4\n",
                          ks, theta, ks, theta, 0.5 * ks, theta);
            write_file(dir + "/soils.txt", text);
            write_grid(dir + "/soils.asc", g, [](int, int) { return 1.0; }, 0);
            p.card("INF_RICHARDS").card("RICHARDS_C_OPTION", "havercamp");
            p.card("SOIL_TYPE_MAP", "soils.asc").card("SOIL_LAYER_INPUT_FILE", "soils.txt");
            p.card("SOIL_MOIST_DEPTH", "0.8");
            break;
        }
    }

    if (m.snow != family_snow::none) {
        // The energy-budget kind adds this card and no other.
        p.card("INIT_SWE_DEPTH", fixed(m.swe, 4));
        if (m.snow == family_snow::temperature_index) p.card("NWSRFS_SNOW");
        if (m.snow == family_snow::hybrid) p.card("EB_NWSRFS_SNOW");
    }

    if (m.aquifer) {
        // The table 0.4 to 1.6 m below the planes' ground and at the ground
        // under the channel; the aquifer's bottom 6 m below the ground.
        write_grid(dir + "/wt.asc", g, [&](int r, int c) {
            // The table lies at the ground under a channel; elsewhere 0.4 m down at the middle
            // column, 0.8 m one column away and 1.6 m from three columns on.
            const double below = m.channel && c == mid ? 0.0 : 0.4 + 1.2 * std::min(1.0, std::abs(c - mid) / 3.0);
            return ground(r, c) - below;
        }, 6);
        write_grid(dir + "/bot.asc", g, [&](int r, int c) { return ground(r, c) - 6.0; }, 6);
        write_grid(dir + "/bnd.asc", g, [&](int, int c) { return m.channel && c == mid ? 4.0 : 1.0; }, 0);
        p.card("GW_SIMULATION").card("WATER_TABLE", "wt.asc").card("AQUIFER_BOTTOM", "bot.asc");
        p.card("GW_BOUNDFILE", "bnd.asc").card("GW_UNIF_HYCOND", "2.0").card("GW_UNIF_POROSITY", "0.25");
        p.card("GW_TIMESTEP", "900").card("GW_RELAX_COEFF", "1.2");
        if (m.channel) p.card("STREAM_LOSS").card("K_RIVER", "0.05").card("M_RIVER", "1.0");
    }
    if (threads > 0) p.card("NUM_THREADS", std::to_string(threads));
    p.card("SUPER_QUIET");
    return p;
}

long_term_figures read_long_term_figures(const std::string& summary) {
    long_term_figures f;
    // With fewer than 16 numbers the figures come back as default-constructed, without ok being
    // set.
    const std::vector<double> v = numbers_after_last(summary, "Long-term volumes (m3):", 16);
    if (v.size() < 16) return f;
    const std::vector<double> inf = numbers_after_last(summary, "Total amount of infiltration=", 1);
    // precipitation, discharge, evapotranspiration, drained, surface (2),
    // channels (2), soils (2), snow (2), groundwater (2), other stores (2).
    f.rain = v[0];
    f.discharge = v[1];
    f.evapotranspiration = v[2];
    // Snow and aquifer take the second number of their pairs, indices 11 and 13 in the order
    // listed.
    f.snow = v[11];
    f.aquifer = v[13];
    // Infiltration stays 0 when its line is missing.
    f.infiltration = inf.empty() ? 0.0 : inf[0];
    f.ok = true;
    return f;
}

double long_term_miss(const long_term_figures& run, const long_term_figures& reference, std::string* worst,
                      double* share) {
    const struct { const char* name; double a, b; } figures[] = {
        {"discharge", run.discharge, reference.discharge},
        {"infiltration", run.infiltration, reference.infiltration},
        {"evapotranspiration", run.evapotranspiration, reference.evapotranspiration},
        {"snow water", run.snow, reference.snow},
        {"aquifer", run.aquifer, reference.aquifer}};
    double most = 0.0;
    for (const auto& f : figures) {
        // The larger of 1 % of the reference figure and 0.5 % of its rain: with rain 10000 m3 and
        // reference discharge 2000 m3 it is 50 m3, so a run at 2100 m3 misses by 2.
        const double tolerance = std::max(0.01 * std::fabs(f.b), 0.005 * reference.rain);   // m3
        const double miss = tolerance > 0.0 ? std::fabs(f.a - f.b) / tolerance : 0.0;
        // While worst is empty the first figure is recorded even with a miss of 0, so a given
        // worst always ends up naming a figure.
        if (miss > most || (worst != nullptr && worst->empty())) {
            most = std::max(miss, most);
            if (worst != nullptr) *worst = f.name;
            if (share != nullptr) {
                // The share uses the same base that set the tolerance, the reference figure or the
                // rain, and keeps the sign of run minus reference.
                const double base = 0.01 * std::fabs(f.b) >= 0.005 * reference.rain ? f.b : reference.rain;
                *share = base != 0.0 ? (f.a - f.b) / std::fabs(base) : 0.0;
            }
        }
    }
    // The largest miss in tolerance units; 1 or less means every figure is within its tolerance.
    return most;
}

}  // namespace pluvo_test
