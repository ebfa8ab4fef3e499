// Longest model steps of long-term runs (see step_limits.h).
#include "run/step_limits.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "state/run_state.h"
#include "subsurface/infiltration.h"

namespace {

// The limits. A combination no row names holds at every step up to the hour
// of the hydromet records; a run that meets several rows is held to the
// shortest of them. The soils with no pack card and no snow hold at every
// step; the measured steps are the ones the long-term step tests run (60,
// 420, 900, 1800 and 3600 s), a row's limit the longest of them at which
// discharge, infiltration, evapotranspiration and snow water all stay within
// 1 % of the short-step run (docs/limits.md, "Longest steps of long-term
// runs").
const step_limit_row kRows[] = {
    {"INF_REDIST", step_limit_cause::solved_aquifer, 900.0},
    {"INF_LAYERED_SOIL", step_limit_cause::solved_aquifer, 900.0},
    {"INF_RICHARDS", step_limit_cause::snow_without_pack, 1800.0},
    {"INF_RICHARDS", step_limit_cause::solved_aquifer, 60.0},
};
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

// Steps within this of a limit are taken as the limit, s (a step read as
// 900.0000001 is a 900 s step).
constexpr double kStepSlack = 1e-6;

// True when `rs` meets `cause`.
bool step_limit_meets(const run_state& rs, step_limit_cause cause) {
    switch (cause) {
        case step_limit_cause::snow_without_pack:
            return !rs.nwsrfs_snow && !rs.eb_nwsrfs_snow && step_limit_snow_possible(rs);
        case step_limit_cause::temperature_index:
            return rs.nwsrfs_snow != 0;
        case step_limit_cause::hybrid:
            return rs.eb_nwsrfs_snow != 0;
        case step_limit_cause::solved_aquifer:
            return rs.groundwater != 0;
    }
    return false;
}

// The cards of a row as the message names them.
void step_limit_cards(const step_limit_row& row, char* out, size_t size) {
    const char* tail = "";
    switch (row.cause) {
        case step_limit_cause::snow_without_pack: tail = " under snow without a pack card"; break;
        case step_limit_cause::temperature_index: tail = " under NWSRFS_SNOW"; break;
        case step_limit_cause::hybrid: tail = " under EB_NWSRFS_SNOW"; break;
        case step_limit_cause::solved_aquifer: tail = " over GW_SIMULATION"; break;
    }
    std::snprintf(out, size, "%s%s", row.soil, tail);
}

}  // namespace

const step_limit_row* step_limit_table(int* count) {
    if (count != nullptr) *count = kRowCount;
    return kRows;
}

const char* step_limit_soil(const run_state& rs) {
    if (rs.inf_redist) return "INF_REDIST";
    if (rs.inf_layered_soil) return "INF_LAYERED_SOIL";
    if (rs.inf_richards) return "INF_RICHARDS";
    return nullptr;
}

bool step_limit_snow_possible(const run_state& rs) {
    const int start_pack = rs.cards.init_swe_depth_mode;   // 1 map, 3 uniform depth
    if (start_pack == 1 || (start_pack == 3 && rs.cards.init_swe_depth_value > 0.0)) return true;
    if (rs.hmet_ascii || rs.orogvar_hmet) return true;
    const double threshold = rs.cards.snow_temp_base;   // C: rain at or below it falls as snow
    for (const hmet_raw_record& r : rs.hmet_records.records) {
        if (!r.missing[kHmetTemp] && r.value[kHmetTemp] <= threshold) return true;
    }
    return false;
}

const step_limit_row* step_limit_binding(const run_state& rs) {
    const char* soil = step_limit_soil(rs);
    if (!rs.long_term || soil == nullptr) return nullptr;
    const step_limit_row* binding = nullptr;
    for (const step_limit_row& row : kRows) {
        if (std::strcmp(row.soil, soil) != 0 || !step_limit_meets(rs, row.cause)) continue;
        if (binding == nullptr || row.longest < binding->longest) binding = &row;
    }
    return binding;
}

const char* step_limit_whole_surface_card(const run_state& rs) {
    if (!rs.long_term || step_limit_soil(rs) == nullptr) return nullptr;
    if (rs.xy_ov_boundary) return "XYBDYINPUT_OVDEP";
    if (rs.ov_boundary) return "OV_BOUNDARY";
    if (rs.ov_pump) return "OV_PUMP";
    if (rs.lakes) return "OVERLAND_LAKE_MAP";
    if (rs.channel_lakes) return "CHANNEL_INPUT (its lakes)";
    if (rs.superlink) return "STORM_SEWER";
    if (rs.soil_erosion) return "SOIL_EROSION";
    if (rs.chan_explic && rs.overland_backwater) return "OVERLAND_BACKWATER";
    if (rs.chan_explic && rs.overbank_flow) return "OVERBANK_FLOW";
    return nullptr;
}

double step_limit_whole_surface_longest(const run_state& rs) {
    return rs.inf_richards ? kColumnsSharedPart : kGreenAmptSharedPart;
}

void step_limit_check(run_state& rs) {
    char cards[80] = "";
    double longest = 0.0;   // s, 0 when nothing binds
    if (const step_limit_row* row = step_limit_binding(rs)) {
        step_limit_cards(*row, cards, sizeof cards);
        longest = row->longest;
    }
    if (const char* card = step_limit_whole_surface_card(rs)) {
        const double part = step_limit_whole_surface_longest(rs);   // s
        if (longest == 0.0 || part < longest) {
            std::snprintf(cards, sizeof cards, "%s with %s", step_limit_soil(rs), card);
            longest = part;
        }
    }
    if (longest == 0.0 || !(rs.dt > longest + kStepSlack)) return;
    char asked[32];
    std::snprintf(asked, sizeof asked, "%g", rs.dt);
    set_error(kErrorStepBeyondLimit, cards, asked);
    error_record.number2 = static_cast<int>(longest);
}
