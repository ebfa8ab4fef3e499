// Stop requests by SIGINT and SIGTERM: a flag set by the handler, read by the
// run driver between passes of the time loop.
#include "core/stop_request.h"

#include <csignal>
#include <cstdio>
#include <initializer_list>

#include "core/error.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;   // signal number of the first request, 0 none

// Only async-signal-safe work here: the first signal is recorded; a second
// one (the user insists) takes the default action, which ends the process.
extern "C" void on_stop_signal(int signal_number) {
    if (g_stop_signal != 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    g_stop_signal = signal_number;
}

}  // namespace

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Reads and writes interrupted by the signal go on: the run ends at the
    // end of its pass, not inside a write.
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM}) {
        // A program started to ignore the signal (by nohup, or as a
        // background job of a script) keeps ignoring it.
        struct sigaction inherited {};
        if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

int stop_request_signal() { return static_cast<int>(g_stop_signal); }

const char* stop_signal_name(int signal_number) {
    if (signal_number == SIGINT) return "SIGINT";
    if (signal_number == SIGTERM) return "SIGTERM";
    static char text[32];
    std::snprintf(text, sizeof text, "signal %d", signal_number);
    return text;
}

int stop_exit_status(int signal_number) { return 128 + signal_number; }

void report_no_further_runs(const char* kind) {
    error_info rec;
    std::snprintf(rec.what, sizeof rec.what, "%s", stop_signal_name(stop_request_signal()));
    std::snprintf(rec.file_name, sizeof rec.file_name, "%s", kind);
    char text[256];
    compose_message(kMessageNoFurtherRuns, rec, text, sizeof text);
    write_report_text(nullptr, text);
}

void forget_stop_request() { g_stop_signal = 0; }

void request_stop_for_test(int signal_number) { g_stop_signal = signal_number; }
