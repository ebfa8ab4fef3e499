// The refusal of a long-term step the soil cannot share with the overland
// flow (see step_limits.h).
#include "run/step_limits.h"

#include <cstdio>

#include "core/error.h"
#include "state/run_state.h"
#include "subsurface/infiltration.h"

namespace {

// Steps within this of a limit are taken as the limit, s (a step read as
// 10.0000001 is a 10 s step).
constexpr double kStepSlack = 1e-6;

}  // namespace

const char* step_limit_soil(const run_state& rs) {
    if (rs.inf_redist) return "INF_REDIST";
    if (rs.inf_layered_soil) return "INF_LAYERED_SOIL";
    if (rs.inf_richards) return "INF_RICHARDS";
    return nullptr;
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
    const char* card = step_limit_whole_surface_card(rs);
    if (card == nullptr) return;
    const double longest = step_limit_whole_surface_longest(rs);   // s
    if (!(rs.dt > longest + kStepSlack)) return;
    char cards[80];
    std::snprintf(cards, sizeof cards, "%s with %s", step_limit_soil(rs), card);
    char asked[32];
    std::snprintf(asked, sizeof asked, "%g", rs.dt);
    set_error(kErrorStepBeyondLimit, cards, asked);
    error_record.number2 = static_cast<int>(longest);
}
