// Line and token readers: separator and quote rules, long tokens and lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_object.h"
#include "core/text.h"

namespace {

// A modifiable line buffer holding `text`.
std::vector<char> line_of(const std::string& text) {
    // Zero-filled and 16 bytes longer than the text, so the copied terminator is followed by more
    // NULs; callers get a writable copy that the in-place readers may shorten.
    std::vector<char> buf(text.size() + 16, '\0');
    // Copying size() + 1 bytes brings the terminator along with the text.
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    return buf;
}

// The same buffer goes to every call because next_word takes each token off the front of the line.
// Blanks and commas separate, and the quoted "two words" keeps its inner blank. The calls yield
// "abc", "12", "two words" and then "x".
TEST(NextWord, PopsTheTokensOfAMixedLineInTurn) {
    auto line = line_of("  abc, 12 ,\"two words\"  x");
    char token[kTokenSize];
    const char* expected[] = {"abc", "12", "two words", "x"};
    for (const char* want : expected) {
        ASSERT_EQ(next_word(line.data(), token), 1) << want;
        EXPECT_STREQ(token, want);
    }
    // When only separators or nothing is left, the reader returns 0 and still writes an empty
    // token.
    EXPECT_EQ(next_word(line.data(), token), 0);
    EXPECT_STREQ(token, "");
}

// One row gives the input line, the expected return value, the expected token and what the line
// should hold after the call.
struct word_case {
    const char* line;
    int result;
    const char* token;
    const char* rest;   // the line after the call
};

TEST(NextWord, SeparatorAndQuoteRules) {
    // In the row with empty quotes, the two quote characters become blanks and the result is 0
    // although "next" remains. So a 0 from next_word alone does not prove the line is used up.
    const word_case cases[] = {
        {" , ,\t ,", 0, "", " , ,\t ,"},          // only separators: line unchanged
        {"", 0, "", ""},
        {"\"two words", 1, "two words", ""},      // no closing quote: runs to the end
        {"\"ab\"cd ef", 1, "ab", "cd ef"},        // text right after the closing quote
        {"\"\" next", 0, "", "   next"},          // empty quotes become blanks
        {"a\"b c", 1, "a\"b", "c"},               // a quote inside a plain token
        {"\tabc\tdef\n", 1, "abc", "def\n"},
        {"x,y", 1, "x", "y"},
        {"abc\r", 1, "abc\r", ""},                // a carriage return is no separator
        {"\"a, b\t c\",d", 1, "a, b\t c", "d"},   // separators inside quotes are kept
    };
    // Each row runs twice: once through next_word, which moves the remainder to the front of the
    // buffer, and once through next_word_at, which only advances a cursor.
    for (const auto& c : cases) {
        auto line = line_of(c.line);
        char token[kTokenSize];
        // Starting the token as "junk" shows the reader overwrites it even when it returns 0 with
        // an empty token.
        std::strcpy(token, "junk");
        EXPECT_EQ(next_word(line.data(), token), c.result) << c.line;
        EXPECT_STREQ(token, c.token) << c.line;
        // The rest must match exactly, so the separators after a token are consumed too. For "x,y"
        // the comma goes and "y" is left.
        EXPECT_STREQ(line.data(), c.rest) << c.line;

        // The cursor form gives the same token and leaves the same rest at the
        // cursor; the line itself keeps its length.
        auto walked = line_of(c.line);
        // The cursor starts at the line's first byte. After the call it must point at the same
        // rest that next_word leaves.
        char* cursor = walked.data();
        std::strcpy(token, "junk");
        EXPECT_EQ(next_word_at(cursor, token), c.result) << c.line;
        EXPECT_STREQ(token, c.token) << c.line;
        EXPECT_STREQ(cursor, c.rest) << c.line;
        // The buffer's length is unchanged after the cursor walk, so next_word_at writes no
        // terminator before the end of the line. The token is copied out, not cut in place.
        EXPECT_EQ(std::strlen(walked.data()), std::strlen(c.line)) << c.line;
    }
}

// The first call only blanks the empty quotes and returns 0. The second skips those blanks and
// returns "next". A loop that stops at the first 0 would never see it.
TEST(NextWord, GoesOnAfterEmptyQuotes) {
    auto line = line_of("\"\" next");
    char token[kTokenSize];
    EXPECT_EQ(next_word(line.data(), token), 0);
    EXPECT_EQ(next_word(line.data(), token), 1);
    EXPECT_STREQ(token, "next");
}

// A 3000-character token is longer than kTokenSize. The reader keeps kTokenSize - 1 characters
// plus the NUL and drops the rest of the token, so the next read starts at "tail". The loop checks
// the plain and quoted forms alike.
TEST(NextWord, LongTokenIsCutToTheTokenBufferAndConsumedWhole) {
    for (bool quoted : {false, true}) {
        std::string big(3000, 'q');
        std::string text = quoted ? "\"" + big + "\" tail" : big + " tail";
        auto line = line_of(text);
        // A token buffer of exactly kTokenSize inside a larger guarded block.
        std::vector<char> token(kTokenSize + 8, '#');
        ASSERT_EQ(next_word(line.data(), token.data()), 1);
        EXPECT_EQ(std::strlen(token.data()), static_cast<size_t>(kTokenSize - 1));
        EXPECT_EQ(token[kTokenSize], '#');   // nothing written past the buffer
        // The whole 3000-character run, with its closing quote and the blank after it, has been
        // consumed.
        EXPECT_STREQ(line.data(), "tail");
    }
}

// The stream token reader takes tokens as scanf's "%Ns" does: compared with
// fscanf on the same text, token by token, and on what is left after each.
TEST(ReadStreamToken, TakesTokensAsScanfDoes) {
    // Each row gives a stream text and the token buffer size passed to read_stream_token.
    struct stream_case {
        const char* text;
        int token_size;   // buffer size including the NUL
    };
    // Each row is checked against fscanf with width token_size - 1. A run longer than that width
    // becomes several tokens, and a comma is an ordinary character.
    const stream_case cases[] = {
        {"1 2 3\n4 5 6\n", 32},
        {"  \t12\r\n\v\f-7,8\r\n", 32},            // CR LF lines, every white space, comma kept
        {"123456789012 x", 5},                        // a longer run gives several tokens
        {"abcd efgh", 5},                             // exactly N characters, then a blank
        {"abcd", 5},                                  // exactly N characters, then the end
        {"", 8},
        {" \n\t ", 8},                                // white space only
        {"7", 2},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.text);
        // Two temporary files with the same content. One is read by read_stream_token, the other
        // by fscanf, so results and positions can be compared step by step.
        FILE* ours = std::tmpfile();
        FILE* theirs = std::tmpfile();
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(theirs, nullptr);
        for (FILE* f : {ours, theirs}) {
            std::fputs(c.text, f);
            // Rewinding after the write makes both readers start at the first byte.
            std::rewind(f);
        }
        char format[16];
        // Builds the width format from the buffer size. For token_size 5 the format is "%4s",
        // which leaves room for the NUL.
        std::snprintf(format, sizeof format, "%%%ds", c.token_size - 1);
        // Twenty rounds exceed the token count of every row; "1 2 3\n4 5 6\n" has 6 tokens. Each
        // row ends through the break when fscanf finds no token.
        for (int k = 0; k < 20; ++k) {
            // Both buffers are 4 bytes longer than token_size and filled with '#', so
            // a[token_size] shows any write past the allowed size.
            std::vector<char> a(static_cast<size_t>(c.token_size) + 4, '#');
            std::vector<char> b(static_cast<size_t>(c.token_size) + 4, '#');
            // read_stream_token returns the token length, and a negative value when no token was
            // read. That is what the next assertion compares with fscanf's success.
            const int length = read_stream_token(ours, a.data(), c.token_size);
            const bool got = std::fscanf(theirs, format, b.data()) == 1;
            // Both must agree on whether a token exists. An empty or white-space-only text must
            // give none on the first round.
            ASSERT_EQ(length >= 0, got) << "token " << k;
            EXPECT_EQ(a[static_cast<size_t>(c.token_size)], '#');   // nothing past the buffer
            if (!got) break;
            EXPECT_STREQ(a.data(), b.data()) << "token " << k;
            EXPECT_EQ(length, static_cast<int>(std::strlen(b.data())));
            // Equal ftell values show both readers consumed the same leading white space and
            // stopped at the same byte after the token. For "123456789012 x" with width 4, both
            // stop after "1234".
            EXPECT_EQ(std::ftell(ours), std::ftell(theirs)) << "token " << k;
        }
        std::fclose(ours);
        std::fclose(theirs);
    }
}

// next_double and next_int each take one word and convert its leading number. They return 1
// whenever a word was taken, even one that holds no number, in which case the value is 0. Quotes
// are not removed, "12abc" gives 12, and "2.75" gives the integer 2.
TEST(NextNumber, ConversionAndConsumption) {
    struct number_case {
        const char* line;
        int result;
        double real;      // value of next_double
        int integer;      // value of next_int
        const char* rest;
    };
    const number_case cases[] = {
        {"abc 5", 1, 0.0, 0, "5"},               // not a number: 0, still consumed
        {"1.5e3,", 1, 1500.0, 1, ""},
        {"12abc rest", 1, 12.0, 12, "rest"},
        {"  -7,8", 1, -7.0, -7, "8"},
        {"\"3\" x", 1, 0.0, 0, "x"},             // quotes are ordinary characters here
        {" , \t", 0, 0.0, 0, " , \t"},          // nothing left: line unchanged
        {"", 0, 0.0, 0, ""},
        {"2.75\n", 1, 2.75, 2, ""},
    };
    for (const auto& c : cases) {
        auto line_d = line_of(c.line);
        // The 99 start value shows that each outcome writes the output. In the rows with result 0
        // the value ends as 0.
        double d = 99.0;
        EXPECT_EQ(next_double(line_d.data(), d), c.result) << c.line;
        EXPECT_DOUBLE_EQ(d, c.real) << c.line;
        EXPECT_STREQ(line_d.data(), c.rest) << c.line;

        // Each reader gets its own fresh copy, because both shorten the line they read.
        auto line_i = line_of(c.line);
        int i = 99;
        EXPECT_EQ(next_int(line_i.data(), i), c.result) << c.line;
        EXPECT_EQ(i, c.integer) << c.line;
        EXPECT_STREQ(line_i.data(), c.rest) << c.line;
    }
}

// next_double reads the 2000-character token and gets 5. The whole token is still consumed, so "6"
// is left.
TEST(NextNumber, OversizedTokensStayBounded) {
    // A 2000-character token: converted from its first 1023 characters only.
    auto line = line_of("5" + std::string(1999, 'x') + " 6");
    double d = 0.0;
    ASSERT_EQ(next_double(line.data(), d), 1);
    EXPECT_DOUBLE_EQ(d, 5.0);
    EXPECT_STREQ(line.data(), "6");

    // An integer beyond the int range is clamped instead of wrapping.
    const struct {
        std::string text;
        int value;
    } clamps[] = {{"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
                  {std::string(2000, '9'), INT_MAX}};
    // Every clamp row holds a single word, so the line is empty afterwards. Values past INT_MAX or
    // below INT_MIN come back as that bound, including a 2000-digit run.
    for (const auto& c : clamps) {
        auto l = line_of(c.text);
        int v = 0;
        ASSERT_EQ(next_int(l.data(), v), 1);
        EXPECT_EQ(v, c.value);
        EXPECT_STREQ(l.data(), "");
    }
}

// parse_real_token and parse_int_token judge one whole token, not a leading part. The rows show
// that one trailing CR is allowed, that the int check refuses points and exponents, and that a
// single comma inside digits is reported as decimal_comma for reals. NaN, infinity and overflow to
// infinity are reported as not_finite, and an empty token as missing.
TEST(CheckedNumbers, WholeTokensOfTheAskedKindOnly) {
    using ns = number_status;
    struct checked_case {
        const char* token;
        ns real_status;
        double real;       // value when real_status is ok (else 0)
        ns int_status;
        int integer;       // value when int_status is ok (else 0)
    };
    const checked_case cases[] = {
        {"42", ns::ok, 42.0, ns::ok, 42},
        {"-7\r", ns::ok, -7.0, ns::ok, -7},                 // CR of a CRLF line end
        {"2.5e3", ns::ok, 2500.0, ns::not_number, 0},
        {"1e-320", ns::ok, 1e-320, ns::not_number, 0},     // underflow is still finite
        {"12abc", ns::not_number, 0.0, ns::not_number, 0},
        {"0,05", ns::decimal_comma, 0.0, ns::not_number, 0},
        {"-10,5\r", ns::decimal_comma, 0.0, ns::not_number, 0},
        {"1,2,3", ns::not_number, 0.0, ns::not_number, 0},
        {"0.1,2", ns::not_number, 0.0, ns::not_number, 0},
        {"2\r5", ns::not_number, 0.0, ns::not_number, 0},
        {"nan", ns::not_finite, 0.0, ns::not_number, 0},
        {"-NaN", ns::not_finite, 0.0, ns::not_number, 0},
        {"inf", ns::not_finite, 0.0, ns::not_number, 0},
        {"-Infinity", ns::not_finite, 0.0, ns::not_number, 0},
        {"1e999", ns::not_finite, 0.0, ns::not_number, 0},
        {"2147483647", ns::ok, 2147483647.0, ns::ok, INT_MAX},
        {"-2147483648", ns::ok, -2147483648.0, ns::ok, INT_MIN},
        {"2147483648", ns::ok, 2147483648.0, ns::out_of_range, 0},
        {"-99999999999999999999999", ns::ok, -1e23, ns::out_of_range, 0},
        {"", ns::missing, 0.0, ns::missing, 0},
    };
    for (const checked_case& c : cases) {
        SCOPED_TRACE(c.token);
        // Starting at 99 shows the output is set to 0 on every refusal, not left as it was.
        double d = 99.0;
        EXPECT_EQ(parse_real_token(c.token, d), c.real_status);
        EXPECT_DOUBLE_EQ(d, c.real);
        int i = 99;
        EXPECT_EQ(parse_int_token(c.token, i), c.int_status);
        EXPECT_EQ(i, c.integer);
    }
}

// The checked readers consume and copy the next token whatever its status, so a refused token can
// be shown in a message and the line moves on. After "nan" and "2147483648", the 7 is read
// normally.
TEST(CheckedNumbers, NextTokenIsConsumedAndShownWhateverItHolds) {
    auto line = line_of(" nan, 2147483648\t7 ");
    char token[kTokenSize];
    double d = 1.0;
    EXPECT_EQ(next_checked_double(line.data(), d, token), number_status::not_finite);
    EXPECT_STREQ(token, "nan");
    EXPECT_EQ(d, 0.0);
    int i = 1;
    EXPECT_EQ(next_checked_int(line.data(), i, token), number_status::out_of_range);
    EXPECT_STREQ(token, "2147483648");
    EXPECT_EQ(next_checked_int(line.data(), i, token), number_status::ok);
    EXPECT_EQ(i, 7);
    // At the end of the line the status is missing and the copied token is empty.
    EXPECT_EQ(next_checked_double(line.data(), d, token), number_status::missing);
    EXPECT_STREQ(token, "");
    // number_status_words gives the phrase used in messages for each status.
    EXPECT_STREQ(number_status_words(number_status::not_finite), "is not finite");
    EXPECT_STREQ(number_status_words(number_status::out_of_range), "is outside the int range");
}

TEST(CheckedNumbers, StrictTokensOfALineAcceptedOrRefused) {
    // Each line holds one real, read by next_checked_double, read_real and
    // read_real_at, then "|" and whatever the record has after it.
    using ns = number_status;
    // 1021 digits after the point make a 1022-character token, which is accepted. The row of "0"
    // and 1022 zeros followed by "5e2" is 1026 characters and is refused as too_long.
    const std::string digits(1021, '1');   // 1022 characters with the point below
    const struct strict_case {
        std::string line;
        ns status;
        double value;            // when ok
        const char* token;       // token shown (prefix) when refused
    } cases[] = {
        {"0.25 |", ns::ok, 0.25, ""},
        {"1.5e3, |", ns::ok, 1500.0, ""},              // a comma after a number still separates
        {"-7,\t|", ns::ok, -7.0, ""},
        {"0,25 |", ns::decimal_comma, 0.0, "0,25"},    // was read as 0, the 25 left over
        {"10,5 |", ns::decimal_comma, 0.0, "10,5"},
        {"-2,5e3 |", ns::decimal_comma, 0.0, "-2,5"},
        {"100,475,1 |", ns::decimal_comma, 0.0, "100,475"},
        {"1.5,|", ns::ok, 1.5, ""},                   // a point: the comma separates
        {"5,|", ns::ok, 5.0, ""},
        {"." + digits + " |", ns::ok, 0.1111111111111111, ""},
        {"0.5123e2" + std::string(1020, ' ') + " |", ns::ok, 51.23, ""},
        {"0" + std::string(1022, '0') + "5e2 |", ns::too_long, 0.0, "0000"},   // cut, read 0 before
        {"0." + std::string(2000, '5') + " |", ns::too_long, 0.0, "0.55"},
        {"abc |", ns::not_number, 0.0, "abc"},
        {"inf |", ns::not_finite, 0.0, "inf"},
        {"  ", ns::missing, 0.0, ""},
    };
    // Each row checks three readers on the same text: next_checked_double, read_real on a line
    // buffer and read_real_at on a cursor. A trailing "|" shows what each leaves behind.
    for (const strict_case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        char token[kTokenSize];
        auto a = line_of(c.line);
        double d = 9.0;
        EXPECT_EQ(next_checked_double(a.data(), d, token), c.status);
        if (c.status == ns::ok) {
            EXPECT_DOUBLE_EQ(d, c.value);
        } else {
            // Comparing with rfind at position 0 checks only that the shown token starts with
            // c.token, since a token that is too long is shown cut.
            EXPECT_EQ(std::string(token).rfind(c.token, 0), 0u) << token;
        }

        // Resets the shared error state so each row's message and code do not carry over from the
        // row before.
        error_record = error_info{};
        current_summary_file = nullptr;
        const input_place at{"file", "f.txt", 2, nullptr, 0, 0};
        auto b = line_of(c.line);
        double via_line = 9.0;
        double via_cursor = 9.0;
        // Refusals are printed to stdout, so the output of both reads is captured for the checks
        // below.
        testing::internal::CaptureStdout();
        // The braces build the field description with the name "rate" only. Its range is left to
        // that type's defaults.
        const bool took = read_real(b.data(), {"rate"}, at, via_line);
        auto e = line_of(c.line);
        char* walk = e.data();
        const bool took_at = read_real_at(walk, {"rate"}, at, via_cursor);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(took, c.status == ns::ok);
        EXPECT_EQ(took_at, c.status == ns::ok);
        if (c.status == ns::ok) {
            EXPECT_DOUBLE_EQ(via_line, c.value);
            EXPECT_DOUBLE_EQ(via_cursor, c.value);
            // On success the number and the separators after it, such as a comma or tab, are gone,
            // leaving "|".
            EXPECT_STREQ(b.data(), "|");       // the number and its separators taken off
            EXPECT_STREQ(walk, "|");
        } else {
            // A refusal names the place and then "the rate".
            EXPECT_EQ(out.rfind("Error: file f.txt, line 2: the rate ", 0), 0u) << out;
            if (c.status != ns::missing) {
                // For a missing value the message needs no status phrase, so only the other
                // statuses are searched for theirs.
                EXPECT_NE(out.find(number_status_words(c.status)), std::string::npos) << out;
            }
        }
    }
    // Leaves the shared error state clear for the tests that follow.
    error_record = error_info{};
}

TEST(CheckedNumbers, RealWordsKeepADecimalCommaToBeRefused) {
    // The expected tokens show how next_number_word_at keeps a comma. A comma that joins digits
    // stays in the word once: "0,25", "-3,5e2" and the first comma of "2020,6,1". A comma followed
    // by a letter separates, as in "1,x", and quotes are removed from "4,5".
    auto line = line_of(" 0,25 1,x\t-3,5e2, \"4,5\" 2020,6,1 7");
    char* cursor = line.data();
    char token[kTokenSize];
    const char* expected[] = {"0,25", "1", "x", "-3,5e2", "4,5", "2020,6", "1", "7"};
    for (const char* want : expected) {
        ASSERT_EQ(next_number_word_at(cursor, token), 1) << want;
        EXPECT_STREQ(token, want);
    }
    EXPECT_EQ(next_number_word_at(cursor, token), 0);
    double v = 9.0;
    // The kept comma lets parse_real_token report decimal_comma rather than read "0" and leave
    // "25" as a separate value.
    EXPECT_EQ(parse_real_token("0,25", v), number_status::decimal_comma);
    EXPECT_EQ(parse_real_token("2020,6", v), number_status::decimal_comma);
    EXPECT_EQ(parse_real_token("-3,5e2", v), number_status::not_number);
}

TEST(CheckedNumbers, AFixedLayoutLineTakesNoExtraValue) {
    // Each row gives the text left after a line's fixed values, whether it is accepted, and the
    // token a refusal must name.
    const struct extra_case {
        const char* rest;     // what is left of the line after its values
        bool accepted;
        const char* shown;    // the token named in the refusal
    } cases[] = {
        {"", true, ""},
        {" \t , ", true, ""},
        {"\r", true, ""},
        {" 7", false, "7"},
        {", 25", false, "25"},
        {" \"a b\" x", false, "a b"},
    };
    for (const extra_case& c : cases) {
        SCOPED_TRACE(c.rest);
        char token[kTokenSize];
        // nothing_left accepts a rest made only of blanks, tabs, commas or a lone CR. Otherwise it
        // copies the first extra token, with quotes removed, into token.
        EXPECT_EQ(nothing_left(c.rest, token), c.accepted);
        EXPECT_STREQ(token, c.shown);
        error_record = error_info{};
        current_summary_file = nullptr;
        testing::internal::CaptureStdout();
        // refuse_extra_values prints the place, the number of values (3) and the layout name, and
        // quotes the extra token.
        const bool ok =
            refuse_extra_values(c.rest, 3, "a RATES line", {"rain file", "r.txt", 5, nullptr, 0, 0});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(out.rfind("Error: rain file r.txt, line 5: the line holds more than the 3 "
                                "values of a RATES line: \"" + std::string(c.shown) + "\" follows",
                                0),
                      0u) << out;
            // A printed refusal leaves kErrorPrinted as the shared error code.
            EXPECT_EQ(error_record.code, kErrorPrinted);
        }
    }
    error_record = error_info{};
}

// Each row gives a token, a range, the statuses of the real and int checks, and the sentence for
// the real fault.
TEST(CheckedNumbers, FieldRangesWithOpenAndClosedEnds) {
    using ns = number_status;
    const struct range_case {
        const char* token;
        number_range range;
        ns real_status;
        ns int_status;
        const char* sentence;   // describe_number_fault of the real read, field "porosity"
    } cases[] = {
        {"0.4", open_range(0, 1), ns::ok, ns::not_number, ""},
        {"1", open_range(0, 1), ns::outside_field, ns::outside_field,
         "the porosity 1 is outside its range: it must be above 0 and below 1"},
        {"0", open_range(0, 1), ns::outside_field, ns::outside_field, nullptr},
        {"0", at_least(0), ns::ok, ns::ok, ""},
        {"-5", at_least(0), ns::outside_field, ns::outside_field,
         "the porosity -5 is outside its range: it must be at least 0"},
        {"1e308", closed_range(-500, 9000), ns::outside_field, ns::not_number,
         "the porosity 1e308 is outside its range: it must be at least -500 and at most 9000"},
        {"9000", closed_range(-500, 9000), ns::ok, ns::ok, ""},
        {"1.5", above_to(0, 1.5), ns::ok, ns::not_number, ""},
        {"0", from_below(0, 1), ns::ok, ns::ok, ""},
        {"l.0", kAnyNumber, ns::not_number, ns::not_number, "the porosity \"l.0\" is not a number"},
        {"nan", kAnyNumber, ns::not_finite, ns::not_number, "the porosity \"nan\" is not finite"},
        {"", kAnyNumber, ns::missing, ns::missing, "the porosity is missing"},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.token);
        double d = 0.0;
        int i = 0;
        EXPECT_EQ(check_real_token(c.token, c.range, d), c.real_status);
        EXPECT_EQ(check_int_token(c.token, c.range, i), c.int_status);
        // A null or empty sentence means the row checks statuses only. The "0" open-range row uses
        // null.
        if (c.sentence != nullptr && c.sentence[0] != '\0') {
            char text[256];
            // describe_number_fault writes at most sizeof text bytes, naming the field, the token
            // and the range's bounds in words.
            describe_number_fault(c.real_status, "porosity", c.token, c.range, text, sizeof text);
            EXPECT_STREQ(text, c.sentence);
        }
    }
    char text[64];
    // describe_range turns a range into the words used after "it must be" in the sentences above.
    describe_range(kAnyNumber, text, sizeof text);
    EXPECT_STREQ(text, "any number");
    describe_range(above(0), text, sizeof text);
    EXPECT_STREQ(text, "above 0");
}

// describe_place adds the line, card, row and column only when they are set. A column of 0 leaves
// out "column", and a line of 0 leaves only the kind and the file name.
TEST(CheckedNumbers, RefusalNamesTheFileLineCardAndCell) {
    const struct place_case {
        input_place at;
        const char* text;
    } cases[] = {
        {{"low-spot file", "spots.txt", 3, nullptr, 0, 0}, "low-spot file spots.txt, line 3"},
        {{"project file", "p.prj", 12, "latitude", 0, 0}, "project file p.prj, line 12, card latitude"},
        {{"map", "elev.asc", 8, nullptr, 2, 3}, "map elev.asc, line 8, row 2, column 3"},
        {{"map", "elev.asc", 8, nullptr, 2, 0}, "map elev.asc, line 8, row 2"},
        {{"study file", "mc.in", 0, nullptr, 0, 0}, "study file mc.in"},
    };
    for (const place_case& c : cases) {
        char text[256];
        describe_place(c.at, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A bad value: refused with the whole message and code 4000; the token is consumed.
    error_record = error_info{};
    current_summary_file = nullptr;
    auto line = line_of(" abc 1.5 7");
    const input_place at{"low-spot file", "spots.txt", 4, nullptr, 0, 0};
    double width = 9.0;
    testing::internal::CaptureStdout();
    // The refused "abc" is still consumed, so the next read_real on the same line gets 1.5. The
    // message gives the field name, the quoted token and "is not a number".
    EXPECT_FALSE(read_real(line.data(), {"width of low spot 2", closed_range(0, 1.5)}, at, width));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error: low-spot file spots.txt, line 4: the width of low spot 2 \"abc\" is "
                   "not a number.\n");
    EXPECT_EQ(error_record.code, kErrorPrinted);
    // The reset makes the final check show that successful reads leave the error code at 0.
    error_record = error_info{};
    // 1.5 is at the upper end of closed_range(0, 1.5) and is accepted.
    EXPECT_TRUE(read_real(line.data(), {"width", closed_range(0, 1.5)}, at, width));
    EXPECT_EQ(width, 1.5);
    int code = 0;
    // read_real has already shortened the line in place, so a cursor at its start sees only " 7".
    char* cursor = line.data();
    EXPECT_TRUE(read_int_at(cursor, {"code", closed_range(0, 15)}, at, code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(error_record.code, 0);
}

TEST(CheckedNumbers, LongLinesAreWalkedInPlaceWithTheTokenRules) {
    // A mixed line shows the cursor form's token rules. Commas and tabs separate, "2" loses its
    // quotes, and the CR stuck to the last token of a CRLF line is allowed.
    auto line = line_of("1.5, \"2\"\t-3e2 x 4\r");
    char* cursor = line.data();
    char token[kTokenSize];
    double v = 0.0;
    EXPECT_EQ(next_real_at(cursor, v, token), number_status::ok);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(next_real_at(cursor, v, token), number_status::ok);
    EXPECT_EQ(v, 2.0);
    EXPECT_EQ(next_real_at(cursor, v, token), number_status::ok);
    EXPECT_EQ(v, -300.0);
    // "x" is refused and shown, but consumed, so the walk goes on to "4".
    EXPECT_EQ(next_real_at(cursor, v, token), number_status::not_number);
    EXPECT_STREQ(token, "x");
    EXPECT_EQ(next_real_at(cursor, v, token), number_status::ok);   // the CR of a CRLF line end
    EXPECT_EQ(v, 4.0);
    EXPECT_EQ(next_real_at(cursor, v, token), number_status::missing);
    int n = 5;
    // parse_int_text takes the whole text and the bounds 1 and 99. "100" is refused for passing
    // 99, and "12x" for its trailing letter.
    EXPECT_TRUE(parse_int_text("12", 1, 99, n));
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(parse_int_text("12x", 1, 99, n));
    EXPECT_FALSE(parse_int_text("100", 1, 99, n));
    // A refusal leaves the output as it was: n is still 12 from the first parse.
    EXPECT_EQ(n, 12);
}

TEST(CutFront, Cases) {
    const struct {
        const char* text;
        int n;
        int result;
        const char* rest;
    } cases[] = {
        {"abc", 1, 0, "bc"}, {"abc", 3, 0, ""}, {"abc", 0, 0, ""},
        {"abc", 4, 0, ""},   {"abc", -2, 0, ""}, {"", 1, -1, ""},
    };
    for (const auto& c : cases) {
        char text[16];
        // A 16-byte buffer holds every row's text, since cut_front works in place.
        std::strcpy(text, c.text);
        EXPECT_EQ(cut_front(text, c.n), c.result) << c.text << " " << c.n;
        EXPECT_STREQ(text, c.rest) << c.text << " " << c.n;
    }
}

// strip_quotes removes a leading quote and a trailing quote, each on its own. A quote inside the
// text stays, and a lone quote leaves an empty text.
TEST(StripQuotes, EachQuoteIndependently) {
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"\"abc\"", "abc"}, {"abc\"", "abc"}, {"\"abc", "abc"}, {"\"", ""},
        {"", ""},           {"a\"b", "a\"b"}, {"\"\"", ""},
    };
    for (const auto& c : cases) {
        char text[16];
        std::strcpy(text, c.text);
        strip_quotes(text);
        EXPECT_STREQ(text, c.out) << c.text;
    }
    strip_quotes(nullptr);   // must not crash
}

TEST(SecondWord, PositionOfTheSecondWord) {
    const struct {
        const char* line;
        int offset;
    } cases[] = {
        {"first second", 6},
        {"  first\tsecond third", 8},
        {"a,b c", 4},          // the comma does not separate words here
        {"single", 5},         // no second word: the last character
        {"one  ", 4},
        {"x\ny", 2},
    };
    for (const auto& c : cases) {
        char line[64];
        std::strcpy(line, c.line);
        EXPECT_EQ(second_word(line) - line, c.offset) << c.line;
    }
}

TEST(SameKeyword, CaseInsensitiveFirstTokens) {
    const std::string long_a(1500, 'a');
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"PROJECT_FILE  model.prj", "project_file", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "  ,", true},                       // two empty tokens
        {"\"Key Word\" x", "\"KEY WORD\"", true},
        {"\"Key Word\" x", "key word", false},
        {"Ab1_Z", "aB1_z", true},
        // Texts over 1023 characters: only the first 1023 take part.
        {long_a, std::string(1023, 'a'), true},
        {long_a, std::string(1022, 'a'), false},
    };
    for (const auto& c : cases) {
        // Only the first 40 characters are printed, so a failing long row stays readable.
        EXPECT_EQ(same_keyword(c.a.c_str(), c.b.c_str()), c.same) << c.a.substr(0, 40) << " / "
                                                                 << c.b.substr(0, 40);
    }
}

TEST(SameKeyword, SafeToCallFromManyThreads) {
    // Each thread counts its own wrong answers, and the reduction adds them. A total of 0 shows
    // the concurrent same_keyword calls gave every pair its expected answer in this run.
    int wrong = 0;
#pragma omp parallel for schedule(static) reduction(+ : wrong)
    for (int i = 0; i < 20000; ++i) {
        // Even i use the text whose first token is "Overland_Flow", which matches. Odd i use a
        // first token with an extra "x", which does not.
        bool equal_pair = (i % 2) == 0;
        const char* a = equal_pair ? "Overland_Flow 1" : "overland_flowx";
        bool got = same_keyword(a, "OVERLAND_FLOW");
        if (got != equal_pair) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// A file object on a temporary file holding `content`, rewound for reading.
struct temp_text_file {
    file_object f;
    // The handle and guard point to the same temporary FILE*, with mode "r". The content is
    // written and then rewound so read_line starts at its first byte.
    explicit temp_text_file(const std::string& content) {
        f.handle = std::tmpfile();
        f.guard = f.handle;
        std::strcpy(f.mode, "r");
        std::fwrite(content.data(), 1, content.size(), f.handle);
        std::rewind(f.handle);
    }
    // Closes the file and nulls both handle and guard, so the object no longer holds the closed
    // handle.
    ~temp_text_file() {
        if (f.handle) std::fclose(f.handle);
        f.handle = nullptr;
        f.guard = nullptr;
    }
};

TEST(ReadLine, WholeLinesOfAnyLengthWithOneLineEndRemoved) {
    struct line_case {
        std::string written;   // the text in the file, line end included
        std::string read;      // the line read_line gives
        bool cr_cut;           // a carriage return was cut
    };
    // Lines of 24999, 25000 and 1000000 characters each come back whole as one line. cr_cut
    // reports whether a CR was removed with the line end, which also happens for the final "z\r"
    // with no newline.
    const line_case cases[] = {
        {std::string(24999, 'a') + "\n", std::string(24999, 'a'), false},
        {std::string(25000, 'b') + "\n", std::string(25000, 'b'), false},   // one line, not two
        {std::string(1000000, 'c') + "\r\n", std::string(1000000, 'c'), true},
        {"x\r\n", "x", true},
        {"\r\n", "", true},
        {"\n", "", false},
        {"z\r", "z", true},           // the last line without its newline
    };
    std::string content;
    for (const auto& c : cases) content += c.written;
    // All rows are written into one file and read in order, so each read must stop exactly at its
    // own line end.
    temp_text_file file(content);
    text_line line;
    for (const auto& c : cases) {
        ASSERT_EQ(read_line(line, file.f), 1) << c.read.substr(0, 20);
        EXPECT_EQ(std::string(line.c_str()), c.read) << c.read.substr(0, 20);
        EXPECT_EQ(line.cr_cut(), c.cr_cut) << c.read.substr(0, 20);
    }
    // Past the last line read_line returns 0 and empties the line. A second call still returns 0.
    EXPECT_EQ(read_line(line, file.f), 0);
    EXPECT_STREQ(line.c_str(), "");
    EXPECT_EQ(read_line(line, file.f), 0);   // stays at the end
}

// A carriage return left in a line after its line end is cut (lines that end
// in a CR alone, or a CR inside a line) is refused naming the file's line:
// what looks like several lines would be read as one.
TEST(ReadLine, ACarriageReturnInsideALineIsRefused) {
    // Each text's first line "ok" reads cleanly. The second line has a CR in its middle, a CR left
    // after a CRLF end, or CR-only line ends.
    for (const char* content : {"ok\na\rb\n", "ok\ny\r\r\n", "ok\nPLUVOPROJECT\rROWS 4\r"}) {
        error_record = error_info{};
        temp_text_file file(content);
        text_line line;
        ASSERT_EQ(read_line(line, file.f), 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_line(line, file.f), 0) << content;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("line 2: the line holds a carriage return (CR) before its end"),
                  std::string::npos)
            << out;
        EXPECT_EQ(error_record.stop, 1);
        EXPECT_STREQ(line.c_str(), "");
    }
    error_record = error_info{};
}

TEST(ReadLine, RefusesALinePastTheLimitOrHoldingANulNamingFileAndLine) {
    // A line of the limit reads; one character more (a file with no line
    // ends) is refused at once, as is a NUL byte (a binary or UTF-16 file).
    struct refusal_case {
        const char* what;
        std::string content;
        int good_lines;         // lines read before the refusal
        std::string message;    // after "Error: file <name>, "
    };
    // One line of exactly kMaxLineChars characters, the length the first refusal message gives as
    // the limit.
    const std::string limit(kMaxLineChars, 'a');
    // In the third row "TIMESTEP 3" is 10 characters, so the NUL after it is reported at column
    // 11, counting columns from 1.
    const refusal_case cases[] = {
        {"no line end past the limit", "x\n" + limit + "b", 1,
         "line 2: the line is longer than the 4194304 characters a line may hold"},
        {"a line of the limit, then one past it", limit + "\n" + limit + "bb\n", 1,
         "line 2: the line is longer than the 4194304 characters"},
        {"NUL inside a card", "PLUVOPROJECT\nTIMESTEP 3" + std::string(1, '\0') + "x\n", 1,
         "line 2: the line holds a NUL byte (character code 0) at column 11"},
        {"NUL on the last line without line end", std::string(1, '\0'), 0,
         "line 1: the line holds a NUL byte (character code 0) at column 1"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_text_file file(c.content);
        // Gives the file a name so the refusal reads "Error: file in.txt, ".
        std::snprintf(file.f.name, sizeof file.f.name, "in.txt");
        text_line line;
        // Reads the lines that come before the refusal, so the refused line is the next one.
        for (int i = 0; i < c.good_lines; ++i) ASSERT_EQ(read_line(line, file.f), 1);
        error_record = error_info{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_line(line, file.f), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error: file in.txt, " + c.message), std::string::npos) << out;
        EXPECT_STREQ(line.c_str(), "");
        EXPECT_EQ(error_record.code, kErrorPrinted);
        EXPECT_EQ(error_record.stop, 1);
        error_record = error_info{};
    }
}

TEST(ReadLine, ADeviceWithNoLineEndsIsRefusedAtLineOne) {
    file_object f;
    f.handle = std::fopen("/dev/zero", "r");
    ASSERT_NE(f.handle, nullptr);
    f.guard = f.handle;
    std::snprintf(f.name, sizeof f.name, "/dev/zero");
    text_line line;
    error_record = error_info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_line(line, f), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: file /dev/zero, line 1: the line holds a NUL byte"), std::string::npos)
        << out;
    EXPECT_EQ(error_record.stop, 1);
    error_record = error_info{};
    std::fclose(f.handle);
    f.handle = f.guard = nullptr;
}

// A default file_object has no open handle. read_line returns 0 and clears the "xyz" the line
// started with.
TEST(ReadLine, ClosedFileGivesNoLine) {
    file_object f;
    text_line line("xyz");
    EXPECT_EQ(read_line(line, f), 0);
    EXPECT_STREQ(line.c_str(), "");
}

TEST(TextLine, KeepsItsTextWhenGrownAndFeedsTheTokenReaders) {
    // reserve grows the room of a text_line without losing its text. next_word and next_int accept
    // a text_line directly and shorten it like a char buffer.
    text_line line("  abc 12");
    line.reserve(100000);
    EXPECT_GE(line.room(), 100000u);
    EXPECT_STREQ(line.c_str(), "  abc 12");
    char token[kTokenSize];
    ASSERT_EQ(next_word(line, token), 1);
    EXPECT_STREQ(token, "abc");
    int value = 0;
    ASSERT_EQ(next_int(line, value), 1);
    EXPECT_EQ(value, 12);
    EXPECT_STREQ(line.c_str(), "");
    const std::string long_text(70000, 'w');
    // assign copies a 70000-character text in full, and assigning nullptr leaves an empty line.
    line.assign(long_text.c_str());
    EXPECT_EQ(std::string(line.c_str()), long_text);
    line.assign(nullptr);
    EXPECT_STREQ(line.c_str(), "");
}

// Turns every 'k' into 'K': a filter that shows whether it ran.
void upper_k_filter(char* line, int) {
    // Changes the line in place, up to its terminator. The size argument is unused.
    for (char* c = line; *c != '\0'; ++c)
        if (*c == 'k') *c = 'K';
}

// set_line_filter installs a function that read_line calls on each line. The second read shows
// that passing nullptr removes it.
TEST(ReadLine, AppliesTheInstalledLineFilterUntilRemoved) {
    temp_text_file file("k z\r\nk z\n");
    text_line buf;
    set_line_filter(&upper_k_filter);
    ASSERT_EQ(read_line(buf, file.f), 1);
    // The filter sees "k z" without its CRLF, so the CR is cut before the filter runs.
    EXPECT_STREQ(buf.c_str(), "K z");   // the carriage return is gone before the filter
    set_line_filter(nullptr);
    ASSERT_EQ(read_line(buf, file.f), 1);
    EXPECT_STREQ(buf.c_str(), "k z");
}

// Fills the line up to the room it was given (the sanitizer build catches a
// room larger than the buffer) and records that room.
int filter_room_seen = 0;
// Writes 'g' from the end of the text up to size - 1 and terminates there. The result is always
// size - 1 long; for "short" with a size of 25000, that is 24994 'g's and a NUL at index 24999.
void fill_to_room_filter(char* line, int size) {
    filter_room_seen = size;
    const size_t length = std::strlen(line);
    std::memset(line + length, 'g', static_cast<size_t>(size) - 1 - length);
    line[size - 1] = '\0';
}

// read_line must give the filter room of at least 25000 bytes, or the line length plus 1. A line
// of '[' gets 512 more bytes for each one: 60000 of them need 60001 + 30720000 = 30780001 bytes.
TEST(ReadLine, GivesTheFilterRoomToLengthenTheLine) {
    struct room_case {
        std::string line;
        size_t least_room;   // bytes the filter must get
    };
    const room_case cases[] = {
        {"short", 25000},
        {std::string(40000, 'a'), 40001},
        {std::string(60000, '['), 60001 + 60000 * 512},   // 512 bytes per '['
    };
    std::string content;
    for (const auto& c : cases) content += c.line + "\n";
    temp_text_file file(content);
    text_line buf;
    set_line_filter(&fill_to_room_filter);
    for (const auto& c : cases) {
        ASSERT_EQ(read_line(buf, file.f), 1);
        EXPECT_GE(static_cast<size_t>(filter_room_seen), c.least_room);
        // A length of exactly room - 1 shows that read_line kept all the text the filter wrote
        // into the room it gave.
        EXPECT_EQ(std::strlen(buf.c_str()), static_cast<size_t>(filter_room_seen) - 1);
        // The line as read is still the start of what the filter left.
        EXPECT_EQ(std::string(buf.c_str(), c.line.size()), c.line);
    }
    set_line_filter(nullptr);
}

}  // namespace

// same_text_any_case compares letters without regard to case. With no count it compares whole
// texts, and with n it compares n characters, so "pluvo_cha" (9 characters) differs from
// "pluvo_chan" at 10.
TEST(TextAnyCase, LettersAgreeWhateverTheirCase) {
    struct case_row {
        const char* a;
        const char* b;
        std::size_t n;   // characters compared, 0 the whole texts
        bool same;
    };
    const case_row rows[] = {
        {"None", "none", 0, true},        {"NONE", "none", 0, true},   {"non", "none", 0, false},
        {"nonee", "none", 0, false},      {"", "", 0, true},           {"a1_B", "A1_b", 0, true},
        {"PLUVO_CHANx", "pluvo_chan", 10, true}, {"pluvo_cha", "pluvo_chan", 10, false},
        {"Weir", "weirs", 4, true},       {"wei", "weir", 4, false},   {"x", "y", 0, false},
        {"\xC4", "\xE4", 0, false},   // bytes past ASCII compared as they are
    };
    for (const case_row& r : rows) {
        // A row with n of 0 uses the two-argument form, and any other row the form with a count.
        const bool same = r.n == 0 ? same_text_any_case(r.a, r.b) : same_text_any_case(r.a, r.b, r.n);
        EXPECT_EQ(same, r.same) << r.a << " / " << r.b << " over " << r.n;
    }
}

// The two count refusals word every count the same way, naming the count,
// its value and line, what it counts and what the file holds.
TEST(FileCount, TheRefusalsNameTheCountAndWhatTheFileHolds) {
    // The fields are the count's name, its value 2, the line it was on (3) and what it counts.
    // count_short_text gets the number found and a reason shown in parentheses. A found number of
    // -1 makes it say the file ends first.
    const file_count c{"NRPDS", 2, 3, "data lines of the event"};
    EXPECT_EQ(count_short_text(c, 1, "the file ends"),
              "NRPDS 2 (line 3) gives 2 data lines of the event, but the file holds 1 (the file "
              "ends); give NRPDS the number the file holds");
    EXPECT_EQ(count_short_text(c, -1),
              "NRPDS 2 (line 3) gives 2 data lines of the event, but the file ends first; give "
              "NRPDS the number the file holds");
    EXPECT_EQ(count_over_text(c, "RATES"),
              "NRPDS 2 (line 3) gives 2 data lines of the event, but \"RATES\" follows the last of "
              "them; give NRPDS the number the file holds, or remove what follows");
    // A line of 0 leaves out the "(line ...)" part after the value.
    const file_count unplaced{"NUM_IDS", 1, 0, "ID rows"};
    EXPECT_EQ(count_over_text(unplaced, "2"),
              "NUM_IDS 1 gives 1 ID rows, but \"2\" follows the last of them; give NUM_IDS the "
              "number the file holds, or remove what follows");
}

// A list of whole numbers holds as many entries as its count, both ways.
TEST(FileCount, AWholeNumberListHoldsItsCountBothWays) {
    const struct {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"2\n1 1\n2 2\n", true, ""},
        {"2\n1 1\n2 2\n\n  \n", true, ""},
        {"1\n1 1\n2 2\n", false,
         "line 3: the count 1 (line 1) gives 1 locations, but \"2\" follows the last of them"},
        {"3\n1 1\n2 2\n", false,
         "line 3: the count 3 (line 1) gives 3 locations, but the file ends first (it ends before "
         "the row)"},
    };
    // Each row reads a count, then that many row and column pairs, then checks the end. Blank
    // lines after the last pair are accepted, while an extra number or an early end is refused
    // with the line and the count's line.
    for (const auto& c : cases) {
        error_record = error_info{};
        temp_text_file file(c.text);
        // The number_list reads from the temporary file, and its messages call it "location file".
        number_list in(file.f, "location file");
        testing::internal::CaptureStdout();
        int n = 0;
        bool ok = in.count(n, 100, "number of locations");
        // ok guards every step, so reading stops at the first refusal and only one message is
        // printed.
        for (int k = 1; ok && k <= n; ++k) {
            int row = 0, col = 0;
            ok = in.next(row, "row") && in.next(col, "column");
        }
        ok = ok && in.end();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << c.text << out;
        // For accepted rows the message is empty, and find of an empty string is always 0, so the
        // check passes whatever was printed.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // Leaves the shared error state clear after the last row.
    error_record = error_info{};
}
