// Faces of the channel network taken implicitly in a sub-step.
//
// The diffusive-wave flow of a face, Q = K sqrt(dh / L) (K the conveyance of
// the node the water leaves, dh the level difference of its two nodes, L the
// face's length), grows without bound in dh / Q as the water surface levels:
// its conductance dQ/d(dh) = Q / (2 dh) is unbounded at dh = 0. An explicit
// sub-step moves a face's two nodes towards each other's level by
// dt G (1 / s_a + 1 / s_b) of their difference (s the storage T dx of a
// node, T its top width): beyond 1 the nodes pass each other and the water
// rocks, beyond 2 it grows. On water-surface slopes of kDiffusionSlopeFloor
// and more the sub-step keeps that number small (the diffusion number,
// explicit_routing.cpp); on flatter faces (water standing behind a rise, a
// lake or a river's backwater, or a tributary's mouth in a river) a sub-step
// short enough would vanish. There the face is stiff when the number passes
// kMaxDiffusionNumber at the sub-step, and its flow is taken implicitly:
//
//     Q = G (y_up' - y_down'),   G = K / sqrt(|dh| L)
//
// with G the face's secant conductance at the state the sub-step starts from
// (Q / dh there) and y' the levels at the sub-step's end, each node's level
// moving by its volume change over its storage, s dy = dt (inflow - outflow).
// Every stiff face's flow then follows from a linear system over the nodes
// the stiff faces join, with the other faces' flows and every other inflow
// of those nodes known. The stiff faces join nodes as the network does: each
// node has at most one stiff face below it (to its next node, or from a
// link's last node to the first node of the link it joins) and any number
// above, so the system is a forest solved by elimination from its upstream
// ends down (a tridiagonal solve along a line, Thomas's algorithm on a tree).
// The flows level two nodes without passing each other (the secant holds
// Q / dh), conserve what they move (the continuity update uses them as any
// other flow), and become the explicit law as the sub-step shrinks.
//
// No threads: the routing's lead solves the system between the sweep's phases.
#pragma once
#include <vector>

#include "channel/node_array.h"

struct run_state;

// A routed node: node `node` of link `link`.
struct node_ref {
    int link = 0;
    int node = 0;
};

// Secant conductance G = K / sqrt(|dh| L) (m2/s) of a face of length L (m)
// whose nodes' levels differ by dh (m), K (m3/s) the conveyance of the node
// the water leaves.
double stiff_face_conductance(double conveyance, double drop, double length);

// Diffusion number per second of sub-step (1/s) of such a face between
// nodes of storage s_up and s_down (T dx, m2): (dQ/d(dh)) (1/s_up +
// 1/s_down) / 2 with dQ/d(dh) = G / 2; for a face between two equal nodes of a
// link it is D / dx2. Infinite when a node has no storage.
double stiff_face_rate(double conveyance, double drop, double length, double storage_up,
                       double storage_down);

class stiff_faces {
public:
    // Forgets the faces of the last sub-step.
    void clear();

    // A stiff face from routed node `up` (where its flow is stored) to routed
    // node `down`, of length `length` (m), with the level difference `drop`
    // (m, up minus down) and the conveyance `conveyance` (m3/s, of the node
    // the water leaves) of the state the sub-step starts from.
    void add(node_ref up, node_ref down, double length, double drop, double conveyance);

    bool empty() const { return faces_.empty(); }
    int count() const { return static_cast<int>(faces_.size()); }

    // Orders the nodes the faces join for the solve, from the upstream ends
    // down (`rank` gives each link's place in an order of the links in which
    // every link comes after the links that drain into it), and takes each
    // node's storage T dx from its depth (m2).
    void prepare(const run_state& rs, const std::vector<int>& rank);

    // The nodes the faces join, in the order of the solve.
    const std::vector<node_ref>& nodes() const { return nodes_; }

    // Writes the faces' flows into `flows` (m3/s, at each face's upstream
    // node) for a sub-step of dt seconds, given each node's inflow from
    // everything but the stiff faces (`inflow`, m3/s, in the order of
    // nodes()).
    void solve(const std::vector<double>& inflow, double dt, node_array& flows);

    // Sets the faces' flows in `flows` to 0 (the state their nodes' inflow
    // without them is taken from).
    void clear_flows(node_array& flows) const;

private:
    struct face {
        node_ref up, down;
        int up_index = -1;     // position of the nodes in nodes_
        int down_index = -1;
        double conductance = 0.0;   // G, m2/s
        double drop = 0.0;          // dh of the start state, m
    };
    std::vector<face> faces_;
    std::vector<node_ref> nodes_;
    std::vector<double> storage_;   // s = T dx of each node, m2
    std::vector<int> below_;        // each node's face below it (-1: none)
    std::vector<double> diag_, rhs_, level_;   // the solve's work, per node
};
