// A ledger of water: the named terms of a run's (or an event's) water
// books, each an input, an output, a storage or a transfer, with its unit,
// and the balances summed from them. The processes keep their totals as
// they step; at the end of an event and of the run those totals are booked
// here (output/water_books.h), and the balance, the run summary and the
// event report are made from the ledger alone:
//
//   - a balance sums the terms of its lists (ledger_list), in the lists'
//     order; a bracket of a list is summed first and then added, so that a
//     balance is the same arithmetic, to the bit, whatever else changes;
//   - a report prints a term through the ledger (take), which marks it as
//     reported, and after its own lines prints every term a balance counted
//     that it did not print (write_unreported): no term of a balance is
//     missing from its report, and a report prints no value the ledger does
//     not hold (a term taken that was never booked is a fault, `faults`).
//
// Volumes m3.
#pragma once

#include <string>
#include <vector>

struct file_object;

// What a term is to the water of the books.
enum class ledger_kind : unsigned char {
    input,      // enters the books
    output,     // leaves them
    storage,    // held by a store: a value at the start and one at the end
    transfer,   // moves between the books' own stores, or part of another term; in no balance
};

// The side of a storage a balance or a report takes.
enum class ledger_side : unsigned char { start, end };

struct ledger_term {
    std::string name;            // what the term is (the line a report prints when its layout does not)
    ledger_kind kind = ledger_kind::transfer;
    const char* unit = "m3";     // unit of its values
    double start = 0.0;          // a storage's volume at the start; 0 for the other kinds, m3
    double value = 0.0;          // a flux's volume, or a storage's volume at the end, m3
    bool booked = false;         // given a value (book or book_storage) since the ledger was cleared
    int reported[2] = {0, 0};    // lines that printed its start and its value (or end)
    int counted[2] = {0, 0};     // balance sums that took its start and its value (or end)
};

// One list of a balance: terms, each with a sign, and brackets whose terms
// are summed first (as `a + (b - c)`).
class ledger_list {
public:
    ledger_list& add(int term, int sign = +1, ledger_side side = ledger_side::end);
    ledger_list& add_start(int term, int sign = +1) { return add(term, sign, ledger_side::start); }
    ledger_list& open(int sign = +1);   // a bracket: its sum is added with `sign`
    ledger_list& close();

    struct entry {
        int term;            // -1 opens a bracket, -2 closes one
        int sign;            // +1 or -1
        ledger_side side;
    };
    const std::vector<entry>& entries() const { return entries_; }

private:
    std::vector<entry> entries_;
};

class water_ledger {
public:
    // Registers a term; its number is the registration's order from 0.
    int add_term(const char* name, ledger_kind kind, const char* unit = "m3");
    int size() const { return static_cast<int>(terms_.size()); }

    // Forgets every value and mark (the terms stay registered).
    void clear();

    // Books the volume of a flux (input, output or transfer), or the volumes
    // of a storage at the start and at the end. Booking again replaces.
    void book(int term, double value);
    void book_storage(int term, double start, double end);

    // The value for a report, marked as reported: a flux's volume, or a
    // storage's volume at `side`. A term never booked reads 0 and is a fault.
    double take(int term, ledger_side side = ledger_side::end);
    double take_start(int term) { return take(term, ledger_side::start); }

    // The value without a mark (balances of other books, derived figures).
    double peek(int term, ledger_side side = ledger_side::end) const;

    // The sum of a list, left to right (brackets first), marking each term
    // as counted.
    double sum(const ledger_list& list);

    const ledger_term& term(int i) const { return terms_[static_cast<size_t>(i)]; }

    // The terms a balance counted that no line reported and that hold water
    // (not 0), each side of a storage on its own, in term order, as (term,
    // side). A term of 0 adds nothing to a balance and is not missing.
    std::vector<std::pair<int, ledger_side>> unreported() const;

    // Prints each unreported term as one line after
    // `heading`, printed once before the first: "  NAME (KIND, start|end):
    // VALUE UNIT" with VALUE in `format` (a printf conversion of a double),
    // and marks them reported. Returns the lines printed.
    int write_unreported(file_object& f, const char* heading, const char* format);

    // What went wrong: terms taken or summed that were never booked, each
    // named once.
    const std::vector<std::string>& faults() const { return faults_; }

private:
    void fault_unbooked(int term);
    std::vector<ledger_term> terms_;
    std::vector<std::string> faults_;
};

// The word of a kind ("input", "output", "storage", "transfer").
const char* ledger_kind_name(ledger_kind kind);
