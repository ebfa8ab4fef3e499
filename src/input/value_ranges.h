// The ranges of the values a run reads, in one table: every number card of
// the project file and every map of real values has one row, in the unit
// the project file gives it. The project-file reader refuses a card value
// outside its row where it reads it; the map readers take the field of a
// map's row and refuse a cell value outside it naming the map, its line, row
// and column. docs/limits.md prints the table ("Ranges of cards and maps"),
// and a test keeps the page and the table the same.
#pragma once

#include "core/text.h"

// One value of the table.
struct value_range_row {
    const char* keyword;   // card keyword, lower case (the first of its synonyms)
    const char* what;      // the value in messages and on the page ("soil moisture depth")
    const char* unit;      // the unit the file gives it in ("m", "mm/h", "-" for none)
    number_range range;    // the values accepted, in that unit
};

// The rows of the number cards, in the order of the page; `count` receives
// their number.
const value_range_row* card_value_ranges(int& count);
// The rows of the maps of real values (their cards' keywords), in the order of
// the page.
const value_range_row* map_value_ranges(int& count);

// The row of a number card (lower-case keyword, the first of its synonyms);
// null for a card without one.
const value_range_row* card_value_range(const char* keyword);
// The row of a map card; null for a map without one.
const value_range_row* map_value_range(const char* keyword);
// The field read_map_file checks the values of a map card against: the
// map's row (the program stops on a keyword without one: a map's range is
// never left out by mistake).
const number_field* map_value_field(const char* keyword);
