// Richards soils: hydraulic functions, soil table and column start-up.
#include "subsurface/richards_soil.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/text.h"
#include "input/map_reader.h"
#include "input/mapping_table.h"
#include "input/process_tables.h"
#include "input/time_series.h"
#include "state/run_state.h"
#include "subsurface/richards.h"

namespace {

// Soil ids index soil_table and the `defined` flags directly, so both need room for kSoilIdLimit +
// 1 entries; index 0 is never a soil.
constexpr int kSoilIdLimit = 9999;          // soil ids lie in 1..kSoilIdLimit
// In the mapping-table form only the soil id is read from the start of a soil's first layer line;
// its values are read from this character offset on, or from the line's end when the line is
// shorter.
constexpr int kMappingValueColumn = 87;     // values of a soil's first table line start after this
// Ten values for Brooks-Corey and twelve for Haverkamp; in both the node spacing comes last, so
// layer_problem and store_layer look for it at index 9 or 11.
constexpr int kBrooksValues = 10;           // Ks ths thr thi wp fc thickness lambda hb dz
constexpr int kHavercampValues = 12;        // Ks ths thr thi wp fc thickness alpha beta A B dz
constexpr int kEtValues = 4;                // long-term file form: the soil's ET line
constexpr double kCmPerMetre = 100.0;
constexpr double kSecondsPerHour = 3600.0;
// Added to the node count down to the aquifer bottom after the size check, so a water-table column
// is allocated with count + 9 + 2 slots.
constexpr int kWaterTableExtraNodes = 9;    // nodes added below the aquifer bottom count
// 0.1 m, that is 10 cm, once fill_column converts it; used whenever aquifer_delta_z is not above
// 0.
constexpr double kDerivedAquiferDz = 0.1;   // node spacing below the soil when not given, m
// With the default richards_layer_limit of 151, a water-table column may hold at most 604 nodes,
// the 9 extra nodes included.
constexpr int kColumnNodeFactor = 4;        // a column holds at most this x richards_layer_limit nodes
// Without this margin, a node whose bottom should lie exactly on the table but comes out a hair
// above it through rounding would be walked past, and the table would be met one node lower.
constexpr double kStraddleTolerance = 1e-9; // m: a node bottom this close above the table reaches it

double sq(double x) { return x * x; }

// Reads up to `want` numbers of a layer line; returns how many were read (a
// token that is not a finite number stops the count, returned as -1).
int read_values(char* text, int want, double* v) {
    char token[kTokenSize];
    for (int k = 0; k < want; ++k) {
        const number_status st = next_checked_double(text, v[k], token);
        // A line that ends early returns the count read so far, which lets the caller tell "too
        // few values" apart from "a bad token" (-1).
        if (st == number_status::missing) return k;
        if (st != number_status::ok) return -1;
    }
    // Callers ask for one value more than a layer needs, so a return equal to their own count
    // means the line held none beyond it, and a return of want + 1 means a surplus value.
    return want;
}

// Checks one layer's values (in line order); the complaint, or nullptr.
const char* layer_problem(const double* v, int model) {
    // The tests below are written as !(condition), so a NaN value fails every one of them and is
    // refused as well.
    const double ks = v[0], ths = v[1], thr = v[2], thi = v[3], thick = v[6];
    const double dz = model == kRichardsBrooks ? v[9] : v[11];
    if (!(ks > 0.0)) return "the saturated conductivity must be above 0";
    if (!(thr >= 0.0 && ths > thr && ths <= 1.0))
        return "the contents must satisfy 0 <= theta_r < theta_s <= 1";
    if (!(thi > thr && thi <= ths)) return "the initial content must lie above theta_r and at most theta_s";
    if (!(dz > 0.0)) return "the node spacing (last value) must be above 0";
    // With a thickness of 30 cm and a spacing of 2 cm the layer is accepted and later holds
    // floor(30 / 2) = 15 nodes; a spacing of 40 cm is refused because no node would fit.
    if (!(thick >= dz)) return "the thickness must hold at least one node spacing";
    if (model == kRichardsBrooks) {
        if (!(v[7] > 0.0)) return "lambda must be above 0";
        if (!(v[8] != 0.0)) return "the bubbling head must not be 0";
    } else {
        for (int k = 7; k <= 10; ++k) {
            if (!(v[k] > 0.0)) return "alpha, beta, A and B must be above 0";
        }
    }
    return nullptr;
}

void store_layer(soil_layer_record& r, int layer, const double* v, int model) {
    r.ksat[layer] = v[0];
    r.porosity[layer] = v[1];
    r.residual[layer] = v[2];
    r.initial_theta[layer] = v[3];
    r.wilting_point[layer] = v[4];
    r.field_capacity[layer] = v[5];
    r.thickness[layer] = v[6];
    if (model == kRichardsBrooks) {
        r.bc_lambda[layer] = v[7];
        // The bubbling head is stored as minus its magnitude, so the table may give it with either
        // sign; every retention formula below relies on hb < 0.
        r.bc_bubbling[layer] = -std::fabs(v[8]);
        r.node_dz[layer] = v[9];
    } else {
        r.hav_alpha[layer] = v[7];
        r.hav_beta[layer] = v[8];
        r.hav_a[layer] = v[9];
        r.hav_b[layer] = v[10];
        r.node_dz[layer] = v[11];
    }
}

// Layer of node k of a soil: 0, 1 or 2.
int layer_of(const soil_layer_record& soil, int k) {
    if (k <= soil.layer1_end) return 0;
    if (k <= soil.layer2_end) return 1;
    return 2;
}

richards_node_soil node_soil_of(const soil_layer_record& soil, int layer, int model) {
    richards_node_soil s;
    s.ks = soil.ksat[layer];
    s.theta_r = soil.residual[layer];
    s.theta_wp = soil.wilting_point[layer];
    s.theta_fc = soil.field_capacity[layer];
    if (model == kRichardsBrooks) {
        s.lambda = soil.bc_lambda[layer];
        s.hb = soil.bc_bubbling[layer];
        // The cut-off of the Brooks-Corey curve depends on theta_s, so it is computed here with
        // the layer's porosity; a node with another theta_s must have it computed again.
        set_brooks_cutoff(s, soil.porosity[layer]);
    } else {
        s.alpha = soil.hav_alpha[layer];
        s.beta = soil.hav_beta[layer];
        s.a = soil.hav_a[layer];
        s.b = soil.hav_b[layer];
    }
    return s;
}

}  // namespace

// Gives node k's soil, saturated content and spacing as fill_column would build them. A node below
// the soil returns early with the aquifer's theta_s and spacing, so it keeps layer 2's ks and is
// not given an interface mean.
void richards_grid_node(const soil_layer_record& soil, int k, int model, double aquifer_theta_s,
                        double aquifer_dz, richards_node_soil& out, double& theta_s, double& dz) {
    const int layer = layer_of(soil, k);
    out = node_soil_of(soil, layer, model);
    if (k > soil.richards_nodes) {
        theta_s = aquifer_theta_s;
        dz = aquifer_dz;
        if (model == kRichardsBrooks) set_brooks_cutoff(out, theta_s);
        return;
    }
    theta_s = soil.porosity[layer];
    dz = soil.node_dz[layer];
    // The first node of layers 2 and 3 gets a spacing-weighted harmonic mean of the two layers'
    // Ks. For example, spacings 1 and 2 cm with Ks 1 and 4 cm/h give 3 / (1 + 0.5) = 2 cm/h.
    if (k == soil.layer1_end + 1) {
        out.ks = (soil.node_dz[0] + soil.node_dz[1]) /
                 (soil.node_dz[0] / soil.ksat[0] + soil.node_dz[1] / soil.ksat[1]);
    } else if (k == soil.layer2_end + 1 && soil.layer2_end > soil.layer1_end) {
        out.ks = (soil.node_dz[1] + soil.node_dz[2]) /
                 (soil.node_dz[1] / soil.ksat[1] + soil.node_dz[2] / soil.ksat[2]);
    }
}

namespace {

// Nodes of a cell's column down to the aquifer bottom, with a water table
// (before the walk that stops at the table).
int water_table_nodes(const run_state& rs, const soil_layer_record& soil, int cell) {
    // Counts the soil nodes plus nodes of spacing s through the b metres of aquifer between the
    // soil bottom and the aquifer bottom. With b = 0.33 m and s = 0.1 m the ratio is 3.3, so 3 + 1
    // nodes are added, plus one more because the fraction 0.3 is at least 0.25.
    const size_t c = static_cast<size_t>(cell);
    const double s = rs.aquifer_delta_z > 0.0 ? rs.aquifer_delta_z : kDerivedAquiferDz;   // m
    const double soil_depth = (soil.thickness[0] + soil.thickness[1] + soil.thickness[2]) / kCmPerMetre;
    const double b = (rs.elevation[c] - rs.bottom_elev[c]) - soil_depth;   // m
    int nodes = soil.richards_nodes;
    // A soil that reaches or passes the aquifer bottom still gets one node below it, and an
    // aquifer thinner than one spacing gets two.
    if (b <= 0.0) {
        nodes += 1;
    } else if (b / s < 1.0) {
        nodes += 2;
    } else {
        const double ratio = b / s;
        // A ratio this large would overflow the int conversion; -1 makes fill_column refuse the
        // cell.
        if (ratio > 1e7) return -1;
        nodes += static_cast<int>(ratio) + 1;
        if (ratio - std::floor(ratio) >= 0.25) nodes += 1;
    }
    return nodes;
}

void size_column(richards_column& col, std::vector<double>& theta, std::vector<double>& dz,
                 std::vector<double>& theta_s, int slots) {
    const size_t n = static_cast<size_t>(slots);
    for (std::vector<double>* v : {&col.head, &col.k_rel, &col.capacity, &col.flux, &col.source,
                                   &theta, &dz, &theta_s}) {
        // Every per-node array of the column is refilled with zeros at the same length, so nodes
        // 0..slots-1 can be indexed alike in all of them.
        v->assign(n, 0.0);
    }
    col.soil.assign(n, richards_node_soil{});
}

}  // namespace

void set_brooks_cutoff(richards_node_soil& soil, double theta_s) {
    const double r = 2.0 / soil.lambda;
    const double s = r / (r + 1.0);
    // The cut-off content starts from theta_r, so that both branches of the
    // retention curve give the same content at hc.
    soil.theta_c = soil.theta_r + (theta_s - soil.theta_r) * s;
    // hc is the head at which the power-law branch reaches an effective saturation of s: (hb /
    // hc)^lambda = s. With lambda = 0.5, r = 4 and s = 0.8, so theta_c lies 80% of the way up the
    // range and hc = hb x 1.5625, lying further below 0 than hb.
    soil.hc = soil.hb * std::pow(s, -1.0 / soil.lambda);
}

double richards_theta_of_head(const richards_node_soil& soil, double theta_s, double h, int model) {
    const double range = theta_s - soil.theta_r;
    if (model == kRichardsBrooks) {
        if (h > 0.0) return theta_s;
        // Between hc and 0 a parabolic branch is used: x equals sqrt(1 - sc) x h / hc, so the
        // content is theta_c at h = hc and rises to theta_s at h = 0 with no jump at either end.
        if (h <= soil.hc) return soil.theta_r + std::pow(soil.hb / h, soil.lambda) * range;
        const double sc = (soil.theta_c - soil.theta_r) / range;
        const double x = std::sqrt(1.0 - sc) * (h / soil.hb) / std::pow(sc, -1.0 / soil.lambda);
        return soil.theta_r + (1.0 - x * x) * range;
    }
    if (h >= 0.0) return theta_s;
    // Haverkamp retention: at h = -alpha the content lies halfway between theta_r and theta_s.
    return soil.theta_r + range / (1.0 + std::pow(-h / soil.alpha, soil.beta));
}

double richards_head_of_theta(const richards_node_soil& soil, double theta_s, double theta,
                              int model) {
    const double range = theta_s - soil.theta_r;
    const double se = (theta - soil.theta_r) / range;
    // Contents at or above saturation map to a head of 0. The formulas below divide by powers of
    // se, so callers pass contents above theta_r.
    if (se >= 1.0) return 0.0;
    if (model == kRichardsBrooks) {
        if (theta > soil.theta_c) {
            const double sc = (soil.theta_c - soil.theta_r) / range;
            // Inverse of the parabolic branch: hc x sqrt((1 - se) / (1 - sc)), where hb x
            // sc^(-1/lambda) equals hc.
            return soil.hb * std::pow(sc, -1.0 / soil.lambda) * std::sqrt((1.0 - se) / (1.0 - sc));
        }
        return soil.hb / std::pow(se, 1.0 / soil.lambda);
    }
    return -soil.alpha * std::pow(1.0 / se - 1.0, 1.0 / soil.beta);
}

double richards_rel_conductivity(const richards_node_soil& soil, double theta_s, double h,
                                 double theta, int model) {
    // Only the Brooks-Corey branch between hc and 0 reads theta. There the content must agree with
    // the head, or the conductivity would not follow the retention curve. The effective saturation
    // is clamped to 0..1.
    if (model == kRichardsBrooks) {
        if (h > 0.0) return 1.0;
        if (h <= soil.hc) return std::pow(h / soil.hb, -(2.0 + 3.0 * soil.lambda));
        const double se = std::clamp((theta - soil.theta_r) / (theta_s - soil.theta_r), 0.0, 1.0);
        return std::pow(se, 3.0 + 2.0 / soil.lambda);
    }
    if (h >= 0.0) return 1.0;
    // Haverkamp conductivity: it is half of Ks when |h|^B equals A.
    return soil.a / (soil.a + std::pow(-h, soil.b));
}

// Gives d(theta)/dh, which is 0 at any head of 0 or more for both models. On the parabolic branch
// it is the derivative of (1 - sc)(h / hc)^2 x range, and it is positive for h < 0 because the
// factor -2h is positive.
double richards_capacity(const richards_node_soil& soil, double theta_s, double h, int model) {
    const double range = theta_s - soil.theta_r;
    if (model == kRichardsBrooks) {
        if (h > 0.0) return 0.0;
        if (h <= soil.hc) {
            return -range * (soil.lambda / soil.hb) * std::pow(h / soil.hb, -(soil.lambda + 1.0));
        }
        const double sc = (soil.theta_c - soil.theta_r) / range;
        return -2.0 * h * range * sq(std::sqrt(1.0 - sc) / (soil.hb * std::pow(sc, -1.0 / soil.lambda)));
    }
    if (h >= 0.0) return 0.0;
    const double x = -h / soil.alpha;
    return std::pow(x, soil.beta - 1.0) * range * soil.beta / soil.alpha / sq(std::pow(x, soil.beta) + 1.0);
}

// Refreshes the conductivity and capacity of nodes 1..count from their heads, so the heads must be
// set first. For Brooks-Corey the contents must already match the heads as well.
void richards_update_row(richards_column& col, double* theta, const double* theta_s, int count,
                         int model) {
    for (int k = 1; k <= count; ++k) {
        const richards_node_soil& s = col.soil[static_cast<size_t>(k)];
        const double h = col.head[static_cast<size_t>(k)];
        // Only the Haverkamp model resets a saturated node's content here; a Brooks-Corey node
        // keeps the content it was given.
        if (model == kRichardsHavercamp && h >= 0.0) theta[k] = theta_s[k];
        col.k_rel[static_cast<size_t>(k)] = richards_rel_conductivity(s, theta_s[k], h, theta[k], model);
        col.capacity[static_cast<size_t>(k)] = richards_capacity(s, theta_s[k], h, model);
    }
    // Node 0 mirrors node 1 at the surface, so it copies the node's coefficients rather than
    // computing its own.
    col.k_rel[0] = col.k_rel[1];
    col.capacity[0] = col.capacity[1];
}

// Reads the count of soils and then that many soils of three layer lines each into soil_table[id],
// flagging each id in `defined`. It returns the count, or -1 after refusing at the first bad line.
// A repeated id replaces the earlier soil.
int read_richards_soil_table(file_object& f, bool mapping_form, int model, bool long_term,
                             bool water_table, int layer_limit, soil_layer_record* soil_table,
                             std::vector<char>* defined) {
    const char* name = f.name;
    const int want = model == kRichardsBrooks ? kBrooksValues : kHavercampValues;
    text_line line;
    long start = 0;
    int line_no = 0;   // counted in the file form; the table form asks the file
    auto next_line = [&]() {
        // The offset is taken before each read, so in the mapping form where() can ask for the
        // file line number of the line just read.
        start = std::ftell(f.handle);
        ++line_no;
        return read_line(line, f) != 0;
    };
    auto where = [&]() { return mapping_form ? file_line_number(f, start) : line_no; };

    int n = 0;
    if (mapping_form) {
        if (!next_line() || parse_keyword_int(line, n) != number_status::ok || n < 0 ||
            n > kSoilIdLimit) {
            refuse_printf("Error: Richards soil table %s, line %d: the count line must give a number of "
                          "soils from 0 to %d.\n", name, where(), kSoilIdLimit);
            return -1;
        }
        // In the mapping form the line after the count is read and not parsed, and the table
        // heading is then skipped before the first soil.
        if (!next_line()) {
            refuse_printf("Error: Richards soil table %s ends after its count line.\n", name);
            return -1;
        }
        skip_table_heading(f);   // the line read above holds a number that is not used
    } else {
        char token[kTokenSize];
        if (!next_line() || next_checked_int(line, n, token) != number_status::ok || n < 0 ||
            n > kSoilIdLimit) {
            refuse_printf("Error: Richards soil table %s, line 1: the number of soils must be a whole "
                          "number from 0 to %d.\n", name, kSoilIdLimit);
            return -1;
        }
        // In the file form the line after the count is consumed without being parsed.
        if (!next_line()) {
            refuse_printf("Error: Richards soil table %s ends at line %d before its first soil.\n", name,
                          line_no);
            return -1;
        }
    }

    for (int s = 1; s <= n; ++s) {
        int id = 0;
        if (!mapping_form) {
            if (!next_line()) {
                refuse_printf("Error: Richards soil table %s ends at line %d after %d of its %d soils.\n",
                              name, line_no, s - 1, n);
                return -1;
            }
            char token[kTokenSize];
            if (next_checked_int(line, id, token) != number_status::ok) {
                refuse_printf("Error: Richards soil table %s, line %d: the soil id \"%.63s\" is not a "
                              "whole number.\n", name, line_no, token);
                return -1;
            }
            if (id < 1 || id > kSoilIdLimit) {
                refuse_printf("Error: Richards soil table %s, line %d: soil id %d lies outside 1..%d.\n",
                              name, line_no, id, kSoilIdLimit);
                return -1;
            }
            if (long_term) {
                char extra[kTokenSize];
                // The ET values are read straight into the table's entry for this id; the record
                // built below copies them from there before replacing the entry, so they survive
                // the assignment.
                if (!next_line() || read_values(line, kEtValues, soil_table[id].et_values) != kEtValues ||
                    !nothing_left(line, extra)) {
                    refuse_printf("Error: Richards soil table %s, line %d: soil %d needs a line of four "
                                  "evapotranspiration values, and nothing more.\n", name, line_no, id);
                    return -1;
                }
            }
        }
        soil_layer_record r;
        for (int layer = 0; layer < 3; ++layer) {
            if (!next_line()) {
                refuse_printf("Error: Richards soil table %s ends at line %d inside soil %d.\n", name,
                              where(), s);
                return -1;
            }
            char* text = line;
            // Only a soil's first layer line carries its id in the mapping form, so id keeps that
            // value in the messages of layers 2 and 3.
            if (mapping_form && layer == 0) {
                char token[kTokenSize];
                char* cursor = text;
                if (!next_word_at(cursor, token) ||
                    check_int_token(token, closed_range(1, kSoilIdLimit), id) != number_status::ok) {
                    refuse_printf("Error: Richards soil table %s, line %d: the line must begin with a soil "
                                  "id from 1 to %d.\n", name, where(), kSoilIdLimit);
                    return -1;
                }
                const size_t length = std::strlen(line);
                text = line + std::min(length, static_cast<size_t>(kMappingValueColumn));
            }
            // The array is sized for Haverkamp, the larger form, plus one slot, so that want + 1
            // values fit for either model.
            double v[kHavercampValues + 1] = {};   // one more: a surplus value is refused
            const int got = read_values(text, want + 1, v);
            if (got != want) {
                refuse_printf("Error: Richards soil table %s, line %d: layer %d of soil %d needs %d "
                              "values (the last the node spacing in cm), %s.\n",
                              name, where(), layer + 1, id, want,
                              got < 0 ? "and one is not a finite number"
                                      : (got > want ? "and has more" : "and has fewer"));
                return -1;
            }
            if (const char* problem = layer_problem(v, model)) {
                refuse_printf("Error: Richards soil table %s, line %d: layer %d of soil %d: %s.\n", name,
                              where(), layer + 1, id, problem);
                return -1;
            }
            // floor matches the truncation used for b1 and b2 below, so the limit is checked on
            // the same node count the column will get.
            const double nodes = std::floor(v[6] / (model == kRichardsBrooks ? v[9] : v[11]));
            if (nodes > layer_limit) {
                refuse_printf("Error: Richards soil table %s, line %d: layer %d of soil %d needs %.0f "
                              "nodes (thickness / node spacing), more than the %d a layer may hold.\n",
                              name, where(), layer + 1, id, nodes, layer_limit);
                return -1;
            }
            store_layer(r, layer, v, model);
        }
        // Node counts run on from layer to layer: 30/2, 20/5 and 50/10 cm give layer ends 15 and
        // 19 and 24 soil nodes. Without a water table one more node is added, which copies its
        // neighbour for free drainage.
        const int b1 = static_cast<int>(r.thickness[0] / r.node_dz[0]);
        const int b2 = static_cast<int>(r.thickness[1] / r.node_dz[1]) + b1;
        r.layer1_end = b1;
        r.layer2_end = b2;
        r.richards_nodes = static_cast<int>(r.thickness[2] / r.node_dz[2]) + b2 + (water_table ? 0 : 1);
        // In the mapping form no ET line is read, so the values the table already held for this id
        // are carried over.
        std::memcpy(r.et_values, soil_table[id].et_values, sizeof(r.et_values));
        soil_table[id] = r;
        if (defined != nullptr) (*defined)[static_cast<size_t>(id)] = 1;
    }
    return n;
}

namespace {

// Soil ids and the soil table: from the mapping-table section of the chosen
// soil model, else from the soil map and the file of soil_layer_input_file.
bool read_richards_soils(run_state& rs, std::vector<char>& defined) {
    const int model = rs.richards_c_option;
    const bool long_term = rs.long_term != 0;
    const bool water_table = rs.water_table != 0;
    const int limit = rs.richards_layer_limit;
    const int section = model == kRichardsBrooks ? input_state::kMapRichardsBrooks
                                                  : input_state::kMapRichardsHavercamp;
    // An open soil-layer file takes precedence over the mapping table, and it must come with the
    // soil map, which fills soiltype for cells 1..GNUM before the table is read.
    if (rs.soil_layer_file.is_open()) {
        if (!rs.soil_type_file.is_open()) {
            refuse_printf("Error: Richards infiltration with the soil table %s needs the soil map (card "
                          "soil_type_map).\n", rs.files.soil_layer_input_file);
            return false;
        }
        const char* map_name = rs.files.soil_type_map;
        print_reading_line(rs, "reading soil map from file: %s\n", map_name);
        rs.soiltype.assign(static_cast<size_t>(rs.GNUM) + 1, 0);
        const bool ok = read_map_file(rs.soil_type_file, map_name, kMapCellIds, rs.map_north,
                                      rs.map_south, rs.map_east, rs.map_west, rs.map_rows,
                                      rs.map_cols, rs.mask, nullptr, nullptr, &rs.soiltype,
                                      rs.rows, rs.cols);
        // Each file is closed once it has been read, whether or not the read succeeded.
        close_file_object(rs.soil_type_file);
        if (!ok) {
            if (error_record.code > 0 && !error_record.stop) report_error(error_record);
            return false;
        }
        const int count = read_richards_soil_table(rs.soil_layer_file, false, model, long_term,
                                                   water_table, limit, rs.soil_table.data(), &defined);
        close_file_object(rs.soil_layer_file);
        return count >= 0;
    }
    if (rs.mapping_table_given && rs.mapping_sections[section] != 0) {
        auto reader = [&](file_object& table) {
            return read_richards_soil_table(table, true, model, long_term, water_table, limit,
                                            rs.soil_table.data(), &defined);
        };
        // The mapping-table loader hands its own open file to `reader`, so both forms fill the
        // same soil table and `defined` flags.
        const int r = load_richards_soil_table(rs, rs.files.mapping_table, model, rs.soiltype, reader);
        if (r < 0 && error_record.code > 0 && !error_record.stop) report_error(error_record);
        return r >= 0;
    }
    refuse_printf("Error: Richards infiltration (card inf_richards) needs a soil table: the card "
                  "soil_layer_input_file with the card soil_type_map, or the %s section of the mapping "
                  "table.\n",
                  model == kRichardsBrooks ? "RICHARDS_EQN_INFILTRATION_BROOKS"
                                           : "RICHARDS_EQN_INFILTRAIION_HAVERCAMP");
    return false;
}

// The settings of the column solver that would leave it without a pass or
// without a sub-step are refused naming the card.
bool check_richards_settings(const run_state& rs) {
    if (rs.richards_iter_max < 1) {
        refuse_printf("Error: card richards_iter_max has the value %d; the Richards solver needs at least "
                      "1 pass per sub-step.\n", rs.richards_iter_max);
        return false;
    }
    if (!(rs.richards_dtheta_max > 0.0)) {
        refuse_printf("Error: card richards_dtheta_max has the value %g; the largest water-content change "
                      "per Richards sub-step must be above 0.\n", rs.richards_dtheta_max);
        return false;
    }
    if (!(rs.richards_weight >= 0.0 && rs.richards_weight <= 1.0)) {
        refuse_printf("Error: card richards_weight has the value %g; the weight of the upper node's "
                      "conductivity must lie between 0 and 1.\n", rs.richards_weight);
        return false;
    }
    if (rs.richards_c_option != kRichardsBrooks && rs.richards_c_option != kRichardsHavercamp) {
        refuse_printf("Error: Richards infiltration needs the card richards_c_option with brooks or "
                      "havercamp.\n");
        return false;
    }
    return true;
}

// Column of one cell from its soil, without or above a water table.
bool fill_column(run_state& rs, int cell, const soil_layer_record& soil) {
    const size_t c = static_cast<size_t>(cell);
    const int model = rs.richards_c_option;
    const bool table = rs.water_table != 0;
    int count = soil.richards_nodes;
    if (table) {
        count = water_table_nodes(rs, soil, cell);
        const int cap = kColumnNodeFactor * rs.richards_layer_limit;
        if (count < 0 || count + kWaterTableExtraNodes > cap) {
            refuse_printf("Error: cell %d: its Richards column down to the aquifer bottom needs more than "
                          "%d nodes; raise aquifer_delta_z or check the aquifer bottom map.\n", cell, cap);
            return false;
        }
        // numcells counts the nodes down to the aquifer bottom before the nine extra nodes are
        // added.
        rs.numcells[c] = count;
        count += kWaterTableExtraNodes;
    }
    rs.numtot[c] = count;
    richards_column& col = rs.richards_columns[c];
    std::vector<double>& theta = rs.richards_theta[c];
    std::vector<double>& dz = rs.richards_dz[c];
    std::vector<double>& ths = rs.richards_theta_s[c];
    // Two slots more than count: node 0 is the surface mirror, and slots run up to count + 1.
    size_column(col, theta, dz, ths, count + 2);

    const double s_cm = (rs.aquifer_delta_z > 0.0 ? rs.aquifer_delta_z : kDerivedAquiferDz) * kCmPerMetre;
    const int soil_nodes = soil.richards_nodes;
    // Thicknesses are in cm; avgks is the thickness-weighted mean Ks of the three layers.
    rs.totaldz[c] = soil.thickness[0] + soil.thickness[1] + soil.thickness[2];
    rs.avgks[c] = (soil.ksat[0] * soil.thickness[0] + soil.ksat[1] * soil.thickness[1] +
                   soil.ksat[2] * soil.thickness[2]) / rs.totaldz[c];
    for (int k = 1; k <= count; ++k) {
        const size_t kk = static_cast<size_t>(k);
        const int layer = layer_of(soil, k);
        col.soil[kk] = node_soil_of(soil, layer, model);
        ths[kk] = soil.porosity[layer];
        theta[kk] = soil.initial_theta[layer];
        // Nodes below the soil take layer 2's material and initial content, with the aquifer
        // spacing in place of the layer's spacing.
        dz[kk] = (table && k > soil_nodes) ? s_cm : soil.node_dz[layer];
    }
    // Under two-dimensional groundwater the nodes below the soil take the
    // aquifer's material once its maps are read (couple_richards_to_aquifer).
    for (int k = 1; k <= count; ++k) {
        const size_t kk = static_cast<size_t>(k);
        col.head[kk] = richards_head_of_theta(col.soil[kk], ths[kk], theta[kk], model);
    }
    // Harmonic-mean conductivity at the top of layers 2 and 3.
    const int b1 = soil.layer1_end;
    const int b2 = soil.layer2_end;
    // The same harmonic mean as in richards_grid_node, applied at the first node of layers 2 and 3
    // if the column reaches them.
    if (b1 + 1 <= count) {
        col.soil[static_cast<size_t>(b1 + 1)].ks =
            (soil.node_dz[0] + soil.node_dz[1]) / (soil.node_dz[0] / soil.ksat[0] + soil.node_dz[1] / soil.ksat[1]);
    }
    if (b2 + 1 <= count && b2 > b1) {
        col.soil[static_cast<size_t>(b2 + 1)].ks =
            (soil.node_dz[1] + soil.node_dz[2]) / (soil.node_dz[1] / soil.ksat[1] + soil.node_dz[2] / soil.ksat[2]);
    }

    rs.yes_exfil[c] = 0;
    if (table) {
        const double ground = rs.elevation[c];   // m
        const double wt = rs.elevgw[c];          // m
        if (wt >= ground) {
            // Water table at or above the ground: one saturated node.
            col.head[1] = dz[1] * 0.5 + (wt - ground) * kCmPerMetre;
            theta[1] = ths[1];
            count = 1;
            rs.yes_exfil[c] = 1;
        } else {
            double top = ground;
            int walked = 0;
            // Walks down from the ground in metres. Each node wholly above the table gets the
            // hydrostatic head of its centre: with the ground at 100 m, the table at 99 m and a 2
            // cm node, the centre at 99.99 m gives -1 cm.
            for (int k = 1; k < count; ++k) {
                const size_t kk = static_cast<size_t>(k);
                const double bottom = top - dz[kk] / kCmPerMetre;
                // When gw_assign_theta is set, soil nodes keep their initial contents and take
                // heads from them. Otherwise every node, like every node below the soil, takes its
                // content from its hydrostatic head.
                const bool assign = !rs.gw_assign_theta || k > soil_nodes;
                if (bottom > wt + kStraddleTolerance) {
                    col.head[kk] = (wt - 0.5 * (top + bottom)) * kCmPerMetre;
                } else {
                    // The node that reaches the table is cut to end exactly at it, and its centre
                    // head becomes minus half of the new thickness.
                    dz[kk] = (top - wt) * kCmPerMetre;
                    col.head[kk] = -0.5 * dz[kk];
                    // The node below it becomes the bottom node with a fixed head. The loop only
                    // looks at nodes 1..count-1, so the bottom node always exists.
                    walked = k + 1;
                }
                if (assign) {
                    theta[kk] = richards_theta_of_head(col.soil[kk], ths[kk], col.head[kk], model);
                } else {
                    col.head[kk] = richards_head_of_theta(col.soil[kk], ths[kk], theta[kk], model);
                }
                if (walked > 0) break;
                top = bottom;
            }
            // The walk reached count - 1 without meeting the table.
            if (walked == 0) {
                refuse_printf("Error: cell %d: the water table (%g m) lies below the %d nodes of its "
                              "Richards column; check the water table and aquifer bottom maps.\n",
                              cell, wt, count);
                return false;
            }
            const size_t last = static_cast<size_t>(walked);
            // The bottom node is saturated, with a positive head of half its thickness.
            col.head[last] = 0.5 * dz[last];
            theta[last] = ths[last];
            count = walked;
        }
    } else {
        // Free drainage: the bottom node copies its neighbour.
        const size_t last = static_cast<size_t>(count);
        if (count > 1) {
            // The copy gives the bottom face no head gradient, so water leaves there under gravity
            // alone.
            col.head[last] = col.head[last - 1];
            theta[last] = theta[last - 1];
        }
    }
    rs.richards_nodes[c] = count;
    // Node 0 is set after the walk, so the mirror takes node 1's final head and content.
    col.soil[0] = col.soil[1];
    dz[0] = dz[1];
    ths[0] = ths[1];
    theta[0] = theta[1];
    col.head[0] = col.head[1];
    col.flux[0] = 0.0;
    // Run last, so that the conductivities and capacities match the final heads and contents.
    richards_update_row(col, theta.data(), ths.data(), count, model);
    return true;
}

}  // namespace

// Allocates the per-cell arrays for cells 1..GNUM (index 0 unused), builds every column and writes
// the initial water volumes in m3 to the summary. Arrays other than the columns are only grown,
// never shrunk.
bool initial_soil_volumes(run_state& rs) {
    const int n = rs.GNUM;
    const size_t slots = static_cast<size_t>(n) + 1;
    rs.richards_columns.assign(slots, richards_column{});
    rs.richards_theta.assign(slots, {});
    rs.richards_dz.assign(slots, {});
    rs.richards_theta_s.assign(slots, {});
    rs.richards_nodes.assign(slots, 0);
    for (std::vector<int>* v : {&rs.numcells, &rs.numtot, &rs.bound_type}) {
        if (v->size() < slots) v->resize(slots, 0);
    }
    if (rs.yes_exfil.size() < slots) rs.yes_exfil.resize(slots, 0);
    for (std::vector<double>* v : {&rs.totaldz, &rs.avgks, &rs.dtr, &rs.masserror, &rs.inf_rich,
                                   &rs.gw_recharge_depth, &rs.infil_rate, &rs.cum_infil}) {
        if (v->size() < slots) v->resize(slots, 0.0);
    }
    if (rs.water_table) {
        if (rs.elevgw.size() < slots || rs.elevation.size() < slots ||
            rs.bottom_elev.size() < slots) {
            refuse_printf("Error: Richards columns over a water table need the water table, ground "
                          "and aquifer bottom of every cell.\n");
            return false;
        }
    }
    const double area = rs.cell_size * rs.cell_size;   // m2
    const double root_cm = rs.soil_moist_depth;        // cm
    double root_zone = 0.0, column = 0.0;              // m3
    for (int i = 1; i <= n; ++i) {
        const int id = rs.soiltype[static_cast<size_t>(i)];
        if (id < 1 || id > kSoilIdLimit || rs.soil_table[id].richards_nodes < 1) {
            refuse_printf("Error: cell %d has the soil id %d, which the Richards soil table does not "
                          "hold.\n", i, id);
            return false;
        }
        if (!fill_column(rs, i, rs.soil_table[id])) return false;
        const std::vector<double>& theta = rs.richards_theta[static_cast<size_t>(i)];
        const std::vector<double>& dz = rs.richards_dz[static_cast<size_t>(i)];
        double depth = 0.0;
        // The bottom node, which holds the boundary condition, is left out of the volume.
        for (int k = 1; k < rs.richards_nodes[static_cast<size_t>(i)]; ++k) {
            // A node's water in m3 is theta x dz(cm) / 100 x the cell area: 0.3 x 2 cm over 100 m2
            // gives 0.6 m3.
            const double w = theta[static_cast<size_t>(k)] * dz[static_cast<size_t>(k)] / kCmPerMetre * area;
            // A node counts toward the root zone when its centre lies within soil_moist_depth. For
            // a 10 cm zone of 2 cm nodes, the centres 1..9 cm count and the sixth node, centred at
            // 11 cm, does not.
            if (depth + 0.5 * dz[static_cast<size_t>(k)] <= root_cm) root_zone += w;
            column += w;
            depth += dz[static_cast<size_t>(k)];
        }
    }
    file_printf(rs.summary_file, "Inital volume of water in root zone= %lf \n \n", root_zone);
    file_printf(rs.summary_file, "Inital volume of water in soil column= %lf \n \n", column);
    return true;
}

void init_richards(run_state& rs) {
    if (!rs.inf_richards) return;
    if (!check_richards_settings(rs)) return;
    // The settings check runs before this default, so the layer limit is fixed up only for a run
    // whose other settings are accepted.
    if (rs.richards_layer_limit < 1) rs.richards_layer_limit = 151;
    if (!rs.quiet) print_message("Reading Soil Table");
    std::vector<char> defined(static_cast<size_t>(kSoilIdLimit) + 1, 0);
    if (rs.soiltype.size() < static_cast<size_t>(rs.GNUM) + 1) rs.soiltype.assign(static_cast<size_t>(rs.GNUM) + 1, 0);
    if (!read_richards_soils(rs, defined)) return;
    // Every cell's id must name a soil the table defined, so a cell with a missing soil is refused
    // before any column is built.
    for (int i = 1; i <= rs.GNUM; ++i) {
        const int id = rs.soiltype[static_cast<size_t>(i)];
        if (id < 1 || id > kSoilIdLimit || !defined[static_cast<size_t>(id)]) {
            refuse_printf("Error: cell %d has the soil id %d, which the Richards soil table does not "
                          "hold.\n", i, id);
            return;
        }
    }
    if (!rs.quiet) print_message("   Done\n");
    if (!rs.quiet) print_message("Initialize Richards Params");
    if (!initial_soil_volumes(rs)) return;
    // Each cell's carried sub-step starts at the model time step in hours, so 30 s gives about
    // 0.00833 h.
    const double first_dt = rs.settings.timestep / kSecondsPerHour;   // h
    for (int i = 1; i <= rs.GNUM; ++i) {
        const size_t c = static_cast<size_t>(i);
        rs.dtr[c] = first_dt;
        rs.bound_type[c] = 1;
        // The run is flagged for exfiltration if any cell has a water table at or above the
        // ground.
        if (rs.water_table && rs.yes_exfil[c] == 1) rs.exfiltration = 1;
        // theta_all gets each cell's top-node content when that array has room for the cell.
        if (rs.theta_all.size() > c) rs.theta_all[c] = rs.richards_theta[c][1];
    }
    if (!rs.quiet) print_message("   Done\n");
}
