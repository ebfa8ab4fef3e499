#include "output/water_books.h"

#include "output/summary_format.h"
#include "state/run_state.h"
#include "subsurface/groundwater.h"

namespace {

struct term_entry {
    water_term term;
    const char* name;
    ledger_kind kind;
};

constexpr ledger_kind kIn = ledger_kind::input, kOut = ledger_kind::output, kStore = ledger_kind::storage,
                      kMove = ledger_kind::transfer;

// Every term once, in the order of water_term.
constexpr term_entry kWaterTerms[] = {
    {kWaterSurface, "water on the surface", kStore},
    {kWaterChannels, "water in the channels", kStore},
    {kWaterSoils, "water in the soils", kStore},
    {kWaterGroundwater, "water in the aquifer", kStore},
    {kWaterSnow, "snow water", kStore},
    {kWaterChannelLakes, "water of the perennial lakes", kStore},
    {kWaterOverlandLakes, "water of the overland lakes", kStore},
    {kWaterDrains, "water in the storm drains", kStore},
    {kWaterSacramento, "water of the Sacramento stores", kStore},
    {kWaterSoilStore, "water of the simple soil store", kStore},
    {kWaterPrecipitation, "precipitation", kIn},
    {kWaterPrecipToLakes, "precipitation on lakes", kIn},
    {kWaterGwBoundaryFlux, "flux across the aquifer's head boundaries", kIn},
    {kWaterOvPointSources, "overland point sources", kIn},
    {kWaterStreamPointSources, "channel point sources", kIn},
    {kWaterLakePointSources, "lake point sources", kIn},
    {kWaterDischargeBcGain, "gained from specified discharge boundaries", kIn},
    {kWaterHeadBcGain, "gained from specified head boundaries", kIn},
    {kWaterXyStream, "gained from stream XY boundaries", kIn},
    {kWaterColumnError, "water the Richards columns created", kIn},
    {kWaterOvDepthClip, "water the overland scheme created (depths raised to zero)", kIn},
    {kWaterOvlakeShortfall, "water asked of overland lakes beyond what they held", kIn},
    {kWaterXyGain, "gained by the aquifer from XY boundaries", kIn},
    {kWaterXyLoss, "lost by the aquifer to XY boundaries", kOut},
    {kWaterFloorLift, "water the aquifer's head floor added", kIn},
    {kWaterGwToChannels, "groundwater to the channels", kIn},
    {kWaterExfiltration, "exfiltration", kIn},
    {kWaterGwToLakes, "groundwater to lakes", kIn},
    {kWaterGwToTile, "groundwater to tile drains", kIn},
    {kWaterOvPumps, "taken by overland pumps (net)", kOut},
    {kWaterEvaporation, "evapotranspiration", kOut},
    {kWaterDirectEvaporation, "direct evaporation", kOut},
    {kWaterDischarge, "discharge", kOut},
    {kWaterSlopeBcLoss, "lost to specified slope boundaries", kOut},
    {kWaterHeadBcLoss, "lost to specified head boundaries", kOut},
    {kWaterDischargeBcLoss, "lost to specified discharge boundaries", kOut},
    {kWaterLakeEvaporation, "lake evaporation", kOut},
    {kWaterStreamPointSinks, "channel point sinks", kOut},
    {kWaterLakePointSinks, "lake point sinks", kOut},
    {kWaterUnsatDownward, "downward flux from the unsaturated zone", kOut},
    {kWaterGwRecharge, "recharge to groundwater", kOut},
    {kWaterLeakage, "leakage to the deep aquifer", kOut},
    {kWaterPumping, "pumping from groundwater", kOut},
    {kWaterInfiltration, "infiltration", kOut},
    {kWaterChannelsToGw, "channel water to groundwater", kOut},
    {kWaterLakesToGw, "lake water to groundwater", kOut},
    {kWaterSacramentoEt, "evapotranspiration of the Sacramento accounting", kOut},
    {kWaterInterception, "interception", kMove},
    {kWaterPits, "surface water in pits", kMove},
    {kWaterDischargeBcUnmet, "specified discharge boundary unmet", kMove},
    {kWaterPointUnmet, "point withdrawals unmet", kMove},
    {kWaterLateralInflow, "net lateral inflow into channels", kMove},
    {kWaterLateralIn, "lateral flow into channels", kMove},
    {kWaterLateralOut, "lateral flow out of channels", kMove},
    {kWaterLakeInflow, "flow into lakes", kMove},
    {kWaterLakeOutflow, "flow from lakes", kMove},
    {kWaterLakeSeepage, "lake seepage taken by the aquifer", kMove},
    {kWaterOvToDrains, "overland to storm drains", kMove},
    {kWaterDrainsToOv, "storm drains to overland", kMove},
    {kWaterDrainsToChannels, "storm drains to channels", kMove},
    {kWaterRichardsSoilEt, "evapotranspired from the Richards columns", kMove},
    {kWaterDeepRecharge, "recharge to deep groundwater", kMove},
    {kWaterTotalEvaporation, "total evaporation", kMove},
    {kWaterSacramentoBaseflow, "base flow from Sacramento", kMove},
    {kWaterSacramentoInfiltration, "infiltration the Sacramento accounting received", kMove},
    {kWaterSacramentoToChannels, "Sacramento outflow to the channels", kMove},
    {kWaterEvaporationExcluded, "evaporation not drawn from the simple soil store", kMove},
    {kWaterPrecipToOvlakes, "precipitation on overland lakes", kMove},
    {kWaterSnowMelt, "snow melt", kMove},
    {kWaterOvlakeInflow, "flow into overland lakes", kMove},
    {kWaterOvlakeOutflow, "flow from overland lakes", kMove},
    {kWaterGwToUnsat, "groundwater to the unsaturated zone", kMove},
};
static_assert(sizeof(kWaterTerms) / sizeof(kWaterTerms[0]) == kWaterTermCount,
              "every water term has its entry");

constexpr bool terms_in_order() {
    for (int i = 0; i < kWaterTermCount; ++i)
        if (kWaterTerms[i].term != i) return false;
    return true;
}
static_assert(terms_in_order(), "the entries follow water_term");

// The terms of the run from the state: each process's totals (m3).
void book_run_terms(run_state& rs, water_ledger& w) {
    const bool boundaries = rs.ov_boundary || rs.xy_ov_boundary;
    w.book_storage(kWaterSurface, rs.vol_surface_init, rs.vol_surface_final);
    w.book_storage(kWaterChannels, rs.vol_channel_init, rs.vol_channel_final);
    w.book_storage(kWaterSoils, rs.vol_soil_init, rs.vol_soil_final);
    w.book_storage(kWaterGroundwater, rs.gw_vol_start, rs.gw_vol_end);
    w.book_storage(kWaterSnow, rs.vol_snow_init, rs.vol_snow_final);
    w.book_storage(kWaterChannelLakes, rs.channel_lakes ? rs.lakes_init_volume : 0.0,
                   rs.channel_lakes ? rs.event_lake_final : 0.0);
    w.book_storage(kWaterOverlandLakes, rs.lakes ? rs.vol_ovlake_init : 0.0, rs.lakes ? rs.vol_ovlake_final : 0.0);
    w.book_storage(kWaterDrains, rs.superlink ? rs.vol_drains_init : 0.0, rs.superlink ? rs.vol_drains_final : 0.0);
    w.book_storage(kWaterSacramento, 0.0, 0.0);
    w.book_storage(kWaterSoilStore, rs.vol_soil_moist_init, rs.vol_soil_moist_final);

    w.book(kWaterPrecipitation, rs.vol_precip);
    w.book(kWaterPrecipToLakes, rs.vol_precip_to_lakes);
    w.book(kWaterGwBoundaryFlux, rs.gw_vol_boundary_flux);
    w.book(kWaterOvPointSources, rs.vol_ov_point_sources);
    w.book(kWaterStreamPointSources, rs.vol_stream_point_sources);
    w.book(kWaterLakePointSources, rs.vol_lake_point_sources);
    w.book(kWaterDischargeBcGain, boundaries ? rs.vol_discharge_bc_gain : 0.0);
    w.book(kWaterHeadBcGain, boundaries ? rs.vol_head_bc_gain : 0.0);
    w.book(kWaterXyStream, rs.vol_xy_stream_boundary);
    w.book(kWaterColumnError, rs.vol_richards_column_error);
    w.book(kWaterOvDepthClip, rs.vol_ov_depth_clip);
    w.book(kWaterOvlakeShortfall, rs.vol_ovlake_shortfall);
    w.book(kWaterXyGain, rs.vol_xy_gain);
    w.book(kWaterXyLoss, rs.vol_xy_loss);
    w.book(kWaterFloorLift, rs.gw_vol_floor_lift);
    w.book(kWaterGwToChannels, rs.vol_gw_to_river);
    w.book(kWaterExfiltration, rs.vol_exfiltration);
    w.book(kWaterGwToLakes, rs.vol_gw_to_lake);
    w.book(kWaterGwToTile, rs.vol_gw_to_tile);

    w.book(kWaterOvPumps, rs.vol_ov_pumps);
    w.book(kWaterEvaporation, rs.vol_evaporation);
    w.book(kWaterDirectEvaporation, rs.vol_direct_evaporation);
    w.book(kWaterDischarge, rs.vol_discharge);
    w.book(kWaterSlopeBcLoss, boundaries ? rs.vol_slope_bc_loss : 0.0);
    w.book(kWaterHeadBcLoss, boundaries ? rs.vol_head_bc_loss : 0.0);
    w.book(kWaterDischargeBcLoss, boundaries ? rs.vol_discharge_bc_loss : 0.0);
    w.book(kWaterLakeEvaporation, rs.vol_lake_evaporation);
    w.book(kWaterStreamPointSinks, rs.vol_stream_point_sinks);
    w.book(kWaterLakePointSinks, rs.vol_lake_point_sinks);
    w.book(kWaterUnsatDownward, rs.vol_unsat_downward);
    w.book(kWaterGwRecharge, rs.gw_vol_recharge);
    w.book(kWaterLeakage, rs.gw_vol_leakage);
    w.book(kWaterPumping, rs.gw_vol_pumping);
    w.book(kWaterInfiltration, rs.vol_infiltration);
    w.book(kWaterChannelsToGw, rs.vol_river_to_gw);
    w.book(kWaterLakesToGw, rs.vol_lake_to_gw);
    w.book(kWaterSacramentoEt, 0.0);

    w.book(kWaterInterception, rs.vol_interception);
    w.book(kWaterPits, rs.vol_pits_final);
    w.book(kWaterDischargeBcUnmet, rs.vol_discharge_bc_unmet);
    w.book(kWaterPointUnmet, rs.vol_stream_point_unmet + rs.vol_lake_point_unmet);
    w.book(kWaterLateralInflow, rs.vol_lateral_inflow);
    w.book(kWaterLateralIn, rs.vol_lateral_into_channel);
    w.book(kWaterLateralOut, rs.vol_lateral_out_of_channel);
    w.book(kWaterLakeInflow, rs.vol_lake_inflow);
    w.book(kWaterLakeOutflow, rs.vol_lake_outflow);
    w.book(kWaterLakeSeepage, rs.gw_vol_from_lakes);
    w.book(kWaterOvToDrains, rs.vol_ov_to_drains);
    w.book(kWaterDrainsToOv, rs.vol_drains_to_ov);
    w.book(kWaterDrainsToChannels, rs.vol_drains_to_channels);
    w.book(kWaterRichardsSoilEt, rs.vol_richards_soil_et);
    w.book(kWaterDeepRecharge, rs.sac_deep_recharge);
    w.book(kWaterTotalEvaporation, 0.0);
    w.book(kWaterSacramentoBaseflow, 0.0);
    w.book(kWaterSacramentoInfiltration, 0.0);
    w.book(kWaterSacramentoToChannels, rs.sac_vol_to_channels);
    w.book(kWaterEvaporationExcluded, rs.vol_evaporation_excluded);
    w.book(kWaterPrecipToOvlakes, rs.vol_precip_ovlakes);
    w.book(kWaterSnowMelt, rs.vol_snow_melt);
    w.book(kWaterOvlakeInflow, rs.vol_ovlake_inflow);
    w.book(kWaterOvlakeOutflow, rs.vol_ovlake_outflow);
    w.book(kWaterGwToUnsat, 0.0);
}

// The terms of the long-term volumes line beyond its named ones, from the
// run balance's inputs and outputs (m3): what the line names is taken out.
void book_balance_terms(run_state& rs, double drained, double inputs, double outputs, double other_init,
                        double other_final) {
    rs.balance_drained = drained;
    rs.balance_other_inputs = inputs - rs.vol_precip;
    rs.balance_other_outputs = outputs - rs.vol_evaporation - rs.vol_discharge - drained;
    rs.balance_other_init = other_init;
    rs.balance_other_final = other_final;
}

}  // namespace

water_ledger make_water_ledger() {
    water_ledger w;
    for (const term_entry& e : kWaterTerms) w.add_term(e.name, e.kind);
    return w;
}

void book_run_water(run_state& rs) {
    water_ledger& w = rs.run_water;
    if (w.size() != kWaterTermCount) w = make_water_ledger();
    w.clear();
    book_run_terms(rs, w);
    const bool solved = gw_aquifer_solved(rs);

    // The stores at the start and at the end; the lakes of the channel
    // network and of the land together.
    ledger_list start, end;
    start.add_start(kWaterChannels).add_start(kWaterSurface).add_start(kWaterSoils).add_start(kWaterGroundwater);
    start.open().add_start(kWaterChannelLakes).add_start(kWaterOverlandLakes).close();
    start.add_start(kWaterSnow).add_start(kWaterDrains);
    end.add(kWaterChannels).add(kWaterSurface).add(kWaterSoils).add(kWaterGroundwater).add(kWaterSnow);
    end.open().add(kWaterChannelLakes).add(kWaterOverlandLakes).close();
    end.add(kWaterDrains);

    ledger_list inputs;
    inputs.add(kWaterPrecipitation).add(kWaterGwBoundaryFlux).add(kWaterOvPointSources);
    inputs.add(kWaterStreamPointSources).add(kWaterLakePointSources);
    inputs.open().add(kWaterDischargeBcGain).add(kWaterHeadBcGain).close();
    inputs.add(kWaterXyStream).add(kWaterColumnError).add(kWaterOvDepthClip).add(kWaterOvlakeShortfall);
    // Water the held heads of an outer model stored in (or took from) the aquifer.
    inputs.open().add(kWaterXyGain).add(kWaterXyLoss, -1).close();

    ledger_list outputs;
    outputs.add(kWaterOvPumps).add(kWaterEvaporation).add(kWaterDischarge);
    outputs.open().add(kWaterSlopeBcLoss).add(kWaterHeadBcLoss).add(kWaterDischargeBcLoss).close();
    outputs.add(kWaterLakeEvaporation).add(kWaterStreamPointSinks).add(kWaterLakePointSinks);
    if (solved) {
        inputs.add(kWaterFloorLift);
        outputs.open().add(kWaterUnsatDownward).add(kWaterGwRecharge, -1).add(kWaterLeakage).add(kWaterPumping).close();
    } else {
        // What left the soil leaves the books; a water table that is not
        // solved is a store outside them: what it puts on the surface or into
        // the lakes enters the run, what it takes leaves it.
        outputs.open().add(rs.green_ampt ? kWaterInfiltration : kWaterUnsatDownward).add(kWaterChannelsToGw).close();
        inputs.open().add(kWaterGwToChannels).add(kWaterExfiltration).close();
        inputs.add(kWaterGwToLakes);
        outputs.add(kWaterLakesToGw);
    }

    rs.vol_total_init = w.sum(start);
    rs.vol_total_final = w.sum(end);
    const double in = w.sum(inputs);
    const double out = w.sum(outputs);
    const double supplied = rs.vol_total_init + in;
    rs.overall_mass_balance_error = summary_percent(supplied - (rs.vol_total_final + out), supplied);

    const double drained = solved || !rs.green_ampt ? rs.vol_unsat_downward : rs.vol_infiltration;
    const double lakes_init = w.peek(kWaterChannelLakes, ledger_side::start) + w.peek(kWaterOverlandLakes, ledger_side::start);
    const double lakes_final = w.peek(kWaterChannelLakes) + w.peek(kWaterOverlandLakes);
    book_balance_terms(rs, drained, in, out, lakes_init + w.peek(kWaterDrains, ledger_side::start),
                       lakes_final + w.peek(kWaterDrains));

    // The surface's books: the land, the channels, the lakes and the snow.
    ledger_list surface_in, surface_held, surface_start, surface_removed;
    surface_in.add(kWaterGwToChannels).add(kWaterPrecipitation).add(kWaterGwToLakes).add(kWaterExfiltration);
    surface_in.add(kWaterOvPointSources).add(kWaterStreamPointSources).add(kWaterLakePointSources);
    surface_in.add(kWaterDrainsToChannels).add(kWaterDrainsToOv);
    surface_in.open().add(kWaterDischargeBcGain).add(kWaterHeadBcGain).close();
    surface_in.add(kWaterOvDepthClip).add(kWaterOvlakeShortfall).add(kWaterXyStream);
    rs.surface_mass_balance_error = 0.0;
    const double surface_inputs = w.sum(surface_in);
    if (surface_inputs > 0.0) {
        surface_held.add(kWaterSnow).add(kWaterChannels).add(kWaterSurface);
        surface_held.open().add(kWaterChannelLakes).add(kWaterOverlandLakes).close();
        surface_start.add_start(kWaterChannels).add_start(kWaterSurface);
        surface_start.open().add_start(kWaterChannelLakes).add_start(kWaterOverlandLakes).close();
        surface_start.add_start(kWaterSnow);
        surface_removed.add(kWaterOvPumps).add(kWaterChannelsToGw).add(kWaterLakesToGw).add(kWaterDirectEvaporation);
        surface_removed.add(kWaterDischarge).add(kWaterInfiltration);
        surface_removed.open().add(kWaterSlopeBcLoss).add(kWaterHeadBcLoss).add(kWaterDischargeBcLoss).close();
        surface_removed.add(kWaterLakeEvaporation).add(kWaterOvToDrains).add(kWaterStreamPointSinks);
        surface_removed.add(kWaterLakePointSinks);
        const double held = w.sum(surface_held);
        const double at_start = w.sum(surface_start);
        const double removed = w.sum(surface_removed);
        rs.surface_mass_balance_error =
            summary_percent(at_start + surface_inputs - (removed + held), held + surface_inputs);
    }

    // The simple soil store's books.
    rs.soil_mass_balance_error = 0.0;
    if (rs.recharge_computed && rs.vol_soil_init > 0.0) {
        ledger_list change, given;
        change.add(kWaterInfiltration).add_start(kWaterSoilStore).add(kWaterSoilStore, -1);
        change.open(-1).add(kWaterEvaporation).add(kWaterDirectEvaporation, -1).add(kWaterEvaporationExcluded, -1);
        change.close().add(kWaterUnsatDownward, -1);
        given.add(kWaterInfiltration).add_start(kWaterSoils);
        rs.soil_mass_balance_error = summary_percent(w.sum(change), w.sum(given));
    }
}

void book_sacramento_run_water(run_state& rs) {
    water_ledger& w = rs.run_water;
    if (w.size() != kWaterTermCount) w = make_water_ledger();
    w.clear();
    book_run_terms(rs, w);

    // The Sacramento zones stand for the soil and the groundwater; the
    // drainage of the root zone stays in them.
    ledger_list start, end, inputs, outputs;
    start.add_start(kWaterChannels).add_start(kWaterSurface).add_start(kWaterSoils).add_start(kWaterGroundwater);
    start.add_start(kWaterChannelLakes).add_start(kWaterSnow);
    end.add(kWaterChannels).add(kWaterSurface).add(kWaterSoils).add(kWaterGroundwater).add(kWaterSnow);
    end.add(kWaterChannelLakes);
    inputs.add(kWaterPrecipitation).add(kWaterGwBoundaryFlux).add(kWaterOvPointSources).add(kWaterXyGain);
    inputs.add(kWaterXyLoss, -1);
    outputs.add(kWaterEvaporation).add(kWaterDischarge);

    rs.vol_total_init = w.sum(start);
    rs.vol_total_final = w.sum(end);
    const double in = w.sum(inputs);
    const double out = w.sum(outputs);
    const double unexplained = rs.vol_total_final - rs.vol_total_init - in + out;
    rs.overall_mass_balance_error = summary_percent(unexplained, rs.vol_precip + rs.vol_total_init);
    book_balance_terms(rs, 0.0, in, out, w.peek(kWaterChannelLakes, ledger_side::start), w.peek(kWaterChannelLakes));

    // The surface's books, with the Sacramento outflow the channels took in.
    ledger_list surface;
    surface.add(kWaterPrecipitation).add_start(kWaterSurface).add_start(kWaterChannels).add_start(kWaterSnow);
    surface.open().add(kWaterGwToChannels).add(kWaterChannelsToGw, -1).close();
    surface.add(kWaterOvPointSources).add(kWaterSacramentoToChannels);
    surface.open(-1).add(kWaterDirectEvaporation).add(kWaterDischarge).add(kWaterInfiltration).add(kWaterChannels);
    surface.add(kWaterSnow).add(kWaterSurface).close();
    rs.surface_mass_balance_error = summary_percent(w.sum(surface), w.peek(kWaterPrecipitation));
}

void book_event_terms(run_state& rs) {
    water_ledger& w = rs.event_water;
    if (w.size() != kWaterTermCount) w = make_water_ledger();
    w.clear();
    const bool drains = rs.superlink != 0;
    w.book_storage(kWaterSurface, rs.event_surface_init, rs.vol_surface_final);
    w.book_storage(kWaterChannels, rs.event_channel_init, rs.vol_channel_final);
    w.book_storage(kWaterSoils, 0.0, 0.0);
    w.book_storage(kWaterGroundwater, 0.0, 0.0);
    w.book_storage(kWaterSnow, rs.event_snow_init, rs.event_snow_final);
    w.book_storage(kWaterChannelLakes, rs.event_lake_init, rs.event_lake_final);
    w.book_storage(kWaterOverlandLakes, 0.0, 0.0);
    w.book_storage(kWaterDrains, drains ? rs.event_vol_drains_init : 0.0, drains ? rs.vol_drains_final : 0.0);
    w.book_storage(kWaterSacramento, rs.event_sac_storage_start, rs.event_sac_storage_end);
    w.book_storage(kWaterSoilStore, 0.0, 0.0);

    w.book(kWaterPrecipitation, rs.event_rain_volume);
    w.book(kWaterPrecipToLakes, rs.event_vol_precip_to_lake);
    w.book(kWaterGwBoundaryFlux, 0.0);
    w.book(kWaterOvPointSources, rs.event_vol_ov_point_sources);
    w.book(kWaterStreamPointSources, rs.event_vol_stream_point_sources);
    w.book(kWaterLakePointSources, rs.event_vol_lake_point_sources);
    w.book(kWaterDischargeBcGain, rs.event_vol_discharge_bc_gain);
    w.book(kWaterHeadBcGain, rs.event_vol_head_bc_gain);
    w.book(kWaterXyStream, rs.event_vol_xy_stream_boundary);
    w.book(kWaterColumnError, 0.0);
    w.book(kWaterOvDepthClip, rs.event_vol_ov_depth_clip);
    w.book(kWaterOvlakeShortfall, rs.event_vol_ovlake_shortfall);
    w.book(kWaterXyGain, rs.event_vol_xy_gain_gw);
    w.book(kWaterXyLoss, rs.event_vol_xy_loss_gw);
    w.book(kWaterFloorLift, 0.0);
    w.book(kWaterGwToChannels, rs.event_vol_gw_to_chan);
    w.book(kWaterExfiltration, rs.event_exfil_volume);
    w.book(kWaterGwToLakes, rs.event_vol_gw_to_lakes);
    w.book(kWaterGwToTile, rs.event_vol_gw_to_tile);

    w.book(kWaterOvPumps, rs.event_vol_ov_pumps);
    w.book(kWaterEvaporation, 0.0);
    w.book(kWaterDirectEvaporation, rs.event_richards_evap);
    w.book(kWaterDischarge, rs.event_outflow_total);
    w.book(kWaterSlopeBcLoss, rs.event_vol_slope_bc_loss);
    w.book(kWaterHeadBcLoss, rs.event_vol_head_bc_loss);
    w.book(kWaterDischargeBcLoss, rs.event_vol_discharge_bc_loss);
    w.book(kWaterLakeEvaporation, rs.event_vol_lake_evaporation);
    w.book(kWaterStreamPointSinks, rs.event_vol_stream_point_sinks);
    w.book(kWaterLakePointSinks, rs.event_vol_lake_point_sinks);
    w.book(kWaterUnsatDownward, 0.0);
    w.book(kWaterGwRecharge, rs.event_vol_gw_recharge);
    w.book(kWaterLeakage, 0.0);
    w.book(kWaterPumping, 0.0);
    w.book(kWaterInfiltration, rs.event_infil_volume);
    w.book(kWaterChannelsToGw, rs.event_vol_chan_to_gw);
    w.book(kWaterLakesToGw, rs.event_vol_lakes_to_gw);
    w.book(kWaterSacramentoEt, rs.event_sac_et);

    w.book(kWaterInterception, rs.event_vol_interception);
    w.book(kWaterPits, 0.0);
    w.book(kWaterDischargeBcUnmet, rs.event_vol_discharge_bc_unmet);
    w.book(kWaterPointUnmet, 0.0);
    w.book(kWaterLateralInflow, rs.vol_lateral_inflow - rs.event_start_lateral_inflow);
    w.book(kWaterLateralIn, rs.vol_lateral_into_channel - rs.event_start_lateral_into_channel);
    // The out-of-channel total is kept negative: start minus now is the event's outflow.
    w.book(kWaterLateralOut, rs.event_start_lateral_out_of_channel - rs.vol_lateral_out_of_channel);
    w.book(kWaterLakeInflow, rs.event_vol_ov_to_lake);
    w.book(kWaterLakeOutflow, rs.event_vol_lake_to_ov);
    w.book(kWaterLakeSeepage, 0.0);
    w.book(kWaterOvToDrains, rs.event_vol_ov_to_superlink);
    w.book(kWaterDrainsToOv, rs.event_vol_superlink_to_ov);
    w.book(kWaterDrainsToChannels, rs.event_vol_superlink_to_channels);
    w.book(kWaterRichardsSoilEt, 0.0);
    w.book(kWaterDeepRecharge, 0.0);
    w.book(kWaterTotalEvaporation, rs.event_vol_total_evaporation);
    w.book(kWaterSacramentoBaseflow, rs.event_sac_baseflow);
    w.book(kWaterSacramentoInfiltration, rs.event_sac_infiltration);
    w.book(kWaterSacramentoToChannels, 0.0);
    w.book(kWaterEvaporationExcluded, 0.0);
    w.book(kWaterPrecipToOvlakes, 0.0);
    w.book(kWaterSnowMelt, 0.0);
    w.book(kWaterOvlakeInflow, 0.0);
    w.book(kWaterOvlakeOutflow, 0.0);
    w.book(kWaterGwToUnsat, rs.event_vol_gw_to_unsat);
}

void book_event_water(run_state& rs) {
    book_event_terms(rs);
    water_ledger& w = rs.event_water;

    // Overland point sources with the water the overland schemes and lakes
    // created; the losses to the overland boundaries and pumps.
    auto ov_points = [](ledger_list& l, int sign) {
        l.open(sign).add(kWaterOvPointSources).add(kWaterOvDepthClip).add(kWaterOvlakeShortfall).close();
    };
    auto boundary_losses = [](ledger_list& l, int sign) {
        l.open(sign).add(kWaterSlopeBcLoss).add(kWaterHeadBcLoss).add(kWaterDischargeBcLoss).add(kWaterOvPumps).close();
    };

    if (rs.chan_explic || rs.chan_mesh) {
        if (!rs.sacramento) {
            // The stores at the start come in, at the end go out.
            ledger_list supply, demand;
            supply.add(kWaterPrecipitation).add(kWaterPrecipToLakes).add(kWaterExfiltration);
            supply.add_start(kWaterChannels).add_start(kWaterSurface).add(kWaterGwToChannels).add(kWaterGwToLakes);
            supply.add_start(kWaterChannelLakes).add_start(kWaterSnow);
            ov_points(supply, +1);
            supply.add(kWaterStreamPointSources).add(kWaterLakePointSources).add(kWaterHeadBcGain);
            supply.add(kWaterDischargeBcGain).add(kWaterGwToTile).add(kWaterXyStream).add_start(kWaterDrains);
            demand.add(kWaterInfiltration).add(kWaterSurface).add(kWaterChannels).add(kWaterDischarge);
            demand.add(kWaterDirectEvaporation).add(kWaterSnow).add(kWaterChannelLakes).add(kWaterChannelsToGw);
            demand.add(kWaterLakesToGw);
            boundary_losses(demand, +1);
            demand.add(kWaterStreamPointSinks).add(kWaterLakePointSinks).add(kWaterLakeEvaporation).add(kWaterDrains);
            const double inputs = w.sum(supply);
            if (!(inputs > 1e-16)) {
                rs.event_mass_error = -1.0;
                return;
            }
            const double outputs = w.sum(demand);
            rs.event_inputs = inputs;
            rs.event_outputs = outputs;
            rs.event_mass_error = (inputs - outputs) / inputs;
            return;
        }
        // With Sacramento: what the event leaves unexplained, against the
        // water it was given.
        ledger_list net, given;
        net.add(kWaterPrecipitation).add(kWaterPrecipToLakes).add_start(kWaterSacramento).add(kWaterExfiltration);
        net.add_start(kWaterChannels).add_start(kWaterSurface).add(kWaterGwToChannels).add(kWaterChannelsToGw, -1);
        net.add(kWaterGwToLakes).add(kWaterLakesToGw, -1).add_start(kWaterChannelLakes).add_start(kWaterSnow);
        ov_points(net, +1);
        net.add(kWaterSurface, -1).add(kWaterChannels, -1).add(kWaterDischarge, -1).add(kWaterSacramento, -1);
        net.add_start(kWaterDrains).add(kWaterDrains, -1).add(kWaterGwToTile);
        net.open().add(kWaterStreamPointSources).add(kWaterLakePointSources).add(kWaterXyStream);
        net.add(kWaterStreamPointSinks, -1).add(kWaterLakePointSinks, -1).close();
        net.add(kWaterSacramentoEt, -1).add(kWaterDirectEvaporation, -1).add(kWaterSnow, -1);
        net.add(kWaterChannelLakes, -1).add(kWaterHeadBcGain).add(kWaterDischargeBcGain);
        boundary_losses(net, -1);
        given.add(kWaterPrecipitation).add(kWaterExfiltration).add_start(kWaterChannels).add_start(kWaterSurface);
        given.add_start(kWaterSnow);
        ov_points(given, +1);
        given.add_start(kWaterChannelLakes).add_start(kWaterSacramento).add_start(kWaterDrains);
        given.add(kWaterStreamPointSources).add(kWaterLakePointSources);
        const double unexplained = w.sum(net);
        const double denominator = w.sum(given);
        rs.event_mass_error = denominator != 0.0 ? -unexplained / denominator : -1.0;
        return;
    }
    // No channels: the surface's books.
    ledger_list base, supply, demand;
    base.add_start(kWaterSurface).add(kWaterPrecipitation).add(kWaterExfiltration).add_start(kWaterSnow);
    ov_points(base, +1);
    base.add(kWaterHeadBcGain).add_start(kWaterDrains).add(kWaterGwToTile);
    const double given = w.sum(base);
    if (!(given > 0.0)) {
        rs.event_mass_error = -1.0;
        return;
    }
    supply.add(kWaterDischargeBcGain);
    demand.add(kWaterInfiltration).add(kWaterSurface).add(kWaterDischarge).add(kWaterDirectEvaporation);
    demand.add(kWaterSnow);
    boundary_losses(demand, +1);
    demand.add(kWaterDrains);
    const double inputs = given + w.sum(supply);
    const double outputs = w.sum(demand);
    rs.event_inputs = inputs;
    rs.event_outputs = outputs;
    rs.event_mass_error = (inputs - outputs) / inputs;
}
