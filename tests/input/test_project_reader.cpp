// The project-file reader: header check, defaults, the card loop and its
// argument forms, cards that act at once or need an earlier card, the
// pre-scan for the project folder, and the run-parameter step on a run state.
#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_test_support.h"
#include "state/run_state.h"
#include "input/elevation_series.h"
#include "input/run_files.h"
#include "input/time_series.h"

namespace {

using card_test::card_set;
using card_test::ProjectTest;
using card_test::read_result;

// Exercises the project-file reader through its public calls: read_project_file fills the card,
// settings and rain records, read_project_folder pre-scans a file for the project folder, and
// read_run_parameters carries card values into a run state. Most tests go through the ProjectTest
// helpers read and read_cards, which write a file, capture output and hand back the records, path
// and printed text. Many cases reset the program-wide state between reads, because one refusal
// leaves its code or stop flag in error_record and would otherwise fail the next case. kBadHeader
// is the fixed text that each refused header is checked to end with on standard error.
const char kBadHeader[] =
    "File does not appear to be a valid PLUVO project file: its first line must be PLUVOPROJECT "
    "(or VORN2DPROJECT, the header word of older project files)\n"
    "PLUVO Terminating....\n";

// ---------------------------------------------------------------------------
// Header

class ProjectHeader : public ProjectTest {};

// The header may end the file without a newline, may end in CRLF, and may follow one byte-order
// mark; each form must read with no error text, no stop, no open failure and the defaults in
// place.
TEST_F(ProjectHeader, BothHeaderWordsAreAccepted) {
    // A UTF-8 byte-order mark before the header is no part of the text.
    for (const char* header :
         {"PLUVOPROJECT\n", "VORN2DPROJECT\n", "PLUVOPROJECT", "\xEF\xBB\xBFPLUVOPROJECT\n",
          "\xEF\xBB\xBFPLUVOPROJECT\r\n"}) {
        // A card line is appended only when the header ends in a newline; "PLUVOPROJECT" with no
        // newline is tested as the whole file, so appending would glue the card onto the header
        // word.
        read_result r = read(std::string(header) + (header[std::strlen(header) - 1] == '\n'
                                                        ? "watershed_mask w.msk\n"
                                                        : ""));
        EXPECT_EQ(r.err, "") << header;
        EXPECT_EQ(error_record.stop, 0) << header;
        EXPECT_EQ(r.records->settings.open_failed, 0);
        // m_river is 1.0 only after the defaults are applied, so this shows that the header was
        // accepted and the defaults step ran.
        EXPECT_EQ(r.records->cards.m_river, 1.0) << "defaults given after " << header;
    }
}

TEST_F(ProjectHeader, AnyOtherFirstLineIsRefusedWithItsCauseAndTheThreeMessages) {
    struct header_case {
        std::string text;
        const char* cause;   // the line that names the file and says why
    };
    // Each cause is a prefix of the printed line, not the whole line: a double byte-order mark, a
    // trailing blank, lower case, a leading blank, an empty file and a card in place of the header
    // are all refused.
    const header_case cases[] = {
        {"\xEF\xBB\xBF\xEF\xBB\xBFPLUVOPROJECT\nwatershed_mask w.msk\n",
         "line 1: the header line \"\xEF\xBB\xBFPLUVOPROJECT\""},
        {"PLUVOPROJECT \nwatershed_mask w.msk\n",
         "line 1: the header line \"PLUVOPROJECT \" is not PLUVOPROJECT or VORN2DPROJECT"},
        {"pluvoproject\nwatershed_mask w.msk\n", "line 1: the header line \"pluvoproject\""},
        {" PLUVOPROJECT\n", "line 1: the header line \" PLUVOPROJECT\""},
        {"", "line 1: the file is empty"},
        {"watershed_mask w.msk\n", "line 1: the header line \"watershed_mask w.msk\""},
    };
    for (const header_case& c : cases) {
        // The previous case raised the stop flag, so program state is reset before each case;
        // without the reset, the stop check below would pass on stale state.
        card_test::reset_program_state();
        auto records = std::make_unique<card_set>();
        // Sentinel values written before the read reveal any clearing or reading that a refused
        // header must not cause.
        std::strcpy(records->cards.watershed_mask, "untouched");
        records->settings.rows = 77;
        std::string path = write("bad.prj", c.text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        read_project_file(path.c_str(), records->cards, records->settings, records->rain);
        const std::string err = testing::internal::GetCapturedStderr();
        // The captured standard output is discarded, but the capture still has to be ended before
        // the next case starts its own.
        testing::internal::GetCapturedStdout();
        const std::string cause = "Error: project file " + path + ", " + c.cause;
        // rfind with a start position of 0 can only match at the beginning, so this checks that
        // the error text starts with the cause line.
        EXPECT_EQ(err.rfind(cause, 0), 0u) << "[" << c.text << "]\n" << err;
        // The last strlen(kBadHeader) characters of the error text must be exactly the fixed
        // terminating text.
        EXPECT_EQ(err.substr(err.size() - std::strlen(kBadHeader)), kBadHeader) << c.text;
        // Code 4000 was reported at once: the stop flag is up, the code cleared.
        EXPECT_EQ(error_record.stop, 1) << c.text;
        EXPECT_EQ(error_record.code, 0) << c.text;
        // The records are not cleared and nothing was read.
        EXPECT_STREQ(records->cards.watershed_mask, "untouched") << c.text;
        EXPECT_EQ(records->settings.rows, 77) << c.text;
        // The defaults step sets m_river to 1.0; a value of 0.0 shows that the refusal came before
        // the defaults were given.
        EXPECT_EQ(records->cards.m_river, 0.0) << c.text;
    }
}

// A file that cannot be opened prints one line to standard error, sets open_failed and leaves both
// the records and the error code as they were.
TEST_F(ProjectHeader, MissingFileSetsOpenFailedAndLeavesTheRecords) {
    auto records = std::make_unique<card_set>();
    records->settings.rows = 5;
    testing::internal::CaptureStderr();
    std::string path = dir_.file("none.prj");
    read_project_file(path.c_str(), records->cards, records->settings, records->rain);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening project file named: " + path + "\n");
    EXPECT_EQ(records->settings.open_failed, 1);
    EXPECT_EQ(records->settings.rows, 5);
    EXPECT_EQ(error_record.code, 0);
}

// ---------------------------------------------------------------------------
// Defaults and the card loop

class ProjectDefaults : public ProjectTest {};

// Reads a header-only file into records that a previous run already filled, to show that every
// field is reset and then only the listed defaults are set.
TEST_F(ProjectDefaults, HeaderOnlyGivesTheDefaultsAndZerosElsewhere) {
    // Values left by an earlier read must not survive: read into used records.
    auto records = std::make_unique<card_set>();
    // Each of these values differs from its reset value, so a field that is not reset would fail
    // the checks below.
    std::strcpy(records->cards.summary, "old.sum");
    records->cards.long_term = 1;
    records->settings.timestep = 9.0;
    records->rain.rain_mode = 1;
    records->cards.nutrient_partition.assign(12, 1.0);
    records->cards.nsm.reset(new nsm_model());
    std::string path = write("only.prj", "PLUVOPROJECT\n");
    testing::internal::CaptureStdout();
    read_project_file(path.c_str(), records->cards, records->settings, records->rain);
    // A file holding only the header prints nothing to standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error_record.code, 0);

    project_cards& c = records->cards;
    EXPECT_EQ(c.m_river, 1.0);
    EXPECT_EQ(c.k_river, 0.0);
    EXPECT_EQ(c.event_min_q, 0.1);
    EXPECT_EQ(c.soil_moist_depth, 0.4);
    EXPECT_EQ(c.max_courant_number, 0.04);
    EXPECT_EQ(c.overtype, 2);
    EXPECT_EQ(c.richards_weight, 1.0);
    EXPECT_EQ(c.richards_dtheta_max, 0.0025);
    EXPECT_EQ(c.richards_k_option, 2);
    EXPECT_EQ(c.richards_upper_option, 1);
    EXPECT_EQ(c.richards_iter_max, 1);
    EXPECT_EQ(c.aquifer_delta_z, 0.1);
    EXPECT_EQ(c.soil_erosion, 1);
    EXPECT_EQ(c.soil_erosion_given, 0);
    EXPECT_EQ(c.gw_timestep, 1.0);
    EXPECT_EQ(c.gw_lsor_con, 0.00001);
    EXPECT_EQ(c.single_unsat_sat, 0.75);
    EXPECT_EQ(c.kinetics_timestep_factor, 1.0);
    EXPECT_EQ(c.qrm_event_num, -1);
    EXPECT_EQ(c.m_lake, 10.0);
    EXPECT_EQ(c.x_freq, -1);
    EXPECT_EQ(c.xwin_width, 1000);
    EXPECT_EQ(c.xwin_height, 660);
    EXPECT_EQ(c.calib_comp_data, 2);
    EXPECT_EQ(c.calib_obj_func, 2);
    EXPECT_EQ(c.chan_ph, 7.2);

    // Everything else is zero, empty or absent.
    EXPECT_STREQ(c.summary, "");
    EXPECT_EQ(c.long_term, 0);
    EXPECT_EQ(c.nsm, nullptr);
    EXPECT_TRUE(c.nutrient_partition.empty());
    EXPECT_EQ(records->settings.timestep, 0.0);
    EXPECT_EQ(records->rain.rain_mode, 0);
    // Walks the card table and counts the non-zero values among all the fields it names, to prove
    // that nothing beyond the listed defaults was set.
    int count = 0;
    const card_entry* table = card_table(&count);
    std::vector<const card_field*> seen;
    int nonzero = 0;
    for (int i = 0; i < count; ++i) {
        for (const card_field* f : {&table[i].field, &table[i].flag, &table[i].extra,
                                    &table[i].number_field}) {
            // Entries without a particular slot (field, flag, extra or number field) mark it as
            // absent and are skipped.
            if (!f->present()) continue;
            // Several table entries or slots can name the same record and offset; a field is
            // counted once, so a shared non-zero default does not inflate the count.
            bool repeated = false;
            for (const card_field* g : seen) {
                repeated = repeated || (g->record == f->record && g->offset == f->offset);
            }
            if (repeated) continue;
            seen.push_back(f);
            // card_field_address resolves the field in whichever of the three records it belongs
            // to; the kind decides how the bytes are read.
            const void* p = card_field_address(*f, c, records->settings, records->rain);
            if (f->kind == field_kind::name) {
                nonzero += static_cast<const char*>(p)[0] != '\0';
            } else if (f->kind == field_kind::int_value) {
                nonzero += *static_cast<const int*>(p) != 0;
            } else if (f->kind == field_kind::double_value) {
                nonzero += *static_cast<const double*>(p) != 0.0;
            }
        }
    }
    // The defaults above that are not zero, and nothing else.
    EXPECT_EQ(nonzero, 24);
}

// Full-line comments (with or without leading blanks), blank lines, a line of commas and cards
// that have no effect must all pass without any output or stored value.
TEST_F(ProjectDefaults, CommentsAndBlankLinesAreSkippedSilently) {
    read_result r = read_cards(
        "# watershed_mask commented.msk\n"
        "#watershed_mask commented.msk\n"
        "   \t # timestep 5\n"
        "\n"
        "   \n"
        ",,,\n"
        "zov anything\n"
        "METRIC\n"
        "simulation_input x y\n"
        "lake 1 2 3\n"
        "ntr_sum\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_STREQ(r.records->cards.watershed_mask, "");
    EXPECT_EQ(r.records->settings.timestep, 0.0);
}

TEST_F(ProjectDefaults, LongLinesAreOneLineEach) {
    // A comment of 100,000 characters of words is one ignored line, and a card
    // whose argument follows 60,000 blanks still gets it.
    std::string comment = "#";
    while (comment.size() < 100000) comment += " watershed_mask";
    // The card name, its 60,000 blanks and its value form one line; the value after the blanks
    // must still reach timestep, and the following line must still be read.
    read_result r = read_cards(comment + "\ntimestep" + std::string(60000, ' ') + "7.5\n" +
                               "elevation dem.map\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_STREQ(r.records->cards.watershed_mask, "");
    EXPECT_EQ(r.records->settings.timestep, 7.5);
    EXPECT_STREQ(r.records->cards.elevation, "dem.map");
}

// A keyword close to a real card is refused with a suggestion and ends the reading; a keyword far
// from any card only produces a warning, and reading goes on.
TEST_F(ProjectDefaults, UnknownCardIsRefusedWhenMisspeltElseWarnedAsWrittenWithItsLine) {
    // Within a misspelling of a card: refused, naming the card meant; the
    // reading stops there.
    struct misspelt_case {
        const char* line;
        const char* meant;
    };
    for (const misspelt_case& c : {misspelt_case{"WATERSHED_MASKS basin.msk", "WATERSHED_MASK"},
                                   misspelt_case{"Flood_Gird f.asc", "FLOOD_GRID"},
                                   misspelt_case{"sumary a.sum", "SUMMARY"},
                                   misspelt_case{"timestpe 30", "TIMESTEP"}}) {
        SCOPED_TRACE(c.line);
        read_result r = read_cards(std::string(c.line) + "\nelevation dem.map\n");
        // The keyword as written is the text before the first blank, so the message quotes the
        // original case and spelling.
        const std::string written = std::string(c.line).substr(0, std::string(c.line).find(' '));
        EXPECT_EQ(r.out, "Error: project file " + r.path + ", line 2: " + written +
                             " is not a card; did you mean " + c.meant +
                             "? Correct the keyword, or remove the line.\n");
        EXPECT_EQ(error_record.code, kErrorPrinted);
        // elevation follows the misspelt line, so an empty elevation shows that the reading
        // stopped at the refusal.
        EXPECT_STREQ(r.records->cards.elevation, "");   // the reading stopped
        card_test::reset_program_state();
    }
    // Far from every card (or near only a card without effect): warned as
    // written, with file and line, and the line is ignored.
    for (const char* line : {"Bogus_Card 1 2", "LAKES 3"}) {
        SCOPED_TRACE(line);
        read_result r = read_cards(std::string(line) + "\nelevation dem.map\n");
        const std::string written = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(r.out, "Warning: unknown card found in the project file " + r.path +
                             ", line 2: " + written + " (the line is ignored)\n");
        EXPECT_EQ(error_record.code, 0);
        EXPECT_STREQ(r.records->cards.elevation, "dem.map");
        card_test::reset_program_state();
    }

    // Only process 0 prints the warning; every process refuses a misspelling.
    run_options.process_index = 2;
    read_result quiet = read_cards("bogus_card\n");
    EXPECT_EQ(quiet.out, "");
    read_result refused = read_cards("interceptions\n");
    EXPECT_EQ(error_record.code, kErrorPrinted);
}

// A card given twice is refused, with both line numbers in the message; synonyms count as the same
// card, and so does a second date even when its value is all zeros.
TEST_F(ProjectDefaults, RepeatedCardIsRefusedNamingBothLinesButListsMayRepeat) {
    struct repeat_case {
        const char* lines;
        int first;
        int second;
        const char* keyword;
    };
    const repeat_case refused[] = {
        {"summary a.sum\nsummary b.sum\n", 2, 3, "summary"},
        {"chan_explic\ntimestep 5\ndiffusive_wave\n", 2, 4, "chan_explic"},   // synonyms
        {"long_term\nlong_term\n", 2, 3, "long_term"},
        {"nutrients\nov_init_no2 1.0\nnutrients\n", 2, 4, "nutrients"},
        {"end_time 2004 2 29 0 0\nend_time 0 0 0 0 0\n", 2, 3, "end_time"},
    };
    for (const repeat_case& c : refused) {
        SCOPED_TRACE(c.lines);
        read_result r = read_cards(c.lines);
        EXPECT_NE(r.out.find("Error: project file " + r.path + ", line " +
                             std::to_string(c.second) + ": card " + c.keyword +
                             " is given twice, on line " + std::to_string(c.first) +
                             " and on line " + std::to_string(c.second) + "; give it once."),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(error_record.code, kErrorPrinted);
        card_test::reset_program_state();
    }
    // Cards without effect and echo cards may stand on several lines.
    read_result ok = read_cards("lake 1\nlake 2\nalpha 0.3\nalpha 0.4\nzov\nzov\n");
    EXPECT_EQ(error_record.code, 0) << ok.out;
}

// A double-quoted argument is taken whole, blanks and slash included, without the quotes.
TEST_F(ProjectDefaults, QuotedNameKeepsItsBlanks) {
    read_result r = read_cards("watershed_mask \"my basin/mask file.msk\"\n"
                               "summary \"out put.sum\"\n");
    EXPECT_STREQ(r.records->cards.watershed_mask, "my basin/mask file.msk");
    EXPECT_STREQ(r.records->cards.summary, "out put.sum");
    EXPECT_EQ(error_record.code, 0) << r.out;
}

// A parameter-map card alone asks for the values of the mapping table, and a
// groundwater boundary card alone for none: they may stand without a name.
TEST_F(ProjectDefaults, CardsWhoseNameMayBeLeftOut) {
    // moisture, roughness, area_reduction and conductivity accept no name and still set their
    // given flags; gw_boundfile without a name does not set its flag.
    read_result r = read_cards("moisture\ngw_boundfile\nroughness\narea_reduction\nconductivity\n");
    EXPECT_EQ(error_record.code, 0) << r.out;
    EXPECT_EQ(r.records->cards.moisture_given, 1);
    EXPECT_EQ(r.records->cards.gw_boundfile_given, 0);   // only with a name
    EXPECT_EQ(r.records->cards.roughness_given, 1);
    EXPECT_STREQ(r.records->cards.roughness, "");
    EXPECT_EQ(r.records->cards.area_reduction_given, 1);
    EXPECT_EQ(r.records->cards.conductivity_given, 1);

    // With a name, gw_boundfile sets its flag and stores the name, and moisture stores its map
    // name.
    read_result named = read_cards("gw_boundfile gw.bnd\nmoisture m.map\n");
    EXPECT_EQ(named.records->cards.gw_boundfile_given, 1);
    EXPECT_STREQ(named.records->cards.gw_boundfile, "gw.bnd");
    EXPECT_STREQ(named.records->cards.moisture, "m.map");
}

// A word or value the card does not take is refused on its line, naming the
// card, never dropped: a switch with a word that would mean off, a file card
// without its name or with a second one, a number card with a hexadecimal
// number, a date with a sixth number.
TEST_F(ProjectDefaults, WordsACardDoesNotTakeAreRefused) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"quiet 0", "card quiet is a switch: the card turns its option on, and \"0\" does not turn it off"},
        {"nwsrfs_snow off", "card nwsrfs_snow is a switch: the card turns its option on, and \"off\""},
        {"super_quiet no", "card super_quiet is a switch: the card turns its option on, and \"no\""},
        {"step_progress 0", "card step_progress is a switch"},
        {"overbank_flow 0", "card overbank_flow is a switch"},
        {"chan_explic 0", "card chan_explic is a switch"},
        {"precip_unif off", "card precip_unif is a switch"},
        {"interception maybe", "card interception is a switch and takes no value, but \"maybe\" follows it"},
        {"quiet on please", "card quiet takes no value but its switch (on, yes, true or 1), but \"please\" follows it"},
        {"chan_point_input", "card chan_point_input needs a file name."},
        {"watershed_mask", "card watershed_mask needs a file name."},
        {"summary", "card summary needs a file name."},
        {"roughness rough.asc rough2.asc",
         "card roughness takes one file name (a name with blanks goes in double quotes), but \"rough2.asc\" follows it."},
        {"time_series_file", "card time_series_file needs a file name."},
        {"timestep 0x5", "card timestep expects a number but found \"0x5\"."},
        {"start_date 2000 6 1 5", "card start_date takes three whole numbers (year, month, day), but \"5\" follows it."},
        {"overtype ade 2", "card overtype takes one word, but \"2\" follows it."},
        {"alpha 1.0 2.0", "card alpha takes one number, but \"2.0\" follows it."},
        {"init_swe_depth -0.2", "card init_swe_depth has the value -0.2; it must be at least 0."},
        {"init_swe_depth", "card init_swe_depth needs a map file name or a number."},
    };
    for (const auto& c : cases) {
        read_result r = read_cards(std::string(c.line) + "\n");
        EXPECT_EQ(error_record.code, kErrorPrinted) << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find("Error: project file " + r.path + ", line 2: " + c.message),
                  std::string::npos)
            << c.line << "\n" << r.out;
        card_test::reset_program_state();
    }
}

// A 3000-character name is cut to one less than its buffer size, leaving room for the terminator,
// both for a card-record name and for a name inside the nutrient model.
TEST_F(ProjectDefaults, OverlongNameIsCutAndTerminated) {
    const std::string longname(3000, 'n');
    read_result r = read_cards("watershed_mask " + longname + "\nelevation dem.map\n"
                               "nutrients\nout_hyd_no2 " + longname + "\n");
    const project_cards& c = r.records->cards;
    EXPECT_EQ(std::strlen(c.watershed_mask), static_cast<size_t>(kCardNameSize - 1));
    EXPECT_EQ(std::string(c.watershed_mask), longname.substr(0, kCardNameSize - 1));
    // elevation is read from the next line, so an intact value shows that the long name did not
    // spill past its field.
    EXPECT_STREQ(c.elevation, "dem.map");   // the neighbouring field is intact
    ASSERT_NE(c.nsm, nullptr);
    EXPECT_EQ(std::strlen(c.nsm->out_hyd_file[0]), static_cast<size_t>(kNsmNameSize - 1));
    // out_hyd_no2 fills slot 0 only; the flag of slot 1 must stay unset.
    EXPECT_EQ(c.nsm->out_hyd_given[1], 0);
}

// A number card with a missing or malformed value is refused naming file,
// line and card: no value is read as 0 because it did not parse, and the
// reading stops at that line.
TEST_F(ProjectDefaults, MissingOrMalformedNumbersAreRefusedNamingFileLineAndCard) {
    // Each bad number must be refused with file, line and card and must end the reading, instead
    // of being read as 0.
    struct number_case {
        const char* lines;
        const char* message_part;
    };
    const std::vector<number_case> cases = {
        {"max_courant_number\n", "line 2: card max_courant_number expects a number but has none."},
        {"\ntimestep abc\n", "line 3: card timestep expects a number but found \"abc\"."},
        {"rows 12x\n", "line 2: card rows expects a whole number but found \"12x\"."},
        {"rows 12.0\n", "line 2: card rows expects a whole number but found \"12.0\"."},
        {"end_time 2005 6 15 14 3o\n", "card end_time expects a whole number but found \"3o\"."},
        {"manning_n o.035\n", "card manning_n expects a number but found \"o.035\"."},
        {"qrm_event_num four\n", "card qrm_event_num expects a whole number but found \"four\"."},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.lines);
        // summary b.sum follows each bad line, so an empty summary shows that the reading stopped
        // there.
        read_result r = read_cards(std::string(c.lines) + "summary b.sum\n");
        EXPECT_NE(r.out.find("Error: project file " + r.path + ", "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message_part), std::string::npos) << r.out;
        EXPECT_EQ(error_record.code, kErrorPrinted);
        EXPECT_STREQ(r.records->cards.summary, "");   // the line after it was not read
        card_test::reset_program_state();
    }
    // Valid numbers, and qrm_event_num without any token (-1), say nothing.
    read_result ok = read_cards("timestep 10.5\nrows 3\ngridsize 1e2\nqrm_event_num\n");
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.records->settings.gridsize, 100.0);
    EXPECT_EQ(ok.records->cards.qrm_event_num, -1);
    EXPECT_EQ(ok.records->cards.qrm_event_num_given, 1);
}

// A value that no run can use is refused where it is read, naming file, line
// and card: NaN and infinite reals, integers beyond the int range, grid sides
// and output intervals outside their limits, dates and times off the calendar.
// Reading stops at the refused line and code 4000 is left for the run driver.
TEST_F(ProjectDefaults, UnusableValuesAreRefusedAndEndTheReading) {
    struct refusal_case {
        const char* line;
        const char* message_part;   // after "Error: project file <path>, line 3: card "
    };
    const refusal_case cases[] = {
        {"gridsize nan", "gridsize has the value \"nan\", which is not finite"},
        {"timestep -inf", "timestep has the value \"-inf\", which is not finite"},
        {"outslope 1e999", "outslope has the value \"1e999\", which is not finite"},
        {"init_swe_depth inf", "init_swe_depth has the value \"inf\", which is not finite"},
        {"rows 2147483648", "rows has the value \"2147483648\", which is outside the int range"},
        {"cols 0", "cols has the value 0; it must be at least 1"},
        {"rows 46341", "rows has the value 46341; it must be at most 46340"},
        {"hyd_freq 1e12", "hyd_freq has the value 1e+12; it must be at most 2147483647"},
        {"timestep 1e300", "timestep has the value 1e+300; it must be at most 128849018820"},
        {"map_freq -5", "map_freq has the value -5; it must be at least 0"},
        {"start_date 2005 13 45", "start_date gives 2005 13 45, which is not a valid date"},
        {"start_date 2005 June 15", "start_date expects a whole number but found \"June\"."},
        {"start_date 2005 2 29", "start_date gives 2005 2 29, which is not a valid date"},
        {"start_date 1900 2 29", "start_date gives 1900 2 29, which is not a valid date"},
        {"start_time 24 0", "start_time gives 24 0, which is not a valid time of day"},
        {"start_time 0 2147483647", "start_time gives 0 2147483647, which is not a valid time"},
        {"end_time 2005 4 31 0 0", "end_time gives 2005 4 31 0 0, which is not a valid date and"},
        {"overtype 0", "overtype has the value 0, which names no choice (1 to 3)"},
        {"overtype 4", "overtype has the value 4, which names no choice (1 to 3)"},
        // Physical quantities outside their bounds.
        {"retention -5", "retention has the value -5; it must be at least 0"},
        {"latitude 200", "latitude has the value 200; it must be at most 90"},
        {"longitude -400", "longitude has the value -400; it must be at least -360"},
        {"sed_porosity 1.2", "sed_porosity has the value 1.2; it must be below 1"},
        {"sed_porosity 1.0", "sed_porosity has the value 1; it must be below 1"},
        {"sed_porosity -0.5", "sed_porosity has the value -0.5; it must be at least 0"},
        {"sand_size 0", "sand_size has the value 0; it must be above 0"},
        {"timestep -5", "timestep has the value -5; it must be at least 0"},
        {"gridsize 0", "gridsize has the value 0; it must be above 0"},
        {"gridsize 1e308", "gridsize has the value 1e+308; it must be at most 100000"},
        // Decimal commas and stray words after a number.
        {"timestep 1,5", "timestep has the value \"1,5\" with a decimal comma; write a decimal "
                         "point (1.5)"},
        {"manning_n 0,035", "manning_n has the value \"0,035\" with a decimal comma"},
        {"timestep 30 s", "timestep takes one number, but \"s\" follows it"},
        {"tot_time 60 120", "tot_time takes one number, but \"120\" follows it"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.line);
        read_result r = read_cards(std::string("summary a.sum\n") + c.line + "\nsummary b.sum\n");
        EXPECT_NE(r.out.find("Error: project file " + r.path + ", line 3: card " + c.message_part),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(error_record.code, kErrorPrinted);
        // "a.sum" means the summary card before the refused line was read and the one after it was
        // not.
        EXPECT_STREQ(r.records->cards.summary, "a.sum");   // the line after it was not read
        card_test::reset_program_state();
    }
    // Values at the edges of the limits and of the calendar are taken silently.
    read_result ok = read_cards("rows 46340\ncols 1\nmap_freq 0\nhyd_freq -1\noutslope 1e-320\n"
                                "start_date 2000 2 29\nstart_time 23 59\n"
                                "end_time 2004 2 29 0 0\ntimestep 30,\n");
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(error_record.code, 0);
    EXPECT_EQ(ok.records->settings.rows, 46340);
    // "30," reads as 30.0; with no digits after the comma it is not treated as a decimal comma,
    // unlike "1,5".
    EXPECT_EQ(ok.records->settings.timestep, 30.0);
    EXPECT_EQ(ok.records->settings.start_time[1], 59);
    // An end_time of all zeros passes the date check, and a date may use commas between its
    // numbers.
    read_result edge = read_cards("end_time 0 0 0 0 0\nstart_date 2000,2,28\n");
    EXPECT_EQ(edge.out, "");
    EXPECT_EQ(error_record.code, 0);
    EXPECT_EQ(edge.records->settings.start_date[2], 28);   // whole numbers may be comma-separated
}

// A choice card with an unknown word, or with no word, is refused with a list of the accepted
// words, and the reading stops.
TEST_F(ProjectDefaults, UnknownWordOfAChoiceCardIsRefusedListingTheWordsAccepted) {
    struct word_case {
        const char* line;
        const char* message_part;
    };
    const word_case cases[] = {
        {"overtype ade_pc", "card overtype does not know the word \"ade_pc\"; the words accepted "
                            "are explicit, ade, ade-pc (or 1, 2, 3)."},
        {"overtype", "card overtype needs one of the words explicit, ade, ade-pc (or 1, 2, 3)."},
        {"richards_k_option harmonic", "card richards_k_option does not know the word "
                                       "\"harmonic\"; the words accepted are geometric, arithmetic."},
        {"richards_c_option vangenuchten", "card richards_c_option does not know the word "
                                           "\"vangenuchten\"; the words accepted are havercamp, brooks."},
        {"richards_upper_option top", "card richards_upper_option does not know the word \"top\"; "
                                      "the words accepted are green_ampt, average."},
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE(c.line);
        read_result r = read_cards(std::string("summary a.sum\n") + c.line + "\nelevation e.asc\n");
        EXPECT_NE(r.out.find("Error: project file " + r.path + ", line 3: " + c.message_part),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(error_record.code, kErrorPrinted);
        EXPECT_STREQ(r.records->cards.elevation, "");   // the reading stopped
        card_test::reset_program_state();
    }
}

// Unknown calibration words raise their own codes, 103 for calib_comp_data and 104 for
// calib_obj_func, end the reading and leave the default of 2 in place.
TEST_F(ProjectDefaults, CalibrationWordsStopTheReadingWithTheirCodes) {
    struct stop_case {
        const char* line;
        int code;
    };
    for (const stop_case& c : {stop_case{"calib_comp_data daily", 103},
                               stop_case{"calib_obj_func RMSE ", 104},
                               stop_case{"calib_obj_func", 104}}) {
        // The state is reset before each case because a previous code would otherwise stay in
        // error_record.
        card_test::reset_program_state();
        read_result r = read_cards(std::string(c.line) + "\nwatershed_mask after.msk\n");
        EXPECT_EQ(error_record.code, c.code) << c.line;
        // The streamed text is only a note shown on failure; the check itself expects
        // watershed_mask to stay empty, so the line after the calibration card is not read.
        EXPECT_STREQ(r.records->cards.watershed_mask, "") << "reading goes on after " << c.line;
        const project_cards& k = r.records->cards;
        // The code tells which of the two fields was on the card line, and that field must still
        // hold its default of 2.
        EXPECT_EQ(c.code == 103 ? k.calib_comp_data : k.calib_obj_func, 2);
    }
}

// reten_depth given a number warns and acts as a retention card with that value; given a file name
// or nothing, it stays a reten_depth card and prints nothing.
TEST_F(ProjectDefaults, RetenDepthWithANumberIsAUniformDepthWithAWarning) {
    read_result r = read_cards("reten_depth 5.0\n");
    EXPECT_EQ(r.out,
              "Warning: Incorrect use of RETEN_DEPTH card\n  Usage: RETEN_DEPTH "
              "<filename>-or-\nRETENTION <value>  -or-\nRETEN_DEPTH \n  Using 5.000000 for the "
              "uniform retention depth\n\n");
    EXPECT_EQ(r.records->cards.retention, 5.0);
    EXPECT_EQ(r.records->cards.retention_given, 1);
    // The number form sets retention_given and leaves reten_depth_given unset, so later steps see
    // a uniform depth rather than a map.
    EXPECT_EQ(r.records->cards.reten_depth_given, 0);

    for (const char* line : {"reten_depth ret.map\n", "reten_depth\n"}) {
        read_result f = read_cards(line);
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(f.records->cards.reten_depth_given, 1) << line;
        EXPECT_EQ(f.records->cards.retention_given, 0) << line;
    }
}

// alpha, channel_deltat and units echo their values in that order; units is also stored in the
// settings, and lake_elev prints nothing.
TEST_F(ProjectDefaults, EchoCardsPrintAndStoreNothing) {
    read_result r = read_cards("alpha 0.3\nchannel_deltat 30\nunits 1\nlake_elev 4\n");
    EXPECT_EQ(r.out, "Alpha = 0.300000\nChannel time step = 30\nUnits flag = 1\n");
    EXPECT_EQ(r.records->settings.units, 1);
}

// ---------------------------------------------------------------------------
// Cards that act at once, and cards that need an earlier card

class ProjectActions : public ProjectTest {};

// Each nutrient card placed before the nutrients card stops the reading with code 79 and records
// its card group in error_record.what.
TEST_F(ProjectActions, NutrientCardsNeedTheNutrientsCardAbove) {
    struct early_case {
        const char* line;
        const char* group;
    };
    for (const early_case& c : {early_case{"ov_init_no3 5.0", "OV_INIT_XXX"},
                                early_case{"ov_dispersion 1", "OV_INIT_XXX"},
                                early_case{"aq_env aq.env", "AQ_ENV"},
                                early_case{"st_init_do 2", "ST_INIT_XXX"},
                                early_case{"out_ov_no2 a", "OUT_OV_XXX"},
                                early_case{"out_st_cbod b", "OUT_ST_XXX"},
                                early_case{"out_hyd_do c", "OUT_HYD_XXX"}}) {
        card_test::reset_program_state();
        // nutrients and watershed_mask come after the early card, so no model and an empty mask
        // show that the reading stopped at the early card.
        read_result r = read_cards(std::string(c.line) + "\nnutrients\nwatershed_mask w.msk\n");
        EXPECT_EQ(error_record.code, 79) << c.line;
        EXPECT_STREQ(error_record.what, c.group) << c.line;
        EXPECT_EQ(r.records->cards.nsm, nullptr) << "reading stopped at " << c.line;
        EXPECT_STREQ(r.records->cards.watershed_mask, "");
    }
    card_test::reset_program_state();
    // Once nutrients has been read, a number gives uniform mode, a name gives map mode and no
    // argument gives none; each card sets only its own index.
    read_result r = read_cards("nutrients\nov_init_no3 5.0\nov_init_nh4 nh4.map\nov_init_on\n"
                               "st_init_do 2.5\naq_env aq.env\nout_hyd_do hyd_do\n");
    EXPECT_EQ(error_record.code, 0);
    ASSERT_NE(r.records->cards.nsm, nullptr);
    const nsm_model& n = *r.records->cards.nsm;
    // In this model, no3 is index 1, nh4 index 2 and on index 3, while index 0 is untouched;
    // st_init_do and out_hyd_do both use index 8.
    EXPECT_EQ(n.ov_init_mode[1], kNsmInitUniform);
    EXPECT_EQ(n.ov_init_value[1], 5.0);
    EXPECT_EQ(n.ov_init_mode[2], kNsmInitMap);
    EXPECT_STREQ(n.ov_init_file[2], "nh4.map");
    EXPECT_EQ(n.ov_init_mode[3], kNsmInitNone);
    EXPECT_EQ(n.ov_init_mode[0], 0);
    EXPECT_EQ(n.st_init_mode[8], kNsmInitUniform);
    EXPECT_EQ(n.st_init_value[8], 2.5);
    EXPECT_STREQ(n.aq_env, "aq.env");
    EXPECT_EQ(n.out_hyd_given[8], 1);
    EXPECT_STREQ(n.out_hyd_file[8], "hyd_do");
}

// num_threads below 1 is refused and leaves the thread count unchanged; a valid value is announced
// and applied at once through the thread library.
TEST_F(ProjectActions, NumThreadsSetsTheThreadCountOrRefusesBelowOne) {
    const int before = omp_get_max_threads();
    for (const char* value : {"0", "-4"}) {
        read_result bad = read_cards(std::string("num_threads ") + value + "\n");
        EXPECT_EQ(bad.out, "Error: project file " + bad.path + ", line 2: card num_threads has the "
                           "value " + value + "; it must be at least 1.\n");
        EXPECT_EQ(error_record.code, kErrorPrinted);
        EXPECT_EQ(omp_get_max_threads(), before);
        card_test::reset_program_state();
    }
    // The requested count differs from the current one (2 when it is already 3, otherwise 3), so
    // the change is visible.
    const int wanted = before == 3 ? 2 : 3;
    read_result good = read_cards("num_threads " + std::to_string(wanted) + "\n");
    EXPECT_EQ(good.out, "Setting the thread level to " + std::to_string(wanted) + ".\n");
    EXPECT_EQ(omp_get_max_threads(), wanted);
    // Restores the thread count for the tests that follow, because the card changed a process-wide
    // setting.
    omp_set_num_threads(before);
}

// super_quiet sets the program-wide flag as it is read, so the later alpha echo is not printed.
TEST_F(ProjectActions, SuperQuietSetsTheProgramWideFlagAndSilencesEchoes) {
    read_result r = read_cards("super_quiet\nalpha 1\n");
    EXPECT_EQ(super_quiet_flag, 1);
    EXPECT_EQ(r.records->cards.super_quiet, 1);
    EXPECT_EQ(r.out, "");
}

// The program-wide folder paths are given a trailing slash; the project folder stored on the card
// record has none.
TEST_F(ProjectActions, ProjectAndOutputFoldersAreSetForTheLinesBelow) {
    read_result r = read_cards("project_path " + dir_.path() + "\noutput_folder results\n");
    EXPECT_EQ(std::string(project_folder_path), dir_.path() + "/");
    EXPECT_EQ(std::string(r.records->cards.project_folder), dir_.path());
    EXPECT_EQ(std::string(output_folder_path), "results/");
    card_test::reset_program_state();
    // replace_folder sets the output folder, and an empty project_folder card leaves the project
    // folder path empty.
    read_cards("replace_folder other\nproject_folder\n");
    EXPECT_EQ(std::string(output_folder_path), "other/");
    EXPECT_STREQ(project_folder_path, "");   // an empty folder card changes nothing
}

// The series file is read as soon as its card is met, so the series is already registered when
// read_project_file returns.
TEST_F(ProjectActions, SeriesFilesAreReadWhenTheirCardIsMet) {
    write("flows.ts", "PLUVO_TS\nINFLOW\nABSOLUTE\n2000 1 1 0 0 1.5\nEND_TS\n");
    read_cards("time_series_file " + dir_.file("flows.ts") + "\n");
    time_series* s = find_time_series("INFLOW");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
    // The registered series are freed so that no program-wide series remain for later tests.
    free_time_series();
}

// The first line of params.txt gives the number of placeholders; replace_line 2 selects the second
// line of values.txt, so [MASK] becomes second.msk and [DT] becomes 20.
TEST_F(ProjectActions, ReplacementAppliesOnlyToLinesBelowReplaceVals) {
    write("params.txt", "2\n[MASK] \"%s\"\n[DT] %d\n");
    write("values.txt", "first.msk 10\nsecond.msk 20\n");
    read_result r = read_cards("elevation [MASK]\n"
                               "replace_params " + dir_.file("params.txt") + "\n"
                               "replace_line 2\n"
                               "replace_vals " + dir_.file("values.txt") + "\n"
                               "watershed_mask [MASK]\n"
                               "timestep [DT]\n");
    // elevation comes before replace_params, so its placeholder stays literal.
    EXPECT_STREQ(r.records->cards.elevation, "[MASK]");
    EXPECT_STREQ(r.records->cards.watershed_mask, "second.msk");
    EXPECT_EQ(r.records->settings.timestep, 20.0);
    EXPECT_EQ(replace_active, 1);
}

// ---------------------------------------------------------------------------
// Pre-scan for the project folder

class ProjectFolderScan : public ProjectTest {};

// The pre-scan takes the first folder card, even when other cards come before it, and ignores a
// later project_path; the stored folder ends with a slash.
TEST_F(ProjectFolderScan, FirstFolderCardWinsEvenAfterOtherCards) {
    std::string path = write("scan.prj",
                             "PLUVOPROJECT\nwatershed_mask w.msk\nproject_folder /data/basin\n"
                             "project_path /elsewhere\n");
    testing::internal::CaptureStdout();
    read_project_folder(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(project_folder_path, "/data/basin/");
}

// Without a folder card, the folder of the project file itself becomes the project folder.
TEST_F(ProjectFolderScan, WithoutACardTheProjectFilesOwnFolderIsTaken) {
    std::string path = write("scan.prj", "PLUVOPROJECT\nwatershed_mask w.msk\n");
    testing::internal::CaptureStdout();
    read_project_folder(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(project_folder_path), dir_.path() + "/");
}

// An empty project_folder card ends the scan, so the later project_path is not used and the
// earlier value stays.
TEST_F(ProjectFolderScan, EmptyFolderCardStopsTheScanAndChangesNothing) {
    std::strcpy(project_folder_path, "/kept/");
    std::string path = write("scan.prj", "PLUVOPROJECT\nproject_folder\nproject_path /late\n");
    testing::internal::CaptureStdout();
    read_project_folder(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(project_folder_path, "/kept/");
}

// A 1501-character folder is cut to fit the program-wide buffer, terminator included, and keeps
// its leading characters.
TEST_F(ProjectFolderScan, OverlongFolderIsCutToTheFolderBuffer) {
    const std::string folder = "/" + std::string(1500, 'd');
    std::string path = write("scan.prj", "PLUVOPROJECT\nproject_folder " + folder + "\n");
    testing::internal::CaptureStdout();
    read_project_folder(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_LT(std::strlen(project_folder_path), sizeof(project_folder_path));
    EXPECT_EQ(std::string(project_folder_path).substr(0, 100), folder.substr(0, 100));
}

// A file that cannot be opened is reported on standard error, and the folder keeps its previous
// value.
TEST_F(ProjectFolderScan, MissingFileIsReported) {
    std::strcpy(project_folder_path, "/kept/");
    testing::internal::CaptureStderr();
    read_project_folder("/nonexistent/pluvo/none.prj");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening project file named: /nonexistent/pluvo/none.prj\n");
    EXPECT_STREQ(project_folder_path, "/kept/");
}

// ---------------------------------------------------------------------------
// Run parameters: the card values in the run state

class RunParameters : public ProjectTest {
protected:
    // Frees the run state and closes the segment flow file if a test left them open, before the
    // fixture's own teardown.
    void TearDown() override {
        if (rs_ != nullptr) destroy_run_state(rs_);
        if (k4_flow_file.is_open()) close_file_object(k4_flow_file);
        ProjectTest::TearDown();
    }
    // Reads a project of the header and `lines` into a new run state.
    run_state& run(const std::string& lines, std::string* out = nullptr) {
        // Each call destroys the previous run state, so a reference returned by an earlier call
        // must be used before run is called again.
        if (rs_ != nullptr) destroy_run_state(rs_);
        // Program state is reset so that an error or flag left by the previous call does not
        // affect this read.
        card_test::reset_program_state();
        rs_ = create_run_state();
        std::string path = write("run.prj", "PLUVOPROJECT\n" + lines);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        read_run_parameters(path.c_str(), *rs_);
        std::string printed = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        if (out != nullptr) *out = printed;
        return *rs_;
    }
    // Owned by the fixture; either null or the state created by the latest run or test body.
    run_state* rs_ = nullptr;
};

// This overload takes the path from the project_file field of the run state; a missing file stops
// the run with code 3.
TEST_F(RunParameters, MissingProjectFileStopsWithCode3) {
    rs_ = create_run_state();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::strcpy(rs_->project_file, dir_.file("absent.prj").c_str());
    read_run_parameters(*rs_);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening project file named"),
              std::string::npos);
    EXPECT_EQ(error_record.code, 3);
    EXPECT_EQ(error_record.stop, 1);
}

// Unless super_quiet is set, the start and end of the reading are announced on standard output;
// super_quiet also sets the quiet field of the run state.
TEST_F(RunParameters, AnnouncesTheReadingUnlessSuperQuiet) {
    std::string out;
    run("summary s.sum\n", &out);
    EXPECT_NE(out.find("reading run parameters from project file: "), std::string::npos);
    EXPECT_NE(out.find("\nfinished reading project file\n"), std::string::npos);
    run_state& rs = run("super_quiet\n", &out);
    EXPECT_EQ(out.find("finished reading project file"), std::string::npos);
    EXPECT_EQ(rs.quiet, 1);
}

// end_time counts only with a non-zero year; the Julian end then matches julian_day for the same
// fields, and end_time_card keeps the same value.
TEST_F(RunParameters, EndTimeOnlyWithANonZeroYear) {
    EXPECT_EQ(run("").end_time_given, 0);
    EXPECT_EQ(run("end_time 0 5 5 5 5\n").end_time_given, 0);
    run_state& rs = run("end_time 2005 6 15 14 30\n");
    EXPECT_EQ(rs.end_time_given, 1);
    EXPECT_DOUBLE_EQ(rs.julian_end, julian_day(2005, 6, 15, 14, 30, 0.0));
    EXPECT_DOUBLE_EQ(rs.end_time_card, rs.julian_end);
}

// The flow cutoff copies event_min_q but never drops below 0.05: 0 and 0.000001 both give 0.05,
// 2.5 stays 2.5 and the default is 0.1.
TEST_F(RunParameters, EventCutoffNeverBelowTheFloor) {
    EXPECT_DOUBLE_EQ(run("").flow_cutoff, 0.1);
    EXPECT_DOUBLE_EQ(run("event_min_q 0\n").flow_cutoff, 0.05);
    EXPECT_DOUBLE_EQ(run("event_min_q 0.000001\n").flow_cutoff, 0.05);
    EXPECT_DOUBLE_EQ(run("event_min_q 2.5\n").flow_cutoff, 2.5);
}

// Depths given in metres become centimetres in the run state, so 0.3 gives 30 and the default of
// 0.4 gives 40.
TEST_F(RunParameters, SoilDepthsInCentimetres) {
    run_state& rs = run("soil_moist_depth 0.3\ntop_layer_depth 0.1\nmixing_layer_depth 0.02\n");
    EXPECT_DOUBLE_EQ(rs.soil_moist_depth, 30.0);
    EXPECT_DOUBLE_EQ(rs.top_layer_depth, 10.0);
    EXPECT_DOUBLE_EQ(rs.mixing_layer_depth, 2.0);
    EXPECT_DOUBLE_EQ(run("").soil_moist_depth, 40.0);
}

// gw_simulation without water_table leaves groundwater, stream exchange and gw_timestep off; with
// water_table all of them are copied and the aquifer step keeps its default.
TEST_F(RunParameters, GroundwaterOnlyWithAWaterTable) {
    run_state& alone = run("gw_simulation\ngw_timestep 60\n");
    EXPECT_EQ(alone.groundwater, 0);
    EXPECT_EQ(alone.stream_exchange, 0);
    EXPECT_EQ(alone.gw_timestep, 0.0);
    run_state& rs = run("gw_simulation\nwater_table wt.map\ngw_timestep 60\naquifer_bottom ab.map\n");
    EXPECT_EQ(rs.groundwater, 1);
    EXPECT_EQ(rs.gw_simulation, 1);
    EXPECT_EQ(rs.water_table, 1);
    EXPECT_EQ(rs.stream_exchange, 1);
    EXPECT_EQ(rs.gw_timestep, 60.0);
    EXPECT_DOUBLE_EQ(rs.aquifer_delta_z, 0.1);   // m, the default
    EXPECT_STREQ(rs.files.water_table, "wt.map");
    EXPECT_STREQ(rs.files.aquifer_bottom, "ab.map");
}

// map_type 4 stops with code 5 before any card is copied, so long_term and the mask name stay
// empty and the k4 output file is never created.
TEST_F(RunParameters, VeltMapTypeStopsWithCode5BeforeTheCopies) {
    run_state& rs = run("map_type 4\nlong_term\nwatershed_mask w.msk\nk4_input "
                        + dir_.file("k4.out") + "\n");
    EXPECT_EQ(error_record.code, 5);
    EXPECT_EQ(error_record.stop, 1);
    EXPECT_EQ(rs.long_term, 0);
    EXPECT_STREQ(rs.files.watershed_mask, "");
    EXPECT_FALSE(pluvo_test::file_exists(dir_.file("k4.out")));
}

// With precip_unif, the start date and time set the run clock, the event begin, the first event
// start and the precipitation start to one Julian value.
TEST_F(RunParameters, UniformRainStartsTheClockAtTheStartCards) {
    run_state& rs = run("precip_unif\nrain_intensity 25.4\nrain_duration 60\n"
                        "start_date 2005 6 15\nstart_time 14 30\n");
    const double start = julian_day(2005, 6, 15, 14, 30, 0.0);
    EXPECT_EQ(rs.uniform_rain, 1);
    EXPECT_EQ(rs.gage_rain, 0);
    EXPECT_DOUBLE_EQ(rs.uniform_rain_intensity, 25.4);
    EXPECT_EQ(rs.uniform_rain_duration, 60);
    EXPECT_DOUBLE_EQ(rs.time, start);
    EXPECT_DOUBLE_EQ(rs.event_begin_time, start);
    EXPECT_DOUBLE_EQ(rs.event_starts[0], start);
    EXPECT_DOUBLE_EQ(rs.precip_start_time, start);
    // The packed forms are year*10000+month*100+day (2005*10000+6*100+15 = 20050615) and
    // hour*100+minute (14*100+30 = 1430).
    EXPECT_EQ(rs.start_yyyymmdd, 20050615);
    EXPECT_EQ(rs.start_hhmm, 1430);
    EXPECT_EQ(rs.year, 2005);
    EXPECT_EQ(rs.minute, 30);
    // Element 3 of the first precipitation date row holds the start hour, 14.
    EXPECT_EQ(rs.precip_dates[0][3], 14);

    // precip_file with rain_thiessen selects gage rain with Thiessen weighting and no
    // inverse-distance weighting.
    run_state& gage = run("precip_file storm.gag\nrain_thiessen\n");
    EXPECT_EQ(gage.uniform_rain, 0);
    EXPECT_EQ(gage.gage_rain, 1);
    EXPECT_EQ(gage.gage_thiessen, 1);
    EXPECT_EQ(gage.gage_idw, 0);
    EXPECT_STREQ(gage.files.precip_file, "storm.gag");
}

// k4_input or k4_fluxes points k4_cards at the run state's own k4 card group, and without either
// it is null; the flow file is written only by open_segment_flow_file.
TEST_F(RunParameters, SegmentModelFlowFileIsHeadedOnlyWithK4Input) {
    const std::string k4 = dir_.file("k4.out");
    run_state& rs = run("map_type 0\nk4_input " + k4 + "\n");
    EXPECT_EQ(rs.k4_cards, &rs.cards.k4);
    // Reading the cards opens no output; the file opens with the other outputs.
    EXPECT_FALSE(k4_flow_file.is_open());
    EXPECT_FALSE(pluvo_test::file_exists(k4));
    // Opening the outputs writes the fixed column header to the k4_input file.
    open_segment_flow_file(rs);
    ASSERT_TRUE(k4_flow_file.is_open());
    close_file_object(k4_flow_file);
    EXPECT_EQ(pluvo_test::read_file(k4), "  output from PLUVO\n\n    JDAY     QIN\n");

    run_state& fluxes = run("k4_fluxes\n");
    EXPECT_EQ(fluxes.k4_cards, &fluxes.cards.k4);
    EXPECT_FALSE(k4_flow_file.is_open());
    // Without any k4 card, k4_cards is null, which tells later steps that no segment model is
    // used.
    EXPECT_EQ(run("").k4_cards, nullptr);
}

// diffusive_wave acts as chan_explic, which lets the channel group through: stream cell, stream
// loss, hotstart names and channel transport.
TEST_F(RunParameters, ChannelMethodsAndTheExplicitChannelGroup) {
    run_state& rs = run("diffusive_wave\nstream_cell gs.dat\nstream_loss\nwrite_chan_hotstart hs\n"
                        "read_chan_hotstart old\nchan_con_trans\n");
    EXPECT_EQ(rs.chan_explic, 1);
    EXPECT_EQ(rs.stream_cell_on, 1);
    EXPECT_EQ(rs.stream_exchange, 1);
    EXPECT_DOUBLE_EQ(rs.overbank_max_dv, 0.5);   // constructor value kept
    EXPECT_EQ(rs.chan_hotstart_write, 1);
    EXPECT_EQ(rs.chan_hotstart_read, 1);
    EXPECT_STREQ(rs.files.stream_cell, "gs.dat");
    // A hotstart base name gets ".dht" for depth and ".qht" for discharge, for both writing and
    // reading.
    EXPECT_STREQ(rs.files.chan_depth_hotstart_out, "hs.dht");
    EXPECT_STREQ(rs.files.chan_discharge_hotstart_out, "hs.qht");
    EXPECT_STREQ(rs.files.chan_depth_hotstart_in, "old.dht");
    EXPECT_STREQ(rs.files.chan_discharge_hotstart_in, "old.qht");
    EXPECT_EQ(rs.global_con_summary, 1);
    EXPECT_DOUBLE_EQ(rs.m_lake, 10.0);

    // With explicit routing, an overbank_max_dv card replaces the value set by the constructor.
    EXPECT_DOUBLE_EQ(run("chan_explic\noverbank_max_dv 0.2\n").overbank_max_dv, 0.2);
    // Without explicit routing the channel group is not copied.
    run_state& drain = run("chan_drain\nstream_loss\nchan_con_trans\n");
    EXPECT_EQ(drain.chan_drain, 1);
    EXPECT_EQ(drain.chan_drain_only, 1);
    EXPECT_EQ(drain.chan_explic, 0);
    EXPECT_EQ(drain.stream_exchange, 0);
    EXPECT_EQ(drain.chan_con_trans, 0);
    EXPECT_EQ(run("chan_backwater\n").chan_drain_only, 0);
    // A Preissmann request is kept visible for the option check.
    EXPECT_EQ(run("chan_preiss\n").chan_preiss, 1);
}

// inf_redist turns Green-Ampt off and computes recharge; no_cont_inf_redist clears continuous
// redistribution; rate maps count only when an infiltration method is chosen.
TEST_F(RunParameters, InfiltrationMethodsAndTheirSwitches) {
    run_state& redist = run("inf_redist\nno_cont_inf_redist\nrate_of_infil f.map\n");
    EXPECT_EQ(redist.inf_redist, 1);
    EXPECT_EQ(redist.green_ampt, 0);
    EXPECT_EQ(redist.recharge_computed, 1);
    EXPECT_EQ(redist.cont_inf_redist, 0);
    EXPECT_EQ(redist.rate_of_infil, 1);
    EXPECT_EQ(run("inf_redist\n").cont_inf_redist, 1);
    EXPECT_EQ(run("inf_layered_soil\n").recharge_computed, 1);
    EXPECT_EQ(run("inf_richards\n").inf_richards, 1);
    EXPECT_EQ(run("rate_of_infil f.map\n").rate_of_infil, 0);   // no method: no rate maps
    run_state& ga = run("green_ampt\nmapping_table t.idx\n");
    EXPECT_EQ(ga.green_ampt, 1);
    // A mapping table counts as a moisture source, so moisture is set without a moisture card.
    EXPECT_EQ(ga.moisture, 1);   // a mapping table supplies the moisture
    EXPECT_EQ(ga.mapping_table_given, 1);
    EXPECT_STREQ(ga.files.mapping_table, "t.idx");
}

// The vego and exchange names are prefixed with "exchange/"; qrm sets both the host and mode
// flags; exchange maps that are not given stay off.
TEST_F(RunParameters, HostAndExchangeNames) {
    run_state& rs = run("qrm\nvego control.txt\nqrm_event_num 3\nmoist_to_vego sm.map\n"
                        "et_demand_from_vego et.map\n");
    EXPECT_EQ(rs.qrm_host, 1);
    EXPECT_EQ(rs.vego, 1);
    EXPECT_EQ(rs.qrm_mode, 1);
    EXPECT_EQ(rs.qrm_event_num, 3);
    EXPECT_STREQ(rs.files.vego_file, "exchange/control.txt");
    EXPECT_EQ(rs.moist_to_vego_on, 1);
    EXPECT_STREQ(rs.files.moist_to_vego, "exchange/sm.map");
    EXPECT_EQ(rs.et_demand_from_vego_on, 1);
    EXPECT_STREQ(rs.files.et_demand_from_vego, "exchange/et.map");
    EXPECT_EQ(rs.ksat_to_vego_on, 0);
    // Without qrm_event_num, the run state keeps the default of -1.
    EXPECT_EQ(run("").qrm_event_num, -1);
}

// A base name of kCardNameSize-2 characters plus the four-character ".dht" suffix is longer than
// the name can hold, so the derived name is left empty and a message is printed instead of cutting
// it.
TEST_F(RunParameters, OverlongDerivedNameIsNotCutSilently) {
    const std::string name(kCardNameSize - 2, 'h');
    std::string out;
    run_state& rs = run("chan_explic\nwrite_chan_hotstart " + name + "\n", &out);
    EXPECT_STREQ(rs.files.chan_depth_hotstart_out, "");
    EXPECT_NE(out.find("is longer than 1023 characters and is not used"), std::string::npos);
}

// map_type 2 selects the dataset and binary map kinds and not grid; the names, flags and nutrient
// model pointer are copied, and pause sets the program-wide prompt flag.
TEST_F(RunParameters, MapKindsOutputsAndNames) {
    run_state& rs = run("map_type 2\ndepth d\nsummary run.sum\nwatershed_mask w.msk\n"
                        "elevation dem\nroughness n.map\nmanning_n 0.03\nnutrients\n"
                        "flood_grid fg\nflush_buffer 20\npause\nretention 2.5\n");
    EXPECT_EQ(rs.map_kind_grid, 0);
    EXPECT_EQ(rs.map_kind_dataset, 1);
    EXPECT_EQ(rs.map_kind_binary, 1);
    EXPECT_EQ(rs.depth, 1);
    EXPECT_STREQ(rs.files.summary, "run.sum");
    EXPECT_STREQ(rs.files.watershed_mask, "w.msk");
    EXPECT_STREQ(rs.files.elevation, "dem");
    // data1 receives the name "data1" without any card for it.
    EXPECT_STREQ(rs.files.data1, "data1");
    EXPECT_EQ(rs.manning_n_given, 1);
    EXPECT_EQ(rs.roughness_given, 1);
    EXPECT_EQ(rs.nsm_on, 1);
    // The run state's nsm pointer is the model owned by its own card record and is not a separate
    // copy.
    EXPECT_EQ(rs.nsm, rs.cards.nsm.get());
    EXPECT_EQ(rs.flood_grid, 1);
    EXPECT_STREQ(rs.files.flood_grid, "fg");
    EXPECT_EQ(rs.flush_buffer_given, 1);
    EXPECT_EQ(rs.flush_buffer, 20);
    EXPECT_EQ(pause_prompt, 1);
    EXPECT_DOUBLE_EQ(rs.uniform_retention, 2.5);
    EXPECT_DOUBLE_EQ(rs.soil_coefficient, 0.15);
    // map_type 0 selects the grid kind, and without a retention card the uniform retention is 0.
    EXPECT_EQ(run("map_type 0\n").map_kind_grid, 1);
    EXPECT_DOUBLE_EQ(run("").uniform_retention, 0.0);
}

// In the run-parameter step, a refused header stops the run through error_record and no card after
// it is applied.
TEST_F(RunParameters, BadHeaderStopsTheRunThroughTheErrorRecord) {
    rs_ = create_run_state();
    // The header is lower case and the line ends in CRLF; the quoted header in the message has no
    // carriage return, so the line end is removed before the comparison.
    std::string path = write("dos.prj", "pluvoproject\r\nlong_term\r\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    read_run_parameters(path.c_str(), *rs_);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dos.prj, line 1: the header line \"pluvoproject\" is not PLUVOPROJECT"),
              std::string::npos) << err;
    EXPECT_EQ(err.substr(err.size() - std::strlen(kBadHeader)), kBadHeader);
    EXPECT_EQ(error_record.stop, 1);
    // long_term follows the bad header, so 0 shows that no card was read into the run state.
    EXPECT_EQ(rs_->long_term, 0);
}

}  // namespace
