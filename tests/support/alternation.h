// Step-to-step alternation of a series written at every step.
#pragma once
#include <vector>

namespace pluvo_test {

// Largest step-to-step alternation of a series, relative: the amplitude of a
// period-two wave riding on the trend, over windows of eight steps. Each
// second difference s_i = q_(i-1) - 2 q_i + q_(i+1) of such a wave is 4 times
// its amplitude with the sign of (-1)^i; a smooth trend, or a kink such as
// the rain's end, adds to a single s_i and cancels out of the alternating
// sum. Windows starting below `floor_share` of the series' peak are not
// looked at.
double step_alternation(const std::vector<double>& q, double floor_share);

}  // namespace pluvo_test
