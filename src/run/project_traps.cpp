// Project settings that read well but cannot give the run the user means
// (see project_traps.h). Each is refused with its catalogue message naming
// the card to give or mend.
#include "run/project_traps.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "state/run_state.h"

namespace {

// Message codes of the catalogue.
constexpr int kNoTotalTime = 358;
constexpr int kCellInDegrees = 359;
constexpr int kPointInputsWithoutChannels = 360;
constexpr int kOutputCardMissing = 361;
constexpr int kOutletCardsMissing = 366;

// The outlet cards left out (a card missing leaves 0, which no outlet row,
// column or slope can be), as "OUTROW, OUTCOL and OUTSLOPE"; empty when all
// are given. The grid outlet is not used with channel routing, whose outlet
// is the network's last node.
std::string missing_outlet_cards(const run_state& rs) {
    std::vector<const char*> missing;
    if (!rs.chan_explic && rs.settings.outrow == 0) missing.push_back("OUTROW");
    if (!rs.chan_explic && rs.settings.outcol == 0) missing.push_back("OUTCOL");
    if (rs.settings.outslope == 0.0) missing.push_back("OUTSLOPE");
    std::string text;
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) text += i + 1 == missing.size() ? " and " : ", ";
        text += missing[i];
    }
    return text;
}

}  // namespace

void check_project_traps(run_state& rs) {
    // A single-event run ends TOT_TIME minutes after its start: without the
    // card it would end at its first step and report success.
    if (!rs.long_term && !rs.settings.tot_time_given) {
        set_error(kNoTotalTime);
        return;
    }
    const double cell = rs.settings.gridsize;   // m
    if (cell > 0.0 && cell < kSmallestCellMetres) {
        char text[40];
        std::snprintf(text, sizeof text, "%g", cell);
        set_error(kCellInDegrees, text);
        return;
    }
    const std::string outlet = missing_outlet_cards(rs);
    if (!outlet.empty()) {
        set_error(kOutletCardsMissing, outlet.c_str());
        return;
    }
    if (rs.files.chan_point_input[0] != '\0' && !rs.chan_explic) {
        set_error(kPointInputsWithoutChannels, "CHAN_POINT_INPUT", rs.files.chan_point_input);
        return;
    }
    if (rs.files.summary[0] == '\0') {
        set_error(kOutputCardMissing, "SUMMARY", "run summary");
        return;
    }
    if (rs.files.outlet_hydro[0] == '\0') {
        set_error(kOutputCardMissing, "OUTLET_HYDRO", "outlet hydrograph");
        return;
    }
}

void warn_doubtful_settings(run_state& rs) {
    if (!rs.uniform_rain) return;
    warn_rain_rate("the card RAIN_INTENSITY gives", rs.uniform_rain_intensity);
    // TOT_TIME and RAIN_DURATION are both in minutes.
    if (!rs.long_term && rs.settings.tot_time < rs.uniform_rain_duration) {
        const error_info saved = error_record;
        set_error_numbers(kWarningRunShorterThanRain, rs.settings.tot_time,
                          rs.uniform_rain_duration);
        report_error(error_record);   // a warning: the run goes on
        error_record = saved;
    }
}
