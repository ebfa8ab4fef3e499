// The console: the one live line of a terminal, a progress line that
// rewrites itself in place ("\r", the text, clear to the end of the line),
// and the text held back while a run's project is read.
//
// A message printed while the live line shows is printed above it: the line
// is cleared, the message written and the line drawn again below it
// (console_lift_live_line, console_return_live_line), so that the terminal
// keeps one progress line under the messages. The end of a run ends the
// line with a line end (console_end_live_line).
//
// Until the project is read the program does not know whether the run is
// quiet (SUPER_QUIET prints nothing but refusals): the banner and the
// messages of that time are held (console_hold) and printed once the project
// allows it, or as soon as a refusal is printed (console_release_held), or
// forgotten when it is super-quiet (console_drop_held).
#pragma once

#include <string>

// True when standard output is a terminal.
bool console_is_terminal();

// Shows `text` (no line end) as the live line, replacing the one shown.
void console_show_live_line(const char* text);

// Ends a live line that is showing with a line end; nothing otherwise.
void console_end_live_line();

// Clears a live line that is showing (back to the line's start, cleared),
// so that the next text takes its place; nothing otherwise.
void console_clear_live_line();

// Clears a live line that is showing so that a message can be printed in its
// place; true when one was showing (console_return_live_line draws it again).
bool console_lift_live_line();

// Draws the live line lifted by console_lift_live_line again, below the
// message printed meanwhile (which ended with a line end).
void console_return_live_line();

// True while a live line is showing.
bool console_live_line_showing();

// Wall-clock seconds of a monotonic clock (for paces and estimates, s).
double console_wall_seconds();

// From now on console text given to console_print_text is held, not printed;
// `head`, when given, makes the first line of the held text when it is
// printed (a banner that states what is known only then).
void console_hold(std::string (*head)() = nullptr);

// True while console text is held.
bool console_holding();

// Prints `text` on standard output, or keeps it while text is held; a live
// line showing is lifted above it when the text ends with a line end (else
// ended first). Standard output is flushed, so that a file or pipe gets each
// line as it is written.
void console_print_text(const std::string& text);

// Prints the held text and ends the holding.
void console_release_held();

// Forgets the held text and ends the holding.
void console_drop_held();
