// The console's one live line: a progress line that rewrites itself in
// place on a terminal ("\r", the text, clear to the end of the line). Every
// other console print ends it first (console_end_live_line), so that a
// message never lands behind the progress text.
#pragma once

// True when standard output is a terminal.
bool console_is_terminal();

// Shows `text` (no line end) as the live line, replacing the one shown.
void console_show_live_line(const char* text);

// Ends a live line that is showing with a line end; nothing otherwise.
void console_end_live_line();

// Clears a live line that is showing (back to the line's start, cleared),
// so that the next text takes its place; nothing otherwise.
void console_clear_live_line();

// True while a live line is showing.
bool console_live_line_showing();

// Wall-clock seconds of a monotonic clock (for paces and estimates, s).
double console_wall_seconds();
