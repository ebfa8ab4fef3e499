// Program entry of pluvo.
#include "core/memory_policy.h"
#include "core/parallel.h"
#include "run/program.h"

int main(int argc, char** argv) {
    wait_passively_by_default(argv);   // may execute the program again, once
    keep_process_name(argc > 0 ? argv[0] : nullptr);
    map_large_blocks_alone();
    return program_main(argc, argv);
}
