// State of the explicit overland scheme's local sub-steps (explicit_scheme.cpp),
// kept in the run state from one overland step to the next. The per-cell
// arrays hold GNUM + 1 values (slot 0 unused) and are sized at the first step
// in which some face needs a split; runs without one never take them.
#pragma once
#include <vector>

#include "core/cell_array.h"

// Deepest level of the local sub-steps: a cell of level L takes sub-steps of
// the overland step / 3^L (sub-steps of 0.005 s or less are not divided, so
// no run comes near it).
constexpr int kExplicitMaxLevel = 24;

struct explicit_local_state {
    cell_array<unsigned char> level;   // level of the cell: its sub-steps are the step / 3^level
    cell_array<unsigned char> start;   // its level at the start of the step (a step divides a
                                       // cell's sub-step at most 5 times from there)
    cell_array<unsigned char> mark;    // faces of the cell found needing a split in the last
                                       // look at its faces: 1 right, 2 bottom
    cell_array<double> wx;             // water across the right face between two levels within
                                       // the current sub-step of its coarser cell, m3
    cell_array<double> wy;             // the same across the bottom face, m3
    cell_array<double> tx;             // water across the right face of level 1 or deeper over
                                       // the step, m3
    cell_array<double> ty;             // the same across the bottom face, m3
    cell_array<double> given;          // depth the cell gave across faces of finer levels
                                       // within its current sub-step, m
    std::vector<int> active;           // cells of level 1 and deeper, ascending
    // Per level, ascending: its cells (from level 1), its ghosts (cells of a
    // coarser level beside one of its cells), its owners (the two together:
    // every face of the level is the right or bottom face of one of them), and
    // its rim (from level 0: its cells beside a cell of a finer level).
    std::vector<int> cells[kExplicitMaxLevel + 1];
    std::vector<int> ghosts[kExplicitMaxLevel + 1];
    std::vector<int> owners[kExplicitMaxLevel + 1];
    std::vector<int> rim[kExplicitMaxLevel + 1];
    std::vector<int> raised;           // work: cells raised by one look at the faces
    // A pass of the step may be run again (see explicit_scheme.cpp): the
    // depths and levels it started from, and the cells it found too coarse.
    cell_array<double> pass_depth;     // depths at the start of the step, m
    cell_array<unsigned char> pass_level;   // levels at the start of the step
    std::vector<int> pass_active;      // active cells at the start of the step, ascending
    cell_array<unsigned char> wanted;  // level a cell asks for in the next pass (0: none)
    std::vector<int> coarse;           // cells of a nonzero `wanted`
    int deepest = 0;                   // deepest level of any cell
    int coarsest = 0;                  // coarsest level of any cell (0 unless every cell is
                                       // of level 1 or deeper)
    long substeps = 0;                 // sub-steps of the lists of a level (finer than the
                                       // coarsest) in the run
    long repeated = 0;                 // passes of a step run again in the run
};
