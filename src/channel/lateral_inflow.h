// Exchange of water between the overland grid and the channel nodes over the
// banks of the grid-stream segments: once per channel step, overbank flow
// once per channel sub-step.
#pragma once
#include <vector>

struct run_state;

// Volumes of one lateral exchange.
struct lateral_volumes {
    double sacramento = 0.0;  // Sacramento channel inflow spread over the segments, m3
    double boundary = 0.0;  // channel water put on head-boundary cells (which keep their depth), m3
    double boundary_gain = 0.0;  // water head-boundary cells gave the channel (they keep their depth), m3
};

// Bank flow of every grid-stream segment for a channel step of dt seconds:
// adds each segment's flow / dx to qlat of its node (m2/s; callers clear qlat
// after routing), keeps the segment's flow in gst_qlat (m3/s, + into the
// channel), takes the inflow from the cell's ov_depth and puts the outflow on
// it. `sac_inflow` is the Sacramento channel inflow of the step (m3/s),
// shared by the segments by their gst_sac_weight. `boundary_type` gives the
// overland boundary type of each cell 1..GNUM, or null when boundary types are
// not in use; cells of types 2, 3 and 9 keep their depth. Segments of lake,
// structure and overtaken links exchange nothing, nor (with channel lakes)
// those of lake cells or of nodes a lake holds. With overbank flow the banks
// are left to overbank_exchange.
lateral_volumes lateral_inflow(run_state& rs, double dt, double sac_inflow,
                               const int* boundary_type);

// The water the banks of the grid-stream segments would take from the
// cells' surface over dt seconds by the weir law of lateral_inflow (plain
// banks: no overland backwater, no overbank flow; otherwise nothing), taken
// from ov_depth ahead of the channel step into gst_bank_ahead (m3 per
// segment), dt added to bank_ahead_seconds: the channel step passes that
// water on and takes by the law only over the rest of its step. With carried
// overland constituents the water is added to the segments' lateral volumes
// (gst_Vlat) at once: the caller moves its mass (exchange_lateral_constituents).
void take_bank_inflow_ahead(run_state& rs, double dt);

// Before an overland step with overbank flow: every face of the stream cells
// that stand flooded from a node (its level above the bank crest and the
// cell's ground) into bank_faces, by owner cell and side, and ov_face_block
// (the dike bits with those faces closed) for the overland schemes, which
// leave them to the channel sub-steps. Faces with dikes, wetland, lake,
// boundary or Darcy snow cells stay with the overland scheme.
void find_bank_faces(run_state& rs);

// Overbank flow (OVERBANK_FLOW) moves with the channel routing's sub-steps.
// The bank flow of every segment at the cell depths and channel levels the
// sub-step starts from (into gst_overbank: the rate, and for flow out of the
// channel the segment's water above the crest); returns the longest sub-step
// (s) in which no segment's outflow moves more than the share
// overbank_max_dv of that water (+inf when no water leaves the channel).
// Each bank face takes its flow by the overland face law at the depths as
// they stand (rate, m3/s) and the water that can cross before the two
// levels meet (room, m3), and bounds the sub-step alike.
double overbank_rates(run_state& rs);

// The exchange of a sub-step of dt seconds at those rates: inflow never more
// than the cell holds, outflow never more than the water above the crest nor
// so much that the cell's surface rises above the channel's level; then the
// bank faces, never more than their room nor than the giving cell holds
// (their flow into `moved`). Moves the
// cells' water, adds each segment's flow / dx to qlat of its node (m2/s) and
// keeps it in gst_overbank (moved, m3/s); returns the water head-boundary
// cells gave or took (they keep their depth).
lateral_volumes overbank_exchange(run_state& rs, double dt, const int* boundary_type);

// Books the exchange of an accepted sub-step of dt seconds of a channel step
// of dt_c seconds: its share of each segment's mean flow of the channel step
// (gst_qlat, m3/s) and the water it moved (gst_Vlat, m3, for constituents
// and sediment), and the water each bank face moved (volume, m3).
void book_overbank_substep(run_state& rs, double dt, double dt_c);

// Link, node and grid cell of segment `segment` of stream cell `cell` (the
// grid-stream tables gst_*); true only when the link is routed, the node lies
// on it and the grid cell is one of 1..GNUM.
bool routed_segment(const run_state& rs, int cell, int segment, int& link, int& node,
                    int& grid_cell);

// Flow reduction of a submerged weir crest for the ratio r = (h_d / h)^1.5 of
// the downstream to the upstream head: 1 up to 0.76, 0 from 1 on.
double interpolate_submergence_factor(double r);

// True for a cell whose depth the overland boundary holds (types 2, 3 and 9).
inline bool head_boundary_cell(const int* boundary_type, int cell) {
    if (boundary_type == nullptr) return false;
    const int t = boundary_type[cell];
    return t == 2 || t == 3 || t == 9;
}
