// The paced progress line: which style the cards and the console choose,
// how often each style prints, the share of the run it shows and the time
// left it estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/dates.h"
#include "run/progress_line.h"
#include "state/run_state.h"
#include "event_test_support.h"

using event_test::make_run_state;
using event_test::run_state_ptr;

TEST(ProgressStyle, CardsAndConsoleChooseTheStyle) {
    struct style_case {
        const char* what;
        int super_quiet, quiet, step_progress, stream_info, calibration;
        bool terminal;
        int style;
    };
    const style_case cases[] = {
        {"terminal", 0, 0, 0, 0, 0, true, kProgressLive},
        {"file or pipe", 0, 0, 0, 0, 0, false, kProgressPercent},
        {"step_progress on a terminal", 0, 0, 1, 0, 0, true, kProgressEveryStep},
        {"stream_info prints a block every step", 0, 0, 0, 1, 0, false, kProgressEveryStep},
        {"quiet", 0, 1, 0, 0, 0, true, kProgressMinute},
        {"quiet wins over step_progress", 0, 1, 1, 0, 0, false, kProgressMinute},
        {"super_quiet", 1, 1, 1, 0, 0, true, kProgressNone},
        {"calibration trial to a pipe", 0, 0, 0, 0, 1, false, kProgressMinute},
        {"calibration trial on a terminal", 0, 0, 0, 0, 1, true, kProgressLive},
    };
    for (const style_case& c : cases) {
        run_state_ptr rs = make_run_state();
        rs->quiet = c.super_quiet;
        rs->quiet_card = c.quiet;
        rs->step_progress = c.step_progress;
        rs->stream_info = c.stream_info;
        rs->calibration_run = c.calibration;
        EXPECT_EQ(choose_progress_style(*rs, c.terminal), c.style) << c.what;
    }
}

TEST(ProgressPace, EachStylePrintsAtItsOwnPace) {
    run_state_ptr rs = make_run_state();
    rs->progress_wall_start = 100.0;

    // On a terminal: at once, then not again within a quarter second.
    rs->progress_style = kProgressLive;
    EXPECT_TRUE(progress_line_due(*rs, 0.0, 100.0));
    rs->progress_wall_drawn = 100.0;
    EXPECT_FALSE(progress_line_due(*rs, 0.5, 100.2));
    EXPECT_TRUE(progress_line_due(*rs, 0.5, 100.25));

    // Under QUIET: the first line only after a minute, then a minute apart.
    rs->progress_style = kProgressMinute;
    rs->progress_wall_drawn = -1.0;
    EXPECT_FALSE(progress_line_due(*rs, 0.5, 159.0));
    EXPECT_TRUE(progress_line_due(*rs, 0.5, 160.0));
    rs->progress_wall_drawn = 160.0;
    EXPECT_FALSE(progress_line_due(*rs, 0.9, 219.0));
    EXPECT_TRUE(progress_line_due(*rs, 0.9, 220.0));

    // To a pipe with an unknown end: paced like QUIET.
    rs->progress_style = kProgressPercent;
    EXPECT_FALSE(progress_line_due(*rs, -1.0, 219.0));
    EXPECT_TRUE(progress_line_due(*rs, -1.0, 220.0));

    rs->progress_style = kProgressNone;
    EXPECT_FALSE(progress_line_due(*rs, 1.0, 1e9));
}

// To a file or pipe a run of many steps prints a line at its start and one
// each 5 percent, whatever the step: 21 lines, the last at 100 %.
TEST(ProgressPace, FileOrPipeGetsOneLineEachFivePercent) {
    for (int steps : {7, 100, 4321}) {
        SCOPED_TRACE(steps);
        run_state_ptr rs = make_run_state();
        rs->progress_style = kProgressPercent;
        int lines = 0;
        double last = -1.0;
        for (int i = 0; i <= steps; ++i) {
            const double f = static_cast<double>(i) / steps;
            if (!progress_line_due(*rs, f, 0.0)) continue;
            ++lines;
            rs->progress_bucket = static_cast<int>(f * 100.0 / kPercentStep + 1e-9);
            last = f;
        }
        EXPECT_EQ(lines, steps < 20 ? steps + 1 : 21);
        EXPECT_DOUBLE_EQ(last, 1.0);
    }
}

TEST(ProgressShare, RunEndFromTheRunKind) {
    const double start = julian_day(2020, 6, 1, 0, 0, 0.0);
    const double hour = 1.0 / 24.0;
    struct share_case {
        const char* what;
        int long_term, qrm, end_card;
        double end_time, julian_end, card_end, now;
        double share;
    };
    const share_case cases[] = {
        {"single event", 0, 0, 0, start + 4 * hour, 0.0, 0.0, start + hour, 0.25},
        {"end_time card before the total time", 0, 0, 1, start + 4 * hour, 0.0, start + 2 * hour,
         start + hour, 0.5},
        {"long-term: the end of the records", 1, 0, 0, 0.0, start + 10.0, 0.0, start + 2.5, 0.25},
        {"long-term: TOT_TIME before the end of the records", 1, 0, 0, start + 5.0, start + 10.0, 0.0,
         start + 2.5, 0.5},
        {"past the end", 0, 0, 0, start + hour, 0.0, 0.0, start + 2 * hour, 1.0},
        {"QRM host: end not known", 0, 1, 0, start + hour, 0.0, 0.0, start, -1.0},
        {"no end at all", 0, 0, 0, 0.0, 0.0, 0.0, start, -1.0},
    };
    for (const share_case& c : cases) {
        run_state_ptr rs = make_run_state();
        rs->julian_start = start;
        rs->long_term = c.long_term;
        rs->qrm_host = c.qrm;
        rs->end_time = c.end_time;
        rs->julian_end = c.julian_end;
        rs->end_time_given = c.end_card;
        rs->end_time_card = c.card_end;
        rs->dt = 60.0;
        rs->step = static_cast<int>(std::lround((c.now - start) * 1440.0));
        rs->time = c.now;
        EXPECT_NEAR(run_fraction(*rs), c.share, 1e-6) << c.what;
    }
    // A long-term run ends an hour after its last hourly record.
    run_state_ptr rs = make_run_state();
    rs->julian_start = start;
    rs->long_term = 1;
    rs->julian_end = start + 4 * hour - hour;
    rs->hmet_clock.days = hour;
    rs->dt = 60.0;
    rs->step = 180;   // minute 180 of 240
    EXPECT_NEAR(run_fraction(*rs), 0.75, 1e-12);
}

// The percent a line shows is the share done, in whole percent: a step on a
// whole percent shows that percent, whatever the step and the length of the
// run and however far the dates lie from the epoch of Julian days.
TEST(ProgressShare, AStepOnAWholePercentShowsThatPercent) {
    const double start = julian_day(2020, 6, 1, 0, 0, 0.0);
    for (double dt : {1.0, 5.0, 7.0, 30.0}) {
        for (int minutes : {10, 180, 1440, 7 * 1440}) {
            SCOPED_TRACE(std::to_string(dt) + " s steps over " + std::to_string(minutes) + " min");
            run_state_ptr rs = make_run_state();
            rs->julian_start = start;
            rs->end_time = start + minutes / 1440.0;
            rs->dt = dt;
            rs->dt_days = dt / 86400.0;
            const int steps = static_cast<int>(std::lround(minutes * 60.0 / dt));
            int wrong = 0;
            for (int k = 0; k <= steps; ++k) {
                // The whole percent that k steps make, in integers: k dt / (60 minutes) x 100.
                const long long num = static_cast<long long>(std::lround(k * dt)) * 100;
                const long long den = static_cast<long long>(minutes) * 60;
                if (std::fmod(k * dt, 1.0) != 0.0 || num % den != 0) continue;
                rs->step = k;
                rs->time = k * rs->dt_days + start;   // as the clock advances it
                char label[8];
                std::snprintf(label, sizeof label, "%3d%%", static_cast<int>(num / den));
                if (progress_text(*rs, run_fraction(*rs), 0.0).find(label) == std::string::npos) ++wrong;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(ProgressText, ShowsShareWallTimeTimeLeftAndDischarge) {
    run_state_ptr rs = make_run_state();
    rs->event_index = 1;
    rs->year = 2020;
    rs->month = 6;
    rs->day = 1;
    rs->hour = 1;
    rs->minute = 30;
    rs->outlet_flow = 2.5;
    // A quarter done in 30 s: 90 s left.
    EXPECT_EQ(progress_text(*rs, 0.25, 30.0),
              "event  1  25%   6/01/2020 01:30:00  wall 0:30  left 1:30  Qout=    2.50 cms");
    // Hours shown as h:mm:ss; ft3/s with English units.
    rs->english_units = 1;
    EXPECT_EQ(progress_text(*rs, 0.5, 4000.0),
              "event  1  50%   6/01/2020 01:30:00  wall 1:06:40  left 1:06:40  Qout=   88.29 cfs");
    // Nothing to estimate from at the start or with no known end.
    rs->english_units = 0;
    EXPECT_NE(progress_text(*rs, 0.0, 0.0).find("left --"), std::string::npos);
    EXPECT_NE(progress_text(*rs, -1.0, 5.0).find(" --%"), std::string::npos);
    EXPECT_NE(progress_text(*rs, 1.0, 5.0).find("100%"), std::string::npos);
}
