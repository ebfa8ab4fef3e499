// The generated transport family (tests/support/transport_family.h) run
// whole: every member at every step asked for, a tracer at one
// concentration C in everything that holds or brings water. For each run it
// prints the largest departure from C over the cells holding more than 0.1
// mm, the channel nodes and the network's lakes holding more than 1 m3 (every
// step), the largest residual of the tracer's books over what came in, and
// whether the run passes (1e-6 and 1e-9); a refused run prints the program's
// message. Ends with the count of passing runs.
//
// Usage: bench_transport_family [FIRST LAST [STEP ...]]   (members 0..47 at 30, 10, 5 and 1 s)
//        bench_transport_family --write MEMBER STEP DIR [WITHOUT]  (writes the member's project
//                                  family.prj into DIR, an existing folder, to run it by hand;
//                                  WITHOUT: letters of what to leave out, to find what a failure
//                                  needs: L lakes, S structures, G Green-Ampt, F the starting film,
//                                  D dispersion)
//        bench_transport_family --check DIR              (runs DIR/family.prj, changed by hand or not,
//                                                        and checks it as the family's runs are checked)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pluvo_test.h"
#include "transport_family.h"
#include "valley.h"

using namespace pluvo_test;

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--write") {
        family_member m = family_member_at(std::atoi(argv[2]));
        const std::string without = argc == 6 ? argv[5] : "";
        if (without.find('L') != std::string::npos) m.lakes = 0;
        if (without.find('S') != std::string::npos) m.structures = 0;
        if (without.find('G') != std::string::npos) m.green_ampt = false;
        if (without.find('F') != std::string::npos) m.film_mm = 0.0;
        if (without.find('D') != std::string::npos) m.dispersion = false;
        const family_network net = write_family_member(argv[4], m, std::atof(argv[3]), 1);
        std::printf("%s\n  written: %d links (%d lakes, %d structures), %d stream cells\n", describe(m).c_str(),
                    net.links, net.lakes, net.structures, net.stream_cells);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--check") {
        const family_check c = run_family_member(argv[2]);
        std::printf("%s: cells %.2e %s, nodes %.2e %s, lakes %.2e %s, books %.2e %s, sediment books %.2e %s\n",
                    !c.ran ? "REFUSED" : c.passes() ? "pass" : "FAIL", c.cell_worst, c.cell_where.c_str(),
                    c.node_worst, c.node_where.c_str(), c.lake_worst, c.lake_where.c_str(), c.books_worst,
                    c.books_where.c_str(), c.sediment_worst, c.sediment_where.c_str());
        return 0;
    }
    int first = 0, last = 47;
    std::vector<double> steps = {30.0, 10.0, 5.0, 1.0};
    if (argc >= 3) {
        first = std::atoi(argv[1]);
        last = std::atoi(argv[2]);
    }
    if (argc >= 4) {
        steps.clear();
        for (int a = 3; a < argc; ++a) steps.push_back(std::atof(argv[a]));
    }
    int runs = 0, passed = 0;
    for (int i = first; i <= last; ++i) {
        const family_member m = family_member_at(i);
        std::printf("%s\n", describe(m).c_str());
        for (const double step : steps) {
            temp_dir dir;
            const family_network net = write_family_member(dir.path(), m, step, 1);
            const family_check c = run_family_member(dir.path());
            ++runs;
            if (!c.ran) {
                const run_result r = run_pluvo({"family.prj"}, dir.path());
                std::string why = r.out + r.err;
                const size_t at = why.find("Error");
                why = at == std::string::npos ? why : why.substr(at);
                if (why.size() > 220) why.resize(220);
                for (char& ch : why)
                    if (ch == '\n') ch = ' ';
                std::printf("  %5.1f s: REFUSED (%d links, %d lakes, %d structures): %s\n", step, net.links,
                            net.lakes, net.structures, why.c_str());
                continue;
            }
            const bool ok = c.passes();
            passed += ok ? 1 : 0;
            std::printf("  %5.1f s: %s  %d links (%d lakes, %d structures), %d steps; cells %.2e%s%s, nodes "
                        "%.2e%s%s, lakes %.2e%s%s, books %.2e%s%s%s\n",
                        step, ok ? "pass" : "FAIL", net.links, net.lakes, net.structures, c.steps, c.cell_worst,
                        c.cell_worst > 1e-6 ? " at " : "", c.cell_worst > 1e-6 ? c.cell_where.c_str() : "",
                        c.node_worst, c.node_worst > 1e-6 ? " at " : "",
                        c.node_worst > 1e-6 ? c.node_where.c_str() : "", c.lake_worst,
                        c.lake_worst > 1e-6 ? " at " : "", c.lake_worst > 1e-6 ? c.lake_where.c_str() : "",
                        c.books_worst, c.books_worst > 1e-9 ? " in " : "",
                        c.books_worst > 1e-9 ? c.books_where.c_str() : "",
                        m.erosion ? (", sediment books " + fixed(c.sediment_worst, 12) +
                                     (c.sediment_worst > 1e-9 ? " in " + c.sediment_where : std::string()))
                                        .c_str()
                                  : "");
            std::fflush(stdout);
        }
    }
    std::printf("transport family: %d of %d runs pass\n", passed, runs);
    return 0;
}
