/*
 * Places stream boundary points on routed channel nodes and, each channel step, turns their time
 * series into discharges per node. locate_stream_xy_points must run first: it checks the link and
 * node given for each placed point, snaps every other point to the nearest node centre, and sizes
 * rs.xy_stream_q. set_stream_xy_discharges does nothing while that grid is empty, so the first
 * refused point, which stops the set-up before the sizing, leaves every step without stream point
 * inflow.
 */
#include "channel/xy_stream_points.h"
#include <cmath>
#include <cstdio>
#include "channel/channel_records.h"
#include "core/error.h"
#include "core/index.h"
#include "input/time_series.h"
#include "state/run_state.h"

namespace {

void refuse_point(const xy_stream_point& p, const char* what) {
    std::printf("Error: stream xy boundary input file %s, line %d: %s\n", p.file.c_str(), p.line,
                what);
    set_error(kErrorPrinted);
}

bool routed(const run_state& rs, int link) {
    // The range test comes first, so ltype is never indexed with a link outside 1..links.
    return link >= 1 && link <= rs.links && routed_link(rs.ltype[ix(link)]);
}

}  // namespace

void locate_stream_xy_points(run_state& rs) {
    std::vector<xy_stream_point>& points = rs.cards.xy_in.stpts;
    if (points.empty()) return;
    char what[400];
    if (!rs.chan_explic) {
        std::snprintf(what, sizeof what, "stream points need the explicit channel routing "
                      "(chan_explic).");
        refuse_point(points.front(), what);
        return;
    }
    for (xy_stream_point& p : points) {
        if (p.placed) {
            if (!routed(rs, p.link) || p.node < 1 || p.node > rs.nx[ix(p.link)]) {
                std::snprintf(what, sizeof what, "LINKNODE %d %d is not a node of a routed "
                              "channel link.", p.link, p.node);
                refuse_point(p, what);
                return;
            }
            continue;
        }
        // The nearest node centre, m; ties keep the first link and node.
        double best = rs.cell_size;
        for (int l = 1; l <= rs.links; ++l) {
            if (!routed(rs, l)) continue;
            for (int j = 1; j <= rs.nx[ix(l)]; ++j) {
                // Node j's centre is the midpoint of X_Y points j and j+1, so a link of nx nodes
                // uses nx+1 points.
                const double x = 0.5 * (rs.lnx(ix(j), ix(l)) + rs.lnx(ix(j + 1), ix(l)));
                const double y = 0.5 * (rs.lny(ix(j), ix(l)) + rs.lny(ix(j + 1), ix(l)));
                const double d = std::hypot(x - p.x, y - p.y);
                // A node exactly one cell size away still places an unplaced point; once placed,
                // only strictly nearer nodes replace it.
                if (d < best || (!p.placed && d == best)) {
                    best = d;
                    p.link = l;
                    p.node = j;
                    p.placed = 1;
                }
            }
        }
        if (!p.placed) {
            std::snprintf(what, sizeof what, "no channel node lies within one cell size (%g m) "
                          "of the point (x=%.2f, y=%.2f).", rs.cell_size, p.x, p.y);
            refuse_point(p, what);
            return;
        }
    }
    rs.xy_stream_q.assign(rs.area.rows(), rs.area.cols(), 0.0);
}

void set_stream_xy_discharges(run_state& rs, double start, double dt_c) {
    if (rs.xy_stream_q.empty()) return;
    // Zeroed each step so that two points on one node add their rates afresh.
    rs.xy_stream_q.assign(rs.xy_stream_q.rows(), rs.xy_stream_q.cols(), 0.0);
    for (const xy_stream_point& p : rs.cards.xy_in.stpts)
        rs.xy_stream_q(ix(p.node), ix(p.link)) += time_series_rate(start, rs.time, dt_c, p.series);
}
