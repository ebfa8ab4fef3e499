// Monte Carlo (-m) and sensitivity (-s) studies.
#include "calibration/montecarlo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/file_object.h"
#include "core/run_options.h"
#include "core/text.h"
#include "input/replace.h"

namespace {

// run_study returns it when the trial check fails, when run() returns 0 (input, observations or
// parameter list unusable, or a trial reporting list_failed), or when no trial ran to its end.
constexpr int kStudyFailed = 1;          // exit status of a study that could not be made
constexpr int kSensitivityRuns = 500;    // trials of the sensitivity study
constexpr double kDrawRange = 32768.0;   // the draws are 0..32767

}  // namespace

// When PLUVO_STUDY_SEED holds a whole number that parse_int_text accepts in 0..INT_MAX, the draws
// repeat from study to study. Otherwise the process index is added to the current time in seconds,
// so processes started in the same second still get different seeds.
std::uint32_t study_seed(int process_index) {
    const char* text = std::getenv("PLUVO_STUDY_SEED");
    int seed = 0;
    if (text != nullptr && parse_int_text(text, 0, INT_MAX, seed)) {
        return static_cast<std::uint32_t>(seed);
    }
    return static_cast<std::uint32_t>(process_index) + static_cast<std::uint32_t>(std::time(nullptr));
}

// The constructor reads the input file and then the observations, recording the outcomes in
// input_ok and obs_ok. run() checks input_ok first and then obs_ok, so a failed read leaves a
// study that refuses to run.
montecarlo::montecarlo(int run_count, const char* input_path, std::uint32_t seed)
    : num_runs(run_count), generator_(seed) {
    run_callback = calib_run_callback;
    // Only log_run reads this, so only the part whose part_index is 0 writes the trial log.
    draw_enabled = run_options.part_index == 0 ? 1 : 0;
    input_ok = read_input(input_path) ? 1 : 0;
    if (!input_ok) return;
    // 1-based like trial, lower and upper: slot j holds parameter j and slot 0 is unused.
    best.assign(static_cast<size_t>(num_params) + 1, 0.0);
    const int read = objective.read_observations(obs_path);
    if (read != 1) {
        std::printf("Error: unable to open the observation file for reading or problem while reading it.\n"
                    "Attempted to read file: %s\n",
                    obs_path.c_str());
        if (objective.failed_line > 0)
            std::printf("Error: observation file %s, line %d: %s.\n", obs_path.c_str(), objective.failed_line,
                        objective.failure.c_str());
    } else if (!objective.has_weighted_entry()) {
        std::printf("Error: observation file %s has no entry with a weight above 1e-6; there is nothing "
                    "to score the trials against.\n",
                    obs_path.c_str());
    } else {
        obs_ok = 1;
    }
}

montecarlo::~montecarlo() = default;

bool montecarlo::read_input(const char* path) {
    file_object f;
    if (!open_file_named(f, path, "r")) return false;
    text_line line;
    char word[kTokenSize];
    int number = 0;
    auto fail = [&](const char* what) {
        std::printf("Error: Monte Carlo input file %s, line %d: %s.\n", path, number, what);
        return false;
    };
    std::string* paths[] = {&project_path, &param_list_path, &obs_path};
    const char* names[] = {"the project file name is missing", "the parameter list file name is missing",
                           "the observation file name is missing"};
    for (int k = 0; k < 3; ++k) {
        ++number;
        if (!read_line(line, f) || !next_word(line, word)) return fail(names[k]);
        *paths[k] = word;
    }
    ++number;
    // A zero, negative or unreadable count stops here, so every later loop over 1..num_params
    // makes at least one pass.
    if (!read_line(line, f) || next_checked_int(line, num_params, word) != number_status::ok || num_params < 1)
        return fail("the number of parameters must be a whole number of 1 or more");
    // The count of parameters counts the bounds lines that follow, both ways.
    const file_count parameters{"the number of parameters", num_params, number,
                                "bounds lines (one per parameter)"};
    // Grown as the bounds are read: a count beyond the file ends at its end.
    lower.assign(1, 0.0);
    upper.assign(1, 0.0);
    for (int j = 1; j <= num_params; ++j) {
        ++number;
        if (!read_line(line, f)) return fail(count_short_text(parameters, j - 1).c_str());
        double lo = 0.0;
        const number_status low_read = next_checked_double(line, lo, word);
        if (low_read == number_status::decimal_comma || low_read == number_status::too_long)
            return fail((std::string("the lower bound \"") + word + "\" " +
                         number_status_words(low_read)).c_str());
        if (low_read != number_status::ok)
            return fail("the lower bound is missing or not a finite number");
        // The rest: a second number is the upper bound; '#' or nothing fixes the value.
        char* rest = line.data();
        while (*rest == ' ' || *rest == '\t' || *rest == ',') ++rest;
        // A line with a single number fixes the parameter: for "0.5" both bounds are 0.5 and every
        // draw gives 0.5. Equal bounds also pass the check below, which fails only when lo > hi.
        double hi = lo;
        if (*rest != '\0' && *rest != '#') {
            const number_status high_read = next_checked_double(line, hi, word);
            if (high_read == number_status::decimal_comma || high_read == number_status::too_long)
                return fail((std::string("the upper bound \"") + word + "\" " +
                             number_status_words(high_read)).c_str());
            if (high_read != number_status::ok)
                return fail("the upper bound is not a finite number (put '#' before a comment)");
            if (lo > hi) return fail("the lower bound is above the upper bound");
            // After the two bounds only a comment may follow.
            rest = line.data();
            while (*rest == ' ' || *rest == '\t' || *rest == ',') ++rest;
            if (*rest != '\0' && *rest != '#') {
                next_word(rest, word);
                return fail((std::string("the line holds more than a lower and an upper bound: \"") +
                             word + "\" follows them (put '#' before a comment)").c_str());
            }
        }
        // Slot 0 was filled above, so after push_back lower[j] and upper[j] belong to parameter j.
        lower.push_back(lo);
        upper.push_back(hi);
    }
    // Bounds after the last parameter would belong to none.
    while (read_line(line, f)) {
        ++number;
        char* rest = line.data();
        while (*rest == ' ' || *rest == '\t' || *rest == ',' || *rest == '\r') ++rest;
        if (*rest == '\0' || *rest == '#') continue;
        next_word(rest, word);
        return fail(count_over_text(parameters, word).c_str());
    }
    trial.assign(static_cast<size_t>(num_params) + 1, 0.0);
    return true;
}

// Each value is lower + (r / 32768) x (upper - lower), with r from generator_. Example: lower 2,
// upper 4, r 16384 gives 3, and r 32767 gives about 3.99994. A draw therefore reaches the upper
// bound only when the bounds are equal.
void montecarlo::draw_parameters() {
    for (int j = 1; j <= num_params; ++j) {
        const size_t k = static_cast<size_t>(j);
        const double r = generator_.next();
        trial[k] = lower[k] + (r / kDrawRange) * (upper[k] - lower[k]);
    }
}

// Writes nothing unless draw_enabled is set. The log is opened once, for appending, and gets a
// header only if the file did not exist before, so a repeated study adds its rows under the first
// header. A failed open is retried on the next call. Each row is flushed as soon as it is written.
void montecarlo::log_run(double cost) {
    if (!draw_enabled) return;
    if (!log_file.is_open()) {
        char name[64];
        std::snprintf(name, sizeof name, "log_file_p%d.log", 0);
        const bool existed = output_file_exists(name);
        if (!open_file_named(log_file, name, "a")) return;
        if (!existed) {
            std::fprintf(log_file.handle, "Cost  \t");
            // Each name once, in list order (the run has emptied the list itself).
            for (size_t i = 0; i < param_names.size(); ++i) {
                // A name is skipped when it already occurs earlier in param_names: the names {a,
                // b, a} give the header columns a and b.
                if (std::find(param_names.begin(), param_names.begin() + static_cast<long>(i), param_names[i]) ==
                    param_names.begin() + static_cast<long>(i))
                    std::fprintf(log_file.handle, "%s\t", param_names[i].c_str());
            }
            std::fprintf(log_file.handle, "\n");
        }
    }
    std::fprintf(log_file.handle, "%lf\t", cost);
    for (int j = 1; j <= num_params; ++j) std::fprintf(log_file.handle, "%le\t", trial[static_cast<size_t>(j)]);
    std::fprintf(log_file.handle, "\n");
    std::fflush(log_file.handle);
}

int montecarlo::run() {
    if (!input_ok) {
        std::printf("Error: unable to read the input monte carlo file.\n");
        return 0;
    }
    if (!obs_ok) return 0;
    // Checked once before any draw; this also fills param_names, which log_run uses for the
    // header.
    if (!check_param_list(param_list_path, num_params, &param_names)) return 0;
    for (int i = 0; i < num_runs; ++i) {
        draw_parameters();
        trial_status status = trial_status::scored;
        const double cost = run_callback(param_list_path, project_path, trial, objective, num_params, &status);
        // A parameter list that a trial could not use stops the study at once, and no best set is
        // written.
        if (status == trial_status::list_failed) return 0;
        if (status == trial_status::scored) ++completed_trials;
        log_run(cost);
        // The first trial always sets the best, even a failed one. After that, only a strictly
        // smaller absolute cost replaces it, so a failed run's 999999.99 loses to any scored cost
        // and ties keep the earlier set.
        if (i == 0 || std::fabs(best_cost) > std::fabs(cost)) {
            best_cost = cost;
            for (int j = 1; j <= num_params; ++j) best[static_cast<size_t>(j)] = trial[static_cast<size_t>(j)];
        }
        objective.finish(run_options.process_index);
    }
    return 1;
}

void montecarlo::write_best() {
    std::fflush(stdout);
    std::printf("\n\nBest objective function value: %lf\nParameters:\n ", best_cost);
    for (int j = 1; j <= num_params; ++j) std::printf("%lf ", best[static_cast<size_t>(j)]);
    std::printf("\n");
    file_object f;
    if (!open_file_named(f, "best.out", "w")) {
        std::printf("Warning: Unable to open the best.out file. Only printing results to stdout.\n");
        return;
    }
    std::fprintf(f.handle, "%lf:  ", best_cost);
    for (int j = 1; j <= num_params; ++j) std::fprintf(f.handle, "%le ", best[static_cast<size_t>(j)]);
    std::fprintf(f.handle, "\n");
}

namespace {

// The files of the study for the output checks of its trials (every output
// of the study is opened once the trials have begun, so it is prefixed).
void register_study_files(const montecarlo& study, const char* input_path, const char* kind,
                          std::vector<study_file>& inputs, std::vector<study_file>& outputs) {
    // The paths are taken from the study, so the study must have read its input file before this
    // is called. All five outputs carry the prefix flag.
    const std::string named = std::string(" named in ") + input_path;
    inputs = {{std::string("the ") + kind + " input file", input_path},
              {"the parameter list" + named, study.param_list_path},
              {"the observation file" + named, study.obs_path}};
    const std::string origin = std::string("the ") + kind;
    outputs.clear();
    for (const char* name : {"log_file_p0.log", "best.out", "results_all.out", "0_cost.out", "0_obs.log"})
        outputs.push_back({origin, name, true});
}

// The scopes are declared first so they are destroyed last: prefixing and replacement are restored
// and the inputs released only after the study and its file registration are gone. The files are
// registered before the trial check so that the check sees them.
int run_study(run_options_t& options, int run_count, const char* input_path, const char* kind) {
    study_scope scope;
    input_guard_scope guard;   // the study's inputs are held until its end
    const int processes = options.process_count > 0 ? options.process_count : 1;
    // Trials per process use integer division: 1000 runs over 3 processes gives 333 each, and the
    // remainder is not run.
    montecarlo study(run_count / processes, input_path, study_seed(options.process_index));
    study.run_callback = calib_run_callback;
    std::vector<study_file> inputs, outputs;
    register_study_files(study, input_path, kind, inputs, outputs);
    study_files_scope files(inputs, outputs);
    // The trial check runs only when the constructor read both files; otherwise run() below prints
    // the reason and returns 0.
    if (study.input_ok && study.obs_ok &&
        !check_study_trial(study.param_list_path, study.project_path, study.lower, study.upper,
                           study.num_params))
        return kStudyFailed;
    if (study.run() != 1) return kStudyFailed;
    // If every trial failed or stopped early, best_cost holds only a failure score, so nothing is
    // written.
    if (study.completed_trials == 0) {
        std::printf("Error: none of the %d trials of the %s ran to its end (each run of project file %s "
                    "stopped on an error or before its last event: see the messages above and the "
                    "trials' summary files); no best parameter set is written.\n",
                    study.num_runs, kind, study.project_path.c_str());
        return kStudyFailed;
    }
    study.write_best();
    return 0;
}

}  // namespace

int run_montecarlo(run_options_t& options, int run_count, const char* input_path) {
    return run_study(options, run_count, input_path, "Monte Carlo study");
}

int run_sensitivity(run_options_t& options, const char* input_path) {
    options.process_count = 1;
    return run_study(options, kSensitivityRuns, input_path, "sensitivity study");
}
