// Green-Ampt infiltration with redistribution: a ponded cell against the
// analytic Green-Ampt depth, the redistribution of its profile under no
// supply against a fine Runge-Kutta solution of the profile equation, the
// per-cell rules of the update, and water kept through every regime.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pluvo_test.h"
#include "subsurface/redistribution.h"
#include "subsurface_fixture.h"

namespace {

// The soil of the checks: Ks 1 cm/h, psi 11 cm, phi 0.45, thr 0.05,
// lambda 0.3, initial content 0.15.
constexpr double kKs = 1.0 / 360000.0;   // m/s
constexpr double kPsi = 0.11;            // m
constexpr double kPhi = 0.45;
constexpr double kThr = 0.05;
constexpr double kThi = 0.15;
constexpr double kLambda = 0.3;

const redist_soil kSoil{kKs, kPsi, kPhi, kThr, kLambda};

// A one-cell (or n-cell) run state of the redistribution scheme.
run_state_ptr make_redist_state(int cells = 1) {
    run_state_ptr rs = make_grid_state(1, cells);
    rs->inf_redist = 1;
    const size_t n = static_cast<size_t>(rs->GNUM) + 1;
    rs->thr.assign(n, kThr);
    rs->pore_dist_index.assign(n, kLambda);
    for (int i = 1; i <= rs->GNUM; ++i) {
        rs->ksat[i] = kKs;
        rs->cap_drive[i] = kPsi;
        rs->phi[i] = kPhi;
        rs->thi[i] = kThi;
    }
    return rs;
}

// One call of the scheme as the infiltration step makes it.
void step(run_state& rs, double seconds) {
    infiltrate_redistribution(rs, seconds);
    ++rs.inf_redist_calls;
}

// Root of F - S ln(1 + F/S) = K t by bisection (reference), m.
double green_ampt_depth(double s, double kt) {
    double lo = 0.0, hi = kt + s + std::sqrt(s * kt) + 1.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (mid - s * std::log(1.0 + mid / s) - kt < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Right-hand side of the profile equation under no supply, 1/s.
double profile_rate(double theta0, double w) {
    auto se = [](double t) { return (t - kThr) / (kPhi - kThr); };
    auto k = [&](double t) { return kKs * std::pow(se(t), 2.0 / kLambda + 3.0); };
    const double e = 1.0 / kLambda + 3.0;
    const double bi = std::pow(se(kThi), e);
    const double g = kPsi * (std::pow(se(theta0), e) - bi) / (1.0 - bi);
    const double x = theta0 - kThi;
    return x / w * (-k(kThi) - k(theta0) - kKs * g * x / w);
}

// Profile content after `seconds` of no supply from theta0 by classic
// fourth-order Runge-Kutta with 1-s steps (reference).
double rk4_profile(double theta0, double w, double seconds) {
    const double h = 1.0;
    for (int k = 0; k < static_cast<int>(seconds / h); ++k) {
        const double k1 = profile_rate(theta0, w);
        const double k2 = profile_rate(theta0 + 0.5 * h * k1, w);
        const double k3 = profile_rate(theta0 + 0.5 * h * k2, w);
        const double k4 = profile_rate(theta0 + h * k3, w);
        theta0 += h / 6.0 * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
    }
    return theta0;
}

// Infiltrated depth of a cell ponded for `total` seconds in steps of dt, m.
double ponded_depth(run_state& rs, double total, double dt) {
    for (int s = 0; s < static_cast<int>(std::lround(total / dt)); ++s) {
        rs.ov_depth[1] = 1.0;   // always ponded
        step(rs, dt);
    }
    return rs.cum_infil[1];
}

}  // namespace

// Ponded 2 h, F - S ln(1 + F/S) = K t gives F = 5.0723 cm (S = psi (phi -
// thi) = 3.3 cm); the explicit mean rate is within 0.1% at 60-s steps and
// closer at shorter ones. Then 6 h without supply: the profile content
// follows its equation, 0.3491 by RK4, within 0.1%, and W stays F(2 h).
TEST(Redistribution, PondedDepthThenDryProfileMatchTheirReferences) {
    single_thread one;
    const double f_ref = green_ampt_depth(kPsi * (kPhi - kThi), kKs * 7200.0);
    EXPECT_NEAR(f_ref, 0.050723, 1e-6);

    double previous_error = 1.0;
    for (double dt : {240.0, 120.0, 60.0, 30.0}) {
        run_state_ptr rs = make_redist_state();
        const double f = ponded_depth(*rs, 7200.0, dt);
        const double error = std::fabs(f - f_ref) / f_ref;
        SCOPED_TRACE(testing::Message() << "step " << dt << " s");
        EXPECT_LT(error, previous_error);
        if (dt <= 60.0) {
            EXPECT_LT(error, 1e-3);
        }
        previous_error = error;
    }

    run_state_ptr rs = make_redist_state();
    const double f = ponded_depth(*rs, 7200.0, 60.0);
    EXPECT_DOUBLE_EQ(rs->redist_theta[1], kPhi);   // a ponded profile is saturated
    for (int s = 0; s < 360; ++s) {
        rs->ov_depth[1] = 0.0;
        step(*rs, 60.0);
    }
    const double theta_ref = rk4_profile(kPhi, f, 6.0 * 3600.0);
    EXPECT_NEAR(theta_ref, 0.3491, 0.0001);
    EXPECT_NEAR(rs->redist_theta[1], theta_ref, 1e-3 * theta_ref);
    EXPECT_DOUBLE_EQ(rs->redist_theta_out[1], rs->redist_theta[1]);
    EXPECT_DOUBLE_EQ(rs->redist_water[1], f);
    EXPECT_DOUBLE_EQ(rs->cum_infil[1], f);
}

TEST(Redistribution, SoilFunctions) {
    EXPECT_DOUBLE_EQ(redist_conductivity(kSoil, kPhi), kKs);
    EXPECT_DOUBLE_EQ(redist_conductivity(kSoil, kThr), 0.0);
    EXPECT_DOUBLE_EQ(redist_conductivity(kSoil, 0.0), 0.0);   // below residual: Se 0, not NaN
    EXPECT_DOUBLE_EQ(redist_capillary_drive(kSoil, kThi, kThi), 0.0);
    EXPECT_DOUBLE_EQ(redist_capillary_drive(kSoil, 0.0, kPhi), kPsi);
    // A saturated initial content has no 1 - Sei^(1/lambda+3) to divide by: G = psi.
    EXPECT_DOUBLE_EQ(redist_capillary_drive(kSoil, kPhi, kPhi), kPsi);
    // Profiles without water, or without content above thi, do not redistribute.
    EXPECT_DOUBLE_EQ(redistribute_profile(kSoil, 0.3, kThi, 0.0, 0.0, 60.0), 0.3);
    EXPECT_DOUBLE_EQ(redistribute_profile(kSoil, kThi, kThi, 0.02, 0.0, 60.0), kThi);
    // A huge step is kept within [thi, phi]: a thin profile drains to thi,
    // a supply far above Ks fills it to porosity.
    EXPECT_NEAR(redistribute_profile(kSoil, 0.4, kThi, 1e-6, 0.0, 1e6), kThi, 1e-6);
    EXPECT_DOUBLE_EQ(redistribute_profile(kSoil, 0.4, kThi, 1e-6, 1.0, 1e6), kPhi);
}

// The profile after a long redistribution does not hang on the step it is
// taken in: one call of an hour, or of six, lands where the fine reference
// solution does, for a thick profile and for a thin one that a single
// explicit step over the hour overshot to thi.
TEST(Redistribution, LongStepFollowsTheProfileEquation) {
    struct row {
        double theta0, water, seconds;   // -, m, s
    };
    const row rows[] = {{kPhi, 0.02, 3600.0}, {kPhi, 0.02, 6 * 3600.0},
                        {0.43, 0.002, 3600.0}, {0.43, 0.002, 6 * 3600.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "W " << r.water << " m over " << r.seconds << " s");
        const double reference = rk4_profile(r.theta0, r.water, r.seconds);
        const double one_call = redistribute_profile(kSoil, r.theta0, kThi, r.water, 0.0, r.seconds);
        ASSERT_GT(reference - kThi, 0.01);
        EXPECT_NEAR(one_call, reference, 0.02 * (reference - kThi));
    }
}

TEST(Redistribution, PerCellRules) {
    single_thread one;
    // Supply below Ks at the first call is absorbed whole and leaves theta0
    // at thi; the next such steps go on absorbing (continued absorption).
    {
        run_state_ptr rs = make_redist_state();
        for (int s = 0; s < 4; ++s) {
            rs->ov_depth[1] = 0.5 * kKs * 60.0;
            step(*rs, 60.0);
            EXPECT_EQ(rs->ov_depth[1], 0.0);
            EXPECT_DOUBLE_EQ(rs->redist_theta[1], kThi);
            EXPECT_NEAR(rs->infil_rate[1], 0.5, 1e-12);   // cm/h
        }
        EXPECT_NEAR(rs->cum_infil[1], 4 * 0.5 * kKs * 60.0, 1e-15);
        EXPECT_EQ(rs->iter_i_less_k[1], 3);
    }
    // A cell whose water table reaches the surface only has its profile saturated.
    {
        run_state_ptr rs = make_redist_state();
        rs->inf_redist_calls = 5;
        rs->yes_exfil[1] = 1;
        rs->ov_depth[1] = 0.01;
        step(*rs, 60.0);
        EXPECT_EQ(rs->ov_depth[1], 0.01);
        EXPECT_EQ(rs->cum_infil[1], 0.0);
        EXPECT_DOUBLE_EQ(rs->redist_theta[1], kPhi);
    }
    // A hiatus with theta0 = thi computes no redistribution.
    {
        run_state_ptr rs = make_redist_state();
        rs->inf_redist_calls = 5;
        rs->ov_depth[1] = 0.0;
        step(*rs, 60.0);
        EXPECT_DOUBLE_EQ(rs->redist_theta[1], kThi);
        EXPECT_EQ(rs->iter_n[1], 5);
    }
    // A soil that takes no water (no conductivity, or an area factor of 0)
    // keeps its water and profile.
    for (double factor : {1.0, 0.0}) {
        run_state_ptr rs = make_redist_state();
        if (factor == 1.0) rs->ksat[1] = 0.0;
        rs->area_reduction = 1;
        rs->area_reduction_factor.assign(2, factor);
        rs->ov_depth[1] = 0.01;
        for (int s = 0; s < 3; ++s) step(*rs, 60.0);
        EXPECT_EQ(rs->ov_depth[1], 0.01);
        EXPECT_EQ(rs->cum_infil[1], 0.0);
        EXPECT_DOUBLE_EQ(rs->redist_theta[1], kThi);
    }
    // A frozen cell of a long-term run (index above 83) keeps its pond; at
    // the limit, or outside long-term runs, the index does not matter.
    struct frozen_case {
        int long_term;
        double index;
        bool keeps;
    };
    for (const frozen_case& c : {frozen_case{1, 90.0, true}, frozen_case{1, 83.0, false},
                                 frozen_case{0, 90.0, false}}) {
        SCOPED_TRACE(c.index);
        run_state_ptr rs = make_redist_state();
        rs->long_term = c.long_term;
        rs->cfgi.assign(2, c.index);
        rs->ov_depth[1] = 0.01;
        step(*rs, 60.0);
        EXPECT_EQ(rs->ov_depth[1] == 0.01, c.keeps);
        EXPECT_EQ(rs->cum_infil[1] == 0.0, c.keeps);
        if (!c.keeps) {
            EXPECT_NEAR(rs->ov_depth[1] + rs->cum_infil[1], 0.01, 1e-15);
        }
    }
    // No time: nothing changes.
    {
        run_state_ptr rs = make_redist_state();
        rs->ov_depth[1] = 0.01;
        infiltrate_redistribution(*rs, 0.0);
        EXPECT_EQ(rs->ov_depth[1], 0.01);
        EXPECT_EQ(rs->cum_infil[1], 0.0);
    }
}

// Pond, dry, pond again (a second front over the old profile), dry again
// (the profiles merge): the water on the surface plus the water infiltrated
// stays what was supplied, the rates are those of the water moved, and the
// profile content stays within [thi, phi].
TEST(Redistribution, SecondFrontAndMergeKeepWater) {
    single_thread one;
    run_state_ptr rs = make_redist_state(3);
    // Cells: 1 as the soil above, 2 with an area factor of 0.5, 3 initially saturated.
    rs->area_reduction = 1;
    rs->area_reduction_factor.assign(4, 1.0);
    rs->area_reduction_factor[2] = 0.5;
    rs->thi[3] = kPhi;
    double supplied[4] = {};
    bool second_front = false;
    const double dt = 60.0;
    for (int s = 0; s < 1200; ++s) {
        const bool wet = s < 100 || (s >= 400 && s < 500);   // wet, dry, wet, dry
        for (int i = 1; i <= 3; ++i) {
            const double add = wet ? 3.0 * kKs * dt : 0.0;   // m
            rs->ov_depth[i] += add;
            supplied[i] += add;
        }
        cell_array<double> before(rs->ov_depth);
        step(*rs, dt);
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(testing::Message() << "step " << s << " cell " << i);
            EXPECT_NEAR(rs->ov_depth[i] + rs->cum_infil[i], supplied[i], 1e-15);
            EXPECT_NEAR(rs->infil_rate[i], (before[i] - rs->ov_depth[i]) / dt * 360000.0, 1e-9);
            EXPECT_GE(rs->ov_depth[i], 0.0);
            EXPECT_GE(rs->redist_theta[i], std::min(rs->thi[i], kPhi));
            EXPECT_LE(rs->redist_theta[i], kPhi);
            EXPECT_TRUE(std::isfinite(rs->redist_theta[i]));
        }
        if (rs->no_wat_prof[1] == 2) second_front = true;
    }
    EXPECT_TRUE(second_front);
    EXPECT_EQ(rs->no_wat_prof[1], 0);
    EXPECT_LT(rs->redist_theta[1], kPhi);
    EXPECT_GT(rs->redist_theta[1], kThi);
}

// A grid of cells in every regime at once (recession, supply taken whole,
// ponding, a second front over a profile, no profile yet): the update on
// 1, 3 and 8 threads, every loop on the threads, gives the same bits in
// every array, and it counts the profiles it integrated (the recessions and
// the second fronts), by which the next call chooses its threads.
TEST(Redistribution, ThreadsGiveTheSameBitsAndTheProfilesAreCounted) {
    constexpr int kCells = 3001;
    auto regime = [](int i) { return i % 5; };
    auto prepare = [&](run_state& rs) {
        rs.inf_redist_calls = 5;   // the profiles' start values are not reset
        const size_t n = static_cast<size_t>(rs.GNUM) + 1;
        for (std::vector<double>* v : {&rs.redist_water, &rs.redist_theta, &rs.redist_theta_out, &rs.infil_rate})
            v->assign(n, 0.0);
        for (std::vector<int>* v : {&rs.iter_pond_1, &rs.iter_n, &rs.no_wat_prof, &rs.iter_i_less_k})
            v->assign(n, 0);
        for (int i = 1; i <= rs.GNUM; ++i) {
            const size_t c = static_cast<size_t>(i);
            const double wet = 0.30 + 0.1 * (i % 7) / 7.0;   // m3/m3
            rs.cum_infil[c] = rs.redist_water[c] = 0.01 + 0.001 * (i % 11);
            rs.redist_theta[c] = wet;
            rs.iter_n[c] = 4;
            switch (regime(i)) {
                case 0: rs.ov_depth[c] = 0.0; break;                             // recession
                case 1: rs.ov_depth[c] = 0.2 * kKs * 10.0; rs.iter_i_less_k[c] = 4; break;   // taken whole
                case 2: rs.ov_depth[c] = 0.05; rs.iter_n[c] = 0; break;          // ponding, first front
                case 3: rs.ov_depth[c] = 0.05; rs.cum_infil[c] += 0.001; break;  // second front
                default: rs.redist_theta[c] = kThi; rs.ov_depth[c] = 0.0; break; // no profile yet
            }
        }
    };
    struct outcome {
        std::vector<double> depth, cum, water, theta, rate;
        int profiles = 0;
    };
    auto run = [&](int threads) {
        const pluvo_test::parallel_from_cells every(1);
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        run_state_ptr rs = make_redist_state(kCells);
        prepare(*rs);
        outcome o;
        for (int k = 0; k < 3; ++k) {
            step(*rs, 10.0);
            if (k == 0) o.profiles = rs->inf_redist_profiles;
        }
        omp_set_num_threads(saved);
        o.depth.assign(rs->ov_depth.begin(), rs->ov_depth.end());
        o.cum = rs->cum_infil;
        o.water = rs->redist_water;
        o.theta = rs->redist_theta;
        o.rate = rs->infil_rate;
        return o;
    };
    const outcome one = run(1);
    int expected = 0;   // the recessions, and the second fronts over their profiles
    for (int i = 1; i <= kCells; ++i) expected += regime(i) == 0 || regime(i) == 3 ? 1 : 0;
    EXPECT_EQ(one.profiles, expected);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const outcome many = run(threads);
        EXPECT_TRUE(many.depth == one.depth);
        EXPECT_TRUE(many.cum == one.cum);
        EXPECT_TRUE(many.water == one.water);
        EXPECT_TRUE(many.theta == one.theta);
        EXPECT_TRUE(many.rate == one.rate);
        EXPECT_EQ(many.profiles, one.profiles);
    }
}
