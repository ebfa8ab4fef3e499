#include "overland/outlet_drain.h"

#include <cmath>

namespace outlet_drain {

namespace {
constexpr int kMostIterations = 100;    // Newton steps at most (a few suffice)
constexpr double kConverged = 1e-14;    // relative change of the depth that ends them
}  // namespace

double drained_depth(double h, double u, double dx, double n, double slope_root) {
    if (!(h > 0.0) || !(u > 0.0) || !(dx > 0.0) || !(n > 0.0) || !(slope_root > 0.0)) return h;
    const double a = u * slope_root / (n * dx);   // u Q(h') / dx^2 = a h'^(5/3), 1/m^(2/3)
    // f(x) = x + a x^(5/3) - h rises and is convex for x >= 0, f(h) >= 0 and
    // f(0) < 0: Newton's steps from x = h fall monotonically onto the root.
    double x = h;
    for (int i = 0; i < kMostIterations; ++i) {
        const double p = std::cbrt(x * x);   // x^(2/3)
        const double f = x + a * x * p - h;
        const double df = 1.0 + (5.0 / 3.0) * a * p;
        double next = x - f / df;
        if (!(next > 0.0)) next = 0.5 * x;   // stays in (0, h]
        const bool done = std::fabs(next - x) <= kConverged * x;
        x = next;
        if (done) break;
    }
    return x < h ? x : h;
}

}  // namespace outlet_drain
