// The paced progress line of a run: simulated date and time, percent of the
// run, wall time elapsed and left, and the last outlet discharge.
//
// How often it is printed depends on where the console goes and on the
// cards (docs/user-guide.md, "Console output"):
//   live        on a terminal: one line rewritten in place, at most
//               kLiveRedrawSeconds apart, ended with a line end at the run's end
//               (cleared at the end of a study's trial)
//   percent     to a file or pipe: one line each kPercentStep percent of the run
//   minute      QUIET card, or a calibration trial to a file or pipe: one line
//               a minute of wall time, so a long run is never silent
//   every_step  STEP_PROGRESS (or STREAM_INFO) card: the per-step line of
//               every overland or channel update
//   none        SUPER_QUIET card
#pragma once

#include <string>

struct run_state;

enum progress_style : int {
    kProgressNone = 0,
    kProgressLive = 1,
    kProgressPercent = 2,
    kProgressMinute = 3,
    kProgressEveryStep = 4,
};

constexpr double kLiveRedrawSeconds = 0.25;   // shortest wall time between live redraws, s
constexpr int kPercentStep = 5;               // percent of the run between lines to a file or pipe
constexpr double kQuietLineSeconds = 60.0;    // wall time between lines under QUIET, s

// The style of a run from its cards and whether standard output is a terminal.
int choose_progress_style(const run_state& rs, bool terminal);

// Share of the run done (0..1) at the current model time; -1 when the run's
// end is not known beforehand (a run driven by the QRM host).
double run_fraction(const run_state& rs);

// True when a line is due at wall time `now` (s) with `fraction` of the run
// done; reads the pacing members of `rs` (style, last line, last bucket).
bool progress_line_due(const run_state& rs, double fraction, double now);

// The line's text (no line end) with `fraction` of the run done and
// `wall_elapsed` seconds since the time loop began.
std::string progress_text(const run_state& rs, double fraction, double wall_elapsed);

// The paced line of one due pass of the progress step (print_progress).
void show_progress(run_state& rs);

// At the run's normal end: the live line redrawn at its final state and
// ended (cleared in a study's trial); to a file or pipe, the final state when the last due pass printed
// nothing.
void finish_progress(run_state& rs);
