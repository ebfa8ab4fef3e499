// The implicit flows of the stiff faces of a sub-step (see stiff_faces.h).
#include "channel/stiff_faces.h"

#include <algorithm>
#include <cmath>

#include "channel/xsection.h"
#include "core/index.h"
#include "state/run_state.h"

namespace {

// Smallest level difference a face's conductance is taken at, m: faces of
// level water have a conductance so large that their nodes move as one pool.
constexpr double kLevelFloor = 1e-9;

}  // namespace

double stiff_face_conductance(double conveyance, double drop, double length) {
    return conveyance / std::sqrt(std::max(std::fabs(drop), kLevelFloor) * length);
}

double stiff_face_rate(double conveyance, double drop, double length, double storage_up,
                       double storage_down) {
    if (!(storage_up > 0.0) || !(storage_down > 0.0)) return HUGE_VAL;
    const double tangent = 0.5 * stiff_face_conductance(conveyance, drop, length);   // m2/s
    return 0.5 * tangent * (1.0 / storage_up + 1.0 / storage_down);
}

void stiff_faces::clear() {
    faces_.clear();
    nodes_.clear();
}

void stiff_faces::add(node_ref up, node_ref down, double length, double drop, double conveyance) {
    face f;
    f.up = up;
    f.down = down;
    f.drop = drop;
    f.conductance = stiff_face_conductance(conveyance, drop, length);
    faces_.push_back(f);
}

void stiff_faces::prepare(const run_state& rs, const std::vector<int>& rank) {
    nodes_.clear();
    for (const face& f : faces_) {
        nodes_.push_back(f.up);
        nodes_.push_back(f.down);
    }
    auto before = [&](const node_ref& a, const node_ref& b) {
        const int ra = rank[ix(a.link)], rb = rank[ix(b.link)];
        return ra != rb ? ra < rb : a.node < b.node;
    };
    std::sort(nodes_.begin(), nodes_.end(), before);
    nodes_.erase(std::unique(nodes_.begin(), nodes_.end(),
                             [](const node_ref& a, const node_ref& b) {
                                 return a.link == b.link && a.node == b.node;
                             }),
                 nodes_.end());
    auto index_of = [&](const node_ref& n) {
        return static_cast<int>(std::lower_bound(nodes_.begin(), nodes_.end(), n, before) - nodes_.begin());
    };
    below_.assign(nodes_.size(), -1);
    for (size_t k = 0; k < faces_.size(); ++k) {
        face& f = faces_[k];
        f.up_index = index_of(f.up);
        f.down_index = index_of(f.down);
        below_[ix(f.up_index)] = static_cast<int>(k);
    }
    storage_.resize(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const node_ref& n = nodes_[i];
        storage_[i] = node_top_width(rs, n.link, n.node) * rs.dx[ix(n.link)];
    }
}

void stiff_faces::solve(const std::vector<double>& inflow, double dt, node_array& flows) {
    const size_t n = nodes_.size();
    diag_.assign(n, 0.0);
    rhs_.assign(n, 0.0);
    level_.assign(n, 0.0);
    // Row of node i: (s_i + dt sum G) dy_i - dt G dy_other = dt (inflow_i -+ G dh).
    for (size_t i = 0; i < n; ++i) {
        diag_[i] = storage_[i];
        rhs_[i] = dt * inflow[i];
    }
    for (const face& f : faces_) {
        const double c = dt * f.conductance;   // m2
        diag_[ix(f.up_index)] += c;
        diag_[ix(f.down_index)] += c;
        rhs_[ix(f.up_index)] -= c * f.drop;
        rhs_[ix(f.down_index)] += c * f.drop;
    }
    // From the upstream ends down: each node's level change in terms of the
    // node below it, folded into that node's row.
    for (size_t i = 0; i < n; ++i) {
        const int k = below_[i];
        if (k < 0) continue;
        const face& f = faces_[ix(k)];
        const double c = dt * f.conductance;
        // A dry node without width joined by a face that passes nothing
        // (its water leaves a film) has no row: it keeps its level.
        const double share = diag_[i] > 0.0 ? c / diag_[i] : 0.0;
        diag_[ix(f.down_index)] -= c * share;
        rhs_[ix(f.down_index)] += share * rhs_[i];
    }
    // And back up: the level changes, m.
    for (size_t i = n; i-- > 0;) {
        const int k = below_[i];
        const double below = k < 0 ? 0.0 : dt * faces_[ix(k)].conductance * level_[ix(faces_[ix(k)].down_index)];
        level_[i] = diag_[i] > 0.0 ? (rhs_[i] + below) / diag_[i] : 0.0;
    }
    for (const face& f : faces_) {
        flows(ix(f.up.node), ix(f.up.link)) =
            f.conductance * (f.drop + level_[ix(f.up_index)] - level_[ix(f.down_index)]);
    }
}

void stiff_faces::clear_flows(node_array& flows) const {
    for (const face& f : faces_) flows(ix(f.up.node), ix(f.up.link)) = 0.0;
}
