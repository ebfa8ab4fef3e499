// The SCE input file, the settings check and the files of the optimiser.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calibration/sce_optimizer.h"
#include "core/text.h"
#include "input/project_reader.h"

namespace {

// Reads the SCE optimiser's input file into an sce_optimizer, checks and repairs its settings, and
// opens its output file. open_sce_files drives the setup. It opens the input, has scein read three
// file names, a settings line of seven values, six more whole numbers, and a start value and two
// bounds per parameter, then has check_sce_settings fill in defaults and clamp sizes. setup_ok
// becomes 1 only when all three steps succeed. Everything after the settings line is read through
// number_stream, which ignores line breaks but keeps the line count for messages.
// check_sce_trial_limit and open_sce_output are later steps that rely on the sizes
// check_sce_settings leaves.
constexpr int kPopulationLimit = 1320;   // largest population, points
// Caps nps; a larger sub-complex falls back to min(nopt + 1, npg).
constexpr int kLargestSubComplex = 50;   // largest sub-complex, points
// Values from 0 to 19 are kept; anything else becomes 5 in check_sce_settings.
constexpr int kLargestKstop = 20;        // kstop must stay below this

// Free-format reader of the numbers of the input file: tokens are taken
// line by line (replacement applied by read_line), wherever the line breaks fall.
class number_stream {
public:
    // Holds the file by reference and starts with no line loaded, so the first request reads a
    // line.
    explicit number_stream(file_object& f) : f_(f) {}
    // Next token; false at the end of the file. `line_number` is its line.
    bool token(std::string& out) {
        char word[kTokenSize];
        for (;;) {
            // pending_ is false only before the first line is read. After that, a used-up line
            // makes next_word fail and the loop fetches the next one, so blank lines are skipped
            // but still counted.
            if (pending_ && next_word(line_, word)) {
                out = word;
                return true;
            }
            if (!read_line(line_, f_)) return false;
            ++line_number;
            pending_ = true;
        }
    }
    // The next token as a finite real (a decimal comma, which the comma
    // separator would cut in two, refused with its digits in `text`).
    bool real(double& v, std::string& text) {
        text.clear();   // stays empty at the end of the file
        char word[kTokenSize];
        for (;;) {
            if (pending_) {
                // missing means the current line is used up. Any other status consumes a token
                // whose characters go to text, so the caller can tell a bad number (text
                // non-empty) from the end of the file (text empty).
                const number_status s = next_checked_double(line_, v, word);
                if (s != number_status::missing) {
                    text = word;
                    return s == number_status::ok;
                }
            }
            if (!read_line(line_, f_)) return false;
            ++line_number;
            pending_ = true;
        }
    }
    // Reads one token and parses it as an int. As with real, text is empty only at the end of the
    // file; otherwise it holds the offending token.
    bool whole(int& v, std::string& text) {
        text.clear();   // stays empty at the end of the file
        if (!token(text)) return false;
        return parse_int_token(text.c_str(), v) == number_status::ok;
    }
    // Sets the count to the lines already read, so the first line this stream reads is numbered
    // lines_read + 1. Example: after three names and the settings line, the next line is 5.
    void start(int lines_read) { line_number = lines_read; }
    int line_number = 0;

private:
    file_object& f_;
    text_line line_;
    bool pending_ = false;
};


}  // namespace

// Fills o from f in file order and returns false after printing a message at the first problem; f
// is closed only on success. Each of the first three lines gives one name, its first word, in the
// order project, parameter list, observations; the rest of those lines is ignored.
bool scein(sce_optimizer& o, file_object& f) {
    std::string* paths[] = {&o.project_path, &o.param_list_path, &o.obs_path};
    text_line line;
    int lines = 0;
    for (std::string* p : paths) {
        char word[kTokenSize] = {};
        if (!read_line(line, f)) {
            std::printf("Error: SCE input file %s ends at line %d; it must begin with the project, "
                        "parameter-list and observation file names.\n",
                        o.input_path.c_str(), lines + 1);
            return false;
        }
        ++lines;
        next_word(line, word);
        *p = word;
    }
    // Runs as soon as the project name is known, before any setting is read.
    read_project_folder(o.project_path.c_str());

    // The seven settings stand on one line; the numbers after them are free format.
    std::string text;
    // The second settings line is read into this buffer whether or not it is used; it reaches o
    // only when ideflt is 1.
    int settings[6] = {};
    {
        const char* names7[] = {"maxn", "kstop", "pcento", "ngs", "iseed", "ideflt", "nopt"};
        int* whole[] = {&o.maxn, &o.kstop, nullptr, &o.ngs, &o.iseed, &o.ideflt, &o.nopt};
        // A missing line is not reported here. have_line false makes the first value fail, so the
        // message names maxn with an empty word.
        const bool have_line = read_line(line, f) != 0;
        ++lines;
        for (int k = 0; k < 7; ++k) {
            char word[kTokenSize] = {};
            bool ok = false;
            // pcento is the only real among the seven, so it has no slot in whole and is parsed
            // with next_checked_double.
            if (k == 2) {
                ok = have_line && next_checked_double(line, o.pcento, word) == number_status::ok;
            } else {
                ok = have_line && next_word(line, word) &&
                     parse_int_token(word, *whole[k]) == number_status::ok;
            }
            // The word read is kept for the message, so a bad token is quoted as written.
            text = word;
            if (!ok) {
                std::printf("Error in your input file. The first line must have 7 parameters.\n");
                std::printf("Error: SCE input file %s, line %d: the settings line (maxn kstop pcento ngs "
                            "iseed ideflt nopt) has no usable %s (\"%s\").\n",
                            o.input_path.c_str(), lines, names7[k], text.c_str());
                return false;
            }
        }
        char extra[kTokenSize];
        // Anything after nopt is refused rather than ignored, which catches a settings line with
        // the wrong count of values.
        if (!nothing_left(line, extra)) {
            std::printf("Error: SCE input file %s, line %d: the settings line holds more than its 7 "
                        "values (maxn kstop pcento ngs iseed ideflt nopt): \"%.63s\" follows "
                        "them.\n",
                        o.input_path.c_str(), lines, extra);
            return false;
        }
    }
    // From here the values are free format. The stream continues after the settings line and
    // numbers its lines from there.
    number_stream in(f);
    in.start(lines);
    // A zero seed always becomes the same fixed value.
    if (o.iseed == 0) o.iseed = 3737;
    // nopt is checked before any parameter is read because it bounds the loop below and the
    // defaults derived in check_sce_settings.
    if (o.nopt < 1) {
        std::printf("Error: SCE input file %s, line %d: the number of parameters (nopt) is %d; it "
                    "must be 1 or more.\n",
                    o.input_path.c_str(), in.line_number, o.nopt);
        return false;
    }
    const char* names6[] = {"npg", "nps", "nspl", "mings", "iniflg", "iprint"};
    for (int k = 0; k < 6; ++k) {
        if (!in.whole(settings[k], text)) {
            std::printf("Error: SCE input file %s, line %d: the second settings line must have 6 "
                        "whole numbers (npg nps nspl mings iniflg iprint); %s is \"%s\".\n",
                        o.input_path.c_str(), in.line_number, names6[k], text.c_str());
            return false;
        }
    }
    // With ideflt 0 these six values are read and dropped; check_sce_settings then sets defaults.
    if (o.ideflt == 1) {
        o.npg = settings[0];
        o.nps = settings[1];
        o.nspl = settings[2];
        o.mings = settings[3];
        o.iniflg = settings[4];
        o.iprint = settings[5];
    }
    // Grown as the parameters are read: a count beyond the file ends at its
    // end instead of sizing the tables (and the population) by it.
    o.x0.assign(1, 0.0);
    o.bl.assign(1, 0.0);
    o.bu.assign(1, 0.0);
    // Index 0 of x0, bl and bu is a placeholder, so parameter i sits at index i. Each iteration
    // appends before reading, so a failure at parameter i leaves i + 1 entries.
    for (int i = 1; i <= o.nopt; ++i) {
        o.x0.push_back(0.0);
        o.bl.push_back(0.0);
        o.bu.push_back(0.0);
        double* dst[] = {&o.x0[static_cast<size_t>(i)], &o.bl[static_cast<size_t>(i)],
                         &o.bu[static_cast<size_t>(i)]};
        const char* names[] = {"start value", "lower bound", "upper bound"};
        for (int k = 0; k < 3; ++k) {
            if (!in.real(*dst[k], text)) {
                // An empty text means the file ran out; a non-empty text is a token that is not a
                // finite number.
                if (text.empty()) {
                    std::printf("Error: SCE input file %s, line %d: parameter %d of the %d of "
                                "nopt needs a start value, a lower and an upper bound; the file "
                                "ends before its %s (give nopt the number of parameters the file "
                                "holds).\n",
                                o.input_path.c_str(), in.line_number, i, o.nopt, names[k]);
                } else {
                    std::printf("Error: SCE input file %s, line %d: parameter %d of %d needs a "
                                "start value, a lower and an upper bound; its %s is \"%s\".\n",
                                o.input_path.c_str(), in.line_number, i, o.nopt, names[k],
                                text.c_str());
                }
                return false;
            }
        }
        // Equal bounds are refused too, so every range has positive width. Example: bl 0.5 and bu
        // 0.5 fail.
        if (o.bl[static_cast<size_t>(i)] >= o.bu[static_cast<size_t>(i)]) {
            std::printf("ERROR:  Lower bound is greater than upper bound for variable %d\n", i);
            std::printf("Error: SCE input file %s, line %d: the lower bound %g is not below the upper "
                        "bound %g.\n",
                        o.input_path.c_str(), in.line_number, o.bl[static_cast<size_t>(i)],
                        o.bu[static_cast<size_t>(i)]);
            return false;
        }
    }
    // Nothing after the last bound: a value more is a value misplaced
    // (nopt too small, or a number split in two).
    std::string extra;
    // The stream reads across line breaks, so this also finds a stray value on any later line.
    if (in.token(extra)) {
        std::printf("Error: SCE input file %s, line %d: the file holds more than the start value "
                    "and bounds of its %d parameters (nopt): \"%.63s\" follows them.\n",
                    o.input_path.c_str(), in.line_number, o.nopt, extra.c_str());
        return false;
    }
    close_file_object(f);
    return true;
}

// Fails only when ngs is outside 1 to 1319. Every other bad value is replaced, counted and
// reported, and the function returns true. It must run after scein, since the defaults derive from
// nopt and ngs.
bool check_sce_settings(sce_optimizer& o) {
    const int nopt = o.nopt;
    // ideflt 0 ignores the second settings line. Example: nopt 4 gives nps 5, npg 9, nspl 9, and
    // mings equal to ngs.
    if (o.ideflt == 0) {
        o.nps = nopt + 1;
        o.npg = 2 * nopt + 1;
        o.nspl = 2 * nopt + 1;
        o.mings = o.ngs;
        o.iniflg = 0;
        o.iprint = 0;
    }
    if (o.ngs <= 0 || o.ngs >= kPopulationLimit) {
        std::printf(" **ERROR** NUMBER OF COMPLEXES IN INITIAL POPULATION %d IS NOT A VALID CHOICE\n",
                    o.ngs);
        return false;
    }
    int warnings = 0;
    if (o.kstop < 0 || o.kstop >= kLargestKstop) {
        std::printf(" **WARNING** THE NUMBER OF SHUFFLING LOOPS IN WHICH THE CRITERION VALUE\n");
        std::printf(" MUST CHANGE SHOULD BE GREATER THAN 0 AND LESS THAN 10. kstop = %d WAS\n", o.kstop);
        std::printf(" WAS SPECIFIED.  BUT kstop = 5 WILL BE USED INSTEAD.\n");
        o.kstop = 5;
        ++warnings;
    }
    if (o.mings <= 0 || o.mings > o.ngs) {
        std::printf(" **WARNING** THE MINIMUM NUMBER OF COMPLEXES %d IS NOT A VALID CHOICE.\n", o.mings);
        std::printf(" SET IT TO DEFAULT\n");
        o.mings = o.ngs;
        ++warnings;
    }
    // The largest complex that keeps the whole population within the limit. Example: ngs 4 gives
    // 1320 / 4 = 330, so any npg from 2 to 330 is kept.
    const int per_complex = kPopulationLimit / (o.ngs < 2 ? 1 : o.ngs);
    if (o.npg < 2 || o.npg > per_complex) {
        std::printf(" **WARNING** THE NUMBER OF POINTS IN A COMPLEX %d IS NOT\n", o.npg);
        std::printf(" A VALID CHOICE, SET IT TO DEFAULT\n");
        o.npg = 2 * nopt + 1;
        ++warnings;
    }
    // nps is checked after npg so that its bound uses the repaired npg.
    if (o.nps < 2 || o.nps > o.npg || o.nps > kLargestSubComplex) {
        std::printf(" **WARNING** THE NUMBER OF POINTS IN A SUB-COMPLEX %d IS NOT\n", o.nps);
        std::printf(" A VALID CHOICE, SET IT TO DEFAULT\n");
        // A sub-complex is drawn from its complex without repeats: it can
        // never hold more points than the complex.
        o.nps = std::min(nopt + 1, o.npg);
        ++warnings;
    }
    if (o.nspl <= 0) {
        std::printf(" **WARNING** THE NUMBER OF EVOLUTION STEPS TAKEN IN EACH COMPLEX\n");
        std::printf(" BEFORE SHUFFLING %d IS NOT A VALID CHOICE, SET IT TO DEFAULT\n", o.nspl);
        o.nspl = o.npg;
        ++warnings;
    }
    // The product is taken in long so it cannot overflow int. Any npg kept above already fits, so
    // this fires only after npg was reset to its default. Example: nopt 10 and ngs 100 reset npg
    // to 21, giving 2100, so ngs becomes 2, npg and nspl 21 and nps 11.
    if (static_cast<long>(o.npg) * o.ngs > kPopulationLimit) {
        std::printf(" **WARNING** THE NUMBER OF POINTS IN INITIAL POPULATION %ld EXCEED\n",
                    static_cast<long>(o.npg) * o.ngs);
        std::printf(" THE POPULATION LIMIT.  SET NGS TO 2, AND NPG, NPS AND NSPL TO DEFAULTS\n");
        o.ngs = 2;
        o.npg = 2 * nopt + 1;
        o.nspl = 2 * nopt + 1;
        o.nps = nopt + 1;
        ++warnings;
    }
    // Every reset above leaves the sub-complex within its complex.
    if (o.nps > o.npg) o.nps = o.npg;
    if (warnings > 0) std::printf(" *** TOTAL NUMBER OF WARNING MESSAGES IS %d\n", warnings);
    return true;
}

// Reports its result through setup_ok rather than a return value. setup_ok is cleared first and
// set to 1 only after reading and checking succeed, so a failed open leaves it 0.
void open_sce_files(sce_optimizer& o, const char* input_path) {
    o.model_mode = 1;
    o.setup_ok = 0;
    o.input_path = input_path;
    file_object in;
    if (!open_file_named(in, input_path, "r")) {
        std::printf("Can't open SCE input file %s\n", input_path);
        return;
    }
    if (!scein(o, in)) return;
    if (!check_sce_settings(o)) return;
    o.setup_ok = 1;
}

// Requires maxn to be at least the initial population ngs * npg, computed in long. Example: ngs 2
// and npg 9 need maxn of 18 or more. Meaningful only after check_sce_settings has fixed ngs and
// npg.
bool check_sce_trial_limit(const sce_optimizer& o) {
    const long population = static_cast<long>(o.ngs) * o.npg;
    if (o.maxn >= population) return true;
    std::printf("Error: maximum number of function calls is less than the number of points in "
                "the initial population\n");
    std::printf("Increase the number of function calls to at least %ld\n", population);
    return false;
}

bool open_sce_output(sce_optimizer& o, const char* output_name) {
    // output_open is set before the attempt and cleared together with setup_ok on failure, so a
    // failed open also marks the whole setup as failed.
    o.output_open = 1;
    // The trials have set the run-number prefix by now; the study's own
    // output keeps its plain name.
    const int prefix = prefix_run_number;
    // The global prefix is zeroed only around this open and then restored, so files opened
    // afterwards keep it.
    prefix_run_number = 0;
    const bool opened = open_file_named(o.output_file, output_name, "w");
    prefix_run_number = prefix;
    if (!opened) {
        std::printf("Can't open output file %s\n", output_name);
        o.output_open = 0;
        o.setup_ok = 0;
        return false;
    }
    return true;
}
