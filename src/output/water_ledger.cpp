/*
 * Implements the ledger declared in water_ledger.h. Lists are built by chaining add, open and
 * close; a term is booked with a flux value or a start and end pair; sum walks a list with a stack
 * of bracket levels. Each take or sum marks the side it read (reported or counted), so unreported
 * can find the sides a balance used but no report printed. write_unreported prints those sides and
 * marks them reported. Reads of unbooked terms are recorded by name in faults_, and clear resets
 * values and marks while keeping every registered term.
 */
#include "output/water_ledger.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/file_object.h"
#include "core/file_write.h"

ledger_list& ledger_list::add(int term, int sign, ledger_side side) {
    // Any negative sign becomes -1 and zero or positive becomes +1, so sum only ever meets the two
    // values.
    entries_.push_back({term, sign < 0 ? -1 : +1, side});
    return *this;
}

ledger_list& ledger_list::open(int sign) {
    // The bracket marker uses term -1; its side is never read by sum.
    entries_.push_back({-1, sign < 0 ? -1 : +1, ledger_side::end});
    return *this;
}

ledger_list& ledger_list::close() {
    entries_.push_back({-2, +1, ledger_side::end});
    return *this;
}

// The returned number is the index in terms_, so the water_term numbers hold only when terms are
// registered in exactly that enum order.
int water_ledger::add_term(const char* name, ledger_kind kind, const char* unit) {
    ledger_term t;
    t.name = name;
    t.kind = kind;
    t.unit = unit;
    terms_.push_back(t);
    return size() - 1;
}

void water_ledger::clear() {
    for (ledger_term& t : terms_) {
        t.start = 0.0;
        t.value = 0.0;
        t.booked = false;
        t.reported[0] = t.reported[1] = 0;
        t.counted[0] = t.counted[1] = 0;
    }
    faults_.clear();
}

void water_ledger::book(int term, double value) {
    ledger_term& t = terms_[static_cast<size_t>(term)];
    // A flux's start is forced to 0, so reading its start side, by take or sum, gives 0.
    t.start = 0.0;
    t.value = value;
    t.booked = true;
}

void water_ledger::book_storage(int term, double start, double end) {
    ledger_term& t = terms_[static_cast<size_t>(term)];
    t.start = start;
    t.value = end;
    t.booked = true;
}

void water_ledger::fault_unbooked(int term) {
    const std::string& name = terms_[static_cast<size_t>(term)].name;
    // A term's name is recorded once however often it is read unbooked, by a linear search of
    // faults_.
    if (std::find(faults_.begin(), faults_.end(), name) == faults_.end()) faults_.push_back(name);
}

double water_ledger::take(int term, ledger_side side) {
    // Unlike the unbooked fault, this message is pushed on every call, with no check for
    // duplicates.
    if (term < 0 || term >= size()) {
        faults_.push_back("term " + std::to_string(term) + " is not a term of the ledger");
        return 0.0;
    }
    ledger_term& t = terms_[static_cast<size_t>(term)];
    // An unbooked term still returns its stored value (0 after clear) and still counts as
    // reported.
    if (!t.booked) fault_unbooked(term);
    ++t.reported[side == ledger_side::start ? 0 : 1];
    return side == ledger_side::start ? t.start : t.value;
}

double water_ledger::peek(int term, ledger_side side) const {
    if (term < 0 || term >= size()) return 0.0;
    const ledger_term& t = terms_[static_cast<size_t>(term)];
    return side == ledger_side::start ? t.start : t.value;
}

double water_ledger::sum(const ledger_list& list) {
    // Left to right; a bracket keeps the running sum of its enclosing level
    // and its own sign, and adds its sum when it closes.
    struct level {
        double sum;
        int sign;
    };
    std::vector<level> stack;
    double running = 0.0;
    for (const ledger_list::entry& e : list.entries()) {
        // Example: a, open(-1), b, add(c, -1), close with a=5, b=3, c=1: open pushes (5, -1) and
        // resets running to 0; b and c leave 2; close gives 5 - 2 = 3.
        if (e.term == -1) {
            stack.push_back({running, e.sign});
            running = 0.0;
            continue;
        }
        if (e.term == -2) {
            // A close with no open bracket is skipped and leaves the running sum as it is.
            if (stack.empty()) continue;
            const level outer = stack.back();
            stack.pop_back();
            const double inner = running;
            running = outer.sign < 0 ? outer.sum - inner : outer.sum + inner;
            continue;
        }
        if (e.term >= size()) {
            faults_.push_back("term " + std::to_string(e.term) + " is not a term of the ledger");
            continue;
        }
        ledger_term& t = terms_[static_cast<size_t>(e.term)];
        if (!t.booked) fault_unbooked(e.term);
        // The counted mark is set even when the value is 0; unreported filters those out by value
        // instead.
        ++t.counted[e.side == ledger_side::start ? 0 : 1];
        const double v = e.side == ledger_side::start ? t.start : t.value;
        running = e.sign < 0 ? running - v : running + v;
    }
    // An unclosed bracket ends with the list.
    while (!stack.empty()) {
        const level outer = stack.back();
        stack.pop_back();
        running = outer.sign < 0 ? outer.sum - running : outer.sum + running;
    }
    return running;
}

std::vector<std::pair<int, ledger_side>> water_ledger::unreported() const {
    std::vector<std::pair<int, ledger_side>> out;
    for (int i = 0; i < size(); ++i) {
        const ledger_term& t = terms_[static_cast<size_t>(i)];
        for (int s = 0; s < 2; ++s) {
            const double v = s == 0 ? t.start : t.value;
            // A side is missing only if a balance counted it, no line reported it, and it holds a
            // nonzero value.
            if (t.counted[s] > 0 && t.reported[s] == 0 && v != 0.0)
                out.emplace_back(i, s == 0 ? ledger_side::start : ledger_side::end);
        }
    }
    return out;
}

int water_ledger::write_unreported(file_object& f, const char* heading, const char* format) {
    int lines = 0;
    for (const auto& u : unreported()) {
        ledger_term& t = terms_[static_cast<size_t>(u.first)];
        const bool start = u.second == ledger_side::start;
        const double v = start ? t.start : t.value;
        // The heading is printed only when at least one line follows it.
        if (lines == 0) file_printf(f, "%s", heading);
        // Only storages get the ", start" or ", end" suffix, since a flux has one value.
        const char* side = t.kind == ledger_kind::storage ? (start ? ", start" : ", end") : "";
        char number[64];
        std::snprintf(number, sizeof number, format, v);
        file_printf(f, "  %s (%s%s): %s %s\n", t.name.c_str(), ledger_kind_name(t.kind), side, number, t.unit);
        // Marking the side reported makes a second call print nothing for it, because unreported
        // then skips it.
        ++t.reported[start ? 0 : 1];
        ++lines;
    }
    return lines;
}

const char* ledger_kind_name(ledger_kind kind) {
    switch (kind) {
        case ledger_kind::input: return "input";
        case ledger_kind::output: return "output";
        case ledger_kind::storage: return "storage";
        case ledger_kind::transfer: return "transfer";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}
