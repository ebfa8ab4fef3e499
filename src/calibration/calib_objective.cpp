// Observation file, the six measures of a run and the three result files.
#include "calibration/calib_objective.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/file_object.h"
#include "core/text.h"

namespace {

constexpr double kWeightFloor = 1e-6;     // a weight above this counts, -
constexpr double kNegative = -1e-16;      // a simulated value below this is missing
constexpr double kDry = 1e-16;            // largest observed value treated as zero
constexpr int kObservedDataFormat = 135;  // catalogue: observed data file improperly formatted

// A weight of 0, a negative weight or one no larger than 1e-6 leaves that entry's peak or volume
// out of every measure that checks it.
bool weighted(double w) { return w > kWeightFloor; }

// Simulated value of entry i; an entry beyond the array is missing (-1).
double sim_at(const std::vector<double>& a, int i) {
    // The -1 returned for an index past the end lies below kNegative, so negative() treats it as
    // missing, and a short simulated array makes the measures that check the entry return
    // kFailedCost.
    return i >= 0 && i < static_cast<int>(a.size()) ? a[static_cast<size_t>(i)] : -1.0;
}
bool negative(double v) { return v < kNegative; }

// Golden-section ratios of the exponent search.
constexpr double kGoldenLow = 0.381966012;
// The two ratios add to 1, so c and d sit symmetrically in the bracket and each narrowing step
// reuses one interior point and evaluates g only once.
constexpr double kGoldenHigh = 0.618033988;

}  // namespace

// Resolves the name through planned_path into a 1024-byte buffer; false when no path can be
// planned or stat fails. finish uses it to write the header only into a new file.
bool output_file_exists(const char* name) {
    char path[1024];
    if (!planned_path(name, "a", path)) return false;
    struct stat info {};
    return ::stat(path, &info) == 0;
}

// Returns 1 on success, -1 on failure with failed_line (a 1-based file line) and failure set;
// error code 135 is recorded only for a bad number, extra text on a line or extra entries, not for
// an unopenable file, a bad count or a short file.
int calib_objective::read_observations(const std::string& path) {
    failed_line = 0;
    failure.clear();
    file_object f;
    if (!open_file_named(f, path.c_str(), "r")) {
        failure = "cannot be opened";
        return -1;
    }
    text_line line;
    char token[kTokenSize];
    int n = 0;
    if (!read_line(line, f) || next_checked_int(line, n, token) != number_status::ok || n <= 0) {
        failed_line = 1;
        failure = "the first line must hold the number of entries, a whole number above 0";
        return -1;
    }
    // Grown as the entries are read: a count beyond the file ends at its end.
    // num_obs counts the entries held, so that nothing walks past them even
    // after a failed read.
    num_obs = 0;
    // Index 0 is a placeholder so that entry i sits at index i in all four arrays, matching the
    // 1-based loops everywhere else.
    obs_peak.assign(1, 0.0);
    obs_volume.assign(1, 0.0);
    peak_weight.assign(1, 0.0);
    volume_weight.assign(1, 0.0);
    // The count on the first line counts the entry lines, both ways.
    const file_count entries{"the count", n, 1, "entries (a line each)"};
    for (int i = 1; i <= n; ++i) {
        if (!read_line(line, f)) {
            failed_line = i + 1;
            failure = count_short_text(entries, i - 1);
            return -1;
        }
        double v[4];
        for (int k = 0; k < 4; ++k) {
            const number_status s = next_checked_double(line, v[k], token);
            if (s != number_status::ok) {
                failed_line = i + 1;
                failure = "number " + std::to_string(k + 1) + " of four (peak, weight, volume, weight) " +
                          number_status_words(s);
                if (s != number_status::missing) failure += std::string(" (\"") + token + "\")";
                error_record.code = kObservedDataFormat;
                return -1;
            }
        }
        // A value more would shift the weights of every later entry.
        if (!nothing_left(line, token)) {
            failed_line = i + 1;
            failure = std::string("the line holds more than its four numbers (peak, weight, "
                                  "volume, weight): \"") + token + "\" follows them";
            error_record.code = kObservedDataFormat;
            return -1;
        }
        obs_peak.push_back(v[0]);
        peak_weight.push_back(v[1]);
        obs_volume.push_back(v[2]);
        volume_weight.push_back(v[3]);
        // Set after the entry is stored, so on a later failure num_obs still matches the entries
        // actually held.
        num_obs = i;
    }
    // An entry after the last one counted would never be scored.
    for (int number = n + 2; read_line(line, f); ++number) {
        if (nothing_left(line, token)) continue;
        failed_line = number;
        failure = count_over_text(entries, token);
        error_record.code = kObservedDataFormat;
        return -1;
    }
    return 1;
}

bool calib_objective::has_weighted_entry() const {
    for (int i = 1; i <= num_obs; ++i) {
        if (weighted(peak_weight[static_cast<size_t>(i)]) || weighted(volume_weight[static_cast<size_t>(i)]))
            return true;
    }
    return false;
}

// Largest observed peak over largest observed volume, stored in peak_volume_ratio; e.g. a largest
// peak of 20 and a largest volume of 400 give 0.05, which rmse and log_error use to scale volume
// errors. With no entries, volume stays -1 and the ratio is 1.
double calib_objective::ratio() {
    double peak = -1.0, volume = -1.0;
    for (int i = 1; i <= num_obs; ++i) {
        peak = std::max(peak, obs_peak[static_cast<size_t>(i)]);
        volume = std::max(volume, obs_volume[static_cast<size_t>(i)]);
    }
    // All-zero (or no) volumes would divide by zero: the volumes then count as they stand.
    peak_volume_ratio = volume > kDry ? peak / volume : 1.0;
    return peak_volume_ratio;
}

// Golden-section search over lambda in [0.1, 3] for the smallest |g|, stopping once the bracket is
// narrower than 1e-6. The values in o must be positive, since their logarithms are taken.
double hmle_exponent(const std::vector<double>& o, const std::vector<double>& e, double mean_log) {
    const size_t m = o.size();
    const bool no_scale = std::fabs(mean_log) < 1e-300;
    // g(lambda): the weighted sum of squared errors over its log-weighted
    // sum, minus 1. With a mean log of 0 the same roots come from
    // sum w e^2 (ln o - L), which needs no division by L.
    auto g = [&](double lambda) {
        double plain = 0.0, logged = 0.0;
        for (size_t k = 0; k < m; ++k) {
            // At lambda = 1 every weight is 1, so the cost built from lambda reduces to a plain
            // mean squared error.
            const double w = std::pow(o[k], 2.0 * (lambda - 1.0));
            const double we2 = w * e[k] * e[k];
            if (no_scale) {
                logged += we2 * (std::log(o[k]) - mean_log);
            } else {
                plain += we2;
                logged += we2 * std::log(o[k]) / mean_log;
            }
        }
        if (no_scale) return logged;
        // A huge |g| keeps such a lambda from being chosen while any other sampled point gives a
        // finite value.
        if (logged == 0.0) return HUGE_VAL;   // no root can lie here
        return plain / logged - 1.0;
    };
    double a = 0.1, b = 3.0;
    double c = a + kGoldenLow * (b - a);
    double d = a + kGoldenHigh * (b - a);
    const double ga = std::fabs(g(a)), gb = std::fabs(g(b));
    double gc = std::fabs(g(c)), gd = std::fabs(g(d));
    // best keeps the smallest |g| over every point evaluated, endpoints included, so the result is
    // the best sampled lambda rather than the middle of the final bracket.
    double best = a, best_g = ga;
    if (gc < best_g) best = c, best_g = gc;
    if (gd < best_g) best = d, best_g = gd;
    if (gb < best_g) best = b, best_g = gb;
    double width = b - a;
    while (width > 1e-6) {
        // A larger |g| at c than at d moves the bracket to [c, b]: the old d becomes the new c,
        // and only the new d is evaluated.
        if (gc > gd) {
            a = c;
            c = d;
            gc = gd;
            width = b - a;
            d = a + kGoldenHigh * width;
            gd = std::fabs(g(d));
            if (gd < best_g) best = d, best_g = gd;
        } else {
            b = d;
            d = c;
            gd = gc;
            width = b - a;
            c = a + kGoldenLow * width;
            gc = std::fabs(g(c));
            if (gc < best_g) best = c, best_g = gc;
        }
    }
    return best;
}

// Returns kFailedCost for a null array or any weighted simulated value that is missing, -1 when
// nothing is weighted or no weighted observed peak is positive, and 0 when every peak error is
// zero. Volumes are only checked for missing values; the score uses peaks alone.
double calib_objective::hmle_cost(const std::vector<double>* sim_peaks,
                                  const std::vector<double>* sim_volumes) {
    ratio();
    if (sim_peaks == nullptr || sim_volumes == nullptr) return kFailedCost;
    int count = 0;
    for (int i = 1; i <= num_obs; ++i) {
        if (weighted(peak_weight[static_cast<size_t>(i)])) {
            if (negative(sim_at(*sim_peaks, i))) return kFailedCost;
            ++count;
        }
        if (weighted(volume_weight[static_cast<size_t>(i)])) {
            if (negative(sim_at(*sim_volumes, i))) return kFailedCost;
            ++count;
        }
    }
    // -1 means no measure could be formed, which evaluate keeps apart from kFailedCost.
    if (num_obs == 0 || count == 0) return -1.0;
    // Weighted peaks with a positive observation (a logarithm needs one).
    std::vector<double> o, e;
    for (int i = 1; i <= num_obs; ++i) {
        const double obs = obs_peak[static_cast<size_t>(i)];
        if (!weighted(peak_weight[static_cast<size_t>(i)]) || obs <= 0.0) continue;
        o.push_back(obs);
        e.push_back(obs - sim_at(*sim_peaks, i));
    }
    if (o.empty()) return -1.0;
    const double m = static_cast<double>(o.size());
    double mean_log = 0.0;
    for (double v : o) mean_log += std::log(v);
    mean_log /= m;
    bool exact = true;
    for (double v : e) exact = exact && v == 0.0;
    if (exact) return 0.0;
    const double lambda = hmle_exponent(o, e, mean_log);
    double sum = 0.0;
    for (size_t k = 0; k < o.size(); ++k) sum += std::pow(o[k], 2.0 * (lambda - 1.0)) * e[k] * e[k];
    // Dividing by exp(2(lambda-1)·mean_log), the geometric mean of o raised to 2(lambda-1), keeps
    // the result in squared peak units. E.g. with o = {1, 4}, e = {1, -2} and lambda = 1: the sum
    // is 1 + 4 = 5, divided by 2 gives 2.5, and exp(0) leaves 2.5.
    return sum / m / std::exp(2.0 * (lambda - 1.0) * mean_log);
}

// A missing simulated value fails the measure even for an unweighted entry. Volume errors are
// scaled by the ratio: a peak error of 3 and a volume error of 40 with r = 0.1 give sqrt(9 + 16) =
// 5.
double calib_objective::rmse(const std::vector<double>* sim_peaks, const std::vector<double>* sim_volumes) {
    const double r = ratio();
    if (sim_peaks == nullptr || sim_volumes == nullptr) return kFailedCost;
    // The root of the sum of squares, not divided by the number of terms.
    double sum = 0.0;
    for (int i = 1; i <= num_obs; ++i) {
        const double p = sim_at(*sim_peaks, i), v = sim_at(*sim_volumes, i);
        if (negative(p)) return kFailedCost;
        if (weighted(peak_weight[static_cast<size_t>(i)])) {
            const double d = p - obs_peak[static_cast<size_t>(i)];
            sum += d * d;
        }
        if (negative(v)) return kFailedCost;
        if (weighted(volume_weight[static_cast<size_t>(i)])) {
            const double d = (v - obs_volume[static_cast<size_t>(i)]) * r;
            sum += d * d;
        }
    }
    return std::sqrt(sum);
}

// Sum of absolute log differences. In the volume term, r cancels (log(v·r) - log(r·o) = log v -
// log o), so it only has to be positive for the logarithms to exist.
double calib_objective::log_error(const std::vector<double>* sim_peaks,
                                  const std::vector<double>* sim_volumes) {
    const double r = ratio();
    if (sim_peaks == nullptr || sim_volumes == nullptr) return kFailedCost;
    double sum = 0.0;
    for (int i = 1; i <= num_obs; ++i) {
        const double p = sim_at(*sim_peaks, i), v = sim_at(*sim_volumes, i);
        if (negative(p)) return kFailedCost;
        if (weighted(peak_weight[static_cast<size_t>(i)])) {
            const double o = obs_peak[static_cast<size_t>(i)];
            if (p <= 0.0 || o <= 0.0) return kFailedCost;   // ln of 0 or less
            sum += std::fabs(std::log(p) - std::log(o));
        }
        if (negative(v)) return kFailedCost;
        if (weighted(volume_weight[static_cast<size_t>(i)])) {
            const double o = obs_volume[static_cast<size_t>(i)];
            if (v <= 0.0 || o <= 0.0 || r <= 0.0) return kFailedCost;
            sum += std::fabs(std::log(v * r) - std::log(r * o));
        }
    }
    return sum;
}

// Stops at the first missing simulated peak, so later entries are not considered; kNoMaximum is
// returned when no weighted peak was seen. The ratio() call only refreshes peak_volume_ratio.
double calib_objective::largest_peak(const std::vector<double>* sim_peaks) {
    ratio();
    if (sim_peaks == nullptr) return kNoMaximum;
    double best = kNoMaximum;
    for (int i = 1; i <= num_obs; ++i) {
        const double p = sim_at(*sim_peaks, i);
        if (negative(p)) break;
        if (weighted(peak_weight[static_cast<size_t>(i)]) && p > best) best = p;
    }
    return best;
}

double calib_objective::largest_volume(const std::vector<double>* sim_volumes) {
    ratio();
    if (sim_volumes == nullptr) return kNoMaximum;
    double best = kNoMaximum;
    for (int i = 1; i <= num_obs; ++i) {
        const double v = sim_at(*sim_volumes, i);
        if (negative(v)) break;
        if (weighted(volume_weight[static_cast<size_t>(i)]) && v > best) best = v;
    }
    return best;
}

// Sum of weighted absolute relative errors: an observed peak of 10, a simulated peak of 12 and a
// weight of 0.5 add |0.2 × 0.5| = 0.1. A peak observed at or below kDry adds the raw difference
// instead. A volume is divided by its observation whenever that observation is above zero. A
// file_index of 0 or more appends a trace to "<index>_cost.out".
double calib_objective::weighted_cost(const std::vector<double>* sim_peaks,
                                     const std::vector<double>* sim_volumes, int file_index) {
    if (sim_peaks == nullptr || sim_volumes == nullptr) return kFailedCost;
    file_object f;
    if (file_index >= 0) {
        char name[64];
        std::snprintf(name, sizeof name, "%d_cost.out", file_index);
        open_file_named(f, name, "a");
    }
    FILE* out = f.handle;
    double total = 0.0;
    int points = 0;
    for (int i = 1; i <= num_obs; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (weighted(peak_weight[k])) {
            const double p = sim_at(*sim_peaks, i);
            if (negative(p)) return kFailedCost;   // f closes on the way out
            const double diff = p - obs_peak[k];
            if (out) std::fprintf(out, "p:%lf, %lf  ", p, diff);
            const double term = obs_peak[k] > kDry ? diff / obs_peak[k] : diff;
            total += std::fabs(term * peak_weight[k]);
            ++points;
        }
        if (weighted(volume_weight[k])) {
            const double v = sim_at(*sim_volumes, i);
            if (negative(v)) return kFailedCost;
            const double diff = v - obs_volume[k];
            if (out) std::fprintf(out, "v:%lf, %lf  \n", v, diff);
            const double term = obs_volume[k] > 0.0 ? diff / obs_volume[k] : diff;
            total += std::fabs(term * volume_weight[k]);
            ++points;
        }
    }
    // The totals are written to the trace only when at least one point was scored; otherwise -1 is
    // returned before them.
    if (num_obs == 0 || points == 0) return -1.0;
    if (out) {
        std::fprintf(out, "Total Points: %d\n", points);
        std::fprintf(out, "cost: %lf\n", total);
        std::fprintf(out, "%s\n", std::string(79, '-').c_str());
    }
    return total;
}

// Lists every entry, weighted or not; a missing or null simulated array prints -1, so its
// difference column shows the observation plus 1.
void calib_objective::write_obs_log(const std::vector<double>* sim_peaks,
                                    const std::vector<double>* sim_volumes, int file_index) const {
    char name[64];
    std::snprintf(name, sizeof name, "%d_obs.log", file_index);
    file_object f;
    if (!open_file_named(f, name, "a")) return;
    std::fprintf(f.handle, "%s\n", std::string(55, '-').c_str());
    std::fprintf(f.handle, "Event\tWeight\tObs Peak   \tSim Peak    \tDiff        \tWeight\tObs Vol     "
                           "\tSim Vol     \tDiff\n");
    static const std::vector<double> kNone;
    const std::vector<double>& sp = sim_peaks ? *sim_peaks : kNone;
    const std::vector<double>& sv = sim_volumes ? *sim_volumes : kNone;
    for (int i = 1; i <= num_obs; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double p = sim_at(sp, i), v = sim_at(sv, i);
        std::fprintf(f.handle,
                     "%-5d\t%-6.2lf\t%-12.2lf\t%-12.2lf\t%-12.2lf\t%-6.2lf\t%-12.2lf\t%-12.2lf\t%-12.2lf\n",
                     i, peak_weight[k], obs_peak[k], p, obs_peak[k] - p, volume_weight[k], obs_volume[k], v,
                     obs_volume[k] - v);
    }
    std::fprintf(f.handle, "\n\n");
}

// All six measures are computed on every call. Any non-finite value except the two maxima becomes
// kFailedCost, and an incomplete run forces only cost to kFailedCost. The returned value is the
// cost, and each call adds one scored_run to run_list.
double calib_objective::evaluate(const std::vector<double>* sim_peaks,
                                 const std::vector<double>* sim_volumes, int file_index,
                                 int param_count, const std::vector<double>& params, bool complete) {
    hmle = hmle_cost(sim_peaks, sim_volumes);
    rmse_value = rmse(sim_peaks, sim_volumes);
    cost = weighted_cost(sim_peaks, sim_volumes, file_index);
    max_peak = largest_peak(sim_peaks);
    max_volume = largest_volume(sim_volumes);
    log_error_value = log_error(sim_peaks, sim_volumes);
    // A run that stopped early (or a measure that is not a number) ranks last.
    if (!complete || !std::isfinite(cost)) cost = kFailedCost;
    if (!std::isfinite(hmle)) hmle = kFailedCost;
    if (!std::isfinite(rmse_value)) rmse_value = kFailedCost;
    if (!std::isfinite(log_error_value)) log_error_value = kFailedCost;

    scored_run run;
    run.cost = cost;
    run.hmle = hmle;
    run.rmse = rmse_value;
    run.log_error = log_error_value;
    run.max_peak = max_peak;
    run.max_volume = max_volume;
    // params is 1-based like the model's parameters: index 0 stays 0, and parameters past the end
    // of the given vector stay 0.
    run.params.assign(static_cast<size_t>(param_count) + 1, 0.0);
    for (int j = 1; j <= param_count && j < static_cast<int>(params.size()); ++j)
        run.params[static_cast<size_t>(j)] = params[static_cast<size_t>(j)];
    run_list.push_back(std::move(run));
    if (file_index >= 0) write_obs_log(sim_peaks, sim_volumes, file_index);
    return cost;
}

// Only process 0 writes, appending every collected run to results_all.out. The header goes in only
// when the file did not exist before. run_list is cleared in every process, even when the file
// cannot be opened.
void calib_objective::finish(int process_index) {
    if (process_index == 0 && !run_list.empty()) {
        const char* name = "results_all.out";
        const bool existed = output_file_exists(name);
        file_object f;
        if (open_file_named(f, name, "a")) {
            if (!existed)
                std::fprintf(f.handle, "--Cost--\t----HMLE----\t----RMSE----\t-Log Error--\t--Max Peak--\t"
                                       "--Max Vol---\t: params\n");
            for (const scored_run& r : run_list) {
                std::fprintf(f.handle, "%-8.2lf\t%-12.4lf\t%-12.2lf\t%-12.6lf\t%-12.2lf\t%-12.2lf\t: ", r.cost,
                             r.hmle, r.rmse, r.log_error, r.max_peak, r.max_volume);
                for (size_t j = 1; j < r.params.size(); ++j) std::fprintf(f.handle, "%-6.4lf  ", r.params[j]);
                std::fprintf(f.handle, "\n");
            }
        }
    }
    run_list.clear();
}
