/*
 * Books every water term of the run or of an event from the run state into a water ledger, and
 * derives mass balance errors from signed sums over lists of those terms. One table gives each
 * term its name, its kind and the state volume each of the two books reads. Static checks tie the
 * table's order to water_term. book_terms resets the ledger and refills it from the table, and
 * each balance function must call it before it sums any lists. The run functions store total
 * volumes, the residual terms of the long-term volumes line and percent errors in the run state,
 * while the event function stores the event's inputs, outputs and a fractional error.
 */
#include "output/water_books.h"

#include "output/summary_format.h"
#include "state/run_state.h"
#include "subsurface/groundwater.h"

namespace {

// A volume of the run state, m3: where a book takes a term's value from.
using water_source = double (*)(const run_state&);
constexpr water_source kNone = nullptr;   // the term is 0 in that book
// Each use makes a captureless lambda, which converts to a water_source function pointer, so the
// whole table can stay constexpr. The macro is undefined right after the table.
#define WATER(expr) [](const run_state& rs) -> double { return (expr); }

// Overland boundaries (head, slope and discharge) run: their volumes count.
bool boundaries(const run_state& rs) { return rs.ov_boundary || rs.xy_ov_boundary; }

// Where the run's book and an event's book take a term: a storage's volume
// at the start and at the end, a flux's volume (`value`).
struct book_source {
    // Read only for storage terms: book_terms passes it as the store's start volume. Other kinds
    // ignore it.
    water_source start;
    // For a storage this is the end volume; for an input, output or transfer it is the term's
    // single value.
    water_source value;
};

struct term_entry {
    water_term term;
    const char* name;
    ledger_kind kind;
    book_source run;     // at the end of the run
    book_source event;   // at the end of an event
};

// Short names for the four kinds, used only to keep the table rows readable.
constexpr ledger_kind kIn = ledger_kind::input, kOut = ledger_kind::output, kStore = ledger_kind::storage,
                      kMove = ledger_kind::transfer;

// Every term once, in the order of water_term: its name, its kind and where
// the run's and the event's books take it from.
constexpr term_entry kWaterTerms[] = {
    {kWaterSurface, "water on the surface", kStore,
     {WATER(rs.vol_surface_init), WATER(rs.vol_surface_final)},
     {WATER(rs.event_surface_init), WATER(rs.vol_surface_final)}},
    {kWaterChannels, "water in the channels", kStore,
     {WATER(rs.vol_channel_init), WATER(rs.vol_channel_final)},
     {WATER(rs.event_channel_init), WATER(rs.vol_channel_final)}},
    {kWaterSoils, "water in the soils", kStore,
     {WATER(rs.vol_soil_init), WATER(rs.vol_soil_final)},
     {kNone, kNone}},
    {kWaterGroundwater, "water in the aquifer", kStore,
     {WATER(rs.gw_vol_start), WATER(rs.gw_vol_end)},
     {kNone, kNone}},
    {kWaterSnow, "snow water", kStore,
     {WATER(rs.vol_snow_init), WATER(rs.vol_snow_final)},
     {WATER(rs.event_snow_init), WATER(rs.event_snow_final)}},
    {kWaterChannelLakes, "water of the perennial lakes", kStore,
     {WATER(rs.channel_lakes ? rs.lakes_init_volume : 0.0), WATER(rs.channel_lakes ? rs.event_lake_final : 0.0)},
     {WATER(rs.event_lake_init), WATER(rs.event_lake_final)}},
    {kWaterOverlandLakes, "water of the overland lakes", kStore,
     {WATER(rs.lakes ? rs.vol_ovlake_init : 0.0), WATER(rs.lakes ? rs.vol_ovlake_final : 0.0)},
     {kNone, kNone}},
    {kWaterDrains, "water in the storm drains", kStore,
     {WATER(rs.superlink ? rs.vol_drains_init : 0.0), WATER(rs.superlink ? rs.vol_drains_final : 0.0)},
     {WATER(rs.superlink ? rs.event_vol_drains_init : 0.0), WATER(rs.superlink ? rs.vol_drains_final : 0.0)}},
    {kWaterSacramento, "water of the Sacramento stores", kStore,
     {kNone, kNone},
     {WATER(rs.event_sac_storage_start), WATER(rs.event_sac_storage_end)}},
    {kWaterSoilStore, "water of the simple soil store", kStore,
     {WATER(rs.vol_soil_moist_init), WATER(rs.vol_soil_moist_final)},
     {kNone, kNone}},
    {kWaterPrecipitation, "precipitation", kIn,
     {kNone, WATER(rs.vol_precip)},
     {kNone, WATER(rs.event_rain_volume)}},
    {kWaterPrecipToLakes, "precipitation on lakes", kIn,
     {kNone, WATER(rs.vol_precip_to_lakes)},
     {kNone, WATER(rs.event_vol_precip_to_lake)}},
    {kWaterGwBoundaryFlux, "flux across the aquifer's head boundaries", kIn,
     {kNone, WATER(rs.gw_vol_boundary_flux)},
     {kNone, kNone}},
    {kWaterOvPointSources, "overland point sources", kIn,
     {kNone, WATER(rs.vol_ov_point_sources)},
     {kNone, WATER(rs.event_vol_ov_point_sources)}},
    {kWaterStreamPointSources, "channel point sources", kIn,
     {kNone, WATER(rs.vol_stream_point_sources)},
     {kNone, WATER(rs.event_vol_stream_point_sources)}},
    {kWaterLakePointSources, "lake point sources", kIn,
     {kNone, WATER(rs.vol_lake_point_sources)},
     {kNone, WATER(rs.event_vol_lake_point_sources)}},
    {kWaterDischargeBcGain, "gained from specified discharge boundaries", kIn,
     {kNone, WATER(boundaries(rs) ? rs.vol_discharge_bc_gain : 0.0)},
     {kNone, WATER(rs.event_vol_discharge_bc_gain)}},
    {kWaterHeadBcGain, "gained from specified head boundaries", kIn,
     {kNone, WATER(boundaries(rs) ? rs.vol_head_bc_gain : 0.0)},
     {kNone, WATER(rs.event_vol_head_bc_gain)}},
    {kWaterXyStream, "gained from stream XY boundaries", kIn,
     {kNone, WATER(rs.vol_xy_stream_boundary)},
     {kNone, WATER(rs.event_vol_xy_stream_boundary)}},
    {kWaterColumnError, "water the Richards columns created", kIn,
     {kNone, WATER(rs.vol_richards_column_error)},
     {kNone, kNone}},
    {kWaterOvDepthClip, "water the overland scheme created (depths raised to zero)", kIn,
     {kNone, WATER(rs.vol_ov_depth_clip)},
     {kNone, WATER(rs.event_vol_ov_depth_clip)}},
    {kWaterOvlakeShortfall, "water asked of overland lakes beyond what they held", kIn,
     {kNone, WATER(rs.vol_ovlake_shortfall)},
     {kNone, WATER(rs.event_vol_ovlake_shortfall)}},
    {kWaterXyGain, "gained by the aquifer from XY boundaries", kIn,
     {kNone, WATER(rs.vol_xy_gain)},
     {kNone, WATER(rs.event_vol_xy_gain_gw)}},
    {kWaterXyLoss, "lost by the aquifer to XY boundaries", kOut,
     {kNone, WATER(rs.vol_xy_loss)},
     {kNone, WATER(rs.event_vol_xy_loss_gw)}},
    {kWaterFloorLift, "water the aquifer's head floor added", kIn,
     {kNone, WATER(rs.gw_vol_floor_lift)},
     {kNone, kNone}},
    {kWaterGwToChannels, "groundwater to the channels", kIn,
     {kNone, WATER(rs.vol_gw_to_river)},
     {kNone, WATER(rs.event_vol_gw_to_chan)}},
    {kWaterExfiltration, "exfiltration", kIn,
     {kNone, WATER(rs.vol_exfiltration)},
     {kNone, WATER(rs.event_exfil_volume)}},
    {kWaterGwToLakes, "groundwater to lakes", kIn,
     {kNone, WATER(rs.vol_gw_to_lake)},
     {kNone, WATER(rs.event_vol_gw_to_lakes)}},
    {kWaterGwToTile, "groundwater to tile drains", kIn,
     {kNone, WATER(rs.vol_gw_to_tile)},
     {kNone, WATER(rs.event_vol_gw_to_tile)}},
    {kWaterOvPumps, "taken by overland pumps (net)", kOut,
     {kNone, WATER(rs.vol_ov_pumps)},
     {kNone, WATER(rs.event_vol_ov_pumps)}},
    {kWaterEvaporation, "evapotranspiration", kOut, {kNone, WATER(rs.vol_evaporation)}, {kNone, kNone}},
    {kWaterDirectEvaporation, "direct evaporation", kOut,
     {kNone, WATER(rs.vol_direct_evaporation)},
     {kNone, WATER(rs.event_richards_evap)}},
    {kWaterDischarge, "discharge", kOut, {kNone, WATER(rs.vol_discharge)}, {kNone, WATER(rs.event_outflow_total)}},
    {kWaterSlopeBcLoss, "lost to specified slope boundaries", kOut,
     {kNone, WATER(boundaries(rs) ? rs.vol_slope_bc_loss : 0.0)},
     {kNone, WATER(rs.event_vol_slope_bc_loss)}},
    {kWaterHeadBcLoss, "lost to specified head boundaries", kOut,
     {kNone, WATER(boundaries(rs) ? rs.vol_head_bc_loss : 0.0)},
     {kNone, WATER(rs.event_vol_head_bc_loss)}},
    {kWaterDischargeBcLoss, "lost to specified discharge boundaries", kOut,
     {kNone, WATER(boundaries(rs) ? rs.vol_discharge_bc_loss : 0.0)},
     {kNone, WATER(rs.event_vol_discharge_bc_loss)}},
    {kWaterLakeEvaporation, "lake evaporation", kOut,
     {kNone, WATER(rs.vol_lake_evaporation)},
     {kNone, WATER(rs.event_vol_lake_evaporation)}},
    {kWaterStreamPointSinks, "channel point sinks", kOut,
     {kNone, WATER(rs.vol_stream_point_sinks)},
     {kNone, WATER(rs.event_vol_stream_point_sinks)}},
    {kWaterLakePointSinks, "lake point sinks", kOut,
     {kNone, WATER(rs.vol_lake_point_sinks)},
     {kNone, WATER(rs.event_vol_lake_point_sinks)}},
    {kWaterUnsatDownward, "downward flux from the unsaturated zone", kOut,
     {kNone, WATER(rs.vol_unsat_downward)},
     {kNone, kNone}},
    {kWaterGwRecharge, "recharge to groundwater", kOut,
     {kNone, WATER(rs.gw_vol_recharge)},
     {kNone, WATER(rs.event_vol_gw_recharge)}},
    {kWaterLeakage, "leakage to the deep aquifer", kOut, {kNone, WATER(rs.gw_vol_leakage)}, {kNone, kNone}},
    {kWaterPumping, "pumping from groundwater", kOut, {kNone, WATER(rs.gw_vol_pumping)}, {kNone, kNone}},
    {kWaterInfiltration, "infiltration", kOut,
     {kNone, WATER(rs.vol_infiltration)},
     {kNone, WATER(rs.event_infil_volume)}},
    {kWaterChannelsToGw, "channel water to groundwater", kOut,
     {kNone, WATER(rs.vol_river_to_gw)},
     {kNone, WATER(rs.event_vol_chan_to_gw)}},
    {kWaterLakesToGw, "lake water to groundwater", kOut,
     {kNone, WATER(rs.vol_lake_to_gw)},
     {kNone, WATER(rs.event_vol_lakes_to_gw)}},
    {kWaterSacramentoEt, "evapotranspiration of the Sacramento accounting", kOut,
     {kNone, kNone},
     {kNone, WATER(rs.event_sac_et)}},
    {kWaterInterception, "interception", kMove,
     {kNone, WATER(rs.vol_interception)},
     {kNone, WATER(rs.event_vol_interception)}},
    {kWaterPits, "surface water in pits", kMove, {kNone, WATER(rs.vol_pits_final)}, {kNone, kNone}},
    {kWaterDischargeBcUnmet, "specified discharge boundary unmet", kMove,
     {kNone, WATER(rs.vol_discharge_bc_unmet)},
     {kNone, WATER(rs.event_vol_discharge_bc_unmet)}},
    {kWaterPointUnmet, "point withdrawals unmet", kMove,
     {kNone, WATER(rs.vol_stream_point_unmet + rs.vol_lake_point_unmet)},
     {kNone, kNone}},
    {kWaterLateralInflow, "net lateral inflow into channels", kMove,
     {kNone, WATER(rs.vol_lateral_inflow)},
     {kNone, WATER(rs.vol_lateral_inflow - rs.event_start_lateral_inflow)}},
    {kWaterLateralIn, "lateral flow into channels", kMove,
     {kNone, WATER(rs.vol_lateral_into_channel)},
     {kNone, WATER(rs.vol_lateral_into_channel - rs.event_start_lateral_into_channel)}},
    {kWaterLateralOut, "lateral flow out of channels", kMove,
     {kNone, WATER(rs.vol_lateral_out_of_channel)},
     {kNone, WATER(rs.event_start_lateral_out_of_channel - rs.vol_lateral_out_of_channel)}},
    {kWaterLakeInflow, "flow into lakes", kMove,
     {kNone, WATER(rs.vol_lake_inflow)},
     {kNone, WATER(rs.event_vol_ov_to_lake)}},
    {kWaterLakeOutflow, "flow from lakes", kMove,
     {kNone, WATER(rs.vol_lake_outflow)},
     {kNone, WATER(rs.event_vol_lake_to_ov)}},
    {kWaterLakeSeepage, "lake seepage taken by the aquifer", kMove,
     {kNone, WATER(rs.gw_vol_from_lakes)},
     {kNone, kNone}},
    {kWaterOvToDrains, "overland to storm drains", kMove,
     {kNone, WATER(rs.vol_ov_to_drains)},
     {kNone, WATER(rs.event_vol_ov_to_superlink)}},
    {kWaterDrainsToOv, "storm drains to overland", kMove,
     {kNone, WATER(rs.vol_drains_to_ov)},
     {kNone, WATER(rs.event_vol_superlink_to_ov)}},
    {kWaterDrainsToChannels, "storm drains to channels", kMove,
     {kNone, WATER(rs.vol_drains_to_channels)},
     {kNone, WATER(rs.event_vol_superlink_to_channels)}},
    {kWaterRichardsSoilEt, "evapotranspired from the Richards columns", kMove,
     {kNone, WATER(rs.vol_richards_soil_et)},
     {kNone, kNone}},
    {kWaterDeepRecharge, "recharge to deep groundwater", kMove,
     {kNone, WATER(rs.sac_deep_recharge)},
     {kNone, kNone}},
    {kWaterTotalEvaporation, "total evaporation", kMove,
     {kNone, kNone},
     {kNone, WATER(rs.event_vol_total_evaporation)}},
    {kWaterSacramentoBaseflow, "base flow from Sacramento", kMove,
     {kNone, kNone},
     {kNone, WATER(rs.event_sac_baseflow)}},
    {kWaterSacramentoInfiltration, "infiltration the Sacramento accounting received", kMove,
     {kNone, kNone},
     {kNone, WATER(rs.event_sac_infiltration)}},
    {kWaterSacramentoToChannels, "Sacramento outflow to the channels", kMove,
     {kNone, WATER(rs.sac_vol_to_channels)},
     {kNone, kNone}},
    {kWaterEvaporationExcluded, "evaporation not drawn from the simple soil store", kMove,
     {kNone, WATER(rs.vol_evaporation_excluded)},
     {kNone, kNone}},
    {kWaterPrecipToOvlakes, "precipitation on overland lakes", kMove,
     {kNone, WATER(rs.vol_precip_ovlakes)},
     {kNone, kNone}},
    {kWaterSnowMelt, "snow melt", kMove, {kNone, WATER(rs.vol_snow_melt)}, {kNone, kNone}},
    {kWaterOvlakeInflow, "flow into overland lakes", kMove, {kNone, WATER(rs.vol_ovlake_inflow)}, {kNone, kNone}},
    {kWaterOvlakeOutflow, "flow from overland lakes", kMove,
     {kNone, WATER(rs.vol_ovlake_outflow)},
     {kNone, kNone}},
    {kWaterGwToUnsat, "groundwater to the unsaturated zone", kMove,
     {kNone, kNone},
     {kNone, WATER(rs.event_vol_gw_to_unsat)}},
};
#undef WATER
// The table needs one row per term. A term added to water_term without a row stops the build here.
static_assert(sizeof(kWaterTerms) / sizeof(kWaterTerms[0]) == kWaterTermCount,
              "every water term has its entry");

// Checks at compile time that row i holds term i. make_water_ledger adds terms in table order, so
// this check is what lets a term's enum value match its position in the ledger.
constexpr bool terms_in_order() {
    for (int i = 0; i < kWaterTermCount; ++i)
        if (kWaterTerms[i].term != i) return false;
    return true;
}
static_assert(terms_in_order(), "the entries follow water_term");

// A kNone source yields 0, so a term that a book does not read is booked as zero instead of being
// skipped.
double volume_of(water_source source, const run_state& rs) { return source != nullptr ? source(rs) : 0.0; }

// Books every term from the state, as the run's or the event's book takes it.
void book_terms(const run_state& rs, water_ledger& w, book_source term_entry::*book) {
    // A ledger whose size is not kWaterTermCount is rebuilt from the table first. clear then
    // resets the booked values before the table is walked again.
    if (w.size() != kWaterTermCount) w = make_water_ledger();
    w.clear();
    for (const term_entry& e : kWaterTerms) {
        const book_source& from = e.*book;
        // Storages are booked with both a start and an end volume, which is what the lists'
        // add_start and add read back. Every other kind gets one value.
        if (e.kind == ledger_kind::storage) {
            w.book_storage(e.term, volume_of(from.start, rs), volume_of(from.value, rs));
        } else {
            w.book(e.term, volume_of(from.value, rs));
        }
    }
}

// The terms of the long-term volumes line beyond its named ones, from the
// run balance's inputs and outputs (m3): what the line names is taken out.
void book_balance_terms(run_state& rs, double drained, double inputs, double outputs, double other_init,
                        double other_final) {
    // The long-term line names precipitation, evaporation, discharge and the drained term itself,
    // so these are subtracted here. For example, inputs of 1000 m3 with 800 of precipitation leave
    // 200 as other inputs.
    rs.balance_drained = drained;
    rs.balance_other_inputs = inputs - rs.vol_precip;
    rs.balance_other_outputs = outputs - rs.vol_evaporation - rs.vol_discharge - drained;
    rs.balance_other_init = other_init;
    rs.balance_other_final = other_final;
}

}  // namespace

// Registers one term per table row, in table order, with its name and kind. The ledger holds no
// volumes until book_terms fills it.
water_ledger make_water_ledger() {
    water_ledger w;
    for (const term_entry& e : kWaterTerms) w.add_term(e.name, e.kind);
    return w;
}

// Computes the run's total volumes, the overall error, the long-term line's residual terms, the
// surface error and the simple soil store's error. It does this from the run book of rs.run_water,
// which is refilled first.
void book_run_water(run_state& rs) {
    water_ledger& w = rs.run_water;
    book_terms(rs, w, &term_entry::run);
    const bool solved = gw_aquifer_solved(rs);

    // The stores at the start and at the end; the lakes of the channel
    // network and of the land together.
    ledger_list start, end;
    // The start list reads each store's start volume. The end list below reads the same stores'
    // end volumes, in a different order.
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
    // Whether the aquifer is solved decides where groundwater sits. When it is solved, the aquifer
    // is a store inside the balance, so its floor lift counts as input and only flows leaving the
    // modelled stores count as outputs; recharge enters that group with -1.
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

    // Both totals are stored in the run state, so they hold the last run book's values for any
    // code that reads them later.
    rs.vol_total_init = w.sum(start);
    rs.vol_total_final = w.sum(end);
    const double in = w.sum(inputs);
    const double out = w.sum(outputs);
    const double supplied = rs.vol_total_init + in;
    // The residual is init + in − (final + out), measured against init + in. For example, init
    // 100, in 50, final 120 and out 28 leave 2 against 150.
    rs.overall_mass_balance_error = summary_percent(supplied - (rs.vol_total_final + out), supplied);

    // This picks the same soil term that the outputs used above: unsat downward when the aquifer
    // is solved or Green-Ampt is off, and infiltration otherwise. This keeps the other outputs
    // consistent with the outputs that were summed.
    const double drained = solved || !rs.green_ampt ? rs.vol_unsat_downward : rs.vol_infiltration;
    // Both kinds of lake, plus the storm drains, make up the "other" stores at the start and at
    // the end.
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
    // Reset first so that a run with no surface inputs reports 0 instead of the value from an
    // earlier call.
    rs.surface_mass_balance_error = 0.0;
    const double surface_inputs = w.sum(surface_in);
    // Computed only when surface inputs are positive, which keeps the denominator held + inputs
    // above zero as long as the held stores are not negative.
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
        // The residual is start + inputs − (removed + held), and the denominator is what the
        // surface holds at the end plus its inputs.
        rs.surface_mass_balance_error =
            summary_percent(at_start + surface_inputs - (removed + held), held + surface_inputs);
    }

    // The simple soil store's books.
    rs.soil_mass_balance_error = 0.0;
    // Computed only when recharge is computed and the initial soil volume is positive; otherwise
    // the error stays 0.
    if (rs.recharge_computed && rs.vol_soil_init > 0.0) {
        ledger_list change, given;
        // Infiltration plus the store's start minus its end, then the evaporation group, then the
        // downward flux taken away with -1, is compared with infiltration plus the soils' start
        // volume.
        change.add(kWaterInfiltration).add_start(kWaterSoilStore).add(kWaterSoilStore, -1);
        change.open(-1).add(kWaterEvaporation).add(kWaterDirectEvaporation, -1).add(kWaterEvaporationExcluded, -1);
        change.close().add(kWaterUnsatDownward, -1);
        given.add(kWaterInfiltration).add_start(kWaterSoils);
        rs.soil_mass_balance_error = summary_percent(w.sum(change), w.sum(given));
    }
}

// The same balance for a Sacramento run. Its lists leave out the overland lakes and the storm
// drains, and it has no aquifer or soil branches.
void book_sacramento_run_water(run_state& rs) {
    water_ledger& w = rs.run_water;
    book_terms(rs, w, &term_entry::run);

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
    // The sign here is the reverse of the residual in book_run_water: water that appears
    // unexplained is positive. The denominator is precipitation plus the initial total.
    const double unexplained = rs.vol_total_final - rs.vol_total_init - in + out;
    rs.overall_mass_balance_error = summary_percent(unexplained, rs.vol_precip + rs.vol_total_init);
    // Drained is 0 here, and the outputs are only evaporation and discharge, so other outputs come
    // to 0. Other inputs are the boundary flux, the overland point sources and the net XY gain.
    book_balance_terms(rs, 0.0, in, out, w.peek(kWaterChannelLakes, ledger_side::start), w.peek(kWaterChannelLakes));

    // The surface's books, with the Sacramento outflow the channels took in.
    ledger_list surface;
    surface.add(kWaterPrecipitation).add_start(kWaterSurface).add_start(kWaterChannels).add_start(kWaterSnow);
    surface.open().add(kWaterGwToChannels).add(kWaterChannelsToGw, -1).close();
    surface.add(kWaterOvPointSources).add(kWaterSacramentoToChannels);
    surface.open(-1).add(kWaterDirectEvaporation).add(kWaterDischarge).add(kWaterInfiltration).add(kWaterChannels);
    surface.add(kWaterSnow).add(kWaterSurface).close();
    // Start stores, precipitation and the flows into channels, minus the group of what left or is
    // held at the end, measured against precipitation alone.
    rs.surface_mass_balance_error = summary_percent(w.sum(surface), w.peek(kWaterPrecipitation));
}

// Refills rs.event_water from the event column of the table, leaving the run ledger untouched.
void book_event_terms(run_state& rs) { book_terms(rs, rs.event_water, &term_entry::event); }

// Refills the event book and then takes one of three branches. With channels and no Sacramento, or
// with no channels, it stores inputs, outputs and (inputs − outputs) / inputs. With channels and
// Sacramento, it stores only the error. Every branch marks an empty supply with −1.
void book_event_water(run_state& rs) {
    book_event_terms(rs);
    water_ledger& w = rs.event_water;

    // Overland point sources with the water the overland schemes and lakes
    // created; the losses to the overland boundaries and pumps.
    auto ov_points = [](ledger_list& l, int sign) {
        // A group of the overland point sources plus the water that the overland scheme and the
        // overland lakes created, added with the given sign.
        l.open(sign).add(kWaterOvPointSources).add(kWaterOvDepthClip).add(kWaterOvlakeShortfall).close();
    };
    auto boundary_losses = [](ledger_list& l, int sign) {
        // A group of the three overland boundary losses together with the net overland pumping.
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
            // The negated test also catches NaN. The −1 marks an event with no input, and
            // event_inputs and event_outputs keep their earlier values.
            if (!(inputs > 1e-16)) {
                rs.event_mass_error = -1.0;
                return;
            }
            const double outputs = w.sum(demand);
            rs.event_inputs = inputs;
            rs.event_outputs = outputs;
            // This is a fraction, not a percent: inputs of 200 and outputs of 198 give 0.01.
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
        // Unexplained is supply minus what is held or removed, so negating it gives the same sign
        // as the channel branch above. A zero denominator is marked with −1.
        rs.event_mass_error = denominator != 0.0 ? -unexplained / denominator : -1.0;
        return;
    }
    // No channels: the surface's books.
    ledger_list base, supply, demand;
    base.add_start(kWaterSurface).add(kWaterPrecipitation).add(kWaterExfiltration).add_start(kWaterSnow);
    ov_points(base, +1);
    base.add(kWaterHeadBcGain).add_start(kWaterDrains).add(kWaterGwToTile);
    const double given = w.sum(base);
    // The base must be positive (NaN fails too). Otherwise the error is −1 and the event's inputs
    // and outputs are left unchanged.
    if (!(given > 0.0)) {
        rs.event_mass_error = -1.0;
        return;
    }
    // The discharge boundary gain joins the inputs only after the check, so it cannot make an
    // event count as supplied by itself.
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
