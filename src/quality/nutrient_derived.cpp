/*
 * Computes un-ionised ammonia from ammonium mass, water volume, temperature and pH, for one
 * element and for every overland cell, stream node or lake. The three array routines each derive a
 * volume and pass it to the per-element function with its own minimum concentration.
 */
#include "quality/nutrient_derived.h"
#include <cmath>

double ammonium_ka(double temp_c) {
    // Example: 25 °C gives 2729.92 / 298.15 ≈ 9.156, plus 0.09018 is 9.246, so Ka ≈ 5.67e-10.
    return std::pow(10.0, -(0.09018 + 2729.92 / (temp_c + 273.15)));
}

double hydrogen_ion(double ph) { return std::pow(10.0, -ph); }

double unionised_ammonia(double nh4_mass, double volume, double ka, double h_ion, double min_molar) {
    if (volume < kNh3MinVolume) return 0.0;
    // Example: 18.039 g in 1 m3 is 1 mol/m3; with Ka 5.67e-10 and pH 7, 1 × 5.67e-3 × 17.031 ≈
    // 0.097 g.
    const double c = nh4_mass / kAmmoniumMolarMass / volume;   // mol/m3
    if (c < min_molar) return 0.0;
    return c * ka / h_ion * kAmmoniaMolarMass * volume;
}

void overland_unionised_ammonia(const std::vector<double>& nh4_mass, cell_span<const double> depth,
                                double cell_area, int cells, double ka, double h_ion,
                                std::vector<double>& nh3) {
    for (int j = 1; j <= cells; ++j) {
        const size_t c = static_cast<size_t>(j);
        nh3[c] = unionised_ammonia(nh4_mass[c], depth[c] * cell_area, ka, h_ion, kNh3MinMolarLand);
    }
}

void stream_unionised_ammonia(const std::vector<double>& nh4_mass, const node_array& area,
                              const std::vector<double>& dx, const std::vector<int>& nx, int links,
                              int maxnodes, double ka, double h_ion, node_array& nh3) {
    const size_t stride = static_cast<size_t>(maxnodes) + 1;
    for (int l = 1; l <= links; ++l) {
        const size_t li = static_cast<size_t>(l);
        for (int k = 1; k <= nx[li]; ++k) {
            const size_t ki = static_cast<size_t>(k);
            // Only nodes 1..nx[l] are written.
            nh3(ki, li) = unionised_ammonia(nh4_mass[stride * li + ki], area(ki, li) * dx[li], ka,
                                            h_ion, kNh3MinMolarStream);
        }
    }
}

void lake_unionised_ammonia(const std::vector<double>& nh4_mass, const std::vector<double>& volume,
                            int lakes, double ka, double h_ion, std::vector<double>& nh3) {
    for (int i = 1; i <= lakes; ++i) {
        const size_t c = static_cast<size_t>(i);
        nh3[c] = unionised_ammonia(nh4_mass[c], volume[c], ka, h_ion, kNh3MinMolarLand);
    }
}
