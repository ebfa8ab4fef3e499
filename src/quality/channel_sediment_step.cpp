// The channel sediment step and its books (see channel_sediment_step.h).
// Volumes are m3 of solids, rates m3/s.
#include "core/index.h"
#include "quality/channel_sediment_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "channel/channel_records.h"
#include "channel/lateral_inflow.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "quality/channel_sediment.h"
#include "quality/channel_washload.h"
#include "quality/sediment_bound_step.h"
#include "state/run_state.h"

namespace {

// Used by error_percent only: an inflow this small would make the percentage blow up from rounding
// alone.
constexpr double kEmpty = 1e-16;   // a balance inflow at most this reports no error
// Largest share of its water a cell is taken to give in a step (a cell that
// gives all of it would give at an infinite rate), -.
constexpr double kWholeCell = 1.0 - 1e-9;

// Share of the inflow that the outflow and final stores fail to account for, in percent. For
// example in = 10 m3 and out = 9.9 m3 give (10 - 9.9) / 10 x 100 = 1 percent. A negative result
// means more is accounted for than came in.
double error_percent(double in, double out) { return in > kEmpty ? (in - out) / in * 100.0 : 0.0; }

// Adds column `slot` of lake rows 1..lakes and skips row 0. Column 0 holds each lake's total, so
// slot 0 gives the sum over every lake and class.
double lake_sum(const chan_sed_record& cs, const std::vector<double>& a, int slot) {
    double s = 0.0;
    for (int L = 1; L <= cs.lakes; ++L) s += a[ix(L) * cs.stride + ix(slot)];
    return s;
}

// Totals of the block (event or run).
struct channel_books {
    // Sand books: initial store plus lateral intake must equal final store plus outlet discharge
    // plus what settled on lake beds.
    double sand_init = 0.0, sand_in = 0.0, sand_to_lakes = 0.0, sand_out = 0.0, sand_final = 0.0;
    // Wash-load books: lakes act both as a sink (chan to lake) and as a source (lake to chan), so
    // both directions are kept.
    double wash_init = 0.0, wash_in = 0.0, wash_to_lakes = 0.0, wash_from_lakes = 0.0,
           wash_out = 0.0, wash_final = 0.0;
    // Balance of the sand classes alone, compared with the initial store plus the intake from the
    // grid.
    double sand_error() const {
        return error_percent(sand_in + sand_init, sand_final + sand_out + sand_to_lakes);
    }
    // Wash-load balance: what came back from the lakes counts as inflow, and what went into them
    // counts as outflow.
    double wash_error() const {
        return error_percent(wash_init + wash_in + wash_from_lakes,
                             wash_out + wash_final + wash_to_lakes);
    }
    // Sand and wash are pooled before the percentage is taken, so this is not the mean of the two
    // errors; the larger volume dominates it.
    double overall_error() const {
        return error_percent(wash_init + sand_init + wash_in + sand_in + wash_from_lakes,
                             wash_out + wash_final + sand_final + sand_out + sand_to_lakes +
                                 wash_to_lakes);
    }
};

// Three lines in a fixed order (wash, sand, overall), under a heading for the event or for the
// whole run.
void write_errors(file_object& f, const channel_books& b, bool event) {
    file_printf(f, event ? "\n Event channel sediment mass-balance:\n"
                         : "\n Total channel sediment mass-balance:\n");
    file_printf(f, "Mass conservation error for wash load:     %10.6lf percent\n", b.wash_error());
    file_printf(f, "Mass conservation error for sand load:     %10.6lf percent\n", b.sand_error());
    file_printf(f, "Overall channel sediment mass cons. error: %10.6lf percent\n", b.overall_error());
}

// Sand and wash-load books of the event (`event`) or of the whole run, m3;
// the lake lines only when the network has lakes. The run books carry no
// initial wash load line.
void write_books(file_object& f, const channel_books& b, bool lakes, bool event) {
    // Label word of the lines that hold step sums; the initial and final lines keep their own
    // fixed wording.
    const char* w = event ? "Event" : "Total";
    file_printf(f, "Initial volume of sand in channels:        %16.8lf m3\n", b.sand_init);
    file_printf(f, "%s sand to chan from overland:          %16.8lf m3\n", w, b.sand_in);
    // Lake lines appear only when the network has lakes, so networks without lakes get a shorter
    // block.
    if (lakes) file_printf(f, "%s sand from chan to lakes:             %16.8lf m3\n", w, b.sand_to_lakes);
    file_printf(f, "%s sand outlet discharge:               %16.8lf m3\n", w, b.sand_out);
    file_printf(f, "Final sand in channels:                    %16.8lf m3\n", b.sand_final);
    file_printf(f, "\n");
    if (event) file_printf(f, "Initial wash load in suspension:           %16.8lf m3 \n", b.wash_init);
    file_printf(f, "%s wash-load to chan from overland:     %16.8lf m3\n", w, b.wash_in);
    if (lakes) {
        file_printf(f, "%s wash-load from chan to lakes :       %16.8lf m3\n", w, b.wash_to_lakes);
        file_printf(f, "%s wash-load from lake to chan:         %16.8lf m3\n", w, b.wash_from_lakes);
    }
    file_printf(f, "%s wash-load outlet discharge:          %16.8lf m3\n", w, b.wash_out);
    file_printf(f, "Final wash-load remaining in suspension:   %16.8lf m3\n", b.wash_final);
}

// Books of lake L for the event (`event`, opened by its initial suspended
// volume) or for the whole run: suspended sediment exchanged with the
// channels and settled, and sand settled on the bed (lake rows of `stride`,
// m3, the lake's total in column 0), then the lake's present suspended
// volume (m3) and concentration (cc/m3 and mg/L).
void write_lake_books(file_object& f, const chan_sed_record& cs, int L, bool event,
                      const std::vector<double>& to_chan, const std::vector<double>& to_lake,
                      const std::vector<double>& settled, const std::vector<double>& sand_settled) {
    // Label word for the lines that hold event or run sums.
    const char* w = event ? "Event" : "Total";
    // Start of lake L's row. Indexing the arrays at r reads column 0, the lake's total over the
    // fine or sand classes.
    const size_t r = ix(L) * cs.stride;
    file_printf(f, "Summary for lake %d \n", L);
    if (event) {
        file_printf(f, "Quanties are for this event \n");
        file_printf(f, "Initial vol of SS in lake:                  %16.8lf m3 \n", cs.ss_init_event[ix(L)]);
    } else {
        file_printf(f, "\n");
    }
    file_printf(f, "%s vol of SS from lake to chan           %16.8lf m3 \n", w, to_chan[r]);
    file_printf(f, "%s vol of SS from chan to lake           %16.8lf m3 \n", w, to_lake[r]);
    // These books keep no overland exchange with lakes, so this line is always printed as zero.
    file_printf(f, "%s net vol of SS from overland to lake   %16.8lf m3 \n", w, 0.0);
    file_printf(f, "%s vol of SS settled in lake             %16.8lf m3 \n", w, settled[r]);
    file_printf(f, "Total Suspended Sediment in lake            %16.8lf m3 \n", cs.ss_vol[r]);
    file_printf(f, "\n");
    // ss_conc_vol is m3 of solids per m3 of water; times 1e6 it is cm3 per m3.
    file_printf(f, "Suspended Sediment Concentration              %16.8lf cc/m3\n", cs.ss_conc_vol[r] * 1e6);
    file_printf(f, "Suspended Sediment Concentration              %16.8lf mg/L\n", cs.ss_conc[r]);
    file_printf(f, "\n");
    file_printf(f, "%s sand settled into lake bottom:        %16.8lf m3 \n", w, sand_settled[r]);
    // No sand is booked as settling in lake boundaries here, so this line is always zero.
    file_printf(f, "%s sand settled in lake boundary:        %16.8lf m3 \n", w, 0.0);
}

}  // namespace

// Adds column 0 (the node total kept by the wash-load passes) of every flat node. Unused slots of
// short links also count, so they must hold zero. Returns 0 when channel sediment is off.
double channel_wash_total(const run_state& rs) {
    const chan_sed_record& cs = rs.chan_sed;
    if (!cs.on) return 0.0;
    double total = 0.0;
    for (size_t f = 0; f < cs.flat_nodes; ++f) total += cs.wash_vol[f * cs.stride];
    return total;
}

// Returns false only when a handed volume is NaN; after that the error is reported and the run is
// told to stop. Two passes over the stream segments are needed: the first sums the water each cell
// gave, and the second shares the cell's set-aside sediment by that water.
bool hand_sediment_to_channels(run_state& rs, double dt) {
    chan_sed_record& cs = rs.chan_sed;
    ov_sed_record& s = rs.ov_sed;
    // Cleared first, so an early return still leaves no lateral sediment for the step.
    std::fill(cs.qlat_sed.begin(), cs.qlat_sed.end(), 0.0);
    // Skipping is not an error: there is no overland sediment, dt is not positive, or the grid has
    // no stream cells.
    if (!s.on || !(dt > 0.0) || rs.num_stream_cells < 1) return true;
    const int n = s.classes;
    // Overland per-cell rows have classes + 1 doubles (column 0, then classes 1..n). This differs
    // from cs.stride, which is classes + 2.
    const size_t stride = ix(n) + 1;
    const double a = rs.cell_size * rs.cell_size;   // m2
    // Water each cell gave its nodes in the step, m3.
    std::vector<double>& given = cs.cell_given;
    // Sized GNUM + 1 and zeroed on each call, so totals from the last step never carry over.
    given.assign(ix(rs.GNUM) + 1, 0.0);
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        for (int k = 1; k <= rs.gst_ncellsingrid[ix(i)]; ++k) {
            int L = 0, node = 0, c = 0;
            if (!routed_segment(rs, i, k, L, node, c)) continue;
            // Only a positive lateral inflow counts as water the cell gave. A segment taking water
            // back into the cell gets no sediment.
            const double v = rs.gst_qlat[ix(i)][ix(k)] * dt;
            if (v > 0.0) given[ix(c)] += v;
        }
    }
    // Each cell gives its nodes what the settling step set aside for them
    // (sediment_step.cpp), shared among its segments by the water each
    // took; then the rate at which the nodes took the cell's water is kept
    // for the next settling steps.
    const bool aside = s.channel_bound.size() >= (ix(rs.GNUM) + 1) * stride &&
                       s.channel_rate.size() > ix(rs.GNUM);
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        for (int k = 1; k <= rs.gst_ncellsingrid[ix(i)]; ++k) {
            int L = 0, node = 0, c = 0;
            if (!routed_segment(rs, i, k, L, node, c)) continue;
            const double v = rs.gst_qlat[ix(i)][ix(k)] * dt;
            if (!(v > 0.0) || !aside) continue;
            // given[c] holds at least v, so the division is defined. A cell giving 2 m3 to one
            // segment and 1 m3 to another hands them 2/3 and 1/3 of its set-aside sediment.
            const double share = v / given[ix(c)];   // of the cell's delivery, -
            double* lat = cs.row(cs.qlat_sed, node, L);
            for (int j = 1; j <= n; ++j) {
                const double m = s.channel_bound[ix(c) * stride + ix(j)] * share;
                // A NaN here would spread into every store. qlat_sed may already be partly filled
                // when the step is abandoned.
                if (std::isnan(m)) {
                    std::printf("qlat_sed is not a number, exiting.\n");
                    error_record.code = kErrorPrinted;
                    report_error(error_record);
                    error_record.stop = 1;
                    return false;
                }
                double& sus = s.suspended[ix(c) * stride + ix(j)];
                // Capped by what the cell still holds in suspension, so a cell never gives more
                // than it has. Segments handled later get less once earlier ones have emptied the
                // cell.
                const double taken = std::min(m, sus);
                if (!(taken > 0.0)) continue;
                sus -= taken;
                lat[j] += taken;
                lat[0] += taken;
                // Each volume taken is passed on with its class, cell, link and node, in the same
                // pass that fills qlat_sed.
                hand_sorbed_mass_to_node(rs, c, L, node, j, taken);
            }
        }
    }
    // The set-aside is used once: clearing it stops the next step from handing the same sediment
    // twice.
    if (aside) {
        std::fill(s.channel_bound.begin(), s.channel_bound.end(), 0.0);
        for (int c = 1; c <= rs.GNUM; ++c) {
            const double g = given[ix(c)];   // m3
            // The water now on the cell plus what it gave is the water it held before giving.
            const double held = rs.ov_depth[ix(c)] * a + g;   // water before, m3
            // The share of its water the cell gave, as a rate over the step.
            const double part = held > 0.0 ? std::min(g / held, kWholeCell) : 0.0;
            // A rate k with exp(-k dt) = 1 - part. For example, part = 0.5 and dt = 10 s give k =
            // ln 2 / 10, about 0.0693 per second. A cell that gave nothing gets 0.
            s.channel_rate[ix(c)] = part > 0.0 ? -std::log1p(-part) / dt : 0.0;
        }
    }
    return true;
}

// Sediment calibration (card optimize_sed): the event's outlet wash-load peak
// (m3/s) and volume (m3), and the running wash-load peak and volume of each
// sediment location after the channel step of dt seconds.
static void track_sediment_calibration(run_state& rs, double dt) {
    const chan_sed_record& cs = rs.chan_sed;
    if (!rs.optimize_sed) return;
    // Overwritten each step with the running event values; it is not accumulated here.
    rs.event_sed_peak = cs.wash_peak_rate;
    rs.event_sed_volume = cs.wash_outlet_event;
    if (!rs.calibration_run || !rs.sed_locations_on) return;
    for (int k = 1; k <= rs.num_sed_locations; ++k) {
        // Stops at the first location the result arrays are too short for; later locations are not
        // tracked.
        if (ix(k) >= rs.sed_point_peak.size() || ix(k) >= rs.sed_point_volume.size()) break;
        const double* q = cs.row(cs.qsmax, rs.snode[ix(k)], rs.slink[ix(k)]);
        double wash = 0.0;
        // Only the wash columns 1..nf of the face flux count; sand columns are left out.
        for (int m = 1; m <= cs.nf; ++m) wash += q[m];
        rs.sed_point_peak[ix(k)] = std::max(rs.sed_point_peak[ix(k)], wash);
        // Rate in m3/s times the step in seconds gives the volume added for the step.
        rs.sed_point_volume[ix(k)] += wash * dt;
    }
}

void step_channel_sediment(run_state& rs, double dt) {
    chan_sed_record& cs = rs.chan_sed;
    if (!cs.on || !(dt > 0.0)) return;
    // If the hand-over found a NaN, the whole step is dropped and no books change.
    if (!hand_sediment_to_channels(rs, dt)) return;
    // Lateral sediment of the step per size class, before the steps take it in.
    std::vector<double>& lat = cs.step_lateral;
    // Summed before the transport passes run, because the step clears qlat_sed at its end and the
    // books need the step's intake.
    lat.assign(cs.stride, 0.0);
    for (size_t f = 0; f < cs.flat_nodes; ++f)
        for (int c = 1; c <= cs.n; ++c) lat[ix(c)] += cs.qlat_sed[f * cs.stride + ix(c)];

    // Order matters: sand transport, then the wash-load predictor and corrector passes, then
    // gather_wash_faces.
    transport_channel_sediment(rs, dt);
    channel_advection_step(rs, dt);
    gather_wash_faces(rs);

    const ov_sed_record& s = rs.ov_sed;
    for (int c = 1; c <= cs.n; ++c) {
        cs.to_channels_run[ix(c)] += lat[ix(c)];
        cs.to_channels_event[ix(c)] += lat[ix(c)];
        // Fine classes are also added into column 0, which keeps column 0 the wash-load sum the
        // books use as wash inflow.
        if (!s.sand[ix(c)]) {
            cs.to_channels_run[0] += lat[ix(c)];
            cs.to_channels_event[0] += lat[ix(c)];
        }
    }
    // lateral_sand is already a volume for the step. The outlet values are rates, so they are
    // multiplied by dt.
    cs.sand_lateral_run += cs.lateral_sand[0];
    cs.sand_lateral_event += cs.lateral_sand[0];
    cs.sand_outlet_run += cs.outlet_sand_rate[0] * dt;
    cs.sand_outlet_event += cs.outlet_sand_rate[0] * dt;
    cs.wash_outlet_run += cs.outlet_wash_rate[0] * dt;
    cs.wash_outlet_event += cs.outlet_wash_rate[0] * dt;
    // Largest outlet wash rate reached in the event; start_channel_sediment_event resets it.
    cs.wash_peak_rate = std::max(cs.wash_peak_rate, cs.outlet_wash_rate[0]);
    track_sediment_calibration(rs, dt);
    cs.step_seconds = dt;
    cs.step_time = rs.time;

    // Sediment flux of every node for the flux dataset (all classes), m3/s.
    for (size_t f = 0; f < cs.flat_nodes; ++f) {
        const double* q = cs.qsmax.data() + f * cs.stride;
        double sum = 0.0;
        // Columns 1..n+1 cover the nf wash columns and the ns + 1 sand columns (bed material last)
        // when the n classes split into nf fine and ns sand.
        for (int m = 1; m <= cs.n + 1; ++m) sum += q[m];
        cs.qsmax_total[f] = sum;
    }
    // The face water volumes gathered by the flow routing for this step are used up here, so the
    // next step starts from zero.
    rs.qp_vol_sed.fill(0.0);
    std::fill(cs.qlat_sed.begin(), cs.qlat_sed.end(), 0.0);
}

void start_channel_sediment_event(run_state& rs) {
    chan_sed_record& cs = rs.chan_sed;
    if (!cs.on) return;
    // Stores at the start of the event; the event books compare the final stores against these.
    cs.sand_init_event = channel_sand_total(rs);
    cs.wash_init_event = channel_wash_total(rs);
    std::fill(cs.to_channels_event.begin(), cs.to_channels_event.end(), 0.0);
    cs.sand_lateral_event = cs.sand_outlet_event = cs.wash_outlet_event = 0.0;
    cs.wash_peak_rate = 0.0;
    rs.event_sed_peak = rs.event_sed_volume = 0.0;
    for (std::vector<double>* a : {&cs.lake_depo_event, &cs.ss_settled_event,
                                   &cs.ss_chan_to_lake_event, &cs.ss_lake_to_chan_event})
        std::fill(a->begin(), a->end(), 0.0);
    // Column 0 of each lake row, which is the lake's total suspended volume.
    for (int L = 1; L <= cs.lakes; ++L) cs.ss_init_event[ix(L)] = cs.ss_vol[ix(L) * cs.stride];
}

void write_channel_outlet_sediment_row(run_state& rs, double time) {
    ov_sed_record& s = rs.ov_sed;
    const chan_sed_record& cs = rs.chan_sed;
    if (!cs.on || !s.outlet_sed_flux_file.is_open()) return;
    FILE* out = s.outlet_sed_flux_file.handle;
    // With English units every rate is converted from m3 to ft3; time is never scaled.
    const double factor = rs.english_units ? rs.m3_to_ft3 : 1.0;
    if (!rs.long_term && !rs.english_units) {
        std::fprintf(out, "%16.10lf", time);
    } else if (!rs.long_term && rs.strict_julian_date) {
        std::fprintf(out, "%16.8lf ", time);
    } else {
        std::fprintf(out, "%16.8lf", time);
    }
    // Rate of each size class: wash classes first in the class order, then sand.
    for (int c = 1; c <= cs.n; ++c) {
        double rate = 0.0;
        for (int m = 1; m <= cs.nf; ++m)
            if (cs.fine_class[ix(m)] == c) rate = cs.outlet_wash_rate[ix(m)];
        for (int m = 1; m <= cs.ns; ++m)
            if (cs.sand_class[ix(m)] == c) rate = cs.outlet_sand_rate[ix(m)];
        std::fprintf(out, " %16.10lf", rate * factor);
    }
    // m = 0 first, so the wash total comes before the per-class wash rates.
    for (int m = 0; m <= cs.nf; ++m) std::fprintf(out, " %16.10lf", cs.outlet_wash_rate[ix(m)] * factor);
    // Last, the channel's own bed material (grain size SAND_SIZE), which no
    // size class holds: with it the sand columns add up to the outlet sand.
    std::fprintf(out, " %16.10lf", cs.outlet_sand_rate[ix(cs.ns + 1)] * factor);
    std::fprintf(out, "\n");
    if (s.outlet_tss_file.is_open()) {
        const int L = rs.links;
        // The outlet node is the last node of the last link; max with 0 keeps a negative node
        // count from indexing before the link.
        const int node = std::max(rs.nx[ix(L)], 0);
        std::fprintf(s.outlet_tss_file.handle, "%16.4lf %16.4lf \n", time,
                     cs.row(cs.conc_mass, node, L)[0]);
    }
}

void write_sediment_location_rows(run_state& rs, double time) {
    const chan_sed_record& cs = rs.chan_sed;
    if (!cs.on || !rs.sed_locations_on) return;
    const double factor = rs.english_units ? rs.m3_to_ft3 : 1.0;
    const char* time_format = rs.long_term ? "%16.8lf " : "%14.8lf ";
    if (rs.sed_location_out_file.is_open()) {
        FILE* out = rs.sed_location_out_file.handle;
        std::fprintf(out, time_format, time);
        for (int k = 1; k <= rs.num_sed_locations; ++k) {
            // Face flux of the location's node: wash class m sits at q[m], and sand class m at
            // q[nf + m].
            const double* q = cs.row(cs.qsmax, rs.snode[ix(k)], rs.slink[ix(k)]);
            for (int c = 1; c <= cs.n; ++c) {
                double rate = 0.0;
                for (int m = 1; m <= cs.nf; ++m)
                    if (cs.fine_class[ix(m)] == c) rate = q[m];
                for (int m = 1; m <= cs.ns; ++m)
                    if (cs.sand_class[ix(m)] == c) rate = q[cs.nf + m];
                std::fprintf(out, "%16.10lf ", rate * factor);
            }
            // Per location: size-class rates, then the wash total, then each fine class.
            double wash = 0.0;
            for (int m = 1; m <= cs.nf; ++m) wash += q[m];
            std::fprintf(out, "%16.10lf ", wash * factor);
            for (int m = 1; m <= cs.nf; ++m) std::fprintf(out, "%16.10lf ", q[m] * factor);
        }
        std::fprintf(out, "\n");
    }
    if (rs.tss_location_out_file.is_open()) {
        FILE* out = rs.tss_location_out_file.handle;
        std::fprintf(out, time_format, time);
        // Total wash-load concentration at each location's node, in g/m3.
        for (int k = 1; k <= rs.num_sed_locations; ++k)
            std::fprintf(out, "%16.4lf", cs.row(cs.conc_mass, rs.snode[ix(k)], rs.slink[ix(k)])[0]);
        std::fprintf(out, "\n");
    }
}

void write_event_channel_sediment(run_state& rs) {
    chan_sed_record& cs = rs.chan_sed;
    if (!cs.on || !rs.summary_file.is_open()) return;
    file_object& f = rs.summary_file;
    const bool lakes = cs.lakes > 0;
    channel_books b;
    b.sand_init = cs.sand_init_event;
    b.sand_in = cs.sand_lateral_event;
    // Column 0 of the event lake deposits: sand settled on every lake bed during the event.
    b.sand_to_lakes = lakes ? lake_sum(cs, cs.lake_depo_event, 0) : 0.0;
    b.sand_out = cs.sand_outlet_event;
    // Final stores are read live, so this must run after the event's last step.
    b.sand_final = channel_sand_total(rs);
    b.wash_init = cs.wash_init_event;
    b.wash_in = cs.to_channels_event[0];
    b.wash_to_lakes = lakes ? lake_sum(cs, cs.ss_chan_to_lake_event, 0) : 0.0;
    b.wash_from_lakes = lakes ? lake_sum(cs, cs.ss_lake_to_chan_event, 0) : 0.0;
    b.wash_out = cs.wash_outlet_event;
    b.wash_final = channel_wash_total(rs);

    file_printf(f, "Channel sediment routing mass quantities\n");
    file_printf(f, "Quanties are this Event \n");
    for (int c = 1; c <= cs.n; ++c)
        file_printf(f, "Total sediment %d transported into channels this event: %10.2lf m3\n", c,
                    cs.to_channels_event[ix(c)]);
    file_printf(f, "\n");
    write_books(f, b, lakes, true);
    file_printf(f, "\n");
    file_printf(f, "Maximum rate of wash-load discharge: %16.8lf cms\n", cs.wash_peak_rate);
    write_errors(f, b, true);
    if (lakes) {
        file_printf(f, "\n");
        file_printf(f, "Lake Summary \n");
        file_printf(f, "Quanties are for this event \n");
        file_printf(f, "Net wash-load into lakes from overland:                     %16.8lf m3\n", 0.0);
        file_printf(f, "Total wash-load settled in lakes:                           %16.8lf m3\n",
                    lake_sum(cs, cs.ss_settled_event, 0));
        file_printf(f, "Total sand-load from upstream channel settled in lake bed:  %16.8lf m3\n",
                    b.sand_to_lakes);
        file_printf(f, "Total overland sand-load settled in lake boundaries:        %16.8lf m3\n", 0.0);
        file_printf(f, "\n");
        for (int L = 1; L <= cs.lakes; ++L)
            write_lake_books(f, cs, L, true, cs.ss_lake_to_chan_event, cs.ss_chan_to_lake_event,
                             cs.ss_settled_event, cs.lake_depo_event);
    }
    file_printf(f, "\n");
}

bool write_new_bed_elevations(run_state& rs) {
    file_object file;
    if (!open_file_named(file, "new_bed_elevations.txt", "w")) {
        std::printf("Can't open the file for printing updated bed elevations: %s\n",
                    "new_bed_elevations.txt");
        error_record.code = kErrorPrinted;
        report_error(error_record);
        error_record.stop = 1;
        return false;
    }
    const chan_sed_record& cs = rs.chan_sed;
    file_printf(file, "Link Node  New Elev(m) Old ELev (m) struct_flag: 0 no structure, 1 - "
                      "structure, 2 - lake \n");
    // With adjust_channel_bed == 1 the bed elevations in rs.bel already hold the new bed;
    // otherwise the new values are taken from new_bel.
    const bool committed = rs.adjust_channel_bed == 1;
    for (int l = 1; l <= rs.links; ++l) {
        const int type = rs.ltype[ix(l)];
        if (is_lake(type)) {
            // A lake link gets one line with flag 2 and no node rows.
            file_printf(file, "Link %5ld is a lake %5ld  \n", static_cast<long>(l), 2L);
            continue;
        }
        const long flag = is_structure(type) ? 1 : 0;
        // Uses the larger of the present node count and og_nx1, when og_nx1 has an entry, so nodes
        // of either layout are listed.
        const int nodes = std::max(rs.nx[ix(l)], ix(l) < rs.og_nx1.size() ? rs.og_nx1[ix(l)] : 0);
        for (int k = 1; k <= nodes; ++k) {
            // The start-of-run bed comes only from erodible links with a recorded entry. Other
            // links print their present bed as the old one.
            const double old_bed = cs.org_bel.size() > cs.flat(k, l) && (type & kLtErodible)
                                       ? cs.org_bel[cs.flat(k, l)]
                                       : rs.bel(ix(k), ix(l));
            if (committed) {
                file_printf(file, "%ld %ld %10.3lf %10.3lf %ld \n", static_cast<long>(l),
                            static_cast<long>(k), rs.bel(ix(k), ix(l)), old_bed, flag);
            } else {
                file_printf(file, "%ld %ld %10.3lf %10.3lf  %ld \n", static_cast<long>(l),
                            static_cast<long>(k), rs.new_bel[ix(k)][ix(l)], old_bed, flag);
            }
        }
    }
    close_file_object(file);
    return true;
}

void write_run_channel_sediment(run_state& rs) {
    chan_sed_record& cs = rs.chan_sed;
    if (!cs.on || !rs.summary_file.is_open()) return;
    file_object& f = rs.summary_file;
    const bool lakes = cs.lakes > 0;
    channel_books b;
    b.sand_init = cs.sand_init_run;
    b.sand_in = cs.sand_lateral_run;
    b.sand_to_lakes = lakes ? lake_sum(cs, cs.lake_depo, 0) : 0.0;
    b.sand_out = cs.sand_outlet_run;
    b.sand_final = channel_sand_total(rs);
    // The run books set no initial wash line, so wash_init stays 0 in the run balance.
    b.wash_in = cs.to_channels_run[0];
    b.wash_to_lakes = lakes ? lake_sum(cs, cs.ss_chan_to_lake_run, 0) : 0.0;
    b.wash_from_lakes = lakes ? lake_sum(cs, cs.ss_lake_to_chan_run, 0) : 0.0;
    b.wash_out = cs.wash_outlet_run;
    b.wash_final = channel_wash_total(rs);

    file_printf(f, "Channel sediment routing mass quantities\n");
    for (int c = 1; c <= cs.n; ++c)
        file_printf(f, "Total sediment %d transported into channels: %16.8lf m3\n", c,
                    cs.to_channels_run[ix(c)]);
    file_printf(f, "\n");
    write_books(f, b, lakes, false);
    write_errors(f, b, false);
    if (lakes) {
        file_printf(f, "\n");
        file_printf(f, "Lake Summary \n");
        file_printf(f, "Net wash-load into lakes from overland:                     %16.8lf m3\n", 0.0);
        file_printf(f, "Total wash-load settled in lakes:                           %16.8lf m3\n",
                    lake_sum(cs, cs.ss_settled_run, 0));
        file_printf(f, "Total sand-load from upstream channel settled in lake bed:  %16.8lf m3\n",
                    b.sand_to_lakes);
        file_printf(f, "Total overland sand-load settled in lake boundaries:        %16.8lf m3\n", 0.0);
        file_printf(f, "\n");
        for (int L = 1; L <= cs.lakes; ++L)
            write_lake_books(f, cs, L, false, cs.ss_lake_to_chan_run, cs.ss_chan_to_lake_run,
                             cs.ss_settled_run, cs.lake_depo);
    }
    // Bed elevations are written after the lake books; if the file fails to open, the closing
    // blank line is skipped.
    if (!write_new_bed_elevations(rs)) return;
    file_printf(f, "\n");
}
