#include "core/console.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {
bool live_line_showing = false;   // a live line is on the screen without its line end
}  // namespace

bool console_is_terminal() { return isatty(fileno(stdout)) == 1; }

void console_show_live_line(const char* text) {
    // Back to the line's start, the new text, then clear what an older,
    // longer text left to its right.
    std::fputs("\r", stdout);
    std::fputs(text, stdout);
    std::fputs("\033[K", stdout);
    std::fflush(stdout);
    live_line_showing = true;
}

void console_end_live_line() {
    if (!live_line_showing) return;
    live_line_showing = false;
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void console_clear_live_line() {
    if (!live_line_showing) return;
    live_line_showing = false;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
}

bool console_live_line_showing() { return live_line_showing; }

double console_wall_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}
