// The project-file reader: header check, clearing and defaults of the card
// records, and the card loop driven by the card table (cards.cpp).
#include "input/project_reader.h"

#include <omp.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/console.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/run_options.h"
#include "core/text.h"
#include "input/cards.h"
#include "input/map_reader.h"
#include "input/replace.h"
#include "input/time_series.h"
#include "input/value_ranges.h"
#include "output/xy_boundary.h"
#include "quality/nutrients.h"

int pause_prompt = 0;
file_object k4_flow_file;

namespace {

// Where a card line came from, for the messages about its arguments.
struct line_context {
    const char* path;               // project file as given
    int line_number;                // 1 = header line
    const card_entry* card;         // the card of the line
    mutable bool refused = false;   // a value of the line was refused (message printed)
};

// Prints "Error: project file <path>, line <n>: card <keyword> " and the rest,
// leaves code 4000 for the run driver and marks the line refused, which ends
// the reading of the file.
void refuse_value(const line_context& ctx, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void refuse_value(const line_context& ctx, const char* format, ...) {
    console_release_held();   // the refusal after the banner
    std::printf("Error: project file %s, line %d: card %s ", ctx.path, ctx.line_number,
                ctx.card->keyword);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    error_record.code = kErrorPrinted;
    ctx.refused = true;
}

// The range of a number card: its row of the value-range table, or null.
const number_range* limit_of(const char* keyword) {
    const value_range_row* row = card_value_range(keyword);
    return row != nullptr ? &row->range : nullptr;
}

// Separators of the token readers: blank, tab, comma, newline.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

bool rest_is_empty(const char* line) { return line[0] == '\0'; }

// Says why line 1 of the project file is no header, naming the file. The
// header word must stand alone on its line (a CR LF line end is a line end
// like any other, and a UTF-8 byte-order mark before it is dropped by the
// line reader).
void print_header_problem(const char* path, bool have_line, const text_line& line) {
    if (!have_line && error_record.stop) return;   // the line itself was refused (said why)
    if (!have_line) {
        std::fprintf(stderr, "Error: project file %s, line 1: the file is empty; its first line "
                             "must be the header PLUVOPROJECT.\n", path);
        return;
    }
    const char* text = line.c_str();
    if (std::strcmp(text, "VORN2DPROJECT") != 0 && std::strcmp(text, "PLUVOPROJECT") != 0) {
        std::fprintf(stderr, "Error: project file %s, line 1: the header line \"%.80s\" is not "
                             "PLUVOPROJECT or VORN2DPROJECT (upper case, alone on the line).\n",
                     path, text);
    }
}

bool has_token(const char* line) {
    for (const char* p = line; *p != '\0'; ++p) {
        if (!is_separator(*p)) return true;
    }
    return false;
}

void lower_ascii(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
}

// Bounded copy that always terminates the destination (a longer text is cut).
void copy_name(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

// Token text of the next argument, for a message (cut to fit); the text
// that follows the token on the line.
const char* peek_token(const char* line, char* token, std::size_t size) {
    std::size_t p = 0;
    while (is_separator(line[p])) ++p;
    std::size_t n = 0;
    while (line[p + n] != '\0' && !is_separator(line[p + n]) && n + 1 < size) {
        token[n] = line[p + n];
        ++n;
    }
    token[n] = '\0';
    while (line[p + n] != '\0' && !is_separator(line[p + n])) ++n;
    return line + p + n;
}

// True when a number token is followed at once by a comma and a digit: a
// decimal comma ("1,5"), which the comma separator would cut into 1 and 5.
bool decimal_comma_after(const char* after) {
    return after[0] == ',' && std::isdigit(static_cast<unsigned char>(after[1])) != 0;
}

// True when `v` (shown as `used`) lies in the range of the card's row of
// the value-range table (or the card has none); otherwise refuses it naming
// the bound it passes.
bool within_card_range(const line_context& ctx, double v, const char* used) {
    const number_range* limit = limit_of(ctx.card->keyword);
    if (limit == nullptr) return true;
    const number_range& r = *limit;
    if (r.low_open ? !(v > r.low) : !(v >= r.low)) {
        refuse_value(ctx, "has the value %s; it must be %s %.15g.\n", used,
                     r.low_open ? "above" : "at least", r.low);
        return false;
    }
    if (r.high_open ? !(v < r.high) : !(v <= r.high)) {
        refuse_value(ctx, "has the value %s; it must be %s %.15g.\n", used,
                     r.high_open ? "below" : "at most", r.high);
        return false;
    }
    return true;
}

// One number argument, refused (naming file, line and card; the field keeps
// 0) when it is missing, not wholly a number of the card's kind, not finite,
// beyond the int range or outside the card's range.
template <class T>
T read_number_arg(char* line, const line_context& ctx) {
    constexpr bool integer = std::is_same<T, int>::value;
    char token[kTokenSize];
    const char* after = peek_token(line, token, sizeof(token));
    // (The whole-number cards of several values, dates and times, may
    // separate them by commas.)
    if (!integer && decimal_comma_after(after)) {
        char digits[64];
        peek_token(after + 1, digits, sizeof(digits));
        refuse_value(ctx, "has the value \"%.30s,%.30s\" with a decimal comma; write a decimal "
                     "point (%.30s.%.30s).\n", token, digits, token, digits);
        return 0;
    }
    char rest[kTokenSize];
    double unused = 0.0;
    next_checked_double(line, unused, rest);   // the argument is taken off the line whatever it holds
    T value = 0;
    number_status kind = number_status::ok;
    if constexpr (integer) {
        kind = parse_int_token(token, value);
    } else {
        kind = parse_real_token(token, value);
    }
    token[63] = '\0';   // at most 63 characters of the token are shown
    if (kind == number_status::missing) {
        refuse_value(ctx, "expects a number but has none.\n");
        return 0;
    }
    if (kind == number_status::not_number) {
        refuse_value(ctx, "expects %s but found \"%s\".\n", integer ? "a whole number" : "a number",
                     token);
        return 0;
    }
    if (kind != number_status::ok) {
        refuse_value(ctx, "has the value \"%s\", which %s.\n", token, number_status_words(kind));
        return 0;
    }
    char used[64];
    if constexpr (integer) {
        std::snprintf(used, sizeof(used), "%d", value);
    } else {
        std::snprintf(used, sizeof(used), "%g", value);
    }
    if (!within_card_range(ctx, static_cast<double>(value), used)) return 0;
    return value;
}

double read_double_arg(char* line, const line_context& ctx) {
    return read_number_arg<double>(line, ctx);
}

int read_int_arg(char* line, const line_context& ctx) { return read_number_arg<int>(line, ctx); }

// The date cards: start_date (year month day), start_time (hour minute) and
// end_time (year month day hour minute; a year of 0 means no end time). A
// date or time that is not on the calendar is refused: the clock would carry
// it silently into another day, month or year. A year of one or two digits
// is read by the century rule (full_year).
void check_date_card(int* v, int count, const line_context& ctx) {
    if (count == 3 || (count == 5 && v[0] != 0)) v[0] = full_year(v[0]);
    bool good = true;
    if (count == 3) {
        good = valid_date(v[0], v[1], v[2]);
    } else if (count == 2) {
        good = valid_time_of_day(v[0], v[1]);
    } else if (count == 5) {
        good = v[0] == 0 || (valid_date(v[0], v[1], v[2]) && valid_time_of_day(v[3], v[4]));
    }
    if (good) return;
    char given[80] = {};   // the values as read, blank-separated (at most 5 ints)
    std::size_t used = 0;
    for (int i = 0; i < count && used < sizeof(given); ++i) {
        used += static_cast<std::size_t>(std::snprintf(given + used, sizeof(given) - used, "%s%d",
                                                       i > 0 ? " " : "", v[i]));
    }
    char rule[120];
    const char* what = "date and time";
    if (count == 2) {
        what = "time of day";
        std::snprintf(rule, sizeof(rule), "hour 0 to 23, minute 0 to 59");
    } else {
        std::snprintf(rule, sizeof(rule), "year %d to %d, month 1 to 12, a day of that month%s",
                      kFirstYear, kLastYear, count == 5 ? ", hour 0 to 23, minute 0 to 59" : "");
        if (count == 3) what = "date";
    }
    refuse_value(ctx, "gives %s, which is not a valid %s (%s).\n", given, what, rule);
    // A refused card keeps 0s, as a refused number does: the steps that
    // follow the reading before the run stops never compute with it.
    for (int i = 0; i < count; ++i) v[i] = 0;
}

// One token into a name field of `size` characters; empty when missing.
void read_name_arg(char* line, char* field, std::size_t size) {
    char token[kTokenSize];
    next_word(line, token);
    copy_name(field, size, token);
}

// Refuses what is left on a card's line after its arguments, when anything
// is: a value the card does not take would be dropped without a word.
// `takes` says what the card takes ("one file name").
void refuse_stray(const line_context& ctx, const char* line, const char* takes) {
    if (ctx.refused || !has_token(line)) return;
    char stray[64];
    peek_token(line, stray, sizeof(stray));
    refuse_value(ctx, "takes %s, but \"%s\" follows it.\n", takes, stray);
}

// A switch card turns its process or option on: alone, or with a word that
// says so (on, yes, true, 1). A word that would mean off, or any other, is
// refused: the card alone is on, and the word would be dropped without a
// word. False when refused.
bool switch_is_on(const line_context& ctx, char* line) {
    if (!has_token(line)) return true;
    char token[kTokenSize];
    peek_token(line, token, sizeof(token));
    char word[kTokenSize];
    copy_name(word, sizeof word, token);
    lower_ascii(word);
    static const char* const kOn[] = {"on", "yes", "true", "1"};
    static const char* const kOff[] = {"off", "no", "false", "0"};
    bool on = false;
    for (const char* w : kOn) on = on || std::strcmp(word, w) == 0;
    if (on) {
        next_word(line, token);
        refuse_stray(ctx, line, "no value but its switch (on, yes, true or 1)");
        return !ctx.refused;
    }
    bool off = false;
    for (const char* w : kOff) off = off || std::strcmp(word, w) == 0;
    if (off) {
        refuse_value(ctx, "is a switch: the card turns its option on, and \"%.63s\" does not "
                     "turn it off; to leave the option off, remove the card (or begin its line "
                     "with #).\n", token);
    } else {
        refuse_value(ctx, "is a switch and takes no value, but \"%.63s\" follows it; give the "
                     "card alone to turn its option on, or remove it to leave the option off.\n",
                     token);
    }
    return false;
}

// Map cards whose values the mapping table gives when the card names no
// file: the card alone asks for the table's values.
const char* const kTableMapCards[] = {
    "roughness",     "storage_capacity", "interception_coeff", "conductivity", "capillary",
    "porosity",      "pore_index",       "residual_sat",       "wilting_point", "albedo",
    "vheight",       "tcoeff",           "canopy",             "area_reduction", "soil_type_map",
    "soil_layer_input_file",
};

// The file name of a name card: refused when the line has none (the card
// would name no file, and its input or output would be dropped), unless the
// mapping table may give the card's values.
bool name_is_given(const line_context& ctx, const char* line) {
    if (has_token(line)) return true;
    for (const char* card : kTableMapCards) {
        if (std::strcmp(card, ctx.card->keyword) == 0) return true;
    }
    refuse_value(ctx, "needs a file name.\n");
    return false;
}

constexpr const char* kOneName = "one file name (a name with blanks goes in double quotes)";

// The records a card writes into.
struct card_records {
    project_cards& cards;
    run_settings& settings;
    rain_settings& rain;

    int* int_at(const card_field& f) {
        return static_cast<int*>(card_field_address(f, cards, settings, rain));
    }
    double* double_at(const card_field& f) {
        return static_cast<double*>(card_field_address(f, cards, settings, rain));
    }
    char* name_at(const card_field& f) {
        return static_cast<char*>(card_field_address(f, cards, settings, rain));
    }
};

void set_flag(card_records& r, const card_field& f, int value) {
    if (f.present()) *r.int_at(f) = value;
}

void read_number_into(card_records& r, const card_field& f, char* line,
                      const line_context& ctx) {
    if (f.kind == field_kind::int_value) {
        *r.int_at(f) = read_int_arg(line, ctx);
    } else {
        *r.double_at(f) = read_double_arg(line, ctx);
    }
}

void read_name_into(card_records& r, const card_field& f, char* line) {
    read_name_arg(line, r.name_at(f), kCardNameSize);
}

// True when the whole token is a real number. A NaN or infinite number is
// refused (false, the line marked refused) rather than taken as a name; any
// other text ("12abc" among them) is a name.
bool scan_double(const char* token, double& value, const line_context& ctx) {
    const number_status s = parse_real_token(token, value);
    if (s == number_status::ok) return true;
    if (s == number_status::not_finite) {
        refuse_value(ctx, "has the value \"%.63s\", which is not finite.\n", token);
    }
    return false;
}

// Returns false when the card stops the reading (a choice card with an error code).
bool read_choice(card_records& r, const card_entry& e, char* line, const line_context& ctx) {
    int* field = r.int_at(e.field);
    if (e.rule == choice_rule::exact_five) {
        // The rest of the line, compared case-sensitively over five characters.
        for (const card_choice& c : e.choices) {
            if (c.word != nullptr && std::strncmp(line, c.word, 5) == 0) {
                *field = c.value;
                return true;
            }
        }
        *field = 2;
        set_error(e.error_code);
        return false;
    }
    char token[kTokenSize];
    next_word(line, token);
    char written[64];   // the word as written, for the message
    std::snprintf(written, sizeof written, "%.63s", token);
    if (e.rule == choice_rule::int_or_word) {
        int number = 0;
        const number_status read = parse_int_token(token, number);
        if (read == number_status::out_of_range) {
            refuse_value(ctx, "has the value \"%.63s\", which %s.\n", token, number_status_words(read));
            return false;
        }
        if (read == number_status::ok) {
            // A number must be one of the values the words stand for.
            bool known = false;
            for (const card_choice& c : e.choices) known = known || (c.word != nullptr && c.value == number);
            if (!known) {
                refuse_value(ctx, "has the value %d, which names no choice (1 to 3).\n", number);
                return false;
            }
            *field = number;
            return true;
        }
        lower_ascii(token);
        for (const card_choice& c : e.choices) {
            if (c.word != nullptr && std::strcmp(token, c.word) == 0) {
                *field = c.value;
                return true;
            }
        }
    } else {
        token[5] = '\0';   // the first five characters, of which four are compared
        lower_ascii(token);
        for (const card_choice& c : e.choices) {
            if (c.word != nullptr && std::strncmp(token, c.word, 4) == 0) {
                *field = c.value;
                return true;
            }
        }
    }
    // A word the card does not know is refused: taking the default in its
    // place would run another method than the one asked for.
    char accepted[160] = {};
    std::size_t used = 0;
    for (const card_choice& c : e.choices) {
        if (c.word == nullptr || used >= sizeof(accepted)) continue;
        used += static_cast<std::size_t>(std::snprintf(accepted + used, sizeof(accepted) - used,
                                                       "%s%s", used > 0 ? ", " : "", c.word));
    }
    if (written[0] == '\0') {
        refuse_value(ctx, "needs one of the words %s%s.\n", accepted,
                     e.rule == choice_rule::int_or_word ? " (or 1, 2, 3)" : "");
    } else {
        refuse_value(ctx, "does not know the word \"%s\"; the words accepted are %s%s.\n", written,
                     accepted, e.rule == choice_rule::int_or_word ? " (or 1, 2, 3)" : "");
    }
    return false;
}

void read_reten_depth(card_records& r, const card_entry& e, char* line, const line_context& ctx) {
    if (!rest_is_empty(line)) {
        char* name = r.name_at(e.field);
        read_name_arg(line, name, kCardNameSize);
        double depth = 0.0;
        if (scan_double(name, depth, ctx)) {
            char used[64];
            std::snprintf(used, sizeof(used), "%g", depth);
            if (!within_card_range(ctx, depth, used)) return;
            print_warning("Warning: Incorrect use of RETEN_DEPTH card\n  Usage: RETEN_DEPTH "
                        "<filename>-or-\nRETENTION <value>  -or-\nRETEN_DEPTH \n  Using %lf "
                        "for the uniform retention depth\n\n",
                        depth);
            *r.double_at(e.number_field) = depth;
            set_flag(r, e.extra, 1);
            return;
        }
    }
    set_flag(r, e.flag, 1);
}

void read_number_or_name(card_records& r, const card_entry& e, char* line,
                         const line_context& ctx) {
    char token[kTokenSize];
    next_word(line, token);
    double value = 0.0;
    if (token[0] == '\0') {
        refuse_value(ctx, "needs a map file name or a number.\n");
        return;
    }
    if (scan_double(token, value, ctx)) {
        char used[64];
        std::snprintf(used, sizeof(used), "%g", value);
        if (!within_card_range(ctx, value, used)) return;
        *r.double_at(e.number_field) = value;
        set_flag(r, e.extra, 3);   // mode 3: uniform value
    } else {
        copy_name(r.name_at(e.field), kCardNameSize, token);
        set_flag(r, e.extra, 1);   // mode 1: map file
    }
}

// Initial value of a nutrient species: mode, uniform value or map name.
void read_nutrient_init(char* line, int& mode, double& value, char* file,
                        const line_context& ctx) {
    if (rest_is_empty(line)) {
        mode = kNsmInitNone;
        return;
    }
    char token[kTokenSize];
    next_word(line, token);
    double number = 0.0;
    if (scan_double(token, number, ctx)) {
        // Initial concentrations (g/m3), fractions and dispersion: the card's row.
        char used[64];
        std::snprintf(used, sizeof(used), "%g", number);
        if (!within_card_range(ctx, number, used)) return;
        value = number;
        mode = kNsmInitUniform;
    } else {
        copy_name(file, kNsmNameSize, token);
        mode = kNsmInitMap;
    }
}

// Returns false when the card stops the reading (no nutrients card above it).
bool read_nutrient_card(card_records& r, const card_entry& e, char* line,
                        const line_context& ctx) {
    nsm_model* nsm = r.cards.nsm.get();
    if (nsm == nullptr) {
        set_error(79, e.text);
        return false;
    }
    const int i = e.value;
    switch (e.group) {
        case nutrient_group::aq_env:
            read_name_arg(line, nsm->aq_env, sizeof(nsm->aq_env));
            break;
        case nutrient_group::ov_init:
            read_nutrient_init(line, nsm->ov_init_mode[i], nsm->ov_init_value[i],
                               nsm->ov_init_file[i], ctx);
            break;
        case nutrient_group::st_init:
            read_nutrient_init(line, nsm->st_init_mode[i], nsm->st_init_value[i],
                               nsm->st_init_file[i], ctx);
            break;
        case nutrient_group::out_ov:
            nsm->out_ov_given[i] = 1;
            read_name_arg(line, nsm->out_ov_file[i], kNsmNameSize);
            break;
        case nutrient_group::out_st:
            nsm->out_st_given[i] = 1;
            read_name_arg(line, nsm->out_st_file[i], kNsmNameSize);
            break;
        case nutrient_group::out_hyd:
            nsm->out_hyd_given[i] = 1;
            read_name_arg(line, nsm->out_hyd_file[i], kNsmNameSize);
            break;
        case nutrient_group::none:
            break;
    }
    return true;
}

void run_card_action(card_records& r, const card_entry& e, char* line, const line_context& ctx) {
    char token[kTokenSize];
    // Every action but the switches and the two numbers takes one name.
    const bool switch_action = e.action == card_action::super_quiet ||
                               e.action == card_action::nutrients;
    const bool number_action = e.action == card_action::replace_line ||
                               e.action == card_action::num_threads;
    if (switch_action) {
        if (!switch_is_on(ctx, line)) return;
    } else if (!number_action && e.action != card_action::none) {
        if (!name_is_given(ctx, line)) return;
    }
    switch (e.action) {
        case card_action::time_series_file:
            next_word(line, token);
            r.cards.acted_files.emplace_back(e.keyword, token);
            if (!read_time_series_file(token)) {
                refuse_value(ctx, "names the time-series file %.1000s, which cannot be opened.\n",
                             token);
            }
            break;
        case card_action::elev_series_file:
            next_word(line, token);
            r.cards.acted_files.emplace_back(e.keyword, token);
            if (!read_elevation_series_file(token)) {
                refuse_value(ctx, "names the elevation-series file %.1000s, which cannot be "
                             "opened.\n", token);
            }
            break;
        case card_action::replace_params: {
            next_word(line, token);
            r.cards.acted_files.emplace_back(e.keyword, token);
            // A list that cannot be read, or a line of it that was skipped,
            // would leave bracketed names without values in every run.
            int malformed = 0;
            if (read_replace_params(token, &malformed) != 0) {
                refuse_value(ctx, "names the parameter list file %.1000s, which cannot be read "
                             "whole (see above).\n", token);
            } else if (malformed > 0) {
                refuse_value(ctx, "names the parameter list file %.1000s, whose line %d is no "
                             "parameter line (a bracketed name and its format in quotes, as in "
                             "[n] \"%%8.6lf\").\n", token, malformed);
            }
            break;
        }
        case card_action::replace_vals:
            next_word(line, token);
            r.cards.acted_files.emplace_back(e.keyword, token);
            read_replace_vals(token);
            break;
        case card_action::replace_line:
            replace_line_index = read_int_arg(line, ctx) - 1;
            break;
        case card_action::output_folder:
            next_word(line, token);
            set_output_folder(token);
            break;
        case card_action::project_folder: {
            char* field = r.name_at(e.field);
            read_name_arg(line, field, kCardNameSize);
            // Room for the separator that set_project_folder may add.
            char folder[kCardNameSize + 2];
            copy_name(folder, sizeof(folder), field);
            const int length = static_cast<int>(std::strlen(folder));
            if (length > 0) set_project_folder(folder, length);
            break;
        }
        case card_action::num_threads: {
            // Below 1 is refused by the card's range, before any thread count changes.
            const int n = read_int_arg(line, ctx);
            if (ctx.refused) break;
            omp_set_num_threads(n);
            print_message("Setting the thread level to %d.\n", n);
            break;
        }
        case card_action::super_quiet:
            set_flag(r, e.field, 1);
            super_quiet_flag = 1;
            break;
        case card_action::nutrients:
            set_flag(r, e.field, 1);
            // A second nutrients card starts a fresh container; the earlier one is released.
            r.cards.nsm.reset(new nsm_model());
            init_nsm_model(*r.cards.nsm);
            break;
        case card_action::xy_ovdep:
            read_name_into(r, e.field, line);
            read_xy_boundary(r.cards.xy_in, r.name_at(e.field), "overland", "XY_OV_DEPTH",
                             kXyByIdentifier);
            set_flag(r, e.flag, 1);
            set_flag(r, e.extra, 1);
            break;
        case card_action::xy_gwhead:
            read_name_into(r, e.field, line);
            read_xy_boundary(r.cards.xy_in, r.name_at(e.field), "groundwater", "XY_GW_HEAD",
                             kXyByIdentifier);
            break;
        case card_action::xy_gwheadinterp:
            read_name_into(r, e.field, line);
            read_xy_boundary(r.cards.xy_in, r.name_at(e.field), "groundwater",
                             "XY_GW_HEAD_INTERP", kXyByCoordinates);
            break;
        case card_action::xy_stflow:
            read_name_into(r, e.field, line);
            read_stream_xy_boundary(r.cards.xy_in, r.name_at(e.field));
            break;
        case card_action::xy_sttimeseries:
            read_name_into(r, e.field, line);
            read_stream_xy_series(r.cards.xy_in, r.name_at(e.field));
            break;
        case card_action::none:
            break;
    }
    if (number_action) {
        refuse_stray(ctx, line, "one whole number");
    } else if (!switch_action) {
        refuse_stray(ctx, line, kOneName);
    }
}

// soil_erosion: the transport-capacity formula 1..6, plus 10 when the
// sediment is also carried as overland constituents; any other value is refused.
constexpr int kSoilErosionCard = 61;
void check_erosion_option(card_records& r, const line_context& ctx) {
    const int v = r.cards.soil_erosion;
    if ((v >= 1 && v <= 6) || (v >= 11 && v <= 16)) return;
    refuse_value(ctx, "has the value %d; it must be a transport formula 1 to 6, or 11 to 16.\n", v);
}

// Carries out one card; false when the card stops the reading.
bool apply_card(card_records& r, const card_entry& e, char* line, const line_context& ctx) {
    switch (e.form) {
        case card_form::ignore:
            break;
        case card_form::set:
            if (!switch_is_on(ctx, line)) break;
            *r.int_at(e.field) = e.value;
            set_flag(r, e.flag, 1);
            break;
        case card_form::number:
            set_flag(r, e.flag, 1);
            read_number_into(r, e.field, line, ctx);
            if (!ctx.refused && has_token(line)) {
                char stray[64];
                peek_token(line, stray, sizeof(stray));
                refuse_value(ctx, "takes one number, but \"%s\" follows it.\n", stray);
            }
            if (e.code == kSoilErosionCard && !ctx.refused) check_erosion_option(r, ctx);
            if (e.text != nullptr && !ctx.refused) print_message(e.text, *r.int_at(e.field));
            break;
        case card_form::name:
            if (!name_is_given(ctx, line)) break;
            if (has_token(line)) read_name_into(r, e.field, line);
            set_flag(r, e.flag, 1);
            set_flag(r, e.extra, e.value);
            refuse_stray(ctx, line, kOneName);
            break;
        case card_form::name_if_rest:
            if (!rest_is_empty(line)) {
                read_name_into(r, e.field, line);
                set_flag(r, e.flag, 1);
            }
            refuse_stray(ctx, line, kOneName);
            break;
        case card_form::moisture:
            if (!rest_is_empty(line)) read_name_into(r, e.field, line);
            set_flag(r, e.flag, 1);
            refuse_stray(ctx, line, kOneName);
            break;
        case card_form::ints: {
            int* values = r.int_at(e.field);
            for (int i = 0; i < e.field.count && !ctx.refused; ++i) {
                values[i] = read_int_arg(line, ctx);
            }
            if (!ctx.refused) check_date_card(values, e.field.count, ctx);
            if (e.field.count == 2) refuse_stray(ctx, line, "two whole numbers (hour, minute)");
            if (e.field.count == 3) refuse_stray(ctx, line, "three whole numbers (year, month, day)");
            if (e.field.count == 5)
                refuse_stray(ctx, line, "five whole numbers (year, month, day, hour, minute)");
            break;
        }
        case card_form::host_event:
            set_flag(r, e.flag, 1);
            if (has_token(line)) {
                *r.int_at(e.field) = read_int_arg(line, ctx);
            } else {
                *r.int_at(e.field) = -1;
            }
            refuse_stray(ctx, line, "one whole number");
            break;
        case card_form::choice:
            if (!read_choice(r, e, line, ctx)) return false;
            if (e.rule != choice_rule::exact_five) refuse_stray(ctx, line, "one word");
            break;
        case card_form::reten_depth:
            read_reten_depth(r, e, line, ctx);
            refuse_stray(ctx, line, "one file name or one number");
            break;
        case card_form::number_or_name:
            read_number_or_name(r, e, line, ctx);
            refuse_stray(ctx, line, "one file name or one number");
            break;
        case card_form::nutrient:
            if (!read_nutrient_card(r, e, line, ctx)) return false;
            refuse_stray(ctx, line, e.group == nutrient_group::ov_init ||
                                            e.group == nutrient_group::st_init
                                        ? "one file name or one number"
                                        : kOneName);
            break;
        case card_form::partition:
            if (r.cards.nutrient_partition.empty()) {
                r.cards.nutrient_partition.assign(kNutrientPartitionSize, 0.0);
            }
            r.cards.nutrient_partition[static_cast<std::size_t>(e.value)] =
                read_double_arg(line, ctx);
            refuse_stray(ctx, line, "one number");
            break;
        case card_form::echo:
            if (e.value != 0) {
                const int value = read_int_arg(line, ctx);
                if (!ctx.refused) print_message(e.text, value);
            } else {
                const double value = read_double_arg(line, ctx);
                if (!ctx.refused) print_message(e.text, value);
            }
            refuse_stray(ctx, line, "one number");
            break;
        case card_form::action:
            run_card_action(r, e, line, ctx);
            if (error_record.stop) return false;   // the action printed why the run stops
            break;
    }
    return !ctx.refused;
}

// The entry of a keyword (lower case), or null.
const card_entry* lookup_keyword(const char* token) {
    int count = 0;
    const card_entry* table = card_table(&count);
    for (int i = 0; i < count; ++i) {
        const card_entry& e = table[i];
        if (std::strcmp(token, e.keyword) == 0) return &e;
        for (const char* synonym : e.synonyms) {
            if (synonym != nullptr && std::strcmp(token, synonym) == 0) return &e;
        }
    }
    return nullptr;
}

// The table entry of a card code (codes run 0..kLastCardCode).
const card_entry* entry_of_code(int code) {
    static const card_entry* index[kLastCardCode + 1] = {};
    static bool built = false;
    if (!built) {
        int count = 0;
        const card_entry* table = card_table(&count);
        for (int i = 0; i < count; ++i) {
            if (table[i].code >= 0 && table[i].code <= kLastCardCode) index[table[i].code] = &table[i];
        }
        built = true;
    }
    return (code >= 0 && code <= kLastCardCode) ? index[code] : nullptr;
}

void set_card_defaults(project_cards& cards) {
    cards.m_river = 1.0;
    cards.k_river = 0.0;
    cards.event_min_q = 0.1;
    cards.soil_moist_depth = 0.4;
    cards.max_courant_number = 0.04;
    cards.overtype = 2;
    cards.richards_weight = 1.0;
    cards.richards_dtheta_max = 0.0025;
    cards.richards_k_option = 2;
    cards.richards_upper_option = 1;
    cards.richards_iter_max = 1;
    cards.aquifer_delta_z = 0.1;   // m
    cards.soil_erosion = 1;
    cards.gw_timestep = 1.0;
    cards.gw_lsor_con = 0.00001;
    cards.single_unsat_sat = 0.75;
    cards.kinetics_timestep_factor = 1.0;
    cards.qrm_event_num = -1;
    cards.m_lake = 10.0;
    cards.x_freq = -1;
    cards.xwin_width = 1000;
    cards.xwin_height = 660;
    cards.calib_comp_data = 2;
    cards.calib_obj_func = 2;
    cards.chan_ph = 7.2;
}

}  // namespace

namespace {

// Edit distance (insertions, deletions, substitutions and swaps of two
// neighbours) between two short keywords, counted up to `most` + 1.
int keyword_distance(const char* a, const char* b, int most) {
    const int n = static_cast<int>(std::strlen(a)), m = static_cast<int>(std::strlen(b));
    if (n - m > most || m - n > most || n >= 64 || m >= 64) return most + 1;
    int d[65][65];
    for (int i = 0; i <= n; ++i) d[i][0] = i;
    for (int j = 0; j <= m; ++j) d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            int best = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
                d[i - 2][j - 2] + 1 < best) {
                best = d[i - 2][j - 2] + 1;
            }
            d[i][j] = best;
        }
    }
    return d[n][m];
}

// The known keyword nearest to an unknown one (at most two edits away, the
// first in the table on a tie), or null: "flood_gird" is "flood_grid".
const char* nearest_keyword(const char* token) {
    constexpr int kMostEdits = 2;
    int count = 0;
    const card_entry* table = card_table(&count);
    const char* nearest = nullptr;
    int best = kMostEdits + 1;
    for (int i = 0; i < count; ++i) {
        const char* names[3] = {table[i].keyword, table[i].synonyms[0], table[i].synonyms[1]};
        for (const char* name : names) {
            if (name == nullptr) continue;
            const int d = keyword_distance(token, name, kMostEdits);
            if (d < best) {
                best = d;
                nearest = name;
            }
        }
    }
    return nearest;
}

// True for a keyword of a card that acts without effect: a misspelling of
// one of them changes nothing either.
bool is_ignored_keyword(const char* keyword) {
    const card_entry* e = lookup_keyword(keyword);
    return e != nullptr && e->form == card_form::ignore;
}

// Edits allowed between an unknown keyword and a card it is refused as a
// misspelling of: one for short keywords, two for longer ones.
int misspelling_edits(const char* keyword) { return std::strlen(keyword) <= 6 ? 1 : 2; }

// A card that may stand on several lines: each series file adds its series
// to the one list, and a card without effect changes nothing. Every other
// card keeps one value, so a second line would silently replace the first.
bool card_may_repeat(const card_entry& e) {
    return e.form == card_form::ignore || e.form == card_form::echo ||
           (e.form == card_form::action && (e.action == card_action::time_series_file ||
                                            e.action == card_action::elev_series_file));
}

// An unknown keyword (as written) on line `line_number`: a comment, a blank
// line and a known word without effect pass silently. A keyword within a
// misspelling of a card is refused naming the card meant (false: the
// reading stops with code 4000), since the card the user wrote would be
// missing from the run. Any other keyword is warned about, naming file and
// line, and the line is ignored: project files written for the older system
// may carry cards of its other tools that this program leaves aside.
bool unknown_card_may_pass(const char* path, int line_number, const char* written) {
    char token[kTokenSize];
    copy_name(token, sizeof token, written);
    lower_ascii(token);
    if (token[0] == '\0' || token[0] == '#' || lookup_keyword(token) != nullptr) return true;
    const char* nearest = std::strlen(token) >= 4 ? nearest_keyword(token) : nullptr;
    if (nearest != nullptr && !is_ignored_keyword(nearest) &&
        keyword_distance(token, nearest, 2) <= misspelling_edits(nearest)) {
        char upper[kTokenSize];
        copy_name(upper, sizeof upper, nearest);
        for (char* c = upper; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(*c));
        console_release_held();   // the refusal after the banner
        std::printf("Error: project file %s, line %d: %.200s is not a card; did you mean %s? "
                    "Correct the keyword, or remove the line.\n",
                    path, line_number, written, upper);
        error_record.code = kErrorPrinted;
        return false;
    }
    if (run_options.process_index == 0) {
        print_warning("Warning: unknown card found in the project file %s, line %d: %.200s "
                      "(the line is ignored)\n", path, line_number, written);
    }
    return true;
}

// project_card_code; `warn_unknown` prints the warning for an unknown keyword.
int card_code_of(char* line, bool warn_unknown) {
    char token[kTokenSize];
    if (!next_word(line, token)) return kIgnoreCardCode;
    lower_ascii(token);
    if (token[0] == '#' || std::strcmp(token, "zov") == 0 || std::strcmp(token, "metric") == 0) {
        return kIgnoreCardCode;
    }
    const card_entry* e = lookup_keyword(token);
    if (e != nullptr) return e->code;
    if (warn_unknown && run_options.process_index == 0) {
        const char* nearest = std::strlen(token) >= 4 ? nearest_keyword(token) : nullptr;
        if (nearest != nullptr) {
            char upper[kTokenSize];
            copy_name(upper, sizeof upper, nearest);
            for (char* c = upper; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(*c));
            print_warning("Warning: unknown card found in the project file: %s (did you mean %s?)\n",
                          token, upper);
        } else {
            print_warning("Warning: unknown card found in the project file: %s\n", token);
        }
    }
    return kIgnoreCardCode;
}

}  // namespace

int project_card_code(char* line) { return card_code_of(line, true); }

void read_project_file(const char* path, project_cards& cards, run_settings& settings,
                       rain_settings& rain) {
    settings.open_failed = 0;
    file_object project;
    if (!open_file_named(project, path, "r")) {
        std::fprintf(stderr, "Error opening project file named: %s\n", path);
        settings.open_failed = 1;
        return;
    }

    text_line line;
    int line_number = 1;
    const bool have_header = read_line(line, project) != 0;
    if (!have_header ||
        (std::strcmp(line, "VORN2DPROJECT") != 0 && std::strcmp(line, "PLUVOPROJECT") != 0)) {
        print_header_problem(path, have_header, line);
        // Lines ending in CR LF are read as they are: no line-end conversion helps here.
        std::fprintf(stderr, "File does not appear to be a valid PLUVO project file: its first line "
                             "must be PLUVOPROJECT (or VORN2DPROJECT, the header word of older "
                             "project files)\n");
        std::fprintf(stderr, "PLUVO Terminating....\n");
        close_file_object(project);
        error_record.code = kErrorPrinted;
        report_error(error_record);
        return;
    }

    cards.clear();
    settings = run_settings{};
    rain = rain_settings{};
    set_card_defaults(cards);

    card_records records{cards, settings, rain};
    // Line of the first appearance of each card code (0: not yet given).
    std::vector<int> first_line(kLastCardCode + 1, 0);
    while (read_line(line, project)) {
        ++line_number;
        char written[kTokenSize];   // the keyword as written, for the messages
        peek_token(line, written, sizeof written);
        const int code = card_code_of(line, false);
        if (code == kIgnoreCardCode) {
            if (!unknown_card_may_pass(path, line_number, written)) break;
            continue;
        }
        const card_entry* e = entry_of_code(code);
        if (e == nullptr) continue;
        line_context ctx{path, line_number, e};
        if (!card_may_repeat(*e)) {
            int& first = first_line[static_cast<std::size_t>(code)];
            if (first != 0) {
                refuse_value(ctx, "is given twice, on line %d and on line %d; give it once.\n",
                             first, line_number);
                break;
            }
            first = line_number;
        }
        if (!apply_card(records, *e, line, ctx)) break;
    }
    close_file_object(project);
}

void read_batch_cards(const char* path, std::string& values, bool& fixed_row) {
    values.clear();
    fixed_row = false;
    file_object project;
    if (!open_file_named(project, path, "r")) return;
    const int values_code = 351;   // replace_vals
    const int line_code = 352;     // replace_line
    text_line line;
    while (read_line(line, project)) {
        const int code = card_code_of(line, false);
        if (code == line_code) fixed_row = true;
        if (code != values_code) continue;
        char token[kTokenSize];
        next_word(line, token);
        values = token;
    }
    close_file_object(project);
}

void read_project_folder(const char* path) {
    file_object project;
    if (!open_file_named(project, path, "r")) {
        std::fprintf(stderr, "Error opening project file named: %s\n", path);
        return;
    }
    text_line line;
    const int folder_code = 370;
    // Only the folder card matters here: the header line and unknown
    // keywords are left to the reading of the file, which warns about them.
    while (read_line(line, project)) {
        if (card_code_of(line, false) != folder_code) continue;
        char token[kTokenSize];
        next_word(line, token);
        if (token[0] != '\0') {
            // Room for the separator that set_project_folder adds.
            char folder[kTokenSize + 2];
            copy_name(folder, sizeof(folder), token);
            set_project_folder(folder, static_cast<int>(std::strlen(folder)));
        }
        close_file_object(project);
        return;
    }
    close_file_object(project);
    const char* last = std::strrchr(path, kFolderSeparator);
    if (last == nullptr) return;
    const std::size_t length = static_cast<std::size_t>(last - path) + 1;
    if (length >= sizeof(project_folder_path)) return;   // cannot hold it: keep the old folder
    std::memcpy(project_folder_path, path, length);
    project_folder_path[length] = '\0';
}
