// The water books of a run and of each of its events: the terms there are,
// how each is booked from the totals the processes keep, and the balances
// summed from them (output/water_ledger.h). The run summary and the event
// report print these terms through the ledgers of the run state
// (rs.run_water, rs.event_water) and list after their own lines every term
// of a balance they did not print.
#pragma once

#include "output/water_ledger.h"

struct run_state;

// The terms of the water books: the numbers of the ledgers' terms.
enum water_term : int {
    // Storages
    kWaterSurface,           // water on the land surface (channel-network lake cells apart)
    kWaterChannels,          // water in the channels
    kWaterSoils,             // water in the soils (the run's soil store; Sacramento: its tension zones)
    kWaterGroundwater,       // water in the aquifer (Sacramento: its free-water zones)
    kWaterSnow,              // snow water equivalent
    kWaterChannelLakes,      // water of the channel-network lakes
    kWaterOverlandLakes,     // water of the overland lakes above the ground
    kWaterDrains,            // water in the storm drains
    kWaterSacramento,        // water of the Sacramento stores and in transit to and from them
    kWaterSoilStore,         // water of the simple soil store (the soil balance's)
    // Inputs
    kWaterPrecipitation,     // precipitation (an event: the rain that reached the land)
    kWaterPrecipToLakes,     // rain on the channel-network lakes
    kWaterGwBoundaryFlux,    // flux across the aquifer's head boundaries
    kWaterOvPointSources,    // overland point sources
    kWaterStreamPointSources,  // channel point sources
    kWaterLakePointSources,  // point sources of the channel-network lakes
    kWaterDischargeBcGain,   // gained from overland discharge boundaries
    kWaterHeadBcGain,        // gained from overland head boundaries
    kWaterXyStream,          // water of the stream XY boundary points
    kWaterColumnError,       // water the Richards column solver created
    kWaterOvDepthClip,       // water an overland scheme created raising a depth to zero
    kWaterOvlakeShortfall,   // water asked of the overland lakes beyond their water
    kWaterXyGain,            // gained by the aquifer from XY boundaries
    kWaterXyLoss,            // lost by the aquifer to XY boundaries
    kWaterFloorLift,         // water the aquifer's head floor added
    kWaterGwToChannels,      // groundwater into the channels
    kWaterExfiltration,      // groundwater onto the surface
    kWaterGwToLakes,         // groundwater into the channel-network lakes
    kWaterGwToTile,          // groundwater into the tile drains
    // Outputs
    kWaterOvPumps,           // taken by the overland pumps (net)
    kWaterEvaporation,       // evapotranspiration
    kWaterDirectEvaporation, // evaporation of water standing on the surface
    kWaterDischarge,         // discharge at the outlet
    kWaterSlopeBcLoss,       // lost to overland slope boundaries
    kWaterHeadBcLoss,        // lost to overland head boundaries
    kWaterDischargeBcLoss,   // lost to overland discharge boundaries
    kWaterLakeEvaporation,   // evaporation from the channel-network lakes
    kWaterStreamPointSinks,  // channel point sinks
    kWaterLakePointSinks,    // point sinks of the channel-network lakes
    kWaterUnsatDownward,     // downward flux from the unsaturated zone
    kWaterGwRecharge,        // recharge of the aquifer
    kWaterLeakage,           // leakage to the deep aquifer
    kWaterPumping,           // pumping from the aquifer
    kWaterInfiltration,      // infiltration
    kWaterChannelsToGw,      // channel water into the aquifer
    kWaterLakesToGw,         // channel-network lake water into the aquifer
    kWaterSacramentoEt,      // evapotranspiration of the Sacramento accounting
    // Transfers and parts of other terms
    kWaterInterception,      // rain held by interception
    kWaterPits,              // surface water in pit cells (part of the surface)
    kWaterDischargeBcUnmet,  // discharge-boundary water asked for and not there
    kWaterPointUnmet,        // point withdrawals a node or lake could not give
    kWaterLateralInflow,     // net lateral inflow into the channels
    kWaterLateralIn,         // lateral flow into the channels
    kWaterLateralOut,        // lateral flow out of the channels
    kWaterLakeInflow,        // flow into the channel-network lakes
    kWaterLakeOutflow,       // flow from the channel-network lakes
    kWaterLakeSeepage,       // lake water the solved aquifer took in (- gave)
    kWaterOvToDrains,        // surface water into the storm drains
    kWaterDrainsToOv,        // storm-drain water onto the surface
    kWaterDrainsToChannels,  // storm-drain water into the channels
    kWaterRichardsSoilEt,    // water the Richards root zones gave to evapotranspiration
    kWaterDeepRecharge,      // Sacramento recharge to the deep groundwater
    kWaterTotalEvaporation,  // evaporation of the event (Richards and long-term)
    kWaterSacramentoBaseflow,       // base flow of the Sacramento accounting in the event
    kWaterSacramentoInfiltration,   // infiltration the Sacramento accounting received in the event
    kWaterSacramentoToChannels,     // Sacramento outflow the channels took in
    kWaterEvaporationExcluded,      // evaporation not drawn from the simple soil store
    kWaterPrecipToOvlakes,   // rain on the overland lakes (part of the precipitation)
    kWaterSnowMelt,          // melt water the snow packs put on the surface
    kWaterOvlakeInflow,      // water into the overland lakes
    kWaterOvlakeOutflow,     // water out of the overland lakes
    kWaterGwToUnsat,         // groundwater to the unsaturated zone (without recharge)
    kWaterTermCount
};

// A ledger with every water term registered, in the order of water_term.
water_ledger make_water_ledger();

// The run's books at its end, into rs.run_water: every term from the
// totals of the state, then the run balance (rs.vol_total_init and _final,
// rs.overall_mass_balance_error and the terms of the long-term volumes
// line), the surface's balance (rs.surface_mass_balance_error) and the
// simple soil store's (rs.soil_mass_balance_error). Without Sacramento.
void book_run_water(run_state& rs);

// The same for a run with Sacramento accounting, whose stores stand for the
// soil and the groundwater (after the Sacramento section has set them): the
// run balance and the surface's.
void book_sacramento_run_water(run_state& rs);

// The event's terms at its end into rs.event_water, from the event's totals
// in the state (the final storages of the surface, the channels and the
// Sacramento stores set before).
void book_event_terms(run_state& rs);

// The event's books at its end (book_event_terms), and its balance:
// rs.event_inputs, rs.event_outputs and rs.event_mass_error (-1 for an event
// without inputs). The final storages of the surface, the channels and the
// Sacramento stores are set before.
void book_event_water(run_state& rs);
