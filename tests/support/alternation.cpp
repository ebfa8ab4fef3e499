/*
 * Returns the largest relative period-two amplitude over eight-step windows starting at or above
 * floor_share of the peak; fewer than eleven values give 0.0.
 */
#include "alternation.h"

#include <algorithm>
#include <cmath>

namespace pluvo_test {

double step_alternation(const std::vector<double>& q, double floor_share) {
    constexpr size_t kWindow = 8;
    if (q.empty()) return 0.0;
    const double top = *std::max_element(q.begin(), q.end());
    double worst = 0.0;
    for (size_t k = 1; k + kWindow + 1 < q.size(); ++k) {
        if (q[k] < floor_share * top) continue;
        double sum = 0.0;
        for (size_t i = k; i < k + kWindow; ++i) {
            const double s = q[i - 1] - 2.0 * q[i] + q[i + 1];
            sum += (i % 2 == 0) ? s : -s;
        }
        // A pure wave of amplitude a makes the sum 8 × 4a = 32a, so this ratio is a over q[k].
        worst = std::max(worst, std::fabs(sum) / (4.0 * kWindow * q[k]));
    }
    return worst;
}

}  // namespace pluvo_test
