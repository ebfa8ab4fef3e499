/*
 * Generates a seeded family of small catchments with a channel network, lakes and weir or culvert
 * structures, writes each one as a complete model project that rains a tracer at one fixed
 * concentration, and checks runs of it. family_member_at draws a member's settings from its index
 * alone. write_family_member then builds the ground by priority flood, cuts its stream cells into
 * links at a threshold chosen to come near the wanted link count, turns some links into lakes or
 * adds structures below them, numbers the links upstream first, and writes the channel,
 * stream-cell, table, map and project files. run_family_member runs that project and records, at
 * each step, the worst departure of wet cells, channel nodes and lakes from the rain's
 * concentration, together with the worst constituent and sediment balance residuals.
 */
#include "transport_family.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

#include "constituent_books.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/channel_sediment.h"
#include "quality/channel_sediment_step.h"
#include "quality/conc_lakes.h"
#include "quality/sediment_step.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"
#include "valley.h"

namespace pluvo_test {

namespace {

// Draws from one seed, the same on every platform (the engine's raw numbers
// scaled here; the library's distributions may differ between libraries).
class draws {
public:
    // The generator's whole output sequence is fixed by its seed, so each member repeats exactly
    // on every machine.
    explicit draws(unsigned seed) : gen_(seed) {}
    // A raw 32-bit output divided by 2^32 lies in [0, 1), so the result can reach lo but never hi;
    // for example, a raw value of half the range turns uniform(2, 4) into 3.
    double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(gen_()) / 4294967296.0); }
    int between(int lo, int hi) {   // lo..hi
        // Scaling the [0, 1) fraction by the number of values and truncating gives each of lo..hi
        // an equal share; for example, between(3, 9) with a fraction of 0.99 gives 3 + int(6.93) =
        // 9.
        return lo + static_cast<int>(static_cast<double>(gen_()) / 4294967296.0 * (hi - lo + 1));
    }
    // Returns true with probability p, using one draw.
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

private:
    // The standard 32-bit Mersenne Twister, whose raw outputs are specified for a given seed.
    std::mt19937 gen_;
};

// A link of the generated network.
struct gen_link {
    // A channel link carries grid cells, a lake link holds its cells as one pit, and a structure
    // link has no cells and sits between one upstream link and its downstream link.
    enum kind_t { channel, lake, structure } kind = channel;
    std::vector<int> cells;   // grid cells (0-based row-major), upstream first; none for a structure
    std::vector<int> ups;     // upstream links (indices)
    int down = -1;            // downstream link (index), -1 at the outlet
    // Set by number_links from 1 up to the number of links, after every link upstream of it, so
    // the outlet link gets the largest number.
    int number = 0;           // number in the channel file
    bool weir = true;         // a structure: weir, else a round culvert
};

// The generated catchment: the ground, its drainage tree and its links, shared by the generation
// steps in the order they run.
struct network {
    int rows = 0, cols = 0;
    double cell = 10.0;
    std::vector<double> ground;    // m, row-major
    std::vector<int> down;         // cell each cell drains to, -1 at the outlet
    // Counted in cells and including the cell itself, so a head cell has 1 and the outlet has the
    // whole grid.
    std::vector<double> area;      // cells draining through each cell
    int outlet = 0;                // outlet cell
    std::vector<gen_link> links;
    std::vector<int> link_of;      // link of each stream or lake cell, -1 none
};

// Converts a 0-based row and column to a row-major index.
int at(const network& n, int r, int c) { return r * n.cols + c; }

// The ground: a valley falling to the outlet at the foot of column c0, with
// bumps, drained to the outlet along the way a flood from it reached each
// cell (every cell stands at least 2 mm above the cell it drains to).
void make_ground(network& n, draws& d) {
    const int R = n.rows, C = n.cols;
    // The outlet column falls in the middle third of the grid; with 30 columns it is 10 to 20.
    const int c0 = d.between(C / 3, (2 * C) / 3);
    n.outlet = at(n, R - 1, c0);
    // These are the down-valley and cross-valley slopes in m/m.
    const double sy = d.uniform(0.004, 0.03), sx = d.uniform(0.005, 0.05);
    std::vector<double> g(static_cast<size_t>(R * C));
    // This builds a plane V. It rises by sy per metre northward from the last row and by sx per
    // metre sideways from column c0; with 10 m cells, sy 0.01 and 30 rows, the first row stands
    // 2.9 m above the last one in column c0.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            g[at(n, r, c)] = 100.0 + sy * n.cell * (R - 1 - r) + sx * n.cell * std::abs(c - c0);
    // Roughness of the cell scale, so that flow paths wander and join as
    // a tree rather than run straight down the slopes.
    const double rough = 0.5 * n.cell * std::max(sx, sy);
    for (double& z : g) z += d.uniform(-rough, rough);
    const int bumps = d.between(3, 9);
    for (int b = 0; b < bumps; ++b) {
        // The bump centre and its spread sig are in cells. A negative amp digs a hollow, which the
        // flood below then fills.
        const double br = d.uniform(0, R), bc = d.uniform(0, C);
        const double amp = d.uniform(-0.8, 1.5), sig = d.uniform(1.5, 4.0);
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) {
                const double e = ((r - br) * (r - br) + (c - bc) * (c - bc)) / (2.0 * sig * sig);
                g[at(n, r, c)] += amp * std::exp(-e);
            }
    }
    n.ground.assign(g.size(), 0.0);
    n.down.assign(g.size(), -1);
    // Marks cells already queued, so that each cell gets exactly one downstream cell.
    std::vector<char> reached(g.size(), 0);
    using item = std::tuple<double, long, int>;
    // A min-heap on (height, sequence, cell). The unique sequence number breaks ties between equal
    // heights in push order, so the flood is deterministic.
    std::priority_queue<item, std::vector<item>, std::greater<item>> q;
    long seq = 0;
    n.ground[n.outlet] = g[n.outlet];
    reached[n.outlet] = 1;
    q.push({n.ground[n.outlet], seq++, n.outlet});
    std::vector<int> order;
    // The priority flood pops the lowest queued cell first. Each unreached neighbour drains to the
    // popped cell and is raised to at least 2 mm above it, which fills every pit; a cell of 100.5
    // m beside a popped 100.6 m becomes 100.602 m.
    while (!q.empty()) {
        const int k = std::get<2>(q.top());
        q.pop();
        // The pop order lists each cell after the cell it drains to.
        order.push_back(k);
        const int r = k / C, c = k % C;
        // The four neighbours are north, south, west and east, with -1 where a neighbour would
        // fall off the grid.
        const int nb[4] = {r > 0 ? k - C : -1, r < R - 1 ? k + C : -1, c > 0 ? k - 1 : -1, c < C - 1 ? k + 1 : -1};
        for (int m : nb) {
            if (m < 0 || reached[m]) continue;
            reached[m] = 1;
            n.down[m] = k;
            n.ground[m] = std::max(g[m], n.ground[k] + 0.002);
            q.push({n.ground[m], seq++, m});
        }
    }
    n.area.assign(g.size(), 1.0);
    // Reversed pop order visits each cell before its downstream cell, so a cell's area is complete
    // before it is added below.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (n.down[*it] >= 0) n.area[n.down[*it]] += n.area[*it];
}

// The links of the stream cells draining at least `threshold` cells (cells
// upstream first), as a link per run between junctions.
std::vector<gen_link> links_for(const network& n, double threshold) {
    const size_t N = n.ground.size();
    std::vector<std::vector<int>> ups(N);
    // Only cells draining at least the threshold become stream cells. Area only grows downstream,
    // so the stream cells form one tree rooted at the outlet, and the outlet always starts a link.
    for (size_t k = 0; k < N; ++k)
        if (n.area[k] >= threshold && n.down[k] >= 0) ups[n.down[k]].push_back(static_cast<int>(k));
    // Sorting makes the order of links and upstream lists independent of scan details.
    for (auto& u : ups) std::sort(u.begin(), u.end());
    std::vector<gen_link> links;
    std::vector<int> link_of(N, -1);
    // A depth-first walk from the outlet, in which each popped cell starts a link at its
    // downstream end.
    std::vector<int> stack = {n.outlet};
    while (!stack.empty()) {
        const int start = stack.back();
        stack.pop_back();
        gen_link l;
        l.cells.push_back(start);
        while (ups[l.cells.back()].size() == 1) l.cells.push_back(ups[l.cells.back()][0]);
        std::reverse(l.cells.begin(), l.cells.end());
        const int index = static_cast<int>(links.size());
        // Each stream cell belongs to exactly one link.
        for (int k : l.cells) link_of[k] = index;
        links.push_back(l);
        // Each upstream cell at the junction starts a link of its own.
        for (int u : ups[l.cells.front()]) stack.push_back(u);
    }
    // The connections need a complete link_of, so they are set in a second pass.
    for (size_t i = 0; i < links.size(); ++i) {
        const int last = links[i].cells.back();
        // The down link is the link of the cell below this link's last cell, or -1 for the outlet
        // link.
        links[i].down = n.down[last] >= 0 ? link_of[n.down[last]] : -1;
        for (int u : ups[links[i].cells.front()]) links[i].ups.push_back(link_of[u]);
    }
    return links;
}

// Numbers every link after the links above it, the outlet link last.
void number_links(std::vector<gen_link>& links) {
    // The tree has a single link with no downstream link; it is the root.
    int root = -1;
    for (size_t i = 0; i < links.size(); ++i)
        if (links[i].down < 0) root = static_cast<int>(i);
    int done = 0;
    // An iterative post-order walk: a link is pushed back as expanded before its upstream links
    // are pushed, so it is numbered only after all of them. An outlet with two head links gives
    // the heads 1 and 2 and the outlet 3.
    std::vector<std::pair<int, bool>> walk = {{root, false}};
    while (!walk.empty()) {
        const auto [i, expanded] = walk.back();
        walk.pop_back();
        if (expanded) {
            links[static_cast<size_t>(i)].number = ++done;
            continue;
        }
        walk.push_back({i, true});
        for (int u : links[static_cast<size_t>(i)].ups) walk.push_back({u, false});
    }
}

double draw_threshold(const network& n, int wanted) {
    double best = 2.0;
    // The first candidate always replaces the starting best, so the default of 2.0 survives only
    // if no candidate is tried.
    int best_gap = 1 << 30;
    // Candidates start at half the outlet's area and shrink by 10% each time down to 2; an outlet
    // area of 900 gives 450, 405, 364.5 and so on. Each candidate rebuilds all the links.
    for (double t = std::max(n.area[n.outlet] / 2.0, 2.0); t >= 2.0; t *= 0.9) {
        const int count = static_cast<int>(links_for(n, t).size());
        const int gap = std::abs(count - wanted);
        // The strict comparison keeps the larger threshold when two thresholds give the same gap.
        if (gap < best_gap) {
            best_gap = gap;
            best = t;
        }
    }
    return best;
}

}  // namespace

family_member family_member_at(int index) {
    family_member m;
    m.index = index;
    // Each index gets its own seed, with unsigned wraparound on large indices.
    m.seed = 20261214u + 7919u * static_cast<unsigned>(index);
    draws d(m.seed);
    // Every sixth member is long-term: indices 5, 11, 17 and so on.
    m.long_term = index % 6 == 5;
    m.links_wanted = m.long_term ? d.between(5, 10) : d.between(5, 60);
    // For example, 30 wanted links and a draw of 2 give a side of 27, and rows and columns of 25
    // to 29.
    const int side = std::min(40, 10 + m.links_wanted / 2 + d.between(0, 4));
    m.rows = side + d.between(-2, 2);
    m.cols = side + d.between(-2, 2);
    // Only event members make a draw here, so every later draw of a long-term member comes one
    // step earlier in the sequence.
    m.cell = m.long_term ? 20.0 : 10.0 + 5.0 * d.between(0, 2);
    m.lakes = d.between(0, 2);
    m.structures = d.between(0, 2);
    // Green-Ampt is on for even indices and for all long-term members.
    m.green_ampt = index % 2 == 0 || m.long_term;
    m.film_mm = index % 3 == 0 ? d.uniform(1.0, 4.0) : 0.0;
    // Dispersion is on for indices 2, 3, 6, 7, 10, 11 and so on; heavy rain falls on 3, 4, 5, 9,
    // 10, 11 and so on.
    m.dispersion = (index / 2) % 2 == 1;
    const bool heavy = (index / 3) % 2 == 1;
    m.rain_mm_h = heavy ? d.uniform(60.0, 130.0) : d.uniform(5.0, 20.0);
    m.rain_minutes = d.between(15, 40);
    // An event member runs 15 to 30 minutes past the end of its rain.
    m.minutes = m.long_term ? 720 : m.rain_minutes + d.between(15, 30);
    // The explicit scheme is used on indices 3, 7, 11 and so on.
    m.explicit_scheme = index % 4 == 3;
    // These overrides come after all the draws, so the sequence of draws is unchanged. Cell size,
    // link count and Green-Ampt were already set while the long-term flag still held.
    if (index >= 36) {
        // The paths: never long-term; at most one lake.
        m.long_term = false;
        m.minutes = m.rain_minutes + 20;
        m.lakes = std::min(m.lakes, 1);
        // Erosion is on unless index % 3 is 2, and overbank flow is on unless index % 3 is 0, so
        // multiples of 3 have erosion without overbank flow.
        m.erosion = index % 3 != 2;
        m.point_input = index % 2 == 0;
        m.overbank = index % 3 != 0;
        if (m.erosion || m.overbank) m.rain_mm_h = std::max(m.rain_mm_h, 50.0);
    }
    return m;
}

std::string describe(const family_member& m) {
    char line[512];
    // snprintf cuts the text at 511 characters if it runs longer.
    std::snprintf(line, sizeof line,
                  "member %2d: %dx%d cells of %.0f m, ~%d links, %d lake(s), %d structure(s), %s, film %.1f mm, "
                  "dispersion %s, rain %.0f mm/h for %d min, %s, %s%s%s%s",
                  m.index, m.rows, m.cols, m.cell, m.links_wanted, m.lakes, m.structures,
                  m.green_ampt ? "Green-Ampt" : "no infiltration", m.film_mm, m.dispersion ? "on" : "off",
                  m.rain_mm_h, m.rain_minutes,
                  m.long_term ? "long-term 12 h over an aquifer, snow then rain" : "event",
                  m.explicit_scheme ? "explicit overland" : "default overland",
                  m.erosion ? ", erosion and channel sediment" : "", m.point_input ? ", a point input" : "",
                  m.overbank ? ", overbank flow" : "");
    return line;
}

family_network write_family_member(const std::string& dir, const family_member& m, double timestep,
                                   int threads) {
    // The XOR gives a stream different from the one family_member_at drew the settings from, while
    // still depending only on the seed.
    draws d(m.seed ^ 0x5bd1e995u);
    network n;
    n.rows = m.rows;
    n.cols = m.cols;
    n.cell = m.cell;
    make_ground(n, d);
    // The threshold is chosen on this member's ground, and then the links are built at that
    // threshold.
    n.links = links_for(n, draw_threshold(n, m.links_wanted));
    std::vector<gen_link>& L = n.links;

    // Lakes: links of two cells or more that are not the outlet link, drain
    // into a channel link and take in no lake; their cells become a flat pit.
    std::vector<int> candidates;
    // A candidate has at least two cells and is neither the outlet link nor a link draining
    // straight into the outlet link.
    for (size_t i = 0; i < L.size(); ++i)
        if (L[i].down >= 0 && L[i].cells.size() >= 2 && L[static_cast<size_t>(L[i].down)].down >= 0)
            candidates.push_back(static_cast<int>(i));
    int lakes = 0;
    // There are at most 20 draws, and a redrawn or rejected candidate is skipped, so fewer lakes
    // than asked can result.
    for (int tries = 0; tries < 20 && lakes < m.lakes && !candidates.empty(); ++tries) {
        const int i = candidates[static_cast<size_t>(d.between(0, static_cast<int>(candidates.size()) - 1))];
        gen_link& l = L[static_cast<size_t>(i)];
        // Together with the check on the upstream links, this keeps any lake from draining into,
        // or taking in, another lake.
        if (l.kind != gen_link::channel || L[static_cast<size_t>(l.down)].kind != gen_link::channel) continue;
        bool beside_lake = false;
        for (int u : l.ups) beside_lake = beside_lake || L[static_cast<size_t>(u)].kind == gen_link::lake;
        if (beside_lake) continue;
        l.kind = gen_link::lake;
        ++lakes;
    }
    // Structures: below a channel or lake link that drains into a channel link.
    int structures = 0;
    for (int tries = 0; tries < 20 && structures < m.structures; ++tries) {
        // Any link can be drawn, including a lake.
        const int i = d.between(0, static_cast<int>(L.size()) - 1);
        const gen_link& l = L[static_cast<size_t>(i)];
        // Once a link drains into a structure, its down link is no longer a channel, so each link
        // gets at most one structure.
        if (l.kind == gen_link::structure || l.down < 0) continue;
        if (L[static_cast<size_t>(l.down)].kind != gen_link::channel) continue;
        gen_link s;
        s.kind = gen_link::structure;
        s.weir = d.chance(0.5);
        s.ups = {i};
        s.down = l.down;
        const int si = static_cast<int>(L.size());
        // The structure takes the place of link i among its down link's upstream links.
        for (int& u : L[static_cast<size_t>(l.down)].ups)
            if (u == i) u = si;
        // l refers into L and is not used after the push_back, which may reallocate.
        L[static_cast<size_t>(i)].down = si;
        L.push_back(s);
        ++structures;
    }
    // Numbering comes after the structures are inserted, so each structure is numbered below its
    // downstream link.
    number_links(L);
    // Structures have no cells, so they never appear in link_of.
    n.link_of.assign(n.ground.size(), -1);
    for (size_t i = 0; i < L.size(); ++i)
        for (int k : L[i].cells) n.link_of[k] = static_cast<int>(i);

    // Lake pits: the lake's cells 0.3 m below the lowest of them.
    std::map<int, double> floor_of;   // lake link -> floor, m
    // Every lake's cells become one flat floor; a lowest cell of 101.2 m gives a floor of 100.9 m.
    for (size_t i = 0; i < L.size(); ++i) {
        if (L[i].kind != gen_link::lake) continue;
        double low = 1e300;
        for (int k : L[i].cells) low = std::min(low, n.ground[k]);
        floor_of[static_cast<int>(i)] = low - 0.3;
        for (int k : L[i].cells) n.ground[k] = low - 0.3;
    }

    // Beds carved from the heads down, 0.5 m below the lower of the ground
    // and the bed above less 2 mm per metre; points at the cell faces.
    const double depth = 0.5, drop = 0.002 * n.cell;
    std::vector<size_t> by_number(L.size());
    // by_number lists link indices in number order, so each link comes after every link above it.
    for (size_t i = 0; i < L.size(); ++i) by_number[static_cast<size_t>(L[i].number - 1)] = i;
    std::map<int, double> top;
    std::vector<std::vector<int>> cell_ups(n.ground.size());
    // cell_ups holds, for each stream or lake cell, the stream or lake cells draining into it. A
    // structure has no cells, so the cells across it stay linked.
    for (size_t k = 0; k < n.ground.size(); ++k)
        if (n.link_of[k] >= 0 && n.down[k] >= 0 && n.link_of[static_cast<size_t>(n.down[k])] >= 0)
            cell_ups[static_cast<size_t>(n.down[k])].push_back(static_cast<int>(k));
    // Upstream cells always come earlier, so each top is set before it is used. For example,
    // ground of 101.0 below an upstream top of 100.99 with a drop of 0.02 gives 100.97.
    for (size_t i : by_number) {
        for (int k : L[i].cells) {
            double t = n.ground[k];
            for (int u : cell_ups[static_cast<size_t>(k)]) t = std::min(t, top[u] - drop);
            top[k] = t;
        }
    }
    auto bed = [&](int k) { return top[k] - depth; };

    // The channel file.
    size_t maxnodes = 1;
    // A link of n cells has n + 1 nodes at its faces; a structure gives 1.
    for (const gen_link& l : L) maxnodes = std::max(maxnodes, l.cells.size() + 1);
    std::string chan = "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS " + std::to_string(L.size()) +
                       "\nMAXNODES " + std::to_string(maxnodes) + "\n";
    for (size_t i : by_number) {
        const gen_link& l = L[i];
        std::vector<int> up;
        for (int u : l.ups) up.push_back(L[static_cast<size_t>(u)].number);
        std::sort(up.begin(), up.end());
        // For example, link 5 draining to link 9 with upstream links 4 and 2 writes "CONNECT 5 9 2
        // 2 4", and the outlet link writes 0 as its downstream link.
        chan += "CONNECT " + std::to_string(l.number) + " " +
                std::to_string(l.down >= 0 ? L[static_cast<size_t>(l.down)].number : 0) + " " +
                std::to_string(up.size());
        for (int u : up) chan += " " + std::to_string(u);
        chan += "\n";
    }
    // The bed at the foot of a link that feeds a structure, m.
    auto foot = [&](const gen_link& l) {
        // floor_of is keyed by the lake's link index, which link_of gives for any of the lake's
        // cells.
        if (l.kind == gen_link::lake) return floor_of[n.link_of[l.cells.back()]];
        return bed(l.cells.back());
    };
    for (size_t i : by_number) {
        const gen_link& l = L[i];
        chan += "LINK " + std::to_string(l.number) + "\nDX " + fixed(n.cell) + "\n";
        if (l.kind == gen_link::lake) {
            const double fl = floor_of[static_cast<int>(i)];
            // The levels are set from the floor; a floor of 100.9 gives a minimum of 99.9, a start
            // of 101.1 and a maximum of 103.9.
            chan += "NODES 1\nLAKE\nMINWSE " + fixed(fl - 1.0) + "\nINITWSE " + fixed(fl + 0.2) +
                    "\nMAXWSE " + fixed(fl + 3.0) + "\nNUMPTS " + std::to_string(l.cells.size()) + "\n";
            for (size_t q = 0; q < l.cells.size(); ++q) {
                const int k = l.cells[q];
                chan += std::to_string(k / n.cols + 1) + " " + std::to_string(k % n.cols + 1);
                // Writes the 1-based row and column pairs, ten to a line.
                chan += (q % 10 == 9 || q + 1 == l.cells.size()) ? "\n" : " ";
            }
            continue;
        }
        if (l.kind == gen_link::structure) {
            // A structure has exactly one upstream link. The weir crest sits 0.1 m above that
            // link's foot, and the culvert falls from 0.05 m above it to the foot.
            const double base = foot(L[static_cast<size_t>(l.ups[0])]);
            if (l.weir) {
                chan += "STRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 2.0\nCREST_LOW_ELEV " +
                        fixed(base + 0.1) + "\nDISCHARGE_COEFF_FORWARD 1.6\n";
            } else {
                chan += "STRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE round_culvert\nDIAMETER 0.6\nLENGTH 10.0\nUPINVERT " +
                        fixed(base + 0.05) + "\nDOWNINVERT " + fixed(base) +
                        "\nINLET_DISCH_COEFF 0.6\nREV_FLOW_DISCH_COEFF 0.6\nROUGH_COEFF 0.013\n";
            }
            continue;
        }
        const std::vector<int>& cells = l.cells;
        std::vector<double> faces;
        // The face between cell q-1 and cell q sits half a drop above the bed of cell q.
        for (size_t q = 1; q < cells.size(); ++q) faces.push_back(bed(cells[q]) + 0.5 * drop);
        const int below = n.down[cells.back()];
        // Below the last cell, the face is half a drop above the bed of the next cell down, or
        // half a drop below the last bed at the outlet.
        faces.push_back(below >= 0 ? bed(below) + 0.5 * drop : bed(cells.back()) - 0.5 * drop);
        // A head cell has no face above, so its first face mirrors the next face about its bed; a
        // bed of 99.5 and a next face of 99.48 give 99.52.
        const double first = !cell_ups[static_cast<size_t>(cells.front())].empty()
                                 ? bed(cells.front()) + 0.5 * drop
                                 : 2.0 * bed(cells.front()) - faces.front();
        faces.insert(faces.begin(), first);
        // Width grows with the area at the link's foot; 400 cells give 1.6 m.
        const double width = 1.0 + 0.03 * std::sqrt(n.area[static_cast<size_t>(cells.back())]);
        chan += "NODES " + std::to_string(cells.size() + 1) + (m.erosion ? "\nTRAP_ERODE" : "\nTRAPEZOID") +
                "\nMANNINGS_N 0.035\n";
        for (size_t p = 0; p < faces.size(); ++p) {
            chan += "NODE " + std::to_string(p + 1) + "\nELEV " + fixed(faces[p]) + "\n";
            if (p == 0) {
                // The cross-section is written only on node 1. Its bankfull depth is 0.15 m with
                // overbank flow, otherwise the 0.5 m that the beds were carved to.
                chan += "XSEC\nBOTTOM_WIDTH " + fixed(width, 3) + "\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH " +
                        fixed(m.overbank ? 0.15 : depth, 3) + "\n";
                if (m.erosion) chan += "MAX_EROSION 0.3\n";
            }
        }
    }
    write_file(dir + "/family.chn", chan);

    // The stream cells of the channel links, one node each.
    int stream_cells = 0;
    std::string pairs;
    for (size_t i : by_number) {
        // Only channel links get stream cells; lake cells are left out.
        if (L[i].kind != gen_link::channel) continue;
        for (size_t q = 0; q < L[i].cells.size(); ++q) {
            const int k = L[i].cells[q];
            pairs += "CELLIJ " + std::to_string(k / n.cols + 1) + " " + std::to_string(k % n.cols + 1) +
                     "\nLINKNODE " + std::to_string(L[i].number) + " " + std::to_string(q + 1) + " 1.0\n";
            ++stream_cells;
        }
    }
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(stream_cells) + "\n";
    // One NUMNODES line per stream cell comes before all the cell and node pairs.
    for (int q = 0; q < stream_cells; ++q) gst += "NUMNODES 1\n";
    write_file(dir + "/family.gst", gst + pairs);

    // Maps.
    grid_spec g;
    g.rows = n.rows;
    g.cols = n.cols;
    g.cell = n.cell;
    // The maps' north edge is rows * cell; the lambdas receive 1-based rows and columns, so they
    // subtract 1 before at.
    g.north = n.rows * n.cell;
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    write_grid(dir + "/elev.asc", g, [&](int r, int c) { return n.ground[at(n, r - 1, c - 1)]; }, 4);
    write_grid(dir + "/con.idx", g, [](int, int) { return 1.0; }, 0);

    // The tracer at C in the rain, the starting water, the aquifer.
    const std::string C = fixed(kFamilyConc, 4);
    // Pads the row to 86 columns before its numbers. The first number is 0.3 with dispersion,
    // otherwise 0, and C appears twice.
    std::string row = "1     row";
    row.resize(86, ' ');
    row += std::string(m.dispersion ? "0.3" : "0") + " 0 0 0 " + C + " 0 0 " + C + "\n";
    std::string sediments;
    if (m.erosion) {
        write_grid(dir + "/soil.idx", g, [](int, int) { return 1.0; }, 0);
        // The class label is padded to 40 columns before each class's numbers.
        std::string cls(40, ' ');
        cls.replace(0, 5, "class");
        std::string soil = "1     row";
        soil.resize(86, ' ');
        sediments = "INDEX_MAP soil.idx Soil\nSEDIMENTS\nNUM_SED 3\nDescription SG D(mm) fbind file\n" + cls +
                    "2.65 0.002 0 clay.out\n" + cls + "2.65 0.03 0 silt.out\n" + cls +
                    "2.65 0.5 0 sand.out\nSOIL_EROSION_PROPS Soil\nNUM_IDS 1\nNUM_SED 3\nID title\n" + soil +
                    "100 1 0.002 0 1 0.3 0.4 0.3\n";
    }
    // PARTITION 0 is written only when erosion is on.
    write_file(dir + "/table.cmt", "PLUVO_INDEX_MAP_TABLES\nINDEX_MAP con.idx \"Con\"\n" + sediments +
                                       "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Con\" \"tracer\"\nPRECIP_CONC " +
                                       C + (m.erosion ? "\nPARTITION 0" : "") + "\nNUM_IDS 1\nID    DESCRIPTION\n" + row);

    // The outlet is given as a 1-based row and column.
    const int outlet_row = n.outlet / n.cols + 1, outlet_col = n.outlet % n.cols + 1;
    project_file p;
    // HYD_FREQ is hourly for long-term members and every minute for events, and MAP_FREQ equals
    // the total minutes.
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("GRIDSIZE", n.cell)
        .card("ROWS", std::to_string(n.rows))
        .card("COLS", std::to_string(n.cols))
        .card("TOT_TIME", std::to_string(m.minutes))
        .card("TIMESTEP", timestep)
        .card("OUTROW", std::to_string(outlet_row))
        .card("OUTCOL", std::to_string(outlet_col))
        .card("OUTSLOPE", "0.005")
        .card("HYD_FREQ", m.long_term ? "60" : "1")
        .card("MAP_FREQ", std::to_string(m.minutes))
        .card("SUMMARY", "family.sum")
        .card("OUTLET_HYDRO", "family.otl")
        .card("MANNING_N", "0.05")
        .card("CHAN_EXPLIC")
        .card("CHANNEL_INPUT", "family.chn")
        .card("STREAM_CELL", "family.gst")
        .card("MAPPING_TABLE", "table.cmt")
        .card("OV_CON_TRANS")
        .card("CHAN_CON_TRANS")
        .card("INIT_CHAN_CONC", C)
        .card("CHAN_DISP_COEF", m.dispersion ? "1.0" : "0")
        .card("SUPER_QUIET")
        .card("NUM_THREADS", std::to_string(threads));
    // Only the explicit members set OVERTYPE; the others keep the model's default.
    if (m.explicit_scheme) p.card("OVERTYPE", "1");
    if (m.erosion) {
        p.card("SOIL_EROSION", "1").card("OUTLET_SED_FLUX", "sed.out").card("SAND_SIZE", "0.25");
        p.card("WATER_TEMP", "20").card("SED_POROSITY", "0.4").card("SEDIMENT_CONTAM");
    }
    if (m.overbank) p.card("OVERBANK_FLOW");
    if (m.point_input) {
        // On the first node of the first head link (a link with no links above).
        int head = 0;
        for (size_t i : by_number)
            if (L[i].kind == gen_link::channel && L[i].ups.empty()) {
                head = L[i].number;
                break;
            }
        if (head > 0) {
            write_file(dir + "/points.txt", "NUMPT 1\nPOINT " + std::to_string(head) + " 1 0.2 " + C + "\nNRPDS 0\n");
            p.card("CHAN_POINT_INPUT", "points.txt");
        }
    }
    if (m.film_mm > 0.0) {
        // Converts film from mm to m, so 2.5 mm becomes 0.0025 m.
        write_grid(dir + "/film.asc", g, [&](int, int) { return m.film_mm / 1000.0; }, 6);
        p.card("READ_OV_HOTSTART", "film.asc");
    }
    // Writes a map of one value everywhere and names it on the given card.
    auto uniform_map = [&](const char* card, const char* file, double value) {
        write_grid(dir + "/" + file, g, [&](int, int) { return value; }, 4);
        p.card(card, file);
    };
    if (m.green_ampt) {
        uniform_map("CONDUCTIVITY", "ks.asc", m.long_term ? 0.5 : 0.3);
        uniform_map("CAPILLARY", "hc.asc", 10.0);
        uniform_map("POROSITY", "por.asc", 0.45);
        uniform_map("MOISTURE", "moist.asc", 0.2);
        // Long-term members get the same soil maps but use INF_REDIST instead of GREEN_AMPT.
        if (!m.long_term) p.card("GREEN_AMPT");
    }
    if (!m.long_term) {
        p.card("START_DATE", "2021 5 17")
            .card("START_TIME", "10 0")
            .card("PRECIP_UNIF")
            .card("RAIN_INTENSITY", m.rain_mm_h)
            .card("RAIN_DURATION", std::to_string(m.rain_minutes));
    } else {
        // Twelve hours from midnight: snow falls at 20 F from 01:00 to
        // 03:00 (5 mm/h), the air warms to 55 F from 05:00 and it rains
        // from 07:00 for the member's minutes.
        std::string kev;
        char line[128];
        for (int h = 0; h < 13; ++h) {
            // Writes 13 hourly rows for hours 0 to 12; the temperature is 20 before 05:00 and 55
            // from then on.
            std::snprintf(line, sizeof line, "2021 3 10 %d 29.92 100 100 6 %d 0 0\n", h, h < 5 ? 20 : 55);
            kev += line;
        }
        write_file(dir + "/hmet.kev", kev);
        // The rain's end is 07:00 plus its minutes; 40 minutes give 7 40.
        const int end_min = m.rain_minutes % 60, end_hour = 7 + m.rain_minutes / 60;
        write_file(dir + "/rain.gag", "EVENT snow\nNRGAG 1\nNRPDS 2\nCOORD 50 50\nRATES 2021 3 10 1 0 5.0\n"
                                      "RATES 2021 3 10 3 0 0.0\nEVENT rain\nNRGAG 1\nNRPDS 2\nCOORD 50 50\n"
                                      "RATES 2021 3 10 7 0 " + fixed(m.rain_mm_h, 2) + "\nRATES 2021 3 10 " +
                                          std::to_string(end_hour) + " " + std::to_string(end_min) + " 0.0\n");
        p.card("PRECIP_FILE", "rain.gag").card("LONG_TERM").card("HMET_KEV", "hmet.kev");
        p.card("LATITUDE", "40").card("LONGITUDE", "105").card("GMT", "-7").card("ET_CALC_DEARDORFF");
        uniform_map("ALBEDO", "alb.asc", 0.2);
        uniform_map("PORE_INDEX", "pi.asc", 0.4);
        uniform_map("RESIDUAL_SAT", "rs.asc", 0.05);
        p.card("INF_REDIST");
        p.card("NWSRFS_SNOW").card("NWSRFS_MF_MIN", "0.6").card("NWSRFS_MF_MAX", "1.4");
        // An aquifer 5 m deep, its table 1 m below the ground, fixed along
        // the first row.
        write_grid(dir + "/wt.asc", g, [&](int r, int c) { return n.ground[at(n, r - 1, c - 1)] - 1.0; }, 4);
        write_grid(dir + "/bottom.asc", g, [&](int r, int c) { return n.ground[at(n, r - 1, c - 1)] - 5.0; }, 4);
        // Cells of channel links get 4, the rest of row 1 gets 2 and every other cell gets 1, so
        // lake cells get 1 or 2.
        write_grid(dir + "/gwbound.asc", g, [&](int r, int c) {
            const int k = at(n, r - 1, c - 1);
            if (n.link_of[static_cast<size_t>(k)] >= 0 &&
                L[static_cast<size_t>(n.link_of[static_cast<size_t>(k)])].kind == gen_link::channel)
                return 4.0;
            return r == 1 ? 2.0 : 1.0;
        }, 0);
        p.card("WATER_TABLE", "wt.asc").card("STREAM_LOSS").card("K_RIVER", "0.36");
        p.card("M_RIVER", "0.5").card("GW_SIMULATION").card("AQUIFER_BOTTOM", "bottom.asc");
        p.card("GW_BOUNDFILE", "gwbound.asc").card("GW_UNIF_HYCOND", "36.0");
        p.card("GW_UNIF_POROSITY", "0.3").card("GW_RELAX_COEFF", "1.2");
        p.card("GW_LSOR_CON", "1e-12").card("GW_TIMESTEP", "600");
    }
    p.write(dir + "/family.prj");

    family_network out;
    // The link count includes lakes and structures, and the lake and structure counts may be below
    // those asked.
    out.links = static_cast<int>(L.size());
    out.lakes = lakes;
    out.structures = structures;
    out.stream_cells = stream_cells;
    return out;
}

namespace {

// The sediment books of a run with erosion, as the summaries state them:
// per class, what the land gave = what it holds (suspended, loose deposit)
// + what went into the channels (less what the lakes settled onto their
// cells), or through the outlet without channels; the channels' wash load
// and sand, their lakes' exchanges included.
void sediment_books(const run_state& rs, family_check& f) {
    const ov_sed_record& s = rs.ov_sed;
    // Nothing is checked when overland sediment is off.
    if (!s.on) return;
    const chan_sed_record& cs = rs.chan_sed;
    const bool channels = cs.on != 0;
    // Lakes count only when channel sediment is on.
    const bool lakes = channels && cs.lakes > 0;
    const int n = s.classes;
    std::vector<double> ero(n + 1), sus(n + 1), dep(n + 1), out(n + 1);
    // The per-class arrays are filled for classes 1..n.
    sum_sediment_totals(s, rs.GNUM, {ero.data(), sus.data(), dep.data(), out.data()});
    auto note = [&](double residual, double in, const std::string& what) {
        // The residual is relative to the input, or absolute when nothing came in.
        const double r = in > 0.0 ? std::fabs(residual) / in : std::fabs(residual);
        // The negated test is also true for NaN. NaN is then stored as 1e300, so later finite
        // values still compare against it.
        if (!(r <= f.sediment_worst)) {
            f.sediment_worst = std::isfinite(r) ? r : 1e300;
            f.sediment_where = what;
        }
    };
    for (int j = 1; j <= n; ++j) {
        const size_t c = static_cast<size_t>(j);
        const double to_lakes = lakes ? -cs.lakes_to_cells_run[c] : 0.0;
        // For example, 10 eroded with 3 deposited, 1 suspended, 6 gone to channels and nothing
        // settled by lakes leaves a residual of 0.
        const double held = dep[c] + sus[c] + (channels ? cs.to_channels_run[c] + to_lakes : out[c]);
        note(ero[c] - held, ero[c], "land class " + std::to_string(j));
    }
    if (!channels) return;
    double sand_lakes = 0.0, wash_to_lakes = 0.0, wash_from_lakes = 0.0;   // m3
    for (int L = 1; lakes && L <= cs.lakes; ++L) {
        // Lake L's values sit at row L * stride of the lake arrays.
        const size_t r = static_cast<size_t>(L) * cs.stride;
        sand_lakes += cs.lake_depo[r];
        wash_to_lakes += cs.ss_chan_to_lake_run[r];
        wash_from_lakes += cs.ss_lake_to_chan_run[r];
    }
    // The wash load entering the channels is slot 0 of the channel inflow plus what the lakes
    // returned.
    const double wash_in = cs.to_channels_run[0] + wash_from_lakes;
    note(wash_in - cs.wash_outlet_run - channel_wash_total(rs) - wash_to_lakes, wash_in, "channel wash load");
    // The sand entering is the initial bed sand plus the lateral inflow; it is checked against the
    // outlet, the channel store and the lake deposits.
    const double sand_in = cs.sand_init_run + cs.sand_lateral_run;
    note(sand_in - cs.sand_outlet_run - channel_sand_total(rs) - sand_lakes, sand_in, "channel sand");
}

}  // namespace

family_check run_family_member(const std::string& dir) {
    family_check f;
    const double C = kFamilyConc;
    // Replaces the worst only on a strictly larger deviation; the callers pass 1e300 in place of a
    // non-finite value.
    auto note = [](double dev, double& worst, std::string& where, const std::string& what) {
        if (dev > worst) {
            worst = dev;
            where = what;
        }
    };
    // The first callback checks the balances; the second counts steps and checks concentrations.
    f.ran = run_model_in(
        dir, "family.prj",
        [&](const run_state& rs) {
            sediment_books(rs, f);
            for (const section_books& b : constituent_section_books(rs)) {
                // Sections with no input, or a NaN input, are skipped.
                if (!(b.in > 0.0)) continue;
                const double r = std::fabs(b.residual) / b.in;
                if (!(r <= f.books_worst)) {
                    f.books_worst = std::isfinite(r) ? r : 1e300;
                    f.books_where = b.what;
                }
            }
        },
        [&](const run_state& rs) {
            ++f.steps;
            if (rs.num_constituents < 1) return;
            // Converts elapsed time from days to minutes since the event began.
            const double minutes = (rs.time - rs.event_begin_time) * 1440.0;
            // The mask is read at cells 1..GNUM, so it needs GNUM + 1 entries; a shorter mask
            // means no lakes.
            const bool lakes = rs.lake_mask.size() > static_cast<size_t>(rs.GNUM);
            for (int k = 1; k <= rs.GNUM; ++k) {
                if (lakes && rs.lake_mask[static_cast<size_t>(k)] > 0) continue;
                // Only cells deeper than 0.1 mm are checked.
                if (!(rs.ov_depth[k] > 1e-4)) continue;
                // The deviation is relative to C; a concentration of 0.98 C gives 0.02.
                const double dev = std::fabs(rs.con.conc[1][k] / C - 1.0);
                // A non-finite deviation always gets recorded.
                if (dev > f.cell_worst || !std::isfinite(dev)) {
                    char w[96];
                    std::snprintf(w, sizeof w, "cell %d at %.1f min, %.2g m deep", k, minutes, rs.ov_depth[k]);
                    note(std::isfinite(dev) ? dev : 1e300, f.cell_worst, f.cell_where, w);
                }
            }
            const constituent_channel& cc = rs.con_chan;
            if (cc.stride > 0 && cc.conc.size() > 1) {
                for (int l = 1; l <= rs.links; ++l) {
                    // Only link types that carry constituents are checked.
                    if (!con_transport_link(rs.ltype[static_cast<size_t>(l)])) continue;
                    for (int j = 1; j <= rs.nx[static_cast<size_t>(l)]; ++j) {
                        // The node's water volume is its area times the link's dx; nodes holding 1
                        // m3 or less are skipped.
                        const double V = rs.area(static_cast<size_t>(j), static_cast<size_t>(l)) *
                                         rs.dx[static_cast<size_t>(l)];
                        if (!(V > 1.0)) continue;
                        const double dev =
                            std::fabs(cc.conc[1][static_cast<size_t>(cc.stride * l + j)] / C - 1.0);
                        if (dev > f.node_worst || !std::isfinite(dev)) {
                            char w[96];
                            std::snprintf(w, sizeof w, "link %d node %d at %.1f min, %.3g m3", l, j, minutes, V);
                            note(std::isfinite(dev) ? dev : 1e300, f.node_worst, f.node_where, w);
                        }
                    }
                }
            }
            const constituent_lakes& cl = rs.con_lake;
            // Lakes are checked only when the lake record's channel flag is set, and only lakes
            // holding more than 1 m3.
            if (cl.channel) {
                for (int u = 1; u <= cl.lakes; ++u) {
                    const double V = lake_store_water(rs, u);
                    if (!(V > 1.0)) continue;
                    const double dev = std::fabs(cl.conc[1][static_cast<size_t>(u)] / C - 1.0);
                    if (dev > f.lake_worst || !std::isfinite(dev)) {
                        char w[96];
                        std::snprintf(w, sizeof w, "lake %d at %.1f min, %.3g m3", u, minutes, V);
                        note(std::isfinite(dev) ? dev : 1e300, f.lake_worst, f.lake_where, w);
                    }
                }
            }
        });
    return f;
}

}  // namespace pluvo_test
