// Per-cell array allocation of the switched-on processes, and the reading of
// the overland output-location lists.
//
// Every per-cell array is a cell_array (made and first written by the
// threads of the cell loops) of GNUM + 1 elements used from index 1, zeroed
// unless its group gives another first value; with GNUM = 0 it stays empty.
#pragma once
#include <new>
#include <vector>

#include "core/cell_array.h"

struct file_object;
struct run_state;

// Creates the per-cell arrays of every group whose process the options switch
// on, then reads the overland depth and water-surface location lists. A failed
// allocation prints "Error allocating memory for variable %s\n" and leaves the
// array empty; a bad location list stops the run (code 4000).
void alloc_cell_arrays(run_state& rs);

// Prints "Error: Attempting to allocate array of size 0\n" for n < 0, else
// "Error allocating memory for variable %s\n" with `name`.
void print_cell_array_failure(int n, const char* name);

// Sizes `v` (a cell_array or a std::vector) to n + 1 elements of `value`
// (n = 0: empty; n < 0: the size-0 message and empty). False when the
// allocation failed (message printed, `v` empty).
template <class Array, class T>
bool size_cells_of(Array& v, int n, const char* name, const T& value) {
    v.clear();
    if (n == 0) return true;
    if (n < 0) {
        print_cell_array_failure(n, name);
        return false;
    }
    try {
        v.assign(static_cast<std::size_t>(n) + 1, value);
    } catch (const std::bad_alloc&) {
        print_cell_array_failure(n, name);
        v.clear();
        v.shrink_to_fit();
        return false;
    }
    return true;
}

template <class T>
bool size_cell_array(cell_array<T>& v, int n, const char* name, const T& value = T()) {
    return size_cells_of(v, n, name, value);
}
bool size_cell_array(std::vector<double>& v, int n, const char* name, double value = 0.0);
bool size_cell_array(const cell_target<double>& v, int n, const char* name, double value = 0.0);
bool size_cell_array(std::vector<int>& v, int n, const char* name, int value = 0);

// Reads a location list: a count, then one "row column" pair per line, into
// slots 1..count of rows and cols (count + 2 elements each). Every row must lie
// in 1..grid_rows and every column in 1..grid_cols, the count in
// 0..grid_rows x grid_cols, and the file must hold `count` pairs; otherwise a
// message naming the file (and line) is printed, code 4000 is reported and
// false is returned with count 0 and both lists empty.
bool read_location_list(file_object& f, const char* path, int grid_rows, int grid_cols, int& count,
                        std::vector<int>& rows, std::vector<int>& cols, const char* row_name,
                        const char* col_name);
