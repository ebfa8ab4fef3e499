// Julian dates (the day turns at noon) and the console printer.
#pragma once

double julian_day(int year, int month, int day, int hour, int minute, double seconds);
void julian_to_date(double julian, int& year, int& month, int& day, int& hour, int& minute,
                    double& seconds);

// Calendar checks of dates read from input files (Gregorian leap years, as
// julian_day counts them): a date that fails would otherwise be carried into
// the next month or year by julian_day without a word.
constexpr int kFirstYear = 1;      // earliest year accepted
constexpr int kLastYear = 9999;    // latest year accepted (four digits)
// Days of `month` (1..12) in `year`; 0 for a month outside 1..12.
int days_in_month_of(int year, int month);
// True for year kFirstYear..kLastYear, month 1..12 and a day of that month.
bool valid_date(int year, int month, int day);
// True for hour 0..23 and minute 0..59.
bool valid_time_of_day(int hour, int minute);

// The century rule of every date reader: a year written with one or two
// digits (0..99) is the year with those last two digits nearest to 2000:
// 50..99 are 1950..1999 and 0..49 are 2000..2049. Any other year is taken as
// written. (Weather files in the two-digit layout cover 1961 onwards; rain
// or weather of another century must be written with four digits.)
constexpr int kCenturyPivot = 50;   // two-digit years from here on are 19yy
int full_year(int year);

extern unsigned char super_quiet_flag;   // set by the super_quiet card

// printf to the console (console_print_text: above a live line, held while
// the project is read, flushed) unless super_quiet_flag is set; returns the
// characters printed.
int print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
