// Stop requests from outside the program: SIGINT (Ctrl-C) and SIGTERM (the
// signal of kill, of a job scheduler or of a shutdown). The handler only
// records the signal; the run driver looks at it at the end of every pass of
// the time loop and ends the run by its ordinary clean-up, so every output
// holds whole records and the summary says when and why the run stopped.
// Batches and studies start no further run once a stop was requested. A
// second signal of either kind ends the program at once (the default action).
#pragma once

// Installs the handlers of SIGINT and SIGTERM (once per process; again after
// forget_stop_request in tests).
void install_stop_handlers();

// The signal number of the first stop request (SIGINT or SIGTERM), 0 while
// none was made. Async-signal-safe to read.
int stop_request_signal();

// "SIGINT", "SIGTERM" (or "signal N" for another number).
const char* stop_signal_name(int signal_number);

// The process exit status of a program stopped by `signal_number`:
// 128 + signal_number (130 for SIGINT, 143 for SIGTERM), as a shell reports
// a process ended by the signal.
int stop_exit_status(int signal_number);

// Prints (console) that the batch or study `kind` ("batch", "SCE study",
// ...) starts no further run because of the recorded request.
void report_no_further_runs(const char* kind);

// Forgets a recorded request (tests only: a real program ends after one).
void forget_stop_request();

// Records a request as the handler would (tests only).
void request_stop_for_test(int signal_number);
