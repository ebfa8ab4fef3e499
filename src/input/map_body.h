// The body of a large grid map (everything after its six header lines) read
// into memory and taken apart by the threads of the cell loops.
//
// The map readers keep their reading of the stream, value by value, as the
// reference: they take the body through this route only for maps of at least
// kParallelCells grid positions, and only to read a map that holds no fault.
// Whatever a stream reader would refuse (a row short of values, a word, a
// value outside its field, too few values) makes the routines here answer
// false, and the reader then reads the map from the stream as before, with
// its messages; the threads may by then have stored values that follow the
// refused one (a refused map stops the run). The values stored are the
// stream reader's: each is parsed by the same routine from the same
// characters.
#pragma once
#include <omp.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "core/text.h"

// True when the body of a map of rows x cols positions is taken through
// memory (large maps, no replacement values applied to the lines).
bool map_body_in_memory(int rows, int cols);

class map_body {
public:
    // Reads the rest of the stream from its position into memory, the
    // threads each reading a share. False (nothing read, the stream where it
    // was) when the stream is no plain file or a read fails.
    bool load(std::FILE* in);

    char* data() { return text_.get(); }
    std::size_t size() const { return size_; }
    // Moves the stream to `offset` bytes into the body, where a reader that
    // took the same values from the stream would stand.
    void leave_at(std::FILE* in, std::size_t offset) const;

private:
    std::unique_ptr<char[]> text_;   // the body and a NUL after it
    std::size_t size_ = 0;           // bytes of the body
    long start_ = 0;                 // position of the body in the file, bytes
};

// White space between the values of an integer map ("%s" of scanf): the
// blank and the characters 9 to 13 (tab, line feed, vertical tab, form feed,
// carriage return).
inline bool map_space(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || static_cast<unsigned char>(u - 9) <= 4;
}

// Shares of [0, size) bytes for `parts` threads: part t is [bounds[t], bounds[t + 1]).
std::vector<std::size_t> byte_shares(std::size_t size, int parts);

// The first `count` words of the body (runs of characters other than white
// space) as whole numbers, parsed as the stream reader does (a word of more
// than token_size - 1 characters is none), word k standing for row
// k / cols + 1 and column k % cols + 1 of a map. Calls take(part, row, col,
// value) for each on the threads (part: 0 .. parts - 1, the calling thread's
// share, for its own tallies); take answers false to refuse the value. True
// when every word was a whole number and taken; `end` is then the offset just
// past word count - 1. False when the body holds fewer words, a word is no
// whole number or take refused one.
template <class Take>
bool take_int_words(map_body& body, long long count, int cols, int token_size, int parts,
                    Take take, std::size_t& end) {
    const char* text = body.data();
    const std::size_t size = body.size();
    const std::vector<std::size_t> bounds = byte_shares(size, parts);
    // 1. The words that start in each share: the places where white space
    // (or the start of the text) is followed by another character.
    std::vector<long long> words(static_cast<std::size_t>(parts) + 1, 0);
#pragma omp parallel for schedule(static) num_threads(parts) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
        long long n = 0;
        int before = bounds[t] == 0 || map_space(text[bounds[t] - 1]) ? 1 : 0;
        for (std::size_t p = bounds[t]; p < bounds[t + 1]; ++p) {
            const int space = map_space(text[p]) ? 1 : 0;
            n += before & (space ^ 1);
            before = space;
        }
        words[static_cast<std::size_t>(t) + 1] = n;
    }
    for (int t = 0; t < parts; ++t) words[t + 1] += words[t];
    if (words[static_cast<std::size_t>(parts)] < count) return false;
    // 2. Each share parses its words, numbered from those before it.
    std::vector<char> good(static_cast<std::size_t>(parts), 1);
    std::vector<std::size_t> last_end(static_cast<std::size_t>(parts), 0);
#pragma omp parallel for schedule(static) num_threads(parts) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
        long long k = words[t];
        int row = static_cast<int>(k / cols) + 1;
        int col = static_cast<int>(k % cols) + 1;
        std::size_t p = bounds[t];
        const std::size_t share_end = bounds[t + 1];
        // The word begun in the share before belongs to it.
        if (p > 0 && !map_space(text[p - 1]))
            while (p < size && !map_space(text[p])) ++p;
        while (k < count) {
            while (p < share_end && map_space(text[p])) ++p;
            if (p >= share_end) break;
            // A minus sign and up to 9 digits are summed as they pass (the
            // value parse_int_span gives them); any other word is parsed.
            const bool negative = text[p] == '-';
            const std::size_t digits = negative ? p + 1 : p;
            std::size_t stop = digits;
            int sum = 0;
            while (stop < size && stop - digits < 9 && text[stop] >= '0' && text[stop] <= '9')
                sum = 10 * sum + (text[stop++] - '0');
            const bool plain = stop > digits && (stop == size || map_space(text[stop]));
            int value = negative ? -sum : sum;
            while (stop < size && !map_space(text[stop])) ++stop;
            const bool whole = plain || (stop - p <= static_cast<std::size_t>(token_size - 1) &&
                                         parse_int_span(text + p, text + stop, value) ==
                                             number_status::ok);
            if (!whole || !take(t, row, col, value)) {
                good[t] = 0;
                break;
            }
            if (k == count - 1) last_end[t] = stop;
            ++k;
            if (++col > cols) {
                col = 1;
                ++row;
            }
            p = stop;
        }
    }
    for (int t = 0; t < parts; ++t) {
        if (!good[t]) return false;
        if (last_end[t] > 0) end = last_end[t];
    }
    return true;
}
