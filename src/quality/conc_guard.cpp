// The guard on the constituent books. After the last constituent step of
// every pass, each constituent's whole-watershed book is formed from its
// booked totals and its stores (compute_constituent_balance: one sum over the
// cells and one over the channel nodes and lakes, the cost of a store pass
// per step). A store or total that is not finite, or a book whose residual
// passes 1e-6 of what came in, stops the run at that step with one message
// naming the constituent, the book, the place and the time: a run that goes
// on would print blown-up or undefined masses beside closed water books.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/index.h"
#include "input/grid.h"
#include "quality/conc_lakes.h"
#include "quality/constituent_setup.h"
#include "quality/constituent_steps.h"
#include "state/run_state.h"

namespace {

constexpr double kBookTolerance = 1e-6;   // largest residual of a book, share of what came in
constexpr double kBookFloor = 1e-9;       // kg: a residual this small stands for rounding alone

// Where the first value that is not finite of a row of cells sits; 0 none.
int first_not_finite(const std::vector<double>& row, int last) {
    const int n = std::min(last, static_cast<int>(row.size()) - 1);
    for (int j = 1; j <= n; ++j)
        if (!std::isfinite(row[ix(j)])) return j;
    return 0;
}

// "cell 12 (row 3, column 4)"
std::string cell_place(const run_state& rs, int j) {
    char text[96];
    if (rs.cell_row.size >= j && rs.cell_col.size >= j)
        std::snprintf(text, sizeof text, "cell %d (row %d, column %d)", j, rs.cell_row[j], rs.cell_col[j]);
    else
        std::snprintf(text, sizeof text, "cell %d", j);
    return text;
}

// The first store of constituent i whose mass or concentration is not
// finite, as "the mass (g) in the overland water of cell ..." with its
// value; empty when every store is finite.
std::string not_finite_store(const run_state& rs, int i) {
    const size_t ii = ix(i);
    char text[256];
    auto value = [&](double v) {
        char s[32];
        std::snprintf(s, sizeof s, "%g", v);
        return std::string(s);
    };
    const constituent_cells& c = rs.con;
    const struct {
        const con_rows* rows;
        const char* what;
    } cell_rows[] = {{&c.mass, "the mass in the overland water, g,"},
                     {&c.conc, "the concentration in the overland water, g/m3,"},
                     {&c.land, "the mass on the land surface, g,"},
                     {&c.snow, "the mass in the snow pack, g,"},
                     {&c.layer_mass, "the mass in the soil layer, g,"},
                     {&c.pend_exchange, "the mass on its way from the soil surface, g,"},
                     {&c.pend_soil_in, "the mass on its way into the soil, g,"}};
    for (const auto& r : cell_rows) {
        if (r.rows->size() <= ii) continue;
        const int j = first_not_finite((*r.rows)[ii], rs.GNUM);
        if (j == 0) continue;
        std::snprintf(text, sizeof text, "%s of %s is %s", r.what, cell_place(rs, j).c_str(),
                      value((*r.rows)[ii][ix(j)]).c_str());
        return text;
    }
    const constituent_channel& cc = rs.con_chan;
    if (rs.chan_con_trans && cc.stride > 0) {
        const struct {
            const con_rows* rows;
            const char* what;
        } node_rows[] = {{&cc.mass, "the mass, g,"}, {&cc.conc, "the concentration, g/m3,"},
                         {&cc.qlat_mass, "the lateral mass on its way in, g,"}};
        for (const auto& r : node_rows) {
            if (r.rows->size() <= ii) continue;
            for (int l = 1; l <= rs.links; ++l) {
                if (!con_transport_link(rs.ltype[ix(l)])) continue;
                for (int j = 1; j <= rs.nx[ix(l)]; ++j) {
                    const double v = (*r.rows)[ii][static_cast<size_t>(cc.stride * l + j)];
                    if (std::isfinite(v)) continue;
                    std::snprintf(text, sizeof text, "%s in channel node %d of link %d is %s", r.what, j, l,
                                  value(v).c_str());
                    return text;
                }
            }
        }
    }
    const constituent_lakes& cl = rs.con_lake;
    for (const auto* r : {&cl.mass, &cl.conc}) {
        if (r->size() <= ii) continue;
        const int u = first_not_finite((*r)[ii], cl.lakes);
        if (u == 0) continue;
        std::snprintf(text, sizeof text, "the %s in lake %d is %s",
                      r == &cl.mass ? "mass, g," : "concentration, g/m3,", u, value((*r)[ii][ix(u)]).c_str());
        return text;
    }
    return std::string();
}

// The first amount of book b that is not finite, named; empty when all are.
std::string not_finite_amount(const constituent_balance& b) {
    const struct {
        double v;
        const char* what;
    } amounts[] = {{b.initial, "initial mass"},      {b.rain, "rain input"},
                   {b.made, "mass raised from negative"}, {b.point, "point inputs"},
                   {b.groundwater, "aquifer exchange"}, {b.outlet, "outlet mass"},
                   {b.boundaries, "boundary outflow"}, {b.infiltrated, "infiltrated mass"},
                   {b.decayed, "decayed mass"},       {b.drained, "soil column outflow"},
                   {b.water, "overland water store"}, {b.land, "land store"},
                   {b.channel, "channel store"},      {b.pending, "mass in transit"},
                   {b.lakes, "lake store"},           {b.snow, "snow pack store"},           {b.sorbed, "sorbed store"},
                   {b.pools, "soil pool store"},      {b.nsm_in, "mass from the other side"},
                   {b.nsm_out, "mass to the other side"}, {b.held, "mass held by static soil"},
                   {b.lake_settled, "mass settled in lakes"}, {b.residual, "residual"}};
    for (const auto& a : amounts) {
        if (std::isfinite(a.v)) continue;
        char text[160];
        std::snprintf(text, sizeof text, "its booked %s is %g kg", a.what, a.v);
        return text;
    }
    return std::string();
}

// Stops the run with message kErrorConstituentBook: constituent i, what
// failed (`detail`), the minute and date of the step.
void stop_on_book(run_state& rs, int i, const std::string& detail) {
    const char* name = ix(i) < rs.contamdescriptions.size() ? rs.contamdescriptions[ix(i)].c_str() : "";
    char what[60];
    std::snprintf(what, sizeof what, "%s", name);
    char file[1028];
    std::snprintf(file, sizeof file, "%s, at minute %.2lf (%02d/%02d/%04d %02d:%02d:%02d) of the simulation",
                  detail.c_str(), (rs.time - rs.julian_start) * 1440.0, rs.month, rs.day, rs.year, rs.hour,
                  rs.minute, rs.second);
    set_error(kErrorConstituentBook, what, file);
    error_record.number1 = i;
}

}  // namespace

void check_constituent_books(run_state& rs) {
    if (!rs.overland_constituents && !channel_constituents_only(rs)) return;
    for (int i = 1; i <= rs.num_constituents; ++i) {
        const constituent_balance b = compute_constituent_balance(rs, i);
        if (!std::isfinite(b.residual)) {
            fill_cell_rows(rs);   // to name a cell by its row and column
            std::string where = not_finite_store(rs, i);
            if (where.empty()) where = not_finite_amount(b);
            stop_on_book(rs, i, "the whole-watershed book is broken: " + where);
            return;
        }
        const double in = b.initial + b.rain + b.made + b.nsm_in + std::max(b.point, 0.0) +
                          std::max(b.groundwater, 0.0) + std::max(b.held, 0.0);   // kg
        if (std::fabs(b.residual) > kBookTolerance * in + kBookFloor) {
            char detail[320];
            std::snprintf(detail, sizeof detail,
                          "the whole-watershed book is off by %.6g kg, %.3g of the %.6g kg that came in "
                          "(more than %g): the stores hold %.6g kg",
                          b.residual, in > 0.0 ? std::fabs(b.residual) / in : 0.0, in, kBookTolerance,
                          b.water + b.land + b.snow + b.channel + b.pending + b.pools + b.sorbed + b.lakes);
            stop_on_book(rs, i, detail);
            return;
        }
    }
}
