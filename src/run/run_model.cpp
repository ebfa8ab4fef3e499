// The one-run driver: the start-up sequence with a check after every call,
// the fixed-order time loop, the normal and the error end, and the clean-up.
#include "run/run_model.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include "calibration/calibration.h"
#include "channel/channel.h"
#include "channel/xy_stream_points.h"
#include "state/clock.h"
#include "core/error.h"
#include "run/event_control.h"
#include "run/progress_line.h"
#include "core/console.h"
#include "core/dates.h"
#include "run/feature_check.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/processor_share.h"
#include "core/run_lock.h"
#include "core/stop_request.h"
#include "run/option_check.h"
#include "run/project_traps.h"
#include "run/step_limits.h"
#include "core/run_options.h"
#include "state/run_state.h"
#include "hydromet/hydromet.h"
#include "hydromet/hmet_reader.h"
#include "hydromet/interception.h"
#include "hydromet/precip.h"
#include "hydromet/snow.h"
#include "input/cell_arrays.h"
#include "input/grid.h"
#include "input/initial_state.h"
#include "input/output_names.h"
#include "input/project_reader.h"
#include "input/replace.h"
#include "input/run_files.h"
#include "input/time_series.h"
#include "output/analyzer.h"
#include "output/map_dataset.h"
#include "output/output.h"
#include "overland/connectivity.h"
#include "overland/olake.h"
#include "overland/overland.h"
#include "overland/pumps.h"
#include "overland/surface_maps.h"
#include "quality/constituent_steps.h"
#include "quality/contaminant.h"
#include "quality/nutrients.h"
#include "quality/sediment.h"
#include "stormdrain/superlink.h"
#include "subsurface/groundwater.h"
#include "subsurface/infiltration.h"
#include "subsurface/sacramento.h"
#include "subsurface/soils.h"

namespace {

bool g_last_run_failed = false;
run_end_observer g_run_end_observer = nullptr;
run_step_observer g_run_step_observer = nullptr;

using step_fn = void (*)(run_state&);

// Reports a pending code; true when the run must stop. Series look-ups made
// inside parallel loops record their failures, reported here on the main thread.
bool check_stop() {
    if (series_lookup_failures()) report_series_lookup_failures();
    if (error_record.code > 0) report_error(error_record);
    return error_record.stop != 0;
}

// Calls each start-up step in order with the check after it; false on a stop.
bool run_checked(run_state& rs, std::initializer_list<step_fn> steps) {
    for (step_fn f : steps) {
        f(rs);
        if (check_stop()) return false;
    }
    return true;
}

// A failed write to any open output stops the run (each step's own closes
// are checked as they happen).
void check_output_writes(run_state&) { check_open_outputs(false); }

// The thread count of the next steps, from the processors other work leaves
// free (core/processor_share.h).
void follow_machine_load(run_state&) { follow_load_step(); }

// Prints the message `code` of a run stopped by SIGINT or SIGTERM, with the
// signal and the simulated minute and date of the stop, on the console and
// into the summary.
void report_stop_request(run_state& rs, int code) {
    error_info rec;
    std::snprintf(rec.what, sizeof rec.what, "%s", stop_signal_name(stop_request_signal()));
    std::snprintf(rec.file_name, sizeof rec.file_name, "%.2lf (%02d/%02d/%04d %02d:%02d:%02d)",
                  (rs.time - rs.julian_start) * 1440.0, rs.month, rs.day, rs.year, rs.hour,
                  rs.minute, rs.second);
    char text[1400];
    compose_message(code, rec, text, sizeof text);
    write_report_text(rs.summary_file.is_open() ? &rs.summary_file : nullptr, text);
}

// The last start-up step: every output written so far reached its hidden
// file in full, and each takes the place of its earlier file. Until here a
// refused run (or one asked to stop) has changed no file.
void put_outputs_in_place(run_state& rs) {
    if (stop_request_signal() != 0) {
        report_stop_request(rs, kMessageStoppedBeforeFirstStep);
        set_error(kErrorPrinted);
        return;
    }
    if (!check_open_outputs(true)) return;
    if (commit_staged_outputs()) remove_earlier_map_files();
}

// The steps of one pass of the time loop, in their fixed order.
constexpr step_fn kTimeLoopSteps[] = {
    follow_machine_load,
    advance_clock,
    begin_precip_event,
    start_event,
    distribute_rainfall,
    apply_rainfall,
    apply_overland_point_sources,
    compute_infiltration,
    update_hydromet,
    take_up_surface_water,
    compute_soil_et,
    compute_sacramento,
    step_soil_constituents,
    route_overland,
    run_superlink_coupling,
    step_sediment_bound_sources,
    step_overland_constituent_sources,
    step_overland_constituent_transport,
    update_groundwater,
    update_overland_lakes,
    route_channels,
    land_held_melt,
    exchange_lateral_constituents,
    price_point_inflows,
    read_chan_point_inputs,
    track_peak_flow,
    step_channel_sediment_constituents,
    add_channel_lateral_constituents,
    route_channel_constituents,
    check_constituent_books,
    print_progress,
    check_run_end,
    next_event,
    finish_event,
    write_step_output,
    write_map_output,
    check_output_writes,
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return static_cast<double>(ms.count()) / 1000.0;
}

// The locks on the run's outputs found by the last output check, each
// beside its output (core/run_lock.h): a second run on any of the same
// outputs is refused while this one runs. Taken in name order, so that of two
// runs on one set of outputs the first to lock the first name goes on.
void lock_run_outputs(run_state&) {
    std::vector<planned_lock> locks = planned_output_locks();
    std::sort(locks.begin(), locks.end(),
              [](const planned_lock& a, const planned_lock& b) { return a.path < b.path; });
    for (const planned_lock& l : locks) {
        if (!take_output_lock(l.path.c_str(), l.guards.c_str())) return;
    }
}

// Start-up steps up to the check of the file names: the project read, the
// options checked and every output name checked against the inputs; false
// when the run must go to the clean-up. Nothing is opened for writing yet.
bool read_and_check_project(run_state& rs, bool calibration) {
    read_run_parameters(rs);
    // The lines held since the program started (its banner, the project
    // named) are printed now, unless the project is super-quiet and was read
    // without a refusal.
    if (super_quiet_flag && error_record.code == 0) {
        console_drop_held();
    } else {
        console_release_held();
    }
    if (check_stop()) return false;
    if (calibration) rs.calibration_run = 1;
    return run_checked(rs, {check_project_options, check_project_traps, warn_doubtful_settings,
                            check_features_built, check_hmet_cards, check_output_names,
                            lock_run_outputs});
}

// The start-up after the project is read and checked: the files opened, the
// inputs read and checked, the initial state, the output headers and the
// start clock; false when the run must go to the clean-up.
bool start_up(run_state& rs, bool calibration) {
    if (!read_and_check_project(rs, calibration)) return false;
    if (!run_checked(rs, {open_run_files})) return false;

    file_printf(rs.summary_file, "\n\n");
    file_printf(rs.summary_file, "_________PLUVO start-up information________\n");
    file_printf(rs.summary_file, "Run parameters read from ZOV project file: %s\n",
                rs.project_file);
    file_printf(rs.summary_file, "(ZOV: the external modelling system whose project, map and "
                                 "hydrograph formats pluvo uses)\n");
    if (replace_active) print_replace_values(rs.summary_file);

    // The channel file tells whether the network has lakes: checked again once read.
    if (!run_checked(rs, {check_time_settings, read_model_inputs, check_features_built,
                          open_map_datasets}))
        return false;
    if (rs.cards.all_contam_output) {
        if (rs.overland_constituents) setup_contam_map_outputs(rs);
        if (rs.cards.chan_con_trans) setup_contam_linknode_outputs(rs);
        if (check_stop()) return false;
    }
    // Every output is known now: the constituent outputs and the grid series
    // of the maps are checked with the others, and locked.
    if (!run_checked(rs, {check_every_output_name, lock_run_outputs})) return false;
    if (!run_checked(rs, {build_cell_connectivity, set_up_cell_slopes, init_precip_input,
                          step_limit_check, check_hmet_maps, echo_first_hmet_record, set_initial_state,
                          init_channel_state, set_up_overland_work}))
        return false;
    if (!run_checked(rs, {alloc_calib_output})) return false;
    if (!run_checked(rs, {read_vego_exchange_maps})) return false;
    shift_relative_time_series(rs.time);
    if (!run_checked(rs, {setup_xy_outputs})) return false;
    compute_initial_surface_volume(rs);
    start_max_depth(rs);   // from the depths as the run starts (lake cells cleared)
    init_constituent_state(rs);
    // The link/node headers carry the start that the start clock has set.
    if (!run_checked(rs, {set_start_clock, check_hmet_start, warn_events_outside_run,
                          write_linknode_headers}))
        return false;
    if (rs.cards.analyzers_given) {
        read_analyzer_file(rs, rs.cards.analyzers);
        if (check_stop()) return false;
    }
    return true;
}

// One pass of the time loop; false when a check found the stop flag raised.
bool time_loop_pass(run_state& rs) {
    for (step_fn f : kTimeLoopSteps) {
        f(rs);
        if (check_stop()) return false;
    }
    run_analyzers(rs, kAnalyzerStep);
    if (g_run_step_observer != nullptr) g_run_step_observer(rs);
    return true;
}

}  // namespace

void set_run_end_observer(run_end_observer observer) { g_run_end_observer = observer; }

void set_run_step_observer(run_step_observer observer) { g_run_step_observer = observer; }

bool last_run_failed() {
    return g_last_run_failed;
}

void close_run_files(run_state& rs) {
    close_run_file_objects(rs);   // every file open_run_files opened, the summary file last
    current_summary_file = nullptr;
}

void read_model_inputs(run_state& rs) {
    // The mask step allocates the mask grids with their zero border and numbers the cells.
    read_watershed_mask(rs);
    if (error_record.stop == 1) return;
    read_elevation_map(rs);
    const step_fn readers[] = {
        alloc_cell_arrays,       read_dike_map,        read_wetland_map,
        read_overland_boundary_types, read_overland_pumps, read_soil_maps, read_gw_maps,
        load_sacramento_params,  read_snow_bands,      init_snow_array,
        read_interception_maps,  read_overland_lakes,  read_retention_map,
        read_roughness_map,      copy_snow_roughness,  init_overland_sediment,
        read_contaminant_inputs, setup_nutrient_overland, read_soil_moisture_output_cells, read_cell_output_locations,
        read_overland_point_sources,
        read_initial_surface_state, read_soil_moisture_hotstart,
        setup_channel_network,   locate_stream_xy_points, compute_sacramento_weights,
        setup_superlink,
    };
    for (step_fn f : readers) {
        f(rs);
        if (error_record.stop == 1) return;
    }
    connect_superlink_outlets(rs);
    setup_k4_coupling(rs);
}

bool check_trial_files(const char* project_path) {
    input_guard_scope guard;
    // The whole start-up of a trial, every input read and checked, its
    // outputs opened into hidden files that are then discarded, with the
    // output folders it made: a study refused before its first trial leaves
    // every file as it was (the trial's run makes the folders again).
    output_staging_scope staging;
    run_state* rs = create_run_state();
    if (rs == nullptr) return false;
    error_record.code = 0;
    error_record.stop = 0;
    rs->calibration_run = 1;
    std::snprintf(rs->project_file, sizeof(rs->project_file), "%s", project_path);
    const bool ok = start_up(*rs, true);
    console_end_live_line();
    close_run_files(*rs);
    destroy_run_state(rs);
    // Kept by the study that asked for the check when its trials may run;
    // else gone before the folders the check made are removed.
    if (ok) {
        release_output_locks();
    } else {
        drop_output_locks();
    }
    error_record.code = 0;
    error_record.stop = 0;
    return ok;
}

int run_model(const char* project_path, calib_output* calib) {
    auto started = std::chrono::steady_clock::now();
    input_guard_scope guard;   // the run's inputs are held until its end
    follow_load_scope follow_scope;   // the run's own thread count back at its end
    // Outputs opened by the start-up reach their files only once it succeeded.
    output_staging_scope staging;
    const int write_failures = output_write_failures();
    run_state* rs = create_run_state();
    if (rs == nullptr) {
        g_last_run_failed = true;
        return 0;
    }
    error_record.code = 0;
    error_record.stop = 0;
    clear_booked_warnings();
    g_last_run_failed = false;
    if (calib != nullptr) {
        rs->calibration_run = 1;
        rs->calib_output = calib;
    }
    std::snprintf(rs->project_file, sizeof(rs->project_file), "%s", project_path);

    bool ok = start_up(*rs, calib != nullptr);
    if (ok) {
        run_analyzers(*rs, kAnalyzerSimBegin);
        if (replace_active) print_replace_usage(rs->summary_file);
        if (!rs->quiet) std::printf("total time to init(s): %8.1lf\n", seconds_since(started));
        if (error_record.code != 0 || !run_checked(*rs, {put_outputs_in_place})) {
            run_analyzers(*rs, kAnalyzerCrash);
            ok = false;
        }
    }
    // A run refused at its start-up leaves "out_time.out" as it was.
    const bool started_loop = ok;
    if (ok) {
        if (!rs->quiet) std::printf("Running....\n");
        file_printf(rs->summary_file, "Running.... \n\n");
        for (;;) {
            if (!time_loop_pass(*rs)) {
                run_analyzers(*rs, kAnalyzerCrash);
                ok = false;
                break;
            }
            if (error_record.code != 0) {
                run_analyzers(*rs, kAnalyzerCrash);
                ok = false;
                break;
            }
            if (rs->running && stop_request_signal() != 0) {
                // Stopped from outside at the end of a whole pass: the summary
                // says when and why, then holds the totals up to that minute.
                report_stop_request(*rs, kMessageStoppedBySignal);
                write_run_summary(*rs);
                check_stop();
                run_analyzers(*rs, kAnalyzerCrash);
                ok = false;
                break;
            }
            if (!rs->running) {
                finish_progress(*rs);
                write_run_summary(*rs);
                if (check_stop()) {
                    run_analyzers(*rs, kAnalyzerCrash);
                    ok = false;
                    break;
                }
                run_analyzers(*rs, kAnalyzerSimEnd);
                if (g_run_end_observer != nullptr) g_run_end_observer(*rs);
                break;
            }
        }
    }
    console_end_live_line();
    // The warnings block closes the console output of a run that prints one
    // (not under SUPER_QUIET, not in the trials of a study).
    const bool repeat_warnings = !rs->quiet && !rs->calibration_run;
    // A refused run leaves its summary, with the refusal, where none was.
    staging.keep_if_new(rs->summary_file.name);
    close_run_files(*rs);
    std::fflush(stdout);
    std::fflush(stderr);
    destroy_run_state(rs);

    double run_time = seconds_since(started);
    file_object times;
    if (started_loop && open_file_named(times, "out_time.out", "a")) {
        std::fprintf(times.handle, "total time (s): %8.2lf\n", run_time);
        close_file_object(times);
    }
    // The outputs are closed: another run may write them (a study keeps the
    // lock until its end).
    release_output_locks();
    // A close that failed (its message is printed) fails the run too.
    if (output_write_failures() != write_failures) {
        check_stop();
        ok = false;
    }
    g_last_run_failed = !ok;
    print_message("Run time: %6.2lf(s) \n", run_time);
    if (repeat_warnings) print_booked_warnings();
    std::fflush(stdout);
    return error_record.code;
}
