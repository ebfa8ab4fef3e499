// Replacement values: parameter list, values rows, substitution in lines,
// format checks, refusal of lines that would outgrow their buffer, reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/run_options.h"
#include "core/text.h"
#include "input/replace.h"

namespace {

// Prefix of the message for a refused parameter line; each check appends the offending line and a
// newline to it.
const char kMalformed[] = "Error: Improperly formatted line in the replacement parameter file\nline:";
// Printed after the echoed line only when the format is refused; lines refused for their brackets
// print the prefix alone (see MalformedParameterLinesCreateNoEntry).
const char kHint[] = "---> The format must be a C-style format in quotes, such as \"%4.2lf\"\n";

// Resets the program-wide replacement state around every test.
class ReplaceTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // literal pointer.
    void SetUp() override {
        char pattern[] = "/tmp/pluvo_replace_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The replacement list, flags and error record are program-wide, so state left by an
        // earlier test would leak into this one.
        reset();
    }
    // Resets before deleting the directory so no entry or error state outlives the test that made
    // it.
    void TearDown() override {
        reset();
        std::filesystem::remove_all(dir_);
    }
    // Frees the list and zeroes the active flag, substitution count, row index, quiet flag and
    // error record, giving each test the state of a fresh run.
    static void reset() {
        free_replace_params();
        replace_active = 0;
        replace_count = 0;
        replace_line_index = 0;
        super_quiet_flag = 0;
        error_record = error_info();
    }
    // Same name means same file, so a later call overwrites an earlier one; the temporary stream
    // closes at the end of the statement, so the file is complete before its path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Loads a parameter list and a values file; returns what they printed.
    std::string load(const std::string& params, const std::string& values) {
        // Both files have fixed names, so each call replaces the previous pair.
        std::string p = write("params.txt", params);
        std::string v = write("values.txt", values);
        // One capture spans both reads, so warnings from either (such as the "is cut" notice) land
        // in the returned text.
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_replace_params(p.c_str()), 0);
        EXPECT_EQ(read_replace_vals(v.c_str()), 0);
        return testing::internal::GetCapturedStdout();
    }
    // Substitutes in a line buffer of the default size; returns the line and
    // sets `printed` to the console output.
    static std::string substitute(const std::string& text, std::string* printed = nullptr) {
        // Zero-filled buffer of the default size; the memcpy copies the terminator too, so text
        // must be shorter than kReplaceLineSize.
        std::vector<char> line(kReplaceLineSize, '\0');
        std::memcpy(line.data(), text.c_str(), text.size() + 1);
        testing::internal::CaptureStdout();
        // No size argument, unlike the calls in LinesThatWouldOutgrowTheirBufferAreLeftUnchanged,
        // so the function's default size applies and the buffer above matches it.
        replace_pairs_in_line(line.data());
        std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return line.data();
    }
    // Follows next links until null, so an empty list gives 0.
    static int list_length() {
        int n = 0;
        for (replace_pair* p = replace_list; p != nullptr; p = p->next) ++n;
        return n;
    }
    // Walks k links and returns null when the list is shorter; callers check list_length first.
    static replace_pair* entry(int k) {
        replace_pair* p = replace_list;
        while (p != nullptr && k-- > 0) p = p->next;
        return p;
    }
    // A token padded as the reports print it: "%-14s".
    static std::string padded(const std::string& token) {
        // Tokens of 14 characters or more get no padding; "[MANN]" (6) gets 8 blanks.
        return token + std::string(token.size() < 14 ? 14 - token.size() : 0, ' ');
    }
    // The value and usage reports of [MANN] = 0.0350 (used once) and [OTHER] = 4
    // (unused), each line of values indented by `indent`.
    static std::string report_text(const std::string& indent) {
        // The console report indents by one blank and the summary file by two, hence the
        // parameter. 0.035 under "%6.4lf" prints "0.0350", and the total of 1 is the single
        // substitution made before the reports run.
        return "\nUsing replacement values:\n" + indent + padded("[MANN]") + " = 0.0350\n" +
               indent + padded("[OTHER]") + " = 4\n"
               "\n"
               "\nTotal times a value was replaced: 1\n\n"
               "\nWas replacement value used?:\n" +
               indent + padded("[MANN]") + " = Yes\n" + indent + padded("[OTHER]") + " = No\n\n";
    }
    // Fresh per test from SetUp; removed with its files in TearDown.
    std::string dir_;
};

TEST_F(ReplaceTest, RealValueWithItsFormatAndTheUsageReport) {
    // Count line, then description, bracketed token and format per parameter; the row gives
    // [MANN]=0.035 and [OTHER]=4 in list order.
    std::string out = load("2\nManning roughness [MANN] \"%6.4lf\"\nunused [OTHER] \"%d\"\n",
                           "0.035 4\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(replace_active, 1);
    ASSERT_EQ(list_length(), 2);
    EXPECT_STREQ(entry(0)->token, "[MANN]");
    // The length includes both brackets.
    EXPECT_EQ(entry(0)->token_length, 6);
    EXPECT_STREQ(entry(0)->format, "%6.4lf");
    EXPECT_EQ(entry(0)->value_type, kReplaceReal);

    EXPECT_EQ(substitute("ROUGHNESS [MANN] end"), "ROUGHNESS 0.0350 end");
    EXPECT_EQ(replace_count, 1);

    std::string report = dir_ + "/summary.txt";
    {
        file_object f;
        // Both members take the same stream; close_file_object below closes it before the file is
        // read back.
        f.handle = f.guard = std::fopen(report.c_str(), "w");
        ASSERT_NE(f.handle, nullptr);
        testing::internal::CaptureStdout();
        // Values report first, then usage, matching the order report_text builds.
        print_replace_values(f);
        print_replace_usage(f);
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, report_text(" "));
        close_file_object(f);
    }
    // Read only after the block has closed the file, so everything written is on disk.
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, report_text("  "));   // the summary file indents by two blanks
    EXPECT_EQ(replace_count, 0);   // the usage report resets the count
}

TEST_F(ReplaceTest, CrLfParameterAndValueFilesReadLikeLf) {
    // Unquoted formats and the last value of the row sit right before the line
    // end, where a carriage return left behind would become part of them.
    const std::string params = "3\nname [NAME] %s\ncells [N] %d\nrough [MANN] \"%4.2lf\"\n";
    const std::string values = "outlet 12 0.035\n";
    // Inserts "\r" before each "\n"; the insert shifts that "\n" one place on, so the search
    // resumes at at+2. "a\nb\n" becomes "a\r\nb\r\n".
    auto crlf = [](std::string text) {
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, "\r");
        return text;
    };
    // load overwrites both files each pass; a count of 3 on the second pass shows the earlier list
    // is replaced, not appended to.
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "CR LF" : "LF");
        EXPECT_EQ(load(dos ? crlf(params) : params, dos ? crlf(values) : values), "");
        ASSERT_EQ(list_length(), 3);
        EXPECT_STREQ(entry(0)->format, "%s");
        EXPECT_STREQ(entry(1)->format, "%d");
        EXPECT_STREQ(entry(0)->text_value, "outlet");
        EXPECT_EQ(entry(1)->int_value, 12);
        EXPECT_DOUBLE_EQ(entry(2)->real_value, 0.035);
        // 0.035 under "%4.2lf" rounds to "0.04"; a stray "\r" in the format or last value would
        // show here.
        EXPECT_EQ(substitute("[NAME] [N] [MANN]."), "outlet 12 0.04.");
    }
}

TEST_F(ReplaceTest, ReportsPrintNothingWhileReplacementIsOff) {
    // Adds an entry directly, but no values file is read, so replacement stays off.
    char line[] = "x [A] %d";
    ASSERT_EQ(parse_replace_param(line), 0);
    // Never opened; the reports must print nothing and leave it alone while replacement is off.
    file_object f;
    testing::internal::CaptureStdout();
    print_replace_values(f);
    print_replace_usage(f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ReplaceTest, EveryTokenOfALineIsReplacedAndUnknownNamesAreReported) {
    // Two parameters are named [A]; the row maps [A]=2, [B]=four, the second [A]=3 and [AB]=5.
    load("4\n[A] %d\n[B] \"%s\"\n[A] %d\n[AB] %d\n", "2 four 3 5\n");
    struct line_case {
        const char* in;
        const char* out;
        int count;
        int unmatched;   // "unable to match" messages
    };
    const line_case cases[] = {
        {"[A] + [A] = [B]", "2 + 2 = four", 3, 0},   // a token twice, the first entry wins
        {"[AB] [A]", "5 2", 2, 0},                   // a token never matches a longer name
        {"x [NOPE] y", "x [NOPE] y", 0, 1},
        {"[A] [NOPE] [NOPE2]", "2 [NOPE] [NOPE2]", 1, 2},
        {"no brackets", "no brackets", 0, 0},
        {"[a]", "[a]", 0, 1},                        // names are case-sensitive
    };
    for (const auto& c : cases) {
        // substitute does not reset the count or the error record, so each case starts from zero.
        replace_count = 0;
        error_record = error_info();
        std::string printed;
        EXPECT_EQ(substitute(c.in, &printed), c.out) << c.in;
        EXPECT_EQ(replace_count, c.count) << c.in;
        // A name left without a value stops the run at its next check.
        EXPECT_EQ(error_record.code, c.unmatched > 0 ? kErrorPrinted : 0) << c.in;
        // Every message quotes the line after substitution: "[A] [NOPE] [NOPE2]" prints two
        // messages, each showing "2 [NOPE] [NOPE2]".
        std::string message = std::string("Error: unable to match replace pair: ") + c.out +
                              "\n  (no replacement value is given for this bracketed name; add it "
                              "to the parameter list, or remove the brackets)\n";
        std::string expected;
        for (int k = 0; k < c.unmatched; ++k) expected += message;
        EXPECT_EQ(printed, expected) << c.in;
    }
}

// A row holds one value per parameter of the list: fewer would leave the
// rest at 0, more would belong to none; both are refused naming the list's
// count.
TEST_F(ReplaceTest, ARowHoldsOneValuePerParameter) {
    // Four parameters, so each row needs exactly four values.
    std::string p = write("params.txt", "4\n[N] %d\n[S] \"%s\"\n[R] \"%4.2lf\"\n[M] %d\n");
    ASSERT_EQ(read_replace_params(p.c_str()), 0);
    const struct {
        const char* row;
        const char* message;
    } rows[] = {
        {"7, \"two words\"\n", "line 1: the parameter list's count 4 gives 4 values per row (one "
                               "per parameter), but the file holds 2 ([R] has no value)"},
        {"7 \"two words\" 1.5 3 9\n", "line 1: the parameter list's count 4 gives 4 values per "
                                     "row (one per parameter), but \"9\" follows the last of them"},
    };
    for (const auto& r : rows) {
        std::string v = write("values.txt", r.row);
        // Row index 0 selects the file's first row.
        replace_line_index = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_replace_vals(v.c_str()), -1) << r.row;
        const std::string out = testing::internal::GetCapturedStdout();
        // Searched rather than compared whole, so other output may come before the message.
        EXPECT_NE(out.find("Error: replacement values file " + v + ", " + r.message),
                  std::string::npos)
            << out;
        EXPECT_EQ(error_record.stop, 1);
        // Cleared so the next row's stop flag is its own.
        error_record = error_info{};
    }
    std::string v = write("values.txt", "7 \"two words\" 1.5 3\n");
    ASSERT_EQ(read_replace_vals(v.c_str()), 0);
    // 1.5 under "%4.2lf" prints "1.50"; the quoted value keeps its inner blank.
    EXPECT_EQ(substitute("[N]|[S]|[R]|[M]"), "7|two words|1.50|3");
}

TEST_F(ReplaceTest, BatchRunsTakeTheirRowAndARunBeyondTheLastRowStops) {
    std::string p = write("params.txt", "1\n[R] \"%3.1lf\"\n");
    std::string v = write("values.txt", "1.5\n2.5\n3.5\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_replace_params(p.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const char* expected[] = {"x 1.5", "x 2.5", "x 3.5"};
    for (int run = 0; run < 3; ++run) {
        // The values file is read again for every run; run k takes row k+1, so runs 0 to 2 step
        // through 1.5, 2.5 and 3.5.
        replace_line_index = run;
        ASSERT_EQ(read_replace_vals(v.c_str()), 0);
        EXPECT_EQ(substitute("x [R]"), expected[run]) << "run " << run;
        EXPECT_EQ(error_record.stop, 0);
    }
    replace_line_index = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_replace_vals(v.c_str()), -1);
    // Messages count runs and rows from 1, so index 3 reads "run 4 needs row 4" against 3 rows.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: the replacement values file " + v +
                  " holds 3 row(s) of values; run 4 needs row 4\n");
    EXPECT_EQ(error_record.code, kErrorPrinted);
    EXPECT_EQ(error_record.stop, 1);
}

TEST_F(ReplaceTest, QuotedNumbersAreReadAndOtherTextIsRefused) {
    // A quoted number is the number inside the quotes.
    load("3\n[N] %d\n[R] \"%4.2lf\"\n[S] %s\n", "\"12\", \"0.2\" \"a b\"\n");
    // "\"12\"" becomes the integer 12; the comma after it separates values as blanks do.
    EXPECT_EQ(entry(0)->int_value, 12);
    EXPECT_DOUBLE_EQ(entry(1)->real_value, 0.2);
    EXPECT_STREQ(entry(2)->text_value, "a b");
    EXPECT_EQ(substitute("[N] [R] [S]"), "12 0.20 a b");

    struct bad_case {
        const char* row;
        const char* shown;   // value quoted in the message
        int position;
        const char* token;
        const char* wanted;
    };
    // position counts values from 1, so [R] is value 2; shown is the raw field as written. 1.5 is
    // refused for %d rather than cut to 1, and 9999999999 lies outside the int range.
    const bad_case cases[] = {
        {"12 abc x", "abc", 2, "[R]", "a finite number"},
        {"12 0.2x x", "0.2x", 2, "[R]", "a finite number"},
        {"12 nan x", "nan", 2, "[R]", "a finite number"},
        {"12 1e999 x", "1e999", 2, "[R]", "a finite number"},
        // A decimal comma: read as 0 and 25 it shifted every later value.
        {"12 0,25 x", "0,25", 2, "[R]", "a finite number"},
        {"1.5 0.2 x", "1.5", 1, "[N]", "a whole number"},
        {"9999999999 0.2 x", "9999999999", 1, "[N]", "a whole number"},
    };
    for (const auto& c : cases) {
        error_record = error_info();
        std::string v = write("bad.txt", std::string("first row\n") + c.row + "\n");
        replace_line_index = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_replace_vals(v.c_str()), -1) << c.row;
        char expected[512];
        std::snprintf(expected, sizeof expected,
                      "Error: replacement values file %s, line 2: value %d (%s) is \"%s\", not %s\n",
                      v.c_str(), c.position, c.token, c.shown, c.wanted);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << c.row;
        EXPECT_EQ(error_record.code, kErrorPrinted) << c.row;
        EXPECT_EQ(error_record.stop, 1) << c.row;
    }
}

TEST_F(ReplaceTest, FormatsDecideTheTypeAndUnsafeFormatsAreRefused) {
    struct format_case {
        const char* line;
        int type;   // -1: refused with the format hint
    };
    // d gives an integer, s text, and f (with or without l) a real; anything else, a second
    // conversion, a star width or a three-digit width is refused.
    const format_case cases[] = {
        {"a [N] %d", kReplaceInteger},
        {"b [S] \"%s\"", kReplaceText},
        {"c [R] \"%6.4lf\"", kReplaceReal},
        {"d [P] \"%d%%\"", kReplaceInteger},   // a literal percent sign is fine
        {"e [W] \"%-8.3f\"", kReplaceReal},
        {"f [X] %e", -1},                      // none of d, f, s
        {"g [X] \"%d%d\"", -1},                // two conversions
        {"h [X] %ld", -1},                     // an int printed as a long
        {"i [X] %*d", -1},                     // a width taken from the arguments
        {"j [X] %123d", -1},                   // width of three digits
        {"k [X] %5.2lfs", -1},                 // text by its last letter, printed as a real
        {"l [X] \"%s%n\"", -1},
        {"m [X] %Lf", -1},
        {"n [X]", -1},                         // no format at all
    };
    for (const auto& c : cases) {
        // Emptied per case so replace_list holds at most this case's entry for the checks below.
        free_replace_params();
        // Writable copy, since parse_replace_param takes a non-const pointer.
        std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
        testing::internal::CaptureStdout();
        int result = parse_replace_param(line.data());
        std::string out = testing::internal::GetCapturedStdout();
        if (c.type < 0) {
            EXPECT_EQ(result, -1) << c.line;
            EXPECT_EQ(out, std::string(kMalformed) + c.line + "\n" + kHint) << c.line;
            EXPECT_EQ(replace_list, nullptr) << c.line;
        } else {
            EXPECT_EQ(result, 0) << c.line;
            EXPECT_EQ(out, "") << c.line;
            ASSERT_NE(replace_list, nullptr) << c.line;
            EXPECT_EQ(replace_list->value_type, c.type) << c.line;
        }
    }

    load("5\na [N] %d\nb [S] \"%s\"\nc [R] \"%6.4lf\"\nd [P] \"%d%%\"\ne [W] \"%-8.3f\"\n",
         "7 \"two words\" 0.035 9 1.25\n");
    // "%d%%" of 9 prints "9%"; "%-8.3f" of 1.25 prints "1.250" left-justified in 8 columns.
    EXPECT_EQ(substitute("[N]|[S]|[R]|[P]|[W]|"), "7|two words|0.0350|9%|1.250   |");
}

TEST_F(ReplaceTest, MalformedParameterLinesCreateNoEntry) {
    // Empty, no brackets, no closing bracket, no opening bracket, and brackets in reverse order.
    const char* lines[] = {"", "no brackets %d", "x [A %d", "x A] %d", "a] [b %d"};
    for (const char* text : lines) {
        std::vector<char> line(text, text + std::strlen(text) + 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse_replace_param(line.data()), -1) << text;
        // No format hint follows here, unlike the refusals in
        // FormatsDecideTheTypeAndUnsafeFormatsAreRefused.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kMalformed) + text + "\n");
        EXPECT_EQ(replace_list, nullptr) << text;
    }
}

TEST_F(ReplaceTest, ParameterFileFailures) {
    struct file_case {
        const char* text;   // null: no file
        int result;
        const char* message;
        int entries;
    };
    const std::string bad_line = std::string(kMalformed) + "bad line\n";
    const file_case cases[] = {
        {nullptr, -1, "Error: unable to open the replace parameter file.\n", 0},
        {"abc\n[A] %d\n", -1,
         "Error: unable to read the number of parameters in the parameter list file\n"
         "Error: parameter list file {path}, line 1: the number of parameters \"abc\" is not a "
         "whole number of 0 or more.\n", 0},
        {"3x\n[A] %d\n", -1,
         "Error: unable to read the number of parameters in the parameter list file\n"
         "Error: parameter list file {path}, line 1: the number of parameters \"3x\" is not a "
         "whole number of 0 or more.\n", 0},
        {"3\n[A] %d\nbad line\n", -1,
         "Error: parameter list file {path}, line 4: the number of parameters 3 (line 1) gives 3 "
         "parameter lines, but the file holds 2; give the number of parameters the number the "
         "file holds.\n", 1},
        {"2\n[A] %d\nbad line\n", 0, "", 1},
        {"2\n[A] %d\nbad line\n[C] %d\n", -1,
         "Error: parameter list file {path}, line 4: the number of parameters 2 (line 1) gives 2 "
         "parameter lines, but \"[C]\" follows the last of them; give the number of parameters "
         "the number the file holds, or remove what follows.\n", 1},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty state, then gets one [OLD] entry.
        reset();
        char line[] = "[OLD] %d";   // an earlier list is emptied first
        // [OLD] must be gone afterwards: the expected entry counts, 0 even when the open fails,
        // show reading empties the earlier list first.
        parse_replace_param(line);
        std::string path = dir_ + "/missing.txt";
        if (c.text) path = write("params.txt", c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_replace_params(path.c_str()), c.result);
        std::string out = testing::internal::GetCapturedStdout();
        std::string expected = c.message;
        const size_t mark = expected.find("{path}");
        // "{path}" is six characters long.
        if (mark != std::string::npos) expected.replace(mark, 6, path);
        // Lines that fail to parse are reported as malformed before any count error.
        if (c.text && std::strstr(c.text, "bad line")) expected = bad_line + expected;
        // The file object may print its own line before a failed open.
        if (!c.text) out = out.substr(out.size() >= expected.size() ? out.size() - expected.size() : 0);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(list_length(), c.entries);
        if (c.entries > 0) {
            EXPECT_STREQ(entry(0)->token, "[A]");
        }
    }
}

TEST_F(ReplaceTest, ValuesFileFailuresAndMissingRowsStopTheRun) {
    std::string p = write("params.txt", "2\n[R] \"%4.2lf\"\n[S] %s\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_replace_params(p.c_str()), 0);
    // Discards the captured output; only the failures below are checked.
    testing::internal::GetCapturedStdout();

    std::string missing = dir_ + "/none.txt";
    std::string empty = write("empty.txt", "");
    std::string rows = write("rows.txt", "1.5 a\n");
    struct row_case {
        std::string path;
        int index;
        std::string message;
    };
    // A missing file, a file with no rows, and a negative index, which is refused even though the
    // file has a row.
    const row_case cases[] = {
        {missing, 0, "Error: unable to open the value file " + missing + "\n"},
        {empty, 0,
         "Error: the replacement values file " + empty +
             " holds 0 row(s) of values; run 1 needs row 1\n"},
        {rows, -1,
         "Error: the replacement values file " + rows +
             " holds 1 row(s) of values; run 0 needs row 0\n"},
    };
    for (const auto& c : cases) {
        error_record = error_info();
        replace_line_index = c.index;
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_replace_vals(c.path.c_str()), -1) << c.path;
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_GE(out.size(), c.message.size());
        // Only the tail is compared, since the file object may print first.
        EXPECT_EQ(out.substr(out.size() - c.message.size()), c.message);
        EXPECT_EQ(error_record.code, kErrorPrinted);
        EXPECT_EQ(error_record.stop, 1);
        // A failed values read leaves replacement off.
        EXPECT_EQ(replace_active, 0);
    }
}

TEST_F(ReplaceTest, OverlongFieldsAreCut) {
    const std::string name = "[ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789]";
    std::string params = "2\n" + name + " %d\n[T] \"%s\"\n";
    std::string out = load(params, "1 " + std::string(300, 'w') + "\n");
    ASSERT_EQ(list_length(), 2);
    // The 38-character name keeps its first 27 characters, losing its closing bracket; the
    // 300-character value keeps 249.
    EXPECT_EQ(entry(0)->token_length, 27);
    EXPECT_EQ(std::string(entry(0)->token), name.substr(0, 27));
    EXPECT_EQ(std::strlen(entry(1)->text_value), 249u);
    EXPECT_NE(out.find("is cut"), std::string::npos);

    free_replace_params();
    // The 13-character format keeps its first 11 characters and is still accepted as a real.
    char line[] = "[F] \"%6.4lf______x\"";
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_replace_param(line), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(replace_list->format, "%6.4lf_____");
}

TEST_F(ReplaceTest, LinesThatWouldOutgrowTheirBufferAreLeftUnchanged) {
    // [A] is twenty v's and [B] is 3.
    load("2\n[A] \"%s\"\n[B] %d\n", std::string(20, 'v') + " 3\n");
    struct long_case {
        std::string line;
        int size;   // buffer size including the NUL
    };
    const long_case cases[] = {
        {"[B] ab [A] cd", 20},
        {std::string(24990, 'x') + "[B][A]", kReplaceLineSize},
    };
    for (const auto& c : cases) {
        std::vector<char> line(static_cast<size_t>(c.size), '\0');
        std::memcpy(line.data(), c.line.c_str(), c.line.size() + 1);
        replace_count = 0;
        // Cleared so the checks below show that a refused line marks no entry as used.
        entry(0)->used = entry(1)->used = 0;
        testing::internal::CaptureStdout();
        replace_pairs_in_line(line.data(), c.size);
        std::string out = testing::internal::GetCapturedStdout();
        // All or nothing: "3 ab [A] cd" alone would fit in 19 characters, yet [B] is not replaced
        // either.
        EXPECT_EQ(std::string(line.data()), c.line);
        EXPECT_EQ(out, "Error: replacing the bracketed names would make this line longer than " +
                           std::to_string(c.size - 1) + " characters; it is used unchanged:\n" +
                           c.line + "\n");
        EXPECT_EQ(replace_count, 0);
        EXPECT_EQ(entry(0)->used, 0);
        EXPECT_EQ(entry(1)->used, 0);
    }
    // A value that holds its own name after its first character would grow the
    // line for ever: the growth ends at the buffer and the line stays as it was.
    std::snprintf(entry(0)->text_value, sizeof entry(0)->text_value, "x[A]");
    std::vector<char> line(2000, '\0');
    std::strcpy(line.data(), "[A]");
    testing::internal::CaptureStdout();
    replace_pairs_in_line(line.data(), 2000);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(line.data(), "[A]");
    EXPECT_NE(out.find("longer than 1999 characters"), std::string::npos);
    // The single entry point with the position: -1 when it would not fit.
    char small[12] = "ab[B]";
    int length = 5;
    EXPECT_EQ(replace_pair_at(small, 2, length, 6), 1);   // "ab3" fits
    EXPECT_STREQ(small, "ab3");
    EXPECT_EQ(length, 3);
    std::strcpy(small, "[A]");
    length = 3;
    // "x[A]" plus its terminator needs 5 bytes; with a size of 4 nothing changes.
    EXPECT_EQ(replace_pair_at(small, 0, length, 4), -1);   // "x[A]" needs 5
    EXPECT_STREQ(small, "[A]");
}

TEST_F(ReplaceTest, ReadLineSubstitutesWhileReplacementIsActive) {
    std::string path = write("input.txt", "MANNING [MANN]\nCELLS [N]\n");
    file_object f;
    // Opened before the values are loaded, so the same stream is read both before and after
    // replacement is switched on.
    ASSERT_TRUE(open_file_named(f, path.c_str(), "r"));
    text_line line;
    ASSERT_EQ(read_line(line, f), 1);
    EXPECT_STREQ(line.c_str(), "MANNING [MANN]");   // replacement still off
    // Loading switches replacement on mid-file, and the next read_line applies it.
    load("2\n[MANN] \"%6.4lf\"\n[N] %d\n", "0.035 12\n");
    ASSERT_EQ(read_line(line, f), 1);
    EXPECT_STREQ(line.c_str(), "CELLS 12");
    // Only [N] is counted; the [MANN] line was read while replacement was off.
    EXPECT_EQ(replace_count, 1);
    close_file_object(f);
}

TEST(ReplaceLineFilter, ReadLineSubstitutesOnlyWhileActive) {
    // A plain test without the fixture, so it builds one entry by hand and saves and restores the
    // list and flag itself.
    replace_pair pair;
    std::strcpy(pair.token, "[K]");
    pair.token_length = 3;
    std::strcpy(pair.format, "%d");
    pair.value_type = 0;
    pair.int_value = 7;
    replace_pair* saved_list = replace_list;
    int saved_active = replace_active;

    file_object f;
    // tmpfile gives a read-write stream, written below and rewound before reading.
    f.handle = std::tmpfile();
    f.guard = f.handle;
    std::strcpy(f.mode, "r");
    // The third line: 7,500 names in 30,000 characters that grow to 67,500,
    // beyond the line's own length and any fixed line buffer.
    std::string many;
    // 7,500 copies of "[K] " make 30,000 characters.
    for (int i = 0; i < 7500; ++i) many += "[K] ";
    // Three lines: LF, CRLF, and the long one.
    std::fputs(("k [K] z\nk [K] z\r\n" + many + "\n").c_str(), f.handle);
    std::rewind(f.handle);
    text_line buf;
    replace_list = &pair;
    replace_active = 1;
    // Installs the filter read_line applies; removed again at the end so later reads are
    // unfiltered.
    set_line_filter(&replace_line_filter);
    ASSERT_EQ(read_line(buf, f), 1);
    EXPECT_STREQ(buf.c_str(), "k 7 z");
    // With replacement off the CRLF line comes back unchanged except for the dropped "\r".
    replace_active = 0;
    ASSERT_EQ(read_line(buf, f), 1);
    EXPECT_STREQ(buf.c_str(), "k [K] z");
    replace_active = 1;
    // The entry is read when each line is substituted, so changing the format now takes effect; 7
    // under "%08d" prints "00000007".
    std::strcpy(pair.format, "%08d");
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_line(buf, f), 1);
    // No error is printed: unlike a fixed buffer, the text line grows to fit.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string grown;
    for (int i = 0; i < 7500; ++i) grown += "00000007 ";
    // 7,500 times nine characters gives 67,500, trailing blank included.
    EXPECT_EQ(std::string(buf.c_str()), grown);

    set_line_filter(nullptr);
    std::fclose(f.handle);
    // Cleared after fclose so the object holds no stream that is already closed.
    f.handle = nullptr;
    f.guard = nullptr;
    // Puts back the program-wide list and flag; pair lives on the stack and must not stay linked
    // once the test returns.
    replace_list = saved_list;
    replace_active = saved_active;
}

}  // namespace
