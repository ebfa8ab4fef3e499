// Project settings that read well but cannot give the run the user means:
// a run without a length, a grid left in degrees, outlet cards left out,
// channel point inputs with no channels, and the summary or outlet
// hydrograph card left out.
#pragma once

struct run_state;

// Run after the option check, before any input or output file is opened;
// the first trap found leaves its catalogue code in error_record.
void check_project_traps(run_state& rs);

// Settings that read well but are hardly what the user meant, warned (in the
// summary's warnings section too) while the run goes on: a uniform rain rate
// outside the rates of real rain, a single-event run shorter than its rain.
void warn_doubtful_settings(run_state& rs);

// Smallest cell size taken, m: a grid whose cells are smaller was left in
// geographic coordinates (a cell of 1 arc-second is 0.00028 degrees).
constexpr double kSmallestCellMetres = 0.01;
