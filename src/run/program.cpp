#include "run/program.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "calibration/calibration.h"
#include "run/run_model.h"
#include "core/console.h"
#include "core/dates.h"
#include "core/processor_share.h"
#include "core/run_options.h"
#include "core/file_object.h"
#include "core/stop_request.h"
#include "core/text.h"
#include "input/project_reader.h"
#include "input/replace.h"

static const char kUsageText[] =
    "\nUsage: pluvo [-option] [inputfile]\n\n where -option is one of:\n"
    "      -c = SCE calibration mode (input file is the calibration control file)\n"
    "      -m = Monte Carlo calibration mode (input file is the calibration control file)\n"
    "      -b = batch mode (input file is the project file, run again for each run)\n"
    "      -s = sensitivity mode (input file is the sensitivity control file)\n"
    "      -v = display version information (no project will be run)\n"
    "      -h, --help = print this text (no project will be run)\n"
    "  The c, m, b, s and v options are optional and if not present the input file is\n"
    " treated as the project file\n\n"
    "  For the -b option, the command line should be:\n"
    "      pluvo -b[num_batch] project_file\n\n"
    "  For the -c option, the command line should be:\n"
    "      pluvo -c sce_inputfile\n\n"
    "  For the -m option, the command line should be:\n"
    "      pluvo -m[num_batch] mc_inputfile\n\n"
    "  For the -s option, the command line should be:\n"
    "      pluvo -s sen_inputfile\n\n"
    "  For the -v option, the command line should be:\n"
    "      pluvo -v x\n\n"
    "  where [num_batch] is the number of runs to make, sce_inputfile is the SCE input "
    "file, mc_inputfile is\n"
    "  the Monte Carlo input file, and sen_inputfile is the sensitivity input file.\n\n";

// True for an argument that asks for the usage text: -h, --help or -help.
static bool asks_for_help(const char* arg) {
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0 ||
           std::strcmp(arg, "-help") == 0;
}

void print_usage() {
    console_release_held();   // the banner first
    std::fputs(kUsageText, stdout);
}

// Copies a path argument; a path that does not fit the field is refused.
static bool copy_path(const char* arg, command_line& result) {
    if (std::strlen(arg) >= sizeof(result.input_path)) {
        console_release_held();
        std::printf("Error: the input file name is longer than %d characters.\n",
                    static_cast<int>(sizeof(result.input_path)) - 1);
        return false;
    }
    std::strcpy(result.input_path, arg);
    return true;
}

// Reads the run count that follows a two-character switch ("-b5"): a
// decimal integer of 0 or more standing alone after the switch. A switch
// with no digit or sign after it ("-b", "-bogus") counts 1 run; a negative
// count, one beyond the int range or digits followed by other text ("-b2x")
// are refused (false, message printed).
static bool switch_count(const char* arg, int& count) {
    const char* p = arg + 2;
    while (*p == ' ' || *p == '\t') ++p;
    count = 1;
    if (!(*p == '+' || *p == '-' || (*p >= '0' && *p <= '9'))) return true;
    if (parse_int_text(p, 0, INT_MAX, count)) return true;
    console_release_held();
    std::printf("Error: the run count \"%.40s\" of the switch %.2s must be a whole number of 0 "
                "or more, written right after the switch (as in %.2s5).\n",
                p, arg, arg);
    return false;
}

int parse_command_line(int argc, char** argv, command_line& result) {
    result = command_line();
    if (argc < 2) {
        print_usage();
        return -1;
    }
    if (asks_for_help(argv[1])) {
        result.mode = kModeHelp;   // alone or with a further argument
        return 1;
    }
    if (argc == 2) {
        result.mode = kModeSingle;
        if (!copy_path(argv[1], result)) {
            print_usage();
            return -1;
        }
        return 1;
    }
    int count = 1;
    const char* first = argv[1];
    if (std::strncmp(first, "-s", 2) == 0) {
        result.mode = kModeSensitivity;
    } else if (std::strncmp(first, "-c", 2) == 0) {
        result.mode = kModeSce;
    } else if (std::strncmp(first, "-b", 2) == 0) {
        result.mode = kModeBatch;
        if (!switch_count(first, count)) {
            result.mode = kModeNone;
            return -1;
        }
    } else if (std::strncmp(first, "-m", 2) == 0) {
        result.mode = kModeMonteCarlo;
        if (!switch_count(first, count)) {
            result.mode = kModeNone;
            return -1;
        }
    } else if (std::strncmp(first, "-h", 2) == 0) {
        result.mode = kModeHelp;
        return count;
    } else if (std::strncmp(first, "-v", 2) == 0) {
        result.mode = kModeVersion;
        return count;
    } else {
        print_usage();
        return -1;
    }
    if (!copy_path(argv[2], result)) {
        result.mode = kModeNone;
        print_usage();
        return -1;
    }
    return count;
}

void print_banner() {
    std::printf("\n    -- PLUVO version %s --\n \n", kVersion);
    std::printf("  Distributed, physically based hydrologic model of a watershed:\n");
    std::printf("  overland flow, infiltration, groundwater, channels and storm drains.\n");
    std::printf("  Built by the pluvo development team,\n");
    std::printf("  developed in cooperation with: \n \n");
    std::printf("  the hydrologists and engineers who test it on their watersheds\n");
    std::printf("  and report what they find.\n");
    std::printf("\n \n");
    std::printf("  The shuffled complex evolution (SCE-UA) calibration follows the\n");
    std::printf("  published method of global optimisation for conceptual models.\n");
    std::printf("\n \n");
    std::printf("For information contact:\n");
    std::printf("  the pluvo development team\n");
    std::printf("  docs/development.md of the source distribution tells\n");
    std::printf("  how to report a problem and how to contribute.\n");
    std::printf("\n \n");
    // ZOV: the external modelling system whose project files, maps and
    // hydrographs pluvo reads and writes.
    std::printf("Intended for use with ZOV Version 8.0 or higher\n");
    std::printf("(ZOV: the modelling system whose project, map and hydrograph formats pluvo uses)");
    std::printf("\n \n");
}

// Web (CGI) framing: header, preamble and the echoed form data.
static void write_web_preamble() {
    std::printf("%s%c%c\n", "Content-Type:text/text;charset=iso-8859-1", 13, 10);
    std::printf("<title>PLUVO Test Case</title><body><P> Web version of PLUVO (%s) with "
                "SCE starting...</P><P>",
                kVersion);
    const char* length_text = std::getenv("CONTENT_LENGTH");
    int length = -1;
    if (length_text == nullptr || !parse_int_text(length_text, 0, 1024, length)) {
        std::printf("<P>Error in invocation - wrong FORM probably.");
        return;
    }
    char form[1026] = {};
    if (length > 0 && std::fgets(form, static_cast<int>(length) + 1, stdin) != nullptr) {
        std::fputs(form, stdout);
    }
}

// The start banner: the version and the threads the run starts on.
static std::string start_banner() {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Parallel version of PLUVO (%s) with SCE (OpenMP), %d total threads.\n", kVersion,
                  threads_run_starts_on());
    return line;
}

// A batch makes one run per row of the project's replacement values file
// (unless a replace_line card fixes the row): the rows and the count of -bN
// must agree before the first run replaces a file. False (message printed)
// when they do not.
static bool batch_fits_values(const char* project, int runs) {
    std::string values;
    bool fixed_row = false;
    read_batch_cards(project, values, fixed_row);
    if (values.empty() || fixed_row) return true;
    // The file is looked for as the runs will look for it; the folder of the
    // project is the runs' own business, so it is put back.
    char kept[sizeof project_folder_path];
    std::memcpy(kept, project_folder_path, sizeof kept);
    read_project_folder(project);
    const int rows = count_replace_rows(values.c_str());
    std::memcpy(project_folder_path, kept, sizeof kept);
    if (rows < 0 || rows == runs) return true;   // a file that cannot be read: each run says so
    print_message("Error: replacement values file %s: the batch -b%d makes %d runs, one per row of "
                  "this file, but it holds %d row%s; give -b%d, or one row per run. No run was "
                  "made.\n",
                  values.c_str(), runs, runs, rows, rows == 1 ? "" : "s", rows);
    return false;
}

int program_main(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr && std::strstr(argv[0], "web") != nullptr) {
        web_mode = 1;
        write_web_preamble();
    } else {
        // Held until a run's project says whether it may be printed
        // (SUPER_QUIET) and sets its threads (NUM_THREADS); printed at once
        // in the other modes.
        console_hold(start_banner);
    }

    install_stop_handlers();
    set_model_runner(model_runner{run_model, last_run_failed, check_trial_files});
    command_line cmd;
    int count = parse_command_line(argc, argv, cmd);
    int status = kExitOk;
    if (cmd.mode != kModeSingle && cmd.mode != kModeBatch) console_release_held();
    if (count == -1) {
        status = kExitUsage;
    } else {
        switch (cmd.mode) {
            case kModeSingle:
                run_options.results_mode = 0;
                run_options.process_count = 1;
                run_model(cmd.input_path, nullptr);
                status = last_run_failed() ? kExitRunFailed : kExitOk;
                break;
            case kModeSce:
                run_options.results_mode = 0;
                run_options.process_count = 1;
                status = run_sce_calibration(run_options, cmd.input_path);
                break;
            case kModeBatch:
                run_options.results_mode = 0;
                run_options.process_count = 1;
                print_message("PLUVO is running in batch mode, and is running %d runs...\n", count);
                if (!batch_fits_values(cmd.input_path, count)) {
                    status = kExitRunFailed;
                    break;
                }
                for (int i = 0; i < count; ++i) {
                    if (stop_request_signal() != 0) {
                        report_no_further_runs("batch");
                        break;
                    }
                    replace_line_index = i;
                    prefix_run_number = 1;
                    run_number = i;
                    run_model(cmd.input_path, nullptr);
                    if (last_run_failed()) status = kExitRunFailed;
                }
                break;
            case kModeVersion:
                print_banner();
                break;
            case kModeHelp:
                print_usage();
                break;
            case kModeMonteCarlo:
                run_options.results_mode = 0;
                run_options.process_count = 1;
                status = run_montecarlo(run_options, count, cmd.input_path);
                break;
            case kModeSensitivity:
                status = run_sensitivity(run_options, cmd.input_path);
                break;
            default:
                break;
        }
    }
    // A program asked to stop by SIGINT or SIGTERM says so in its status,
    // as a shell reports a process ended by the signal.
    if (stop_request_signal() != 0) status = stop_exit_status(stop_request_signal());
    console_release_held();   // a batch of no run
    if (web_mode) std::printf("</P></body>\n");
    std::fflush(stdout);
    return status;
}
