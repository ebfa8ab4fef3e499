// Driver of the SCE calibration mode (-c): set-up, observations, the search
// over model runs and the best parameter set.
#include <cmath>
#include <cstdio>

#include "calibration/calibration.h"
#include "calibration/sce_optimizer.h"
#include "core/file_object.h"
#include "core/run_options.h"
#include "core/stop_request.h"

namespace {

constexpr int kStudyFailed = 1;   // exit status of a study that could not be made
constexpr char kSceOutput[] = "sce_output.out";

// Reads the observation file into the optimiser; false (with the messages) when unusable.
bool read_sce_observations(sce_optimizer& o) {
    o.objective = std::make_unique<calib_objective>();
    calib_objective& obj = *o.objective;
    const bool read = !o.obs_path.empty() && obj.read_observations(o.obs_path) == 1;
    if (!read) {
        std::printf("Error: unable to open the observation file for reading or problem while reading "
                    "it.\nAttempted to read file: %s\n",
                    o.obs_path.c_str());
        if (obj.failed_line > 0)
            std::printf("Error: observation file %s, line %d: %s.\n", o.obs_path.c_str(), obj.failed_line,
                        obj.failure.c_str());
        return false;
    }
    if (!obj.has_weighted_entry()) {
        std::printf("Error: observation file %s has no entry with a weight above 1e-6; there is nothing "
                    "to calibrate against.\n",
                    o.obs_path.c_str());
        return false;
    }
    return true;
}

// The best parameter set after `trials` model runs, on the console and in sce_best.out.
void write_sce_best(const sce_optimizer& o, int trials) {
    file_object best;
    const bool open = open_file_named(best, "sce_best.out", "w");
    std::printf("The best results of the SCE calibration after %d runs:\n", trials);
    if (open) std::fprintf(best.handle, "The best results of the SCE calibration after %d runs:\n", trials);
    for (int j = 1; j <= o.nopt; ++j) {
        const double v = o.bestx[static_cast<size_t>(j)];
        if (open) std::fprintf(best.handle, "%le\n", v);
        std::printf("%le\n", v);
    }
}

// The files of the study for the output checks of its trials: the three it
// reads and the ones it writes ("sce_output.out" without the prefix, the
// others prefixed).
void register_sce_files(const sce_optimizer& o, std::vector<study_file>& inputs,
                        std::vector<study_file>& outputs) {
    const std::string named = " named in " + o.input_path;
    inputs = {{"the SCE input file", o.input_path},
              {"the parameter list" + named, o.param_list_path},
              {"the observation file" + named, o.obs_path}};
    outputs = {{"the SCE study", kSceOutput, false},    {"the SCE study", "sce_log_file.txt", true},
               {"the SCE study", "sce_best.out", true}, {"the SCE study", "results_all.out", true},
               {"the SCE study", "0_cost.out", true},   {"the SCE study", "0_obs.log", true}};
}

}  // namespace

int run_sce_calibration(run_options_t& options, const char* input_path) {
    study_scope scope;
    input_guard_scope guard;   // the study's inputs are held until its end
    sce_optimizer o;
    open_sce_files(o, input_path);
    if (!o.setup_ok && o.project_path.empty()) {
        return kStudyFailed;   // the input file could not be opened or read: its message is out
    }
    if (!read_sce_observations(o)) return kStudyFailed;
    if (o.setup_ok && !check_param_list(o.param_list_path, o.nopt))
        return kStudyFailed;
    if (o.setup_ok && !check_sce_trial_limit(o)) return kStudyFailed;
    std::vector<study_file> inputs, outputs;
    register_sce_files(o, inputs, outputs);
    study_files_scope files(inputs, outputs);
    if (o.setup_ok && !check_study_trial(o.param_list_path, o.project_path, o.bl, o.bu, o.nopt))
        return kStudyFailed;
    o.output_name = kSceOutput;   // opened by the search once its first trials ran

    const int process = options.process_index;
    int completed = 0;   // trials whose run ran to its end
    int trials = 0;      // model runs made (the search's counter is one past the last)
    auto score = [&o, &completed, &trials, process](const std::vector<double>& x, double& criterion) {
        trial_status status = trial_status::scored;
        const double cost = calib_run_callback(o.param_list_path, o.project_path, x, *o.objective, o.nopt, &status);
        if (status == trial_status::list_failed) return false;
        ++trials;
        if (status == trial_status::scored) ++completed;
        o.objective->finish(process);
        criterion = std::fabs(cost);
        return true;
    };
    const int runs = sceua(o, score);
    if (runs <= 0) {
        // A study stopped by SIGINT or SIGTERM has said so already.
        if (stop_request_signal() == 0) std::printf("Error: unable to successfully run the SCE method\n");
        return kStudyFailed;
    }
    if (completed == 0) {
        std::printf("Error: none of the %d trials of the SCE calibration ran to its end (each run of "
                    "project file %s stopped on an error or before its last event: see the messages "
                    "above and the trials' summary files); no best parameter set is written.\n",
                    trials, o.project_path.c_str());
        return kStudyFailed;
    }
    write_sce_best(o, trials);
    return 0;
}
