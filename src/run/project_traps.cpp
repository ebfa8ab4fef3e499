// Project settings that read well but cannot give the run the user means
// (see project_traps.h). Each is refused with its catalogue message naming
// the card to give or mend.
#include "run/project_traps.h"

#include <cstdio>

#include "core/error.h"
#include "state/run_state.h"

namespace {

// Message codes of the catalogue.
constexpr int kNoTotalTime = 358;
constexpr int kCellInDegrees = 359;
constexpr int kPointInputsWithoutChannels = 360;
constexpr int kOutputCardMissing = 361;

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
