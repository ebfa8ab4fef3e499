// Program-wide error record and the error reporter.
//
// A routine that meets bad input or a numerical failure writes a numeric code
// (and the numbers and texts its message inserts) into `error_record` and
// returns; the run driver then calls `report_error`, which prints the message
// of the code from the message catalogue on the console and into the summary
// file, raises the stop flag (lowered again for warnings) and clears the code.
// A routine that has printed its own message sets code 4000.
#pragma once

struct file_object;

struct error_info {
    int code = 0;            // 0 nothing to report; a catalogue code; 4000 = message already printed
    int stop = 0;            // 1 = the run must end at the next check
    int number1 = 0;         // first number inserted into a message
    int number2 = 0;         // second number inserted into a message
    char what[60] = {};      // description of the failing item (at most 59 characters)
    char file_name[1028] = {};  // file name or longer text (at most 1027 characters)
};

extern error_info error_record;

// The summary file of the current run, or null; messages are copied into it.
extern file_object* current_summary_file;

// Code meaning "the caller has printed its own message".
constexpr int kErrorPrinted = 4000;

// Codes of failed outputs: a write or close that failed, and a file written
// at start-up that could not be put in place of the earlier one.
constexpr int kErrorWriteFailed = 380;
constexpr int kErrorOutputNotPlaced = 381;
constexpr int kErrorOutputNotAFile = 382;
// Codes of an output whose one place holds a folder, or a file that cannot be written.
constexpr int kErrorOutputIsAFolder = 390;
constexpr int kErrorOutputNotWritable = 391;
// Texts of a run ended by SIGINT or SIGTERM: in its time loop ({what} the
// signal, {file} the minute and date), or before its first step.
constexpr int kMessageStoppedBySignal = 392;
constexpr int kMessageStoppedBeforeFirstStep = 393;
// Text of a batch or study that starts no further run after a stop request.
constexpr int kMessageNoFurtherRuns = 394;
// Codes of a run refused because another run holds the lock on its outputs,
// or because the lock file cannot be made.
constexpr int kErrorOutputsLocked = 395;
constexpr int kErrorLockNotMade = 396;

// Code of a long-term run whose model step is longer than its soil can take
// where the overland flow keeps its step whole (run/step_limits.h): the step
// asked in {file}, the cards in {what}, the longest step in {n2}, s.
constexpr int kErrorStepBeyondLimit = 241;
// Code of a constituent whose stores or books broke during the run
// (quality/conc_guard.cpp): the constituent's number in {n1}, its name in
// {what}, what broke, where and when in {file}.
constexpr int kErrorConstituentBook = 272;
// Code of an END_TIME card not later than the start of the run.
constexpr int kErrorEndBeforeStart = 364;
// Code of an input file that does not exist, naming its card.
constexpr int kErrorInputMissing = 365;
// Warnings of inputs that read well but are hardly what the user meant: an
// outlet above the low edge of the watershed, a rain rate outside the rates
// of real rain, a run shorter than its rain.
constexpr int kWarningHighOutlet = 367;
constexpr int kWarningRainRate = 368;
constexpr int kWarningRunShorterThanRain = 369;
constexpr int kWarningRunEndsInRain = 370;
// Rain rates of real rain, mm/h: a rate outside is warned (kWarningRainRate).
constexpr double kLeastRainRate = 0.1;
constexpr double kGreatestRainRate = 500.0;
// Reports warning kWarningRainRate for `rate` (mm/h) when it lies outside
// the rates of real rain; `source` says where it was given (as "the card
// RAIN_INTENSITY gives"). A rate of 0 (no rain) is never warned.
void warn_rain_rate(const char* source, double rate);

// One entry of the message catalogue.
struct message_entry {
    int code;
    bool warning;         // warnings report and let the run go on
    const char* text;     // template: literal text with {what}, {file}, {n1}, {n2} markers
};

// The whole catalogue, ordered by code, and its length.
const message_entry* message_catalogue(int* count);

// The catalogue entry of a code, or null when the code has none.
const message_entry* find_message(int code);

// Composes the message of `code` with the fields of `rec` (empty when the code has no entry).
void compose_message(int code, const error_info& rec, char* out, int out_size);

// Reports the code held in `rec` and clears it (see the file comment).
void report_error(error_info& rec);

// Writes `text` verbatim to standard output and, when `summary` is open, to it.
int write_report_text(file_object* summary, const char* text);

// Prints a bad-input message built from a printf format (the whole text, any
// length) on the console and into the summary file, then sets and reports
// code kErrorPrinted, so the run stops at once: the one refusal of the
// readers that stop at their first bad value.
void refuse_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Helpers for callers: set the code with the inserted texts (cut to their widths:
// 59 and 1027 characters, always NUL-terminated). A null text leaves its field as it is.
void set_error(int code, const char* what = nullptr, const char* file_name = nullptr);
void set_error_numbers(int code, int number1, int number2 = 0);

// The warnings of the current run, booked for the warnings section of its
// summary: every warning code reported, and every text given to print_warning
// (which prints it on the console too). At most kMaxBookedWarnings texts are
// kept; the ones past them are only counted.
constexpr int kMaxBookedWarnings = 100;
void book_warning(const char* text);
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The booked texts, in the order given, and the count of those not kept.
int booked_warning_count();
const char* booked_warning(int i);
int dropped_warning_count();
// Repeats the booked warnings on the console in a short "Warnings" block,
// so that they do not scroll away behind the run's other lines; nothing
// when the run gave none.
void print_booked_warnings();
// Forgets the booked warnings (the run driver, at the start of every run).
void clear_booked_warnings();
