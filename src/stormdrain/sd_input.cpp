// Storm-drain network input. Every record is checked where it is read; a
// bad record stops the set-up with a message naming the file and the line.
// Elevations and lengths are m, areas m2, grate sizes m.
#include "core/index.h"
#include "stormdrain/sd_input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/file_object.h"
#include "core/text.h"
#include "state/run_state.h"
#include "stormdrain/pipe_section.h"

namespace {

constexpr int kOutletChannel = 999;   // inlet code: outfall into a channel node
constexpr int kOutletCell = 888;      // inlet code: outfall onto its own cell
constexpr double kTiny = 1e-8;        // smallest roughness, length, spacing accepted
// Ground and invert levels, m: from the deepest trench to the highest summit.
constexpr number_range kElevation = closed_range(-11000.0, 9000.0);
// Longest pipe, m: a longer one is no storm-drain pipe (graded into pieces of
// at most 100 m, it would also make pieces without end).
constexpr number_range kPipeLength{-DBL_MAX, 100000.0, false, false};

// The first word of a line, lower-cased, taken off the line.
std::string take_keyword(char* line) {
    char token[kTokenSize];
    // With no word left the keyword is empty and matches none of the record names compared against
    // it, so the line is passed over.
    if (next_word(line, token) == 0) return std::string();
    std::string w(token);
    for (char& c : w) {
        // Only ASCII capitals are lowered, so "SJUNC", "Sjunc" and "sjunc" all name the same
        // record.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return w;
}

// Reader of one file: its name, the line being read and the message helpers.
struct record_reader {
    file_object& f;
    const char* path;
    const char* kind;   // "superlink file", "grid-pipe file"
    text_line line;
    int number = 0;     // line number, from 1

    // Each line read raises the count, so the first line is 1 and every message names the line
    // just read.
    bool next() {
        if (!read_line(line, f)) return false;
        ++number;
        return true;
    }
    // Returns false so that callers can end with `return in.fail(...)`; kErrorPrinted in
    // error_record tells later code that the message is already out.
    bool fail(const char* what) {
        std::printf("Error: %s %s, line %d: %s.\n", kind, path, number, what);
        error_record.code = kErrorPrinted;
        return false;
    }
    // A finite real in `range` (any finite real when none is given).
    bool real(double& v, const char* what, const number_range& range = kAnyNumber) {
        char token[kTokenSize];
        // Emptied first so the token holds no word from an earlier read.
        token[0] = '\0';
        double unused = 0.0;
        next_checked_double(line, unused, token);
        // The value is taken from the token by check_real_token, not from the number
        // next_checked_double parsed, so the range and the fault words both come from one check.
        const number_status s = check_real_token(token, range, v);
        if (s == number_status::ok) return true;
        char m[512];
        describe_number_fault(s, what, token, range, m, sizeof m);
        return fail(m);
    }
    bool integer(int& v, const char* what) {
        char token[kTokenSize];
        const number_status s = next_checked_int(line, v, token);
        if (s == number_status::ok) return true;
        std::string m = std::string("the ") + what + " " + number_status_words(s);
        // A missing value has no token to quote; any other fault shows the word that was read.
        if (s != number_status::missing) m += std::string(" (\"") + token + "\")";
        return fail(m.c_str());
    }
    // An integer within lo..hi.
    bool index(int& v, int lo, int hi, const char* what) {
        if (!integer(v, what)) return false;
        if (v >= lo && v <= hi) return true;
        char m[256];
        // Every caller passes 1 as lo, which the message prints as the lower end.
        std::snprintf(m, sizeof m, "the %s %d is outside 1..%d", what, v, hi);
        return fail(m);
    }
    // True when the line holds nothing after the `count` values of its `record`.
    bool ends(int count, const char* record) {
        char token[kTokenSize];
        // nothing_left leaves the first extra word in token; the message quotes at most 63 of its
        // characters.
        if (nothing_left(line, token)) return true;
        char m[256];
        std::snprintf(m, sizeof m, "the line holds more than the %d values of %s: \"%.63s\" "
                      "follows them (values separated by blanks, a decimal point)", count, record,
                      token);
        return fail(m);
    }
    bool rewind() {
        // The count is reset so that the second pass names the same line numbers as the first.
        if (!f.is_open() || std::fseek(f.handle, 0L, SEEK_SET) != 0) return fail("cannot be read again");
        number = 0;
        return true;
    }
};

// Cell number of a grid row and column, 0 outside the watershed.
int cell_at(const run_state& rs, int row, int col) {
    // Rows and columns run from 1; without a mask, or off the grid, the answer is 0, the same as a
    // cell outside the watershed.
    if (rs.mask == nullptr || row < 1 || col < 1 || row > rs.mask_rows || col > rs.mask_cols) return 0;
    return rs.mask[row][col];
}

bool valid_inlet_code(int code, bool junction) {
    // Codes 0 to 9 hold for junctions and nodes alike; 888 and 999 are accepted only for a
    // junction.
    if (code >= 0 && code <= 9) return true;
    return junction && (code == kOutletCell || code == kOutletChannel);
}

void ground_warning(double ground, double bottom, const char* what, int a, int b) {
    // For example, a ground of 101.5 m over a bottom of 100 m gives the second, lighter warning;
    // 99 m gives the first.
    if (ground < bottom) {
        if (b > 0) print_warning("WARNING: ground elevation less than node bottom. %s %d, node %d\n", what, a, b);
        else print_warning("WARNING: ground elevation less than node bottom. %s %d\n", what, a);
    } else if (ground < bottom + 2.0) {
        if (b > 0) print_warning("Warning: ground elevation less than 2.0m above node bottom. %s %d, node %d\n", what, a, b);
        else print_warning("Warning: ground elevation less than 2.0m above node bottom. %s %d\n", what, a);
    }
}

// First pass: the counts; the largest pipe count of the SLINK records.
bool count_records(record_reader& in, run_state& rs, int& max_pipes) {
    // Lines with other keywords are counted nowhere and not checked in this pass.
    int junctions = 0, links = 0;
    int max_pipes_line = 0;   // line of the SLINK record with the most pipes
    max_pipes = 0;
    while (in.next()) {
        const std::string key = take_keyword(in.line);
        if (key == "sjunc") ++junctions;
        else if (key == "connect") ++links;
        else if (key == "slink") {
            int number = 0, pipes = 0;
            if (!in.integer(number, "superlink number") || !in.integer(pipes, "pipe count")) return false;
            // Checked here so that the second pass can size its node and pipe lists from a count
            // of 1 or more.
            if (pipes < 1) return in.fail("the pipe count must be 1 or more");
            if (pipes > max_pipes) {
                max_pipes = pipes;
                // Kept so that the limit message can name the SLINK line that asks for the most
                // pipes.
                max_pipes_line = in.number;
            }
        }
    }
    if (junctions < 1 || links < 1) {
        std::printf("Error: superlink file %s holds no SJUNC or no CONNECT record.\n", in.path);
        error_record.code = kErrorPrinted;
        return false;
    }
    // The limits are checked before any list is sized from the counts.
    if (junctions > kMaxSuperjunctions) { set_error(99, nullptr, in.path); return false; }
    if (max_pipes > kMaxPipesPerSuperlink) {
        // The line and the pipe count go into error_record before set_error(100, ...).
        error_record.number1 = max_pipes_line;
        error_record.number2 = max_pipes;
        set_error(100, nullptr, in.path);
        return false;
    }
    if (links > kMaxSuperlinks) { set_error(101, nullptr, in.path); return false; }
    rs.n_sjunc = junctions;
    rs.n_slink = links;
    // One slot more than the count: records are numbered from 1, so slot 0 stays unused.
    rs.sd_junctions.assign(ix(junctions) + 1, sd_junction());
    rs.sd_links.assign(ix(links) + 1, sd_link());
    return true;
}

bool read_sjunc(record_reader& in, run_state& rs) {
    int j = 0;
    if (!in.index(j, 1, rs.n_sjunc, "superjunction number")) return false;
    sd_junction& s = rs.sd_junctions[ix(j)];
    // A line of 0 means not yet defined, since read lines count from 1.
    if (s.line != 0) {
        char m[160];
        std::snprintf(m, sizeof m, "superjunction %d is defined again (first on line %d)", j, s.line);
        return in.fail(m);
    }
    // The nine values must come in this order; ends refuses a tenth.
    if (!in.real(s.ground, "ground elevation", kElevation) ||
        !in.real(s.bottom, "bottom elevation", kElevation) ||
        !in.real(s.storage_area, "storage area") || !in.integer(s.inlet, "inlet code") ||
        !in.integer(s.row, "row") || !in.integer(s.col, "column") ||
        !in.real(s.grate_side, "grate side length") || !in.real(s.grate_dia, "grate diameter") ||
        !in.ends(9, "an SJUNC line"))
        return false;
    if (s.storage_area < 0.0) return in.fail("the storage area is negative");
    if (s.grate_side < 0.0 || s.grate_dia < 0.0) return in.fail("a grate size is negative");
    if (!valid_inlet_code(s.inlet, true))
        return in.fail("the inlet code must be 0 to 9, 888 or 999");
    // A channel outfall gets no cell looked up, so its row and column are not checked against the
    // grid.
    if (s.inlet != kOutletChannel) {
        s.cell = cell_at(rs, s.row, s.col);
        // Off the grid is accepted only for code 0 with row and column both 0.
        if (s.cell == 0 && (s.inlet != 0 || s.row != 0 || s.col != 0))
            return in.fail("the row and column lie outside the watershed");
    }
    // The codes that pass are 0 to 9, 888 and 999, so fixed_head is 1 exactly for the two outfall
    // codes.
    s.fixed_head = s.inlet >= 11 ? 1 : 0;
    // Storing the line also marks the superjunction as defined for the duplicate check and
    // check_network.
    s.line = in.number;
    ground_warning(s.ground, s.bottom, "superjunction", j, 0);
    return true;
}

bool read_connect(record_reader& in, run_state& rs) {
    int l = 0;
    if (!in.index(l, 1, rs.n_slink, "superlink number")) return false;
    sd_link& s = rs.sd_links[ix(l)];
    if (s.line != 0) {
        char m[160];
        std::snprintf(m, sizeof m, "superlink %d is connected again (first on line %d)", l, s.line);
        return in.fail(m);
    }
    if (!in.index(s.us, 1, rs.n_sjunc, "upstream superjunction") ||
        !in.index(s.ds, 1, rs.n_sjunc, "downstream superjunction") ||
        !in.ends(3, "a CONNECT line"))
        return false;
    // Both ends already lie in 1..n_sjunc; here they must also differ.
    if (s.us == s.ds) return in.fail("a superlink cannot join a superjunction to itself");
    s.line = in.number;
    return true;
}

// The pipe count of an SLINK record: it counts the PIPE lines of its block
// and, one more, its NODE lines.
file_count slink_count(int link, int pipes, int line) {
    // Static so that the name the returned file_count points to stays valid after return; each
    // call overwrites it.
    static char name[64];   // the text the count names (main thread only)
    std::snprintf(name, sizeof name, "SLINK %d's pipe count", link);
    const file_count c{name, pipes, line,
                       "pipes (a PIPE line each, and a NODE line more than pipes)"};
    return c;
}

bool read_node(record_reader& in, run_state& rs, int l, sd_link& s) {
    int k = 0;
    if (!in.integer(k, "node number")) return false;
    // Nodes run from 1 to one more than the pipe count; a number past that is refused against the
    // SLINK count before any other check.
    if (k > s.pipes_read + 1) {
        char token[32];
        std::snprintf(token, sizeof token, "NODE %d", k);
        refuse_count_over({in.kind, in.path, in.number}, slink_count(l, s.pipes_read, s.slink_line),
                          token);
        return false;
    }
    if (k < 1) return in.fail("the node number must be 1 or more");
    // read_nodes holds pipes+2 slots, so node pipes+1 fits.
    sd_node& n = s.read_nodes[ix(k)];
    if (n.line != 0) return in.fail("the node is defined again in this superlink");
    if (!in.real(n.ground, "ground elevation", kElevation) ||
        !in.real(n.invert, "invert elevation", kElevation) ||
        !in.real(n.storage_area, "storage area") || !in.integer(n.inlet, "inlet code") ||
        !in.integer(n.row, "row") || !in.integer(n.col, "column") ||
        !in.real(n.grate_side, "grate side length") || !in.real(n.grate_dia, "grate diameter") ||
        !in.ends(9, "a NODE line"))
        return false;
    if (n.storage_area < 0.0) return in.fail("the storage area is negative");
    if (n.grate_side < 0.0 || n.grate_dia < 0.0) return in.fail("a grate size is negative");
    if (!valid_inlet_code(n.inlet, false)) return in.fail("the inlet code of a node must be 0 to 9");
    n.cell = cell_at(rs, n.row, n.col);
    if (n.cell == 0 && (n.inlet != 0 || n.row != 0 || n.col != 0))
        return in.fail("the row and column lie outside the watershed");
    n.line = in.number;
    ground_warning(n.ground, n.invert, "superlink", l, k);
    return true;
}

bool read_pipe(record_reader& in, run_state& rs, int l, sd_link& s, int& k) {
    if (!in.integer(k, "pipe number")) return false;
    // Pipes run from 1 to the SLINK count; k is returned so that the caller can tell when the last
    // pipe is read.
    if (k > s.pipes_read) {
        char token[32];
        std::snprintf(token, sizeof token, "PIPE %d", k);
        refuse_count_over({in.kind, in.path, in.number}, slink_count(l, s.pipes_read, s.slink_line),
                          token);
        return false;
    }
    if (k < 1) return in.fail("the pipe number must be 1 or more");
    sd_pipe& p = s.read_pipes[ix(k)];
    if (p.line != 0) return in.fail("the pipe is defined again in this superlink");
    if (!in.integer(p.type, "section type") || !in.real(p.size, "diameter") || !in.real(p.width, "width") ||
        !in.real(p.slope, "slope") || !in.real(p.roughness, "roughness") ||
        !in.real(p.length, "length", kPipeLength) ||
        !in.real(p.conductivity, "conductivity") || !in.real(p.spacing, "drain spacing") ||
        !in.ends(9, "a PIPE line"))
        return false;
    // Arch sections get their own message before the check for any other unknown type.
    if (p.type == kSectionArch) return in.fail("arch pipe sections (type 2) are not supported");
    if (p.type != kSectionCircle && p.type != kSectionBox)
        return in.fail("the pipe cross-section type must be 1 (circle) or 3 (box)");
    if (p.size <= kTiny) return in.fail("the pipe diameter must be above 0");
    // The width is checked only for a box; a circle's width is read and not tested.
    if (p.type == kSectionBox && p.width <= kTiny) return in.fail("the box width must be above 0");
    if (p.roughness < kTiny) return in.fail("the pipe roughness must be above 0");
    if (p.length < kTiny) return in.fail("the pipe length must be above 0");
    if (p.conductivity < 0.0) return in.fail("the conductivity is negative");
    // A drain spacing is needed only where the conductivity is above kTiny.
    if (p.conductivity > kTiny && p.spacing < kTiny)
        return in.fail("the drain spacing cannot be zero if the pipe conductivity is above zero");
    if (p.slope < 0.0) print_warning("Warning: pipe slope is negative: node %d link %d\n", k, l);
    // Any one pipe with a conductivity above 0 sets this flag for the whole network.
    if (p.conductivity > 0.0) rs.leaky_pipes = 1;
    p.line = in.number;
    return true;
}

// Second pass: the records; the lines of an SLINK block follow it.
bool read_records(record_reader& in, run_state& rs) {
    // When an SLINK block is ended by a line of another keyword, that line is already read and its
    // keyword is kept in key for the next turn.
    bool pending = false;   // a line was read but not handled (it ended an SLINK block)
    std::string key;
    int last_slink = 0;     // the superlink of the last SLINK block, 0 before the first
    for (;;) {
        if (!pending) {
            if (!in.next()) break;
            key = take_keyword(in.line);
        }
        pending = false;
        // A NODE or PIPE line before any SLINK falls through and is passed over; after one, it can
        // only belong to a block that is already closed.
        if ((key == "node" || key == "pipe") && last_slink > 0) {
            // A NODE or PIPE line after the block its SLINK count closed.
            const sd_link& s = rs.sd_links[ix(last_slink)];
            refuse_count_over({in.kind, in.path, in.number},
                              slink_count(last_slink, s.pipes_read, s.slink_line),
                              key == "node" ? "NODE" : "PIPE");
            return false;
        }
        if (key == "sjunc") {
            if (!read_sjunc(in, rs)) return false;
        } else if (key == "connect") {
            if (!read_connect(in, rs)) return false;
        } else if (key == "slink") {
            int l = 0, pipes = 0;
            if (!in.index(l, 1, rs.n_slink, "superlink number") || !in.integer(pipes, "pipe count") ||
                !in.ends(2, "an SLINK line"))
                return false;
            sd_link& s = rs.sd_links[ix(l)];
            // slink_line is 0 until an SLINK record for this superlink is read.
            if (s.slink_line != 0) return in.fail("the superlink's pipes are given again");
            s.slink_line = in.number;
            s.pipes_read = pipes;
            last_slink = l;
            // Nodes take slots 1..pipes+1 and pipes take 1..pipes; slot 0 of each is unused.
            s.read_nodes.assign(ix(pipes) + 2, sd_node());
            s.read_pipes.assign(ix(pipes) + 1, sd_pipe());
            while (in.next()) {
                key = take_keyword(in.line);
                if (key == "node") {
                    if (!read_node(in, rs, l, s)) return false;
                } else if (key == "pipe") {
                    int k = 0;
                    if (!read_pipe(in, rs, l, s, k)) return false;
                    // The block closes at the PIPE whose number equals the count, in whatever
                    // order the lines came. For SLINK 3 2, the lines NODE 1, PIPE 1, NODE 2, NODE
                    // 3, PIPE 2 fill it; a NODE 3 after PIPE 2 would be refused.
                    if (k == pipes) break;
                } else {
                    // Any other keyword ends the block, and the outer loop handles this line
                    // without reading again.
                    pending = true;
                    break;
                }
            }
        }
    }
    return true;
}

// Whole-network checks after the records.
bool check_network(const char* path, run_state& rs) {
    // m is used as a printf format taking a and b; formats with one %d leave b unread.
    auto fail = [&](const char* m, int a, int b = 0) {
        std::printf("Error: superlink file %s: ", path);
        std::printf(m, a, b);
        std::printf(".\n");
        error_record.code = kErrorPrinted;
        return false;
    };
    // Counts the superlinks that meet each superjunction, from both their ends.
    std::vector<int> links_at(ix(rs.n_sjunc) + 1, 0);
    for (int l = 1; l <= rs.n_slink; ++l) {
        const sd_link& s = rs.sd_links[ix(l)];
        if (s.line == 0) return fail("superlink %d has no CONNECT record", l);
        if (s.slink_line == 0) return fail("superlink %d has no SLINK record", l);
        // Every node and pipe the SLINK count gives must be there.
        int nodes_given = 0, pipes_given = 0;
        // A slot counts as given when its line is set.
        for (int k = 1; k <= s.pipes_read + 1; ++k) nodes_given += s.read_nodes[ix(k)].line != 0;
        for (int k = 1; k <= s.pipes_read; ++k) pipes_given += s.read_pipes[ix(k)].line != 0;
        if (nodes_given < s.pipes_read + 1 || pipes_given < s.pipes_read) {
            char why[160];
            std::snprintf(why, sizeof why, "%d PIPE and %d NODE lines", pipes_given, nodes_given);
            refuse_count_short({"superlink file", path, s.slink_line},
                               slink_count(l, s.pipes_read, s.slink_line),
                               std::min(pipes_given, nodes_given - 1), why);
            return false;
        }
        // A fixed-head (outfall) superjunction may only end a superlink.
        if (rs.sd_junctions[ix(s.us)].fixed_head)
            return fail("superlink %d starts at outfall superjunction %d", l, s.us);
        ++links_at[ix(s.us)];
        ++links_at[ix(s.ds)];
    }
    for (int j = 1; j <= rs.n_sjunc; ++j) {
        const sd_junction& s = rs.sd_junctions[ix(j)];
        if (s.line == 0) return fail("superjunction %d is not defined", j);
        // A superjunction that no superlink meets must have its own storage area.
        if (links_at[ix(j)] == 0 && s.storage_area <= 0.0)
            return fail("superjunction %d has no superlink and no storage area", j);
    }
    return true;
}

}  // namespace

bool read_superlink_file(run_state& rs, file_object& f, const char* path) {
    record_reader in{f, path, "superlink file", text_line(), 0};
    int max_pipes = 0;
    // The first pass fixes the counts and sizes the lists that the second pass fills by number.
    if (!count_records(in, rs, max_pipes)) return false;
    if (!in.rewind()) return false;
    if (!read_records(in, rs)) return false;
    return check_network(path, rs);
}

// Reads SPIPE references against n_slink and each superlink's pipes_read, so the superlink file
// must be read first.
bool read_grid_pipe_file(run_state& rs, file_object& f, const char* path) {
    record_reader in{f, path, "grid-pipe file", text_line(), 0};
    if (!in.next() || take_keyword(in.line) != "gridpipefile")
        return in.fail("the first word of the file must be GRIDPIPEFILE");
    if (!in.next() || take_keyword(in.line) != "pipecells")
        return in.fail("the second line must be PIPECELLS and the number of pipe cells");
    int cells = 0;
    if (!in.integer(cells, "number of pipe cells") || !in.ends(1, "the PIPECELLS line")) return false;
    if (cells < 1) return in.fail("the number of pipe cells must be 1 or more");
    // Each pipe cell is a cell of the watershed: a larger count would only
    // size a list the file cannot fill.
    if (cells > rs.GNUM) {
        char m[160];
        std::snprintf(m, sizeof m, "PIPECELLS %d is more than the %d cells of the watershed", cells,
                      rs.GNUM);
        return in.fail(m);
    }
    // One list for each pipe cell, numbered from 1; slot 0 stays empty.
    rs.sd_pipe_cells.assign(ix(cells) + 1, std::vector<sd_pipe_share>());
    int c = 0;            // pipe cell being read
    int open_cell = 0;    // its cell number
    int expected = -1;    // its NUMPIPES, -1 before that line
    // True before the first CELLIJ, or when the open cell holds exactly its NUMPIPES shares. A
    // cell with no NUMPIPES yet keeps expected at -1 and never counts as complete.
    auto complete = [&]() { return c == 0 || static_cast<int>(rs.sd_pipe_cells[ix(c)].size()) == expected; };
    while (in.next()) {
        const std::string key = take_keyword(in.line);
        if (key == "cellij") {
            // Each CELLIJ first closes the cell before it.
            if (!complete()) return in.fail("the pipe cell before holds another number of SPIPE lines than its NUMPIPES");
            if (++c > cells) return in.fail("more pipe cells than PIPECELLS");
            int row = 0, col = 0;
            if (!in.integer(row, "row") || !in.integer(col, "column") || !in.ends(2, "a CELLIJ line"))
                return false;
            open_cell = cell_at(rs, row, col);
            if (open_cell == 0) return in.fail("the row and column lie outside the watershed");
            expected = -1;
        } else if (key == "numpipes") {
            // Only one NUMPIPES is accepted for each CELLIJ; expected is -1 until it is read.
            if (c == 0 || expected >= 0) return in.fail("NUMPIPES must follow a CELLIJ line");
            if (!in.integer(expected, "number of pipes") || !in.ends(1, "a NUMPIPES line")) return false;
            if (expected < 1) return in.fail("the number of pipes must be 1 or more");
        } else if (key == "spipe") {
            if (c == 0 || expected < 0) return in.fail("SPIPE must follow CELLIJ and NUMPIPES");
            if (static_cast<int>(rs.sd_pipe_cells[ix(c)].size()) >= expected)
                return in.fail("more SPIPE lines than NUMPIPES");
            sd_pipe_share s;
            s.cell = open_cell;
            if (!in.index(s.link, 1, rs.n_slink, "superlink")) return false;
            // Pipe numbers are those of the SLINK records, not the graded pieces that
            // build_computational_pipes makes.
            if (!in.index(s.pipe, 1, rs.sd_links[ix(s.link)].pipes_read, "pipe")) return false;
            if (!in.real(s.share, "share") || !in.ends(3, "an SPIPE line")) return false;
            // For example, a share of 0.5 is kept; 0 or 1.2 is refused.
            if (s.share <= 0.0 || s.share > 1.0) return in.fail("the share must lie in (0, 1]");
            rs.sd_pipe_cells[ix(c)].push_back(s);
        }
    }
    // Both the PIPECELLS count and the last cell's NUMPIPES must be met when the file ends.
    if (c != cells || !complete())
        return in.fail("the file ends before all PIPECELLS cells and their SPIPE lines");
    return true;
}

// Splits a pipe of L m into pieces that sum to L, short at both ends and growing toward the
// middle, mirrored about it. For example, 100 m gives 10, 20, 40, 20, 10, and 25 m gives 12.5 and
// 12.5.
std::vector<double> graded_pieces(double L) {
    if (L <= 10.0) return {L};
    if (L <= 20.0) return {0.5 * L, 0.5 * L};
    std::vector<double> front;    // pieces of the upstream half, outermost first
    std::vector<double> middle;   // pieces of the middle
    // A 10 m piece sits at each end; r is what is left between them.
    double r = L - 20.0;
    front.push_back(10.0);
    const double sizes[] = {20.0, 50.0, 100.0};
    bool done = false;
    // Each stage tries a pair of 20, then 50, then 100 m pieces, one near each end.
    for (int stage = 0; stage < 3 && !done; ++stage) {
        const double next = sizes[stage];
        const double need = 2.0 * next;   // a pair of the next size
        const double least = stage == 0 ? 10.0 : sizes[stage - 1];
        if (r >= need) {
            r -= need;
            front.push_back(next);
        } else if (r >= least) {
            middle.push_back(r);
            done = true;
        } else {
            // When r is too short even for that, half of it goes on the innermost front piece, and
            // through the mirror the other half goes on its twin.
            front.back() += 0.5 * r;
            done = true;
        }
    }
    if (!done) {
        // After all three pairs, the rest is cut into 100 m middle pieces, and the remainder goes
        // on the last one. For L = 500, r = 140 leaves the pieces 10, 20, 50, 100, 140, 100, 50,
        // 20, 10.
        while (r >= 100.0) {
            middle.push_back(100.0);
            r -= 100.0;
        }
        if (!middle.empty()) middle.back() += r;
        else front.back() += 0.5 * r;
    }
    std::vector<double> pieces(front);
    pieces.insert(pieces.end(), middle.begin(), middle.end());
    // The front pieces are added again in reverse, so the list mirrors about its middle.
    pieces.insert(pieces.end(), front.rbegin(), front.rend());
    return pieces;
}

// Rebuilds each superlink's working nodes and pipes from what was read, with one pipe per piece
// when grading is asked for, or one per read pipe when it is not.
void build_computational_pipes(run_state& rs, bool grade) {
    for (int l = 1; l <= rs.n_slink; ++l) {
        sd_link& s = rs.sd_links[ix(l)];
        // Slot 0 of each list is a placeholder, so the working nodes and pipes are numbered from
        // 1.
        s.nodes.assign(1, sd_node());
        s.pipes.assign(1, sd_pipe());
        s.pipe_read.assign(1, 0);
        // first_node[k] becomes the index in nodes of read node k.
        s.first_node.assign(ix(s.pipes_read) + 2, 0);
        for (int k = 1; k <= s.pipes_read; ++k) {
            const sd_pipe& p = s.read_pipes[ix(k)];
            const sd_node& up = s.read_nodes[ix(k)];
            const sd_node& down = s.read_nodes[ix(k) + 1];
            const std::vector<double> pieces = grade ? graded_pieces(p.length) : std::vector<double>{p.length};
            s.first_node[ix(k)] = static_cast<int>(s.nodes.size());
            // The upstream read node is pushed here, so each read node appears once, as the
            // downstream end of one pipe and the upstream end of the next.
            s.nodes.push_back(up);
            double along = 0.0;   // m from the pipe's upstream end
            for (size_t i = 0; i < pieces.size(); ++i) {
                // Each piece copies all of the read pipe's values except its length.
                sd_pipe piece = p;
                piece.length = pieces[i];
                s.pipes.push_back(piece);
                // pipe_read maps each working pipe back to the number of its read pipe.
                s.pipe_read.push_back(k);
                along += pieces[i];
                if (i + 1 < pieces.size()) {
                    // The fraction of the pipe's length covered so far; nodes fall only between
                    // pieces, never at the ends.
                    const double t = along / p.length;
                    sd_node n;
                    // Invert and ground are interpolated along the pipe. For a 100 m pipe with
                    // inverts 10 and 9, the nodes at 10, 30, 70 and 90 m get 9.9, 9.7, 9.3 and
                    // 9.1.
                    n.invert = up.invert + t * (down.invert - up.invert);
                    n.ground = up.ground + t * (down.ground - up.ground);
                    s.nodes.push_back(n);
                }
            }
        }
        s.first_node[ix(s.pipes_read) + 1] = static_cast<int>(s.nodes.size());
        // The last read node ends the superlink; first_node[pipes+1] holds its index.
        s.nodes.push_back(s.read_nodes[ix(s.pipes_read) + 1]);
        // Every working node, both the read ones and the added ones, starts with a depth of 1e-4
        // m.
        for (sd_node& n : s.nodes) n.depth = 1e-4;
    }
}
