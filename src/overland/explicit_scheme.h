// Explicit overland scheme: a Manning (diffusive-wave) flux across every cell
// face, the depths updated from the face flows, repeated in sub-steps until
// the overland step is covered. A face that would move too much water in one
// sub-step (0.06 m of depth or more, or leave its donor below empty) divides
// the sub-step of the cells around it by three (without lakes; with lakes it
// restarts the step with a sub-step three times shorter for the whole grid);
// the shorter sub-steps are kept for the next four steps. A cell that took
// across the faces of finer neighbours more than one of its own sub-steps may
// move has the step run again with its sub-step divided.
#pragma once

struct run_state;

// Routes the overland water of one overland step of dt seconds. Afterwards
// ov_qx / ov_qy hold the flow (m3/s, positive towards rightcon / belowcon):
// without lakes its mean over the step, with lakes that of the last sub-step
// (its mean while constituents are carried). Returns the volume that left
// through the outlet cell (m3); 0 when a channel network is routed.
//
// Sound behaviour beyond the plain face law: every face flow is computed by
// the cell that owns the face and every cell then sums its four faces, so the
// result is the same for any number of threads; a donor never passes more
// water than it holds in a sub-step (its outflows are scaled down when they
// would); the outlet drains at most its own water; the last sub-step ends
// exactly at dt; a level water surface carries no flow; the outflow part of
// the split test looks at the cell the water leaves.
double route_overland_explicit(run_state& rs, double dt);

// Makes the scheme's work arrays at the run's set-up (a step calls it too,
// and finds them made).
void size_explicit_work(run_state& rs);
