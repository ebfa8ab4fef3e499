// Tests of the error reporter and its message catalogue.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_object.h"

namespace {

// Resets the program-wide record and the summary reference around each test.
class ErrorReporter : public ::testing::Test {
protected:
    // Saves the summary file pointer and clears it, so reports in these tests reach only the
    // captured console. It also resets the program-wide error_record, so a code or stop flag left
    // by an earlier test cannot change what report_error does here.
    void SetUp() override {
        saved_summary_ = current_summary_file;
        current_summary_file = nullptr;
        error_record = error_info{};
    }
    // Puts back the summary pointer saved in SetUp, so later tests see the file they had. Clearing
    // the record again keeps a raised stop flag from leaking out of this fixture.
    void TearDown() override {
        current_summary_file = saved_summary_;
        error_record = error_info{};
    }

    // Reports `rec` and returns what reached the console.
    static std::string report(error_info& rec) {
        // Captures stdout only around report_error, so the returned string holds what that one
        // call printed to the console and nothing written to the summary file.
        testing::internal::CaptureStdout();
        report_error(rec);
        return testing::internal::GetCapturedStdout();
    }

private:
    // Holds the caller's summary pointer between SetUp and TearDown; the fixture only restores it
    // and never opens or closes that file.
    file_object* saved_summary_ = nullptr;
};

// The 8192-byte buffer is far larger than any catalogue message, so the whole text comes back.
// compose_message terminates what it writes, and codes without an entry give "" (see the 4000 and
// 0 cases below).
std::string composed(int code, const error_info& rec) {
    std::vector<char> out(8192);
    compose_message(code, rec, out.data(), static_cast<int>(out.size()));
    return out.data();
}

// Reads the whole file in binary so line ends come back byte for byte for exact comparison; a file
// that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MessageCatalogue, CodesAreUniqueAndSorted) {
    int count = 0;
    const message_entry* table = message_catalogue(&count);
    ASSERT_NE(table, nullptr);
    ASSERT_GT(count, 0);
    // Requiring each code to be strictly greater than the one before proves at once that the table
    // is sorted and has no duplicates; a one-entry table passes without a check.
    for (int i = 1; i < count; ++i) {
        EXPECT_LT(table[i - 1].code, table[i].code) << "entry " << i;
    }
}

TEST(MessageCatalogue, HoldsEveryCodeOfTheSystem) {
    const std::vector<int> expected = {
        3,   4,   5,   6,   7,   8,   9,   10,  11,  20,  21,  22,  23,  24,  25,  26,  27,
        28,  29,  30,  32,  33,  34,  35,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,
        48,  49,  50,  51,  52,  55,  56,  57,  58,  59,  64,  65,  66,  67,  68,  69,  71,
        72,  73,  74,  76,  77,  78,  79,  80,  81,  83,  84,  85,  86,  87,  88,  89,  90,  91,
        92,  93,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 115, 116, 117, 118, 119,
        120, 122, 123, 125, 126, 127, 131, 132, 133, 134, 135, 136, 240, 241, 260, 261, 272, 280, 281,
        350, 351, 352, 353, 354, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367,
        368, 369, 370, 380, 381, 382, 390, 391, 392, 393, 394, 395, 396};
    int count = 0;
    const message_entry* table = message_catalogue(&count);
    std::vector<int> codes;
    for (int i = 0; i < count; ++i) codes.push_back(table[i].code);
    // Comparing whole vectors fails on any added, removed or reordered code, and the loop below
    // checks that find_message returns the very entry for each one.
    EXPECT_EQ(codes, expected);
    for (int code : expected) {
        const message_entry* entry = find_message(code);
        ASSERT_NE(entry, nullptr) << code;
        EXPECT_EQ(entry->code, code);
    }
}

TEST(MessageCatalogue, WarningsAreExactlyTheWarningCodes) {
    int count = 0;
    const message_entry* table = message_catalogue(&count);
    std::set<int> warnings;
    for (int i = 0; i < count; ++i) {
        if (table[i].warning) warnings.insert(table[i].code);
    }
    // A set comparison ignores table order but fails if any code gains or loses its warning flag.
    EXPECT_EQ(warnings, (std::set<int>{39, 41, 55, 95, 96, 356, 357, 362, 367, 368, 369, 370}));
}

// The warnings of a run are booked for its summary: every warning code
// reported (not the errors), and every text given to print_warning, each
// without its surrounding line ends, up to the cap, the rest counted.
TEST(BookedWarnings, HoldTheWarningCodesAndPrintedWarningsUpToTheCap) {
    // Earlier tests may have booked warnings, so the counts are cleared before anything is
    // reported.
    clear_booked_warnings();
    testing::internal::CaptureStdout();
    // 362 is a warning code, so it is booked as entry 0 with its numbers as OUTROW 2 and OUTCOL 3.
    // Code 4 below is an error and is not booked, which is why the count is 2 and not 3.
    set_error_numbers(362, 2, 3);
    report_error(error_record);
    set_error(4, "output summary", "x.out");
    report_error(error_record);
    print_warning("Warning: unknown card found in the project file: %s\n", "flood_gird");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: unknown card found in the project file: flood_gird\n"),
              std::string::npos);
    ASSERT_EQ(booked_warning_count(), 2);
    // rfind with position 0 is a prefix test; the check on the last character shows the trailing
    // line end was stripped before booking.
    EXPECT_EQ(std::string(booked_warning(0)).rfind("Warning: the outlet cell (OUTROW 2, OUTCOL 3)", 0),
              0u);
    EXPECT_EQ(std::string(booked_warning(0)).back(), '.');
    EXPECT_STREQ(booked_warning(1), "Warning: unknown card found in the project file: flood_gird");
    EXPECT_EQ(dropped_warning_count(), 0);
    testing::internal::CaptureStdout();
    // Two warnings are already booked, so after kMaxBookedWarnings + 5 more the cap is full and 2
    // + 5 = 7 are counted as dropped.
    for (int i = 0; i < kMaxBookedWarnings + 5; ++i) print_warning("Warning: %d\n", i);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(booked_warning_count(), kMaxBookedWarnings);
    EXPECT_EQ(dropped_warning_count(), 7);
    clear_booked_warnings();
    EXPECT_EQ(booked_warning_count(), 0);
    EXPECT_EQ(dropped_warning_count(), 0);
    error_record = error_info{};
}

// Every '{' in a template must open one of the four markers; a mistyped marker
// would otherwise be printed as text.
TEST(MessageCatalogue, TemplatesUseOnlyKnownMarkers) {
    int count = 0;
    const message_entry* table = message_catalogue(&count);
    const char* markers[] = {"{what}", "{file}", "{n1}", "{n2}"};
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(table[i].text, nullptr) << table[i].code;
        EXPECT_GT(std::strlen(table[i].text), 0u) << table[i].code;
        // Steps from one '{' to the next with strchr from p + 1 and compares each marker as a
        // prefix at that point, so text after a marker does not matter.
        for (const char* p = std::strchr(table[i].text, '{'); p; p = std::strchr(p + 1, '{')) {
            bool known = false;
            for (const char* m : markers) known = known || std::strncmp(p, m, std::strlen(m)) == 0;
            EXPECT_TRUE(known) << "code " << table[i].code << " at: " << p;
        }
    }
}

TEST(MessageCatalogue, UnknownCodesHaveNoEntry) {
    // Negative, zero, gaps between catalogue codes and a code past the last entry all must find
    // nothing.
    for (int code : {-5, 0, 1, 2, 12, 31, 129, 137, 4000}) {
        EXPECT_EQ(find_message(code), nullptr) << code;
    }
}

TEST(ComposeMessage, InsertsTextsAndNumbers) {
    error_info rec;
    std::strcpy(rec.what, "watershed mask");
    std::strcpy(rec.file_name, "maps/mask.asc");
    rec.number1 = -3;
    rec.number2 = 12;
    struct compose_case {
        int code;
        const char* expected;
    };
    // Code 71 puts number1 and number2 into the row and column; 52 and 24 have no markers, so the
    // record's fields do not show; 280 and 281 put the what text where a number reads; codes
    // without an entry compose to "".
    const compose_case cases[] = {
        {4, "Error: Unable to open watershed mask file.\n  (File: maps/mask.asc)\n"},
        {91,
         "Error: The number of sediments specified in the SEDIMENTS table is -3 while the number "
         "of sediments \nspecified in the SED_EROS_PROPS table is 12. The values must match.\n"},
        {71, "Index ID exceeds table limit, file: maps/mask.asc [row -3:col 12]\n"},
        {98, "Error: Unable to open the K4 internal flux output file [maps/mask.asc].\n"},
        {77,
         "Error: The header for the aquatic environment file is invalid or does not match \n the "
         "current version. \n The aquatic environment file specified is: maps/mask.asc\n The "
         "header should be : watershed mask\n"},
        {78, "Error: An index [-3] in the aquatic environment table is greater than the\nnumber "
             "of IDs specified [12]\n (File: maps/mask.asc)\n"},
        {52, "Error: Time step is 0 seconds.\n  (card TIMESTEP, seconds)\n"},
        {24, "Error: stomatal resistance values not specified for Penman-Monteith long term "
             "simulation.\n Check project file.\n  (Give the card CANOPY with its map, or an "
             "EVAPOTRANSPIRATION section in the\n  mapping table.)\n"},
        {280, "Error: Time step is watershed mask seconds; it must be more than 0.001 seconds "
              "(card TIMESTEP, or ST_TIME_STEP when that is shorter).\n"},
        {281, "Error: Outlet slope watershed mask is below 1e-9 m/m (card OUTSLOPE).\n"},
        {4000, ""},
        {0, ""},
    };
    for (const compose_case& c : cases) {
        EXPECT_EQ(composed(c.code, rec), c.expected) << "code " << c.code;
    }
}

TEST(ComposeMessage, CutsToTheOutputSizeAndTerminates) {
    error_info rec;
    std::strcpy(rec.what, "watershed mask");
    char out[16];
    std::memset(out, 'x', sizeof(out));
    // With size 10, nine characters and a NUL are written, and out[10] still holding 'x' shows
    // nothing went past. With size 1, only the NUL fits.
    compose_message(4, rec, out, 10);
    EXPECT_STREQ(out, "Error: Un");
    EXPECT_EQ(out[10], 'x');   // nothing written past the given size
    compose_message(4, rec, out, 1);
    EXPECT_STREQ(out, "");
    // With size 0, out still holds "" from the call before, so this check passes only if the
    // buffer is left untouched.
    compose_message(4, rec, out, 0);   // no room at all: nothing written
    EXPECT_STREQ(out, "");
}

// A text field filled to its last byte without a NUL is inserted with its own
// width only, not run on into the next field.
TEST(ComposeMessage, UnterminatedFieldStopsAtItsWidth) {
    error_info rec;
    // Every byte of what is 'w' with no terminator; code 119 inserts {what}, and the expected text
    // has exactly that many 'w's and no "NEXT" from file_name.
    std::memset(rec.what, 'w', sizeof(rec.what));
    std::strcpy(rec.file_name, "NEXT");
    const std::string text = composed(119, rec);
    EXPECT_EQ(text, "Error: Nutrient constituent to use mapping table for input value but no "
                    "mapping table exists (Grid): " +
                        std::string(sizeof(rec.what), 'w') + "\n");
}

TEST_F(ErrorReporter, WarningsLowerTheStopFlag) {
    // Each warning code, whether stop was 0 or 1 before, must leave stop at 0, clear the code and
    // print a blank line then the composed text starting with "Warning: ".
    for (int code : {39, 41, 55, 95, 96}) {
        for (int stop_before : {0, 1}) {
            error_record = error_info{};
            error_record.code = code;
            error_record.stop = stop_before;
            const std::string out = report(error_record);
            EXPECT_EQ(error_record.stop, 0) << code;
            EXPECT_EQ(error_record.code, 0) << code;
            // composed is called after the report, which works only because reporting clears the
            // code but leaves the inserted fields as they were.
            EXPECT_EQ(out, "\n" + composed(code, error_record)) << code;
            EXPECT_EQ(out.rfind("\nWarning: ", 0), 0u) << code;
        }
    }
}

TEST_F(ErrorReporter, ErrorsRaiseTheStopFlag) {
    // Error codes from across the catalogue all raise stop to 1 and print more than the leading
    // blank line.
    for (int code : {3, 4, 5, 11, 44, 59, 91, 122, 136}) {
        error_record = error_info{};
        error_record.code = code;
        std::strcpy(error_record.what, "roughness");
        std::strcpy(error_record.file_name, "rough.idx");
        error_record.number1 = 7;
        error_record.number2 = 8;
        const std::string out = report(error_record);
        EXPECT_EQ(error_record.stop, 1) << code;
        EXPECT_EQ(error_record.code, 0) << code;
        EXPECT_EQ(out, "\n" + composed(code, error_record)) << code;
        EXPECT_GT(out.size(), 2u) << code;
        // the inserted fields are kept for later reading
        EXPECT_STREQ(error_record.what, "roughness");
        EXPECT_EQ(error_record.number1, 7);
    }
}

TEST_F(ErrorReporter, CodesWithoutEntryPrintOnlyTheBlankLine) {
    // A positive code with no catalogue entry still counts as an error: only the blank line is
    // printed, but stop is raised.
    for (int code : {4000, 129, 137, 1, 12}) {
        error_record = error_info{};
        error_record.code = code;
        EXPECT_EQ(report(error_record), "\n") << code;
        EXPECT_EQ(error_record.stop, 1) << code;
        EXPECT_EQ(error_record.code, 0) << code;
    }
}

TEST_F(ErrorReporter, ZeroOrNegativeCodePrintsNothingAndKeepsStop) {
    // A code of zero or below is not reported at all: nothing is printed and the stop flag keeps
    // its earlier value either way.
    for (int code : {0, -1, -4000}) {
        for (int stop_before : {0, 1}) {
            error_record = error_info{};
            error_record.code = code;
            error_record.stop = stop_before;
            EXPECT_EQ(report(error_record), "") << code;
            EXPECT_EQ(error_record.stop, stop_before) << code;
            EXPECT_EQ(error_record.code, 0) << code;
        }
    }
}

TEST_F(ErrorReporter, WatershedMaskMessageIsExact) {
    set_error(4, "watershed mask", "/data/basin/mask.asc");
    EXPECT_EQ(report(error_record),
              "\nError: Unable to open watershed mask file.\n  (File: /data/basin/mask.asc)\n");
}

TEST_F(ErrorReporter, FormatCharactersInNamesArePrintedLiterally) {
    // The name holds printf directives and a backslash; the expected text shows it is inserted as
    // data, never used as a format.
    const char* name = "out_%s_%d_%n_%%\\t.txt";
    set_error(59, nullptr, name);
    EXPECT_EQ(report(error_record),
              std::string("\nError: Can't open output file: ") + name + "\n");
}

TEST_F(ErrorReporter, MessagesAreCopiedIntoTheOpenSummaryFile) {
    // mkdtemp rewrites the X's in place to name a new unique folder, so parallel runs do not share
    // the summary file.
    char folder[] = "/tmp/pluvo_error_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/summary.txt";

    file_object summary;
    ASSERT_TRUE(open_file_named(summary, path.c_str(), "w"));
    current_summary_file = &summary;

    // The first report is an error, the second (55) a warning and the third a code with no entry;
    // the file must get each console text in order, the lone "\n" included.
    set_error(4, "watershed mask", "mask_%s.asc");
    const std::string first = report(error_record);
    error_record.code = 55;
    const std::string second = report(error_record);
    error_record.code = 4000;
    const std::string third = report(error_record);
    close_file_object(summary);

    EXPECT_EQ(read_file(path), first + second + third);
    EXPECT_EQ(first,
              "\nError: Unable to open watershed mask file.\n  (File: mask_%s.asc)\n");
    EXPECT_EQ(third, "\n");

    // A closed summary file: the console only, the file keeps its text.
    error_record.code = 3;
    EXPECT_EQ(report(error_record), "\nError: The specified project file was not found.\n");
    EXPECT_EQ(read_file(path), first + second + third);

    std::remove(path.c_str());
    rmdir(folder);
}

// A refusal of any length reaches the console and the summary whole (the
// readers' copies cut their texts at 1,200 to 4,096 characters) and stops the run.
TEST_F(ErrorReporter, RefusalsReachTheSummaryWholeAndStopTheRun) {
    char folder[] = "/tmp/pluvo_error_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/summary.txt";
    file_object summary;
    ASSERT_TRUE(open_file_named(summary, path.c_str(), "w"));
    current_summary_file = &summary;

    // A 6000-character name is longer than any fixed field; the '%' in the last argument arrives
    // as %s data, so it must print as a plain percent sign.
    const std::string name(6000, 'm');   // a long file name in the message
    testing::internal::CaptureStdout();
    refuse_printf("Error: map %s, line %d: %s.\n", name.c_str(), 7, "50% is no depth");
    const std::string console = testing::internal::GetCapturedStdout();
    close_file_object(summary);

    const std::string text = "Error: map " + name + ", line 7: 50% is no depth.\n";
    // The console gets the refusal text followed by one more line end, and the summary file gets
    // the same bytes.
    EXPECT_EQ(console, text + "\n");
    EXPECT_EQ(read_file(path), console);
    EXPECT_EQ(error_record.stop, 1);
    EXPECT_EQ(error_record.code, 0);   // reported and cleared
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(WriteReportText, ReturnsConsoleCharacterCount) {
    testing::internal::CaptureStdout();
    // With a null file the text goes only to the console, "%s" is printed literally, and the
    // return is the 10 characters written.
    const int n = write_report_text(nullptr, "50%s done\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "50%s done\n");
    EXPECT_EQ(n, 10);
}

TEST(SetError, CutsTextsToTheirFieldWidths) {
    // This test is not in the fixture, so it saves the program-wide record itself and restores it
    // at the end.
    const error_info saved = error_record;
    struct width_case {
        size_t what_length;
        size_t file_length;
    };
    // Texts are cut to 59 and 1027 characters: 59 and 1027 fit exactly, 60 and 1028 lose one
    // character, 200 and 5000 lose many, and empty texts must overwrite the 'z' fill with a
    // terminator.
    const width_case cases[] = {{0, 0}, {59, 1027}, {60, 1028}, {200, 5000}};
    for (const width_case& c : cases) {
        error_record = error_info{};
        std::memset(error_record.what, 'z', sizeof(error_record.what));
        std::memset(error_record.file_name, 'z', sizeof(error_record.file_name));
        const std::string what(c.what_length, 'a');
        const std::string file(c.file_length, 'b');
        set_error(64, what.c_str(), file.c_str());
        EXPECT_EQ(error_record.code, 64);
        EXPECT_EQ(std::string(error_record.what), what.substr(0, 59));
        EXPECT_EQ(std::string(error_record.file_name), file.substr(0, 1027));
    }
    error_record = saved;
}

TEST(SetError, NullTextsKeepTheirFields) {
    const error_info saved = error_record;
    error_record = error_info{};
    std::strcpy(error_record.what, "kept");
    // A null what leaves the earlier "kept" in place while the file name is still set.
    set_error(59, nullptr, "out.txt");
    EXPECT_STREQ(error_record.what, "kept");
    EXPECT_STREQ(error_record.file_name, "out.txt");
    set_error_numbers(67, 12, 14);
    EXPECT_EQ(error_record.code, 67);
    EXPECT_EQ(error_record.number1, 12);
    EXPECT_EQ(error_record.number2, 14);
    // With the second number left out, number2 becomes 0 rather than keeping the 14 set before.
    set_error_numbers(66, 5);
    EXPECT_EQ(error_record.number2, 0);
    error_record = saved;
}

}  // namespace
