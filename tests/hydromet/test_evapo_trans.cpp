// Evapotranspiration: the sun's position against spherical astronomy, the
// Penman-Monteith rates against a hand computation of the hourly grass case of
// the FAO-56 guide, the ground temperature against radiative equilibrium and
// the energy balance it must close, the frozen ground index, and the whole
// record step over a small grid (clamps, warnings, threads).
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "hydromet/evapo_trans.h"
#include "state/run_state.h"

namespace {

constexpr double kMmPerHour = 1000.0 * 3600.0;   // (m/s) to mm/h
constexpr double kDeg = et::kPi / 180.0;

struct release {
    void operator()(run_state* rs) const { destroy_run_state(rs); }
};
using state_ptr = std::unique_ptr<run_state, release>;

// ---------------------------------------------------------------------------
// Sun.

TEST(SolarGeometry, DeclinationAndNoonAltitudeFollowTheSeasons) {
    EXPECT_NEAR(et::solar_declination(172) / kDeg, 23.45, 1e-12);
    struct noon_case {
        int day;
        double latitude;       // degrees
        double altitude;       // 90 - latitude + declination, degrees
        double tolerance;      // degrees (day 355 is 2 days from the cosine's trough)
    } cases[] = {
        {172, 40.0, 73.45, 1e-9},
        {355, 40.0, 26.55, 0.01},
        {172, 0.0, 66.55, 1e-9},
        {81, 40.0, 50.0, 0.2},   // near the equinox the declination is near 0
    };
    for (const noon_case& c : cases) {
        const et::sun_position s = et::sun_at(c.latitude * kDeg, c.day, 12);
        EXPECT_NEAR(s.altitude_deg, c.altitude, c.tolerance) << "day " << c.day << " lat " << c.latitude;
        EXPECT_TRUE(s.up);
        EXPECT_NEAR(s.azimuth, 0.0, 1e-12);   // at noon the hour angle is 0
    }
}

TEST(SolarGeometry, NightGivesNoShortwaveAndLateDaysAreLeapAware) {
    // Midnight at 40 N in June: the sun is below the horizon by 90 - 40 - 23.45 degrees.
    const et::sun_position night = et::sun_at(40.0 * kDeg, 172, 0);
    EXPECT_FALSE(night.up);
    EXPECT_NEAR(night.altitude_deg, -(90.0 - 40.0 - 23.45), 1e-9);
    EXPECT_EQ(et::net_shortwave(night, 0.1, 0.2, 500.0, 1.0, 0.2, 0.0), 0.0);
    // Hour 24 is hour 0.
    EXPECT_EQ(et::sun_at(40.0 * kDeg, 172, 24).altitude_deg, night.altitude_deg);
    EXPECT_EQ(et::day_of_year(2001, 3, 1), 60);
    EXPECT_EQ(et::day_of_year(2004, 3, 1), 61);
    EXPECT_EQ(et::day_of_year(2004, 12, 31), 366);
}

TEST(SolarGeometry, ShortwaveOnFlatGroundIsTheGlobalRadiationPlusTheBeam) {
    const et::sun_position s = et::sun_at(40.0 * kDeg, 172, 12);
    // Flat ground, no beam through the canopy: (1 - albedo) of the global radiation.
    EXPECT_NEAR(et::net_shortwave(s, 0.0, 0.0, 600.0, 0.0, 0.25, 0.0), 450.0, 1e-9);
    // Beam on flat ground: exp(-2 b m) 1353 E0 sin(alt), cut by cloud to a share 0.21412.
    const double beam = std::exp(-2.0 * s.extinction * s.air_mass) * 1353.0 * s.eccentricity * s.sin_altitude;
    EXPECT_NEAR(et::net_shortwave(s, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0), beam, 1e-9);
    EXPECT_NEAR(et::net_shortwave(s, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0), beam * (0.18 + 0.0853 * 0.4), 1e-9);
    // A slope across the noon sun's direction (falling towards the right
    // neighbour) takes the beam at a flatter angle: cos(beta) of it.
    const double beta = std::atan(0.5);
    EXPECT_NEAR(et::net_shortwave(s, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0), beam * std::cos(beta), 1e-9);
}

// ---------------------------------------------------------------------------
// Penman-Monteith.

// FAO-56 example 19 (hourly grass, 38 C, RH 52 %, u2 3.3 m/s, Rn - G 1.749
// MJ/m2/h = 0.48583 kW/m2 ... less the night-time soil flux: 0.43725 kW/m2,
// P 101.3 kPa, h 0.12 m, canopy resistance with its factors 70 s/m). By the
// formulas of this model: es 6.6247 kPa, Delta 0.35820 kPa/K, gamma 0.065982
// kPa/K, rho 1.12823 kg/m3, ra 64.247 s/m; AET 0.6188 mm/h (the guide's
// reference gives 0.627 with its own constants), PET 0.7236, calm 0.5316.
TEST(PenmanMonteith, HourlyGrassCaseByHand) {
    struct pm_case {
        const char* what;
        double wind;         // m/s
        double pet, aet;     // mm/h
    } cases[] = {
        {"windy afternoon", 3.3, 0.7236, 0.6188},
        {"calm: radiation term only", 0.0, 0.5316, 0.5316},
        {"wind at the calm limit", et::kCalmWind, 0.5316, 0.5316},
    };
    for (const pm_case& c : cases) {
        const et::pm_rates r = et::penman_monteith(0.43725, 38.0, 38.0, 0.52, 101.3, c.wind, 0.12, 70.0);
        EXPECT_NEAR(r.pet * kMmPerHour, c.pet, 5e-5) << c.what;
        EXPECT_NEAR(r.aet * kMmPerHour, c.aet, 5e-5) << c.what;
        EXPECT_FALSE(r.ra_bad) << c.what;
    }
    // Aerodynamic resistance of the windy case, s/m.
    EXPECT_NEAR(et::penman_monteith(0.43725, 38.0, 38.0, 0.52, 101.3, 3.3, 0.12, 70.0).aero_resist, 64.247, 1e-3);
}

TEST(PenmanMonteith, GuardsOfTheVegetation) {
    // No vegetation height: raised to 1 mm, the resistance stays positive.
    const et::pm_rates bare = et::penman_monteith(0.3, 20.0, 20.0, 0.5, 100.0, 2.0, 0.0, 50.0);
    EXPECT_GT(bare.aero_resist, 0.0);
    EXPECT_TRUE(std::isfinite(bare.pet));
    // A height that is not a number gives no resistance: the calm rates, flagged.
    const et::pm_rates bad =
        et::penman_monteith(0.3, 20.0, 20.0, 0.5, 100.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 50.0);
    EXPECT_TRUE(bad.ra_bad);
    EXPECT_EQ(bad.pet, bad.aet);
    EXPECT_EQ(bad.pet, et::penman_monteith(0.3, 20.0, 20.0, 0.5, 100.0, 0.0, 0.1, 50.0).pet);
    // The canopy resistance only lowers the actual rate.
    const et::pm_rates r = et::penman_monteith(0.3, 20.0, 20.0, 0.5, 100.0, 2.0, 0.5, 200.0);
    EXPECT_LT(r.aet, r.pet);
}

TEST(CanopyFactors, HourlyAndSeasonalTables) {
    EXPECT_EQ(et::hourly_canopy_factor(12), 1.0);
    EXPECT_EQ(et::hourly_canopy_factor(0), 4.023803564);
    EXPECT_EQ(et::hourly_canopy_factor(24), et::hourly_canopy_factor(0));
    EXPECT_EQ(et::hourly_canopy_factor(23), 3.923343877);
    struct season_case {
        int month;
        double south, north;   // below 37 degrees, 37 or more
    } cases[] = {{1, 4, 4}, {4, 2.5, 4}, {5, 1, 3}, {6, 1, 2}, {8, 1, 1}, {10, 2.5, 2.5}, {12, 4, 4}};
    for (const season_case& c : cases) {
        EXPECT_EQ(et::seasonal_canopy_factor(c.month, 30.0), c.south) << c.month;
        EXPECT_EQ(et::seasonal_canopy_factor(c.month, 37.0), c.north) << c.month;
    }
}

// ---------------------------------------------------------------------------
// Ground temperature.

TEST(GroundTemperature, ClosesTheEnergyBalanceAndStaysFinite) {
    struct balance_case {
        const char* what;
        double air, rh, wind, shortwave, start;   // C, -, m/s, W/m2, K
    } cases[] = {
        {"summer noon", 30.0, 0.4, 3.0, 700.0, 303.15},
        {"winter night", -15.0, 0.8, 1.0, 0.0, 258.15},
        {"start far too hot", 10.0, 0.5, 2.0, 200.0, 5000.0},
        {"start not a number", 10.0, 0.5, 2.0, 200.0, std::numeric_limits<double>::quiet_NaN()},
        {"calm, sunny", 25.0, 0.1, et::kCalmWind, 500.0, 298.15},
        {"saturated air", 20.0, 1.0, 5.0, 300.0, 293.15},
    };
    for (const balance_case& c : cases) {
        et::cell_weather w;
        w.air_temp = c.air;
        w.pressure = 100.0;
        w.rel_humidity = c.rh;
        w.cloud = 0.3;
        w.wind = c.wind;
        const et::ground_balance g = et::solve_ground_temperature(w, c.shortwave, c.start);
        EXPECT_TRUE(g.converged) << c.what;
        EXPECT_TRUE(std::isfinite(g.ground_temp)) << c.what;
        EXPECT_GT(g.ground_temp, 150.0) << c.what;
        EXPECT_LT(g.ground_temp, 450.0) << c.what;
        // The balance H + lambda E + H/3 + B vanishes at the root: the
        // residual -lambda E - H - B equals the ground heat flux H/3.
        EXPECT_NEAR(g.residual, g.sensible / 3.0, 1e-5) << c.what;
        EXPECT_GE(g.evaporation, 0.0) << c.what;
    }
}

TEST(GroundTemperature, UnreachableBalanceEndsFiniteAndUnconverged) {
    // Calm air under a strong sun: equilibrium lies above the boiling range
    // where the humidity formula holds; Ts stops at that limit, flagged.
    et::cell_weather w;
    w.air_temp = 35.0;
    w.pressure = 100.0;
    w.rel_humidity = 0.1;
    w.wind = et::kCalmWind;
    const et::ground_balance g = et::solve_ground_temperature(w, 1500.0, 308.15);
    EXPECT_FALSE(g.converged);
    EXPECT_TRUE(std::isfinite(g.ground_temp));
    EXPECT_LT(g.ground_temp, 273.15 + 110.0);
    EXPECT_TRUE(std::isfinite(g.evaporation));
}

TEST(GroundTemperature, CalmDryGroundReachesRadiativeEquilibrium) {
    // With almost no wind neither heat nor vapour leave by the air: the ground
    // emits what it receives, sigma Ts^4 = sky longwave + shortwave.
    et::cell_weather w;
    w.air_temp = 20.0;
    w.pressure = 100.0;
    w.rel_humidity = 0.5;
    w.cloud = 0.0;
    w.wind = et::kCalmWind;
    const double ea = et::saturation_vapour_pressure(20.0) * 0.5;
    const double sky = (0.74 + 0.0049 * ea) * et::kSigma * std::pow(293.15, 4);
    for (double k : {0.0, 300.0, 800.0}) {
        const double expected = std::pow((sky + k) / et::kSigma, 0.25);
        const et::ground_balance g = et::solve_ground_temperature(w, k, 293.15);
        EXPECT_NEAR(g.ground_temp, expected, 0.2) << "shortwave " << k;
    }
}

// ---------------------------------------------------------------------------
// Frozen ground index.

TEST(FrozenGroundIndex, CasesOfOneHour) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct cfgi_case {
        const char* what;
        double cfgi, temp, swe;   // -, C, m
        bool blocks;
        double expected;
    } cases[] = {
        {"frost without snow", 10.0, -12.0, 0.0, false, 0.99875 * 10.0 + 0.5},
        {"thaw never goes below 0", 0.1, 10.0, 0.0, false, 0.0},
        {"thaw lowers", 50.0, 2.4, 0.0, false, 0.99875 * 50.0 - 0.1},
        // 10 cm of snow insulate: exp(-0.4 x 0.08 x 10) of the frost reaches the ground.
        {"frost under snow", 0.0, -24.0, 0.1, false, std::exp(-0.32)},
        {"snow with no infiltration holds it frozen", 3.0, 15.0, 0.01, true, 86.0},
        {"no snow: the card changes nothing", 3.0, -2.4, 0.0, true, 0.99875 * 3.0 + 0.1},
        {"not a number becomes 0", 3.0, nan, 0.0, false, 0.0},
    };
    for (const cfgi_case& c : cases) {
        EXPECT_NEAR(et::next_frozen_ground_index(c.cfgi, c.temp, c.swe, c.blocks), c.expected, 1e-12) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The record step over a grid.

// A run state of `cells` cells in one row with vegetation maps and a record
// of a June afternoon at 40 N.
state_ptr make_et_state(int cells, bool penman = true) {
    error_record = error_info{};
    state_ptr rs(create_run_state());
    rs->GNUM = cells;
    rs->cell_size = 30.0;
    rs->long_term = 1;
    rs->latitude = 40.0;
    rs->et_calc_penman = penman ? 1 : 0;
    rs->et_calc_deardorff = penman ? 0 : 1;
    const size_t n = static_cast<size_t>(cells) + 1;
    rs->veg_albedo.assign(n, 0.2);
    rs->veg_height.assign(n, 0.3);
    rs->veg_tcoeff.assign(n, 0.8);
    rs->veg_canopy_rs.assign(n, 60.0);
    rs->ov_depth.assign(n, 0.0);
    rs->ov_slope_x.assign(n, 0.0);
    rs->ov_slope_y.assign(n, 0.0);
    for (int i = 1; i <= cells; ++i) {   // slopes differ from cell to cell
        rs->ov_slope_x[static_cast<size_t>(i)] = 0.01 * (i % 7) - 0.03;
        rs->ov_slope_y[static_cast<size_t>(i)] = 0.02 * (i % 5) - 0.04;
    }
    hmet_record& r = rs->hmet_current;
    r.year = 2010;
    r.month = 6;
    r.day = 21;
    r.hour = 14;
    r.air_temp = 28.0;
    r.rel_humidity = 45.0;
    r.pressure = 1000.0;
    r.cloud_cover = 2.0;
    r.wind_speed = 2.5;
    r.global_rad = 650.0;
    return rs;
}

std::string captured_step(run_state& rs, double* air = nullptr) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const double t = evapo_trans(rs);
    std::fflush(stdout);
    if (air != nullptr) *air = t;
    return testing::internal::GetCapturedStdout();
}

int line_count(const std::string& s) {
    int n = 0;
    for (char ch : s) n += ch == '\n';
    return n;
}

TEST(EvapoTransStep, RatesOfEveryCellAreFiniteAndOrdered) {
    state_ptr rs = make_et_state(5);
    rs->ov_depth[2] = 0.5;   // vegetation under water: albedo 0.08
    rs->area_reduction = 1;
    rs->area_reduction_factor.assign(6, 1.0);
    rs->area_reduction_factor[3] = 0.25;
    double air = 0.0;
    const std::string out = captured_step(*rs, &air);
    EXPECT_EQ(out, "");
    EXPECT_EQ(air, 28.0);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_GT(rs->pet_rate[i], 0.0) << i;
        EXPECT_LE(rs->aet_rate[i], rs->pet_rate[i]) << i;
        EXPECT_LT(rs->pet_rate[i] * 36000.0, 2.0) << i;   // below 2 mm/h
        EXPECT_TRUE(std::isfinite(rs->ground_temp[i])) << i;
    }
    // The darker submerged cell takes more energy than its twin (cell 7 - 5 = 2 and
    // cell 2 share no slope, so compare against the same cell dry).
    state_ptr dry = make_et_state(5);
    captured_step(*dry);
    EXPECT_GT(rs->pet_rate[2], dry->pet_rate[2]);
    EXPECT_NEAR(rs->aet_rate[3], 0.25 * dry->aet_rate[3], 1e-18);
}

TEST(EvapoTransStep, NightAndCalmAndCloudClamp) {
    // At night the rates come from longwave only: cooler ground, lower rates.
    state_ptr day = make_et_state(3);
    state_ptr night = make_et_state(3);
    night->hmet_current.hour = 2;
    captured_step(*day);
    captured_step(*night);
    for (int i = 1; i <= 3; ++i) EXPECT_LT(night->pet_rate[i], day->pet_rate[i]) << i;

    // Calm: the aerodynamic term goes and PET equals AET.
    state_ptr calm = make_et_state(3);
    calm->hmet_current.wind_speed = 0.0;
    captured_step(*calm);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(calm->pet_rate[i], calm->aet_rate[i]) << i;

    // Cloud of 12 tenths: computed as 10 tenths, with one warning line.
    state_ptr full = make_et_state(3);
    state_ptr over = make_et_state(3);
    full->hmet_current.cloud_cover = 10.0;
    over->hmet_current.cloud_cover = 12.0;
    captured_step(*full);
    const std::string out = captured_step(*over);
    EXPECT_EQ(line_count(out), 1) << out;
    EXPECT_NE(out.find("Cloud cover > 1.0 in 3 cells"), std::string::npos) << out;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(full->pet_rate[i], over->pet_rate[i]) << i;
}

TEST(EvapoTransStep, GriddedValuesMissingCellsAndOneWarningPerRecord) {
    const int n = 4;
    state_ptr rs = make_et_state(n);
    rs->hmet_ascii = 1;
    checked_array<double>* arrays[] = {&rs->hmet_cell_temp,     &rs->hmet_cell_global_rad, &rs->hmet_cell_pressure,
                                       &rs->hmet_cell_wind,     &rs->hmet_cell_cloud,      &rs->hmet_cell_rel_humidity,
                                       &rs->hmet_cell_direct_rad};
    for (checked_array<double>* a : arrays) a->grow(n);
    const double temps[] = {0, 20.0, 24.0, -9999.0, std::numeric_limits<double>::quiet_NaN()};
    for (int i = 1; i <= n; ++i) {
        rs->hmet_cell_temp[i] = temps[i];
        rs->hmet_cell_global_rad[i] = 500.0;
        rs->hmet_cell_pressure[i] = 1000.0;
        rs->hmet_cell_wind[i] = 2.0;
        rs->hmet_cell_cloud[i] = 15.0;   // above 10 tenths in every cell
        rs->hmet_cell_rel_humidity[i] = 50.0;
    }
    double air = 0.0;
    const std::string out = captured_step(*rs, &air);
    // Mean of the valid temperatures only (20 and 24).
    EXPECT_EQ(air, 22.0);
    // Two missing cells: rates 0, one line; four clamped clouds: one line.
    EXPECT_EQ(line_count(out), 2) << out;
    EXPECT_NE(out.find("in 2 cells"), std::string::npos) << out;
    EXPECT_NE(out.find("Cloud cover > 1.0 in 4 cells"), std::string::npos) << out;
    EXPECT_GT(rs->pet_rate[1], 0.0);
    EXPECT_LT(rs->pet_rate[1], rs->pet_rate[2]);   // the warmer cell evaporates more
    for (int i : {3, 4}) {
        EXPECT_EQ(rs->pet_rate[i], 0.0) << i;
        EXPECT_EQ(rs->aet_rate[i], 0.0) << i;
        EXPECT_TRUE(std::isfinite(rs->ground_temp[i])) << i;
    }
}

TEST(EvapoTransStep, DeardorffBareSoilRatesAreTheGroundEvaporation) {
    state_ptr rs = make_et_state(2, false);
    rs->veg_height.clear();   // not read for the bare-soil balance
    captured_step(*rs);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(rs->pet_rate[i], rs->aet_rate[i]);
        EXPECT_GT(rs->pet_rate[i], 0.0);
    }
}

TEST(EvapoTransStep, SameRatesOnOneAndManyThreads) {
    const int n = 300;
    std::vector<double> pet[2], aet[2], ground[2];
    const int saved = omp_get_max_threads();
    for (int k = 0; k < 2; ++k) {
        omp_set_num_threads(k == 0 ? 1 : 4);
        state_ptr rs = make_et_state(n);
        for (int rec = 0; rec < 3; ++rec) {
            rs->hmet_current.hour = 10 + rec;
            captured_step(*rs);
            update_frozen_ground_index(*rs);
        }
        pet[k] = rs->pet_rate;
        aet[k] = rs->aet_rate;
        ground[k] = rs->ground_temp;
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(pet[0], pet[1]);
    EXPECT_EQ(aet[0], aet[1]);
    EXPECT_EQ(ground[0], ground[1]);
}

TEST(FrozenGroundIndexStep, SkipsLakesAndFollowsCellTemperatures) {
    state_ptr rs = make_et_state(3);
    rs->hmet_current.air_temp = -24.0;
    rs->lakes = 1;
    rs->oland_lake_new.assign(4, 0);
    rs->oland_lake_new[2] = 1;
    update_frozen_ground_index(*rs);
    EXPECT_NEAR(rs->cfgi[1], 1.0, 1e-12);
    EXPECT_EQ(rs->cfgi[2], 0.0);
    // Orographic temperatures per cell.
    rs->orogvar_hmet = 1;
    rs->hmet_cell_temp.grow(3);
    rs->hmet_cell_temp[1] = -48.0;
    rs->hmet_cell_temp[3] = 24.0;
    update_frozen_ground_index(*rs);
    EXPECT_NEAR(rs->cfgi[1], 0.99875 + 2.0, 1e-12);
    EXPECT_EQ(rs->cfgi[3], 0.0);
}

}  // namespace
