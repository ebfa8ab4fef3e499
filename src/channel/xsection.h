// Cross-section hydraulics of the channel nodes and the rebuild of the
// break-point depth tables after bed change.
#pragma once
#include "channel/node_array.h"

struct run_state;

// Directions of ex_section.
constexpr int kSectionFromArea = 1;    // area -> depth, water level, conveyance
constexpr int kSectionFromLevel = 2;   // water level -> area, top width, conveyance, dK/dy

// Brings every node of the trapezoid and break-point links 1..links into
// agreement. Direction 1 reads the flow areas in `area` (m2; the run's area
// array or a work array of its shape; small negative areas are reset to 0)
// and writes chan_node_depth, yp and conv; direction 2 reads yp and writes
// `area`, topw, conv and dconv. Lake and structure links are left as they
// are. Sets xsec_table_exceeded when a break-point node lies above its table.
// On a negative area or depth, or a table number out of range, prints the
// message, raises code 4000 through report_error, sets rs.xsec_error and
// processes no further link. Returns 1 done, 0 failed; without a built
// network (the node arrays not allocated) it does nothing and returns 1.
int ex_section(run_state& rs, int direction, node_array& area);

// The same on the run's own flow areas (rs.area).
void ex_section(run_state& rs, int mode);

// Manning conveyance K = A R^(2/3) / n (m3/s at a unit slope) of flow area a
// (m2) and wetted perimeter p (m) with inv_n = 1/n; 0 for an empty section.
double manning_conveyance(double inv_n, double a, double p);

// Top width (m) of routed node `node` of link `link` at its depth
// chan_node_depth (trapezoid b + 2 z y; break-point from the node's table, as
// direction 2 gives it; 0 for a link of another kind or a table out of range).
double node_top_width(const run_state& rs, int link, int node);

// What one pass of the section hydraulics met over some nodes.
enum class section_fault {
    none,
    negative_area_trapezoid,    // a trapezoid area at or below -1e-4 m2
    negative_area_breakpoint,   // a break-point area below 0
    negative_depth_trapezoid,   // a trapezoid level below its bed
    negative_depth_breakpoint,  // a break-point level below its bed
    bad_table,                  // a break-point table number out of range
};
struct section_finding {
    section_fault fault = section_fault::none;   // the first fault met
    int node = 0;                                // its node and link
    int link = 0;
    bool table_exceeded = false;                 // a break-point node lay above its table
};

// True when every array the section hydraulics touch has the network's shape
// (`area` the flow areas they read or write).
bool section_network_ready(const run_state& rs, const node_array& area);

// ex_section on nodes first..last of link `link` alone (any link type; only
// trapezoid and break-point links are touched), writing nothing but those
// nodes: stops at the first fault, which it records in `f` unless `f`
// already holds one, and returns false; notes a node above its table in `f`.
// Reports nothing (report_section_finding does).
bool section_nodes(run_state& rs, int direction, node_array& area, int link, int first, int last,
                   section_finding& f);

// Reports a finding as ex_section does: sets xsec_table_exceeded when a node
// lay above its table; on a fault prints its message, sets xsec_error, raises
// code 4000 and returns false.
bool report_section_finding(run_state& rs, const section_finding& f);

// Moves the sections of the erodible break-point links with their bed change
// (committed when bed adjustment is on); see channel/xsec_update.h.
void xsec_update(run_state& rs);
