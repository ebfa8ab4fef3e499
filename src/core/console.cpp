#include "core/console.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {
bool live_line_showing = false;   // a live line is on the screen without its line end
std::string live_text;            // the text of the live line last shown
bool holding = false;             // console text is held until the project is read
std::string held;                 // the text held
std::string (*held_head)() = nullptr;   // makes the text printed before the held text
}  // namespace

bool console_is_terminal() { return isatty(fileno(stdout)) == 1; }

void console_show_live_line(const char* text) {
    // Back to the line's start, the new text, then clear what an older,
    // longer text left to its right.
    live_text = text;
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

bool console_lift_live_line() {
    if (!live_line_showing) return false;
    console_clear_live_line();
    return true;
}

void console_return_live_line() { console_show_live_line(live_text.c_str()); }

bool console_live_line_showing() { return live_line_showing; }

double console_wall_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void console_hold(std::string (*head)()) {
    holding = true;
    held_head = head;
}

bool console_holding() { return holding; }

void console_print_text(const std::string& text) {
    if (holding) {
        held += text;
        return;
    }
    const bool whole_lines = !text.empty() && text.back() == '\n';
    const bool lifted = whole_lines ? console_lift_live_line() : false;
    if (!whole_lines) console_end_live_line();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (lifted) console_return_live_line();
    std::fflush(stdout);
}

void console_release_held() {
    if (!holding) return;
    holding = false;
    if (held_head != nullptr) held = held_head() + held;
    held_head = nullptr;
    std::fwrite(held.data(), 1, held.size(), stdout);
    std::fflush(stdout);
    held.clear();
}

void console_drop_held() {
    holding = false;
    held_head = nullptr;
    held.clear();
}
