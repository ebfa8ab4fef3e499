/*
 * Writes link/node text output for a channel network: one header, then for each time step a "TS n"
 * block with one line per link, whose entries depend on that link's type bits (lake, structure,
 * channel). A linknode_dataset holds pointers, not owned, to a flat or grid source and to the
 * network arrays, set by the bind functions. open_linknode_dataset_files then names the file and
 * writes the header, each write_linknode_dataset_step copies the source into the dataset's own
 * node-by-link values and writes them as one block, and free_linknode_dataset closes the file and
 * reports any out-of-range addressing. Binding must come first, because the header takes its link
 * count from the bound dataset.
 */
#include "output/linknode_dataset.h"
#include <cstdio>

#include "core/error.h"

namespace {

const char* const kHeaderWords[kLinknodeHeaderKinds] = {
    "PLUVO_LINKNODE_STREAM_DEPTH",
    "PLUVO_LINKNODE_STREAM_FLOW",
    "PLUVO_LINKNODE_STREAM_STAGE",
    "PLUVO_LINKNODE_STREAM_VELOCITY",
    "PLUVO_LINKNODE_FLOOD_STREAM_DEPTH",
    "PLUVO_LINKNODE_SUPERLINK_FLOW",
    "PLUVO_LINKNODE_SUPERLINK_HEAD",
    "PLUVO_LINKNODE_SUPERLINK_TILE_FLOW",
    "PLUVO_LINKNODE_NO2_MASS",
    "PLUVO_LINKNODE_NO3_MASS",
    "PLUVO_LINKNODE_NH4_MASS",
    "PLUVO_LINKNODE_ON_MASS",
    "PLUVO_LINKNODE_OP_MASS",
    "PLUVO_LINKNODE_DP_MASS",
    "PLUVO_LINKNODE_ALG_MASS",
    "PLUVO_LINKNODE_CBOD_MASS",
    "PLUVO_LINKNODE_DO_MASS",
    "PLUVO_LINKNODE_NO2_CONC",
    "PLUVO_LINKNODE_NO3_CONC",
    "PLUVO_LINKNODE_NH4_CONC",
    "PLUVO_LINKNODE_ON_CONC",
    "PLUVO_LINKNODE_OP_CONC",
    "PLUVO_LINKNODE_DP_CONC",
    "PLUVO_LINKNODE_ALG_CONC",
    "PLUVO_LINKNODE_CBOD_CONC",
    "PLUVO_LINKNODE_DO_CONC",
    "PLUVO_LINKNODE_MASS",
    "PLUVO_LINKNODE_CONCENTRATION",
    "PLUVO_LINKNODE_TOTAL_NITROGEN",
    "PLUVO_LINKNODE_TOTAL_KJELDAHL_NITROGEN",
    "PLUVO_LINKNODE_TOTAL_PHOSPHORUS",
    "PLUVO_LINKNODE_STREAM_SED_FLUX",
};

// Written in place of a value the mode or the link cannot supply, so every entry slot of a line
// stays present.
const char kEmptyEntry[] = "0  -999.999   ";

// Element i of an optional per-link or per-lake vector; 0 when absent or outside.
int int_at(const std::vector<int>* v, int i) {
    // A link whose type vector is absent or too short reads as type 0, so its line holds only the
    // newline.
    if (v == nullptr || i < 0 || static_cast<size_t>(i) >= v->size()) return 0;
    return (*v)[static_cast<size_t>(i)];
}

double double_at(const std::vector<double>* v, int i) {
    if (v == nullptr || i < 0 || static_cast<size_t>(i) >= v->size()) return 0.0;
    return (*v)[static_cast<size_t>(i)];
}

// Value of a channel node written in the given mode.
double node_entry_value(const linknode_step_args& a, int node, int link) {
    // A missing first or second grid counts as 0, so plain mode with no grid writes zeros instead
    // of failing.
    const double first = a.first ? node_grid_value(*a.first, node, link) : 0.0;
    if (a.mode == kLinknodePlain) return first;
    const double second = a.second ? node_grid_value(*a.second, node, link) : 0.0;
    if (a.mode == kLinknodeRatio) {
        // Velocity: a dry node (area not above the threshold) has none.
        return second > kLinknodeMinDivisor ? first / second : 0.0;
    }
    // Difference mode: for example, a first value of 2.5 and a second of 1.0 give 1.5.
    return first - second;
}

// Rows are nodes 0..stride and columns are links 0..links, addressed from 1, so row 0 and column 0
// go unused; for example, stride 4 and links 3 give 5 rows of 4 zeros. An empty network still gets
// one 1-by-1 row.
void size_values(linknode_dataset& d) {
    d.values.assign(static_cast<size_t>(d.stride > 0 ? d.stride + 1 : 1),
                    std::vector<double>(static_cast<size_t>(d.links > 0 ? d.links + 1 : 1), 0.0));
    // Lake values are dropped and regrown only when the dataset has lakes.
    d.lake_values.release();
    if (d.lake_count > 0) d.lake_values.grow(d.lake_count);
}

// Binds the source of kind 1 (flat_source) or 2 (grid_source; the other one
// is null) with the network arrays it is written along.
void bind_source(linknode_dataset& d, int header_kind, int source_kind,
                 const std::vector<double>* flat_source, const node_grid* grid_source,
                 const std::vector<int>* node_limit, const std::vector<int>* listed_nodes,
                 const std::vector<int>* link_types, const std::vector<int>* lake_index,
                 const std::vector<double>* lake_source, int lake_count, int links, int stride) {
    d.source_kind = source_kind;
    d.flat_source = flat_source;
    d.grid_source = grid_source;
    d.header_kind = header_kind;
    d.node_limit = node_limit;
    d.listed_nodes = listed_nodes;
    d.link_types = link_types;
    d.lake_index = lake_index;
    d.lake_source = lake_source;
    // Negative counts are clamped to 0 so that size_values never sizes from a negative number.
    d.lake_count = lake_count > 0 ? lake_count : 0;
    d.links = links > 0 ? links : 0;
    d.stride = stride > 0 ? stride : 0;
    size_values(d);
}

}  // namespace

// Returns null for a kind outside the table; the header is then written without its first word.
const char* linknode_header_word(int kind) {
    if (kind < 0 || kind >= kLinknodeHeaderKinds) return nullptr;
    return kHeaderWords[kind];
}

double node_grid_value(const node_grid& grid, int node, int link) {
    // Positions the grid does not have read as 0.
    if (!grid.has(node, link)) return 0.0;
    return grid(static_cast<size_t>(node), static_cast<size_t>(link));
}

void write_linknode_header(file_object& f, int kind, int links, int time_step, int num_ts, int day,
                           int month, int year, int hour, int minute) {
    if (!f.is_open()) return;
    const char* word = linknode_header_word(kind);
    // The remaining header lines are written even when the kind has no word.
    if (word != nullptr) std::fprintf(f.handle, "%s\n", word);
    std::fprintf(f.handle, "NUM_LINKS     %d\n", links);
    std::fprintf(f.handle, "TIME_STEP     %d\n", time_step);
    std::fprintf(f.handle, "NUM_TS        %d\n", num_ts);
    std::fprintf(f.handle, "START_TIME    %2d %2d %4d %2d %2d %2d\n", day, month, year, hour, minute,
                 0);
}

void write_linknode_step(file_object& f, const linknode_step_args& a) {
    if (!f.is_open()) return;
    FILE* out = f.handle;
    std::fprintf(out, "TS    %d\n", a.step_number);
    for (int i = 1; i <= a.links; ++i) {
        const int type = int_at(a.link_types, i);
        // A link can carry several type bits, and each set bit adds its own entries to the same
        // line, in the order lake, structure, channel.
        if (type & kLinkLakeBit) {
            if (a.mode == kLinknodeDifference || a.mode == kLinknodeRatio) {
                // Lake links get a value only in difference or ratio mode; the lake is found
                // through lake_index, and lake 0 or a missing lake reads as 0.
                std::fprintf(out, "-1 %6.5lf   ",
                             a.scale * double_at(a.lake_values, int_at(a.lake_index, i)));
            } else {
                std::fputs(kEmptyEntry, out);
            }
        }
        if (type & kLinkStructureBit) {
            if (a.mode == kLinknodePlain) {
                // A structure link writes a single value, taken from node 1 of that link's column.
                std::fprintf(out, "-2  %6.5lf   ",
                             a.scale * (a.first ? node_grid_value(*a.first, 1, i) : 0.0));
            } else {
                std::fputs(kEmptyEntry, out);
            }
        }
        if (type & kLinkChannelBits) {
            const int limit = int_at(a.node_limit, i);
            // When listed_nodes is given, it sets the count written and node_limit caps how many
            // carry values. For example, 5 listed with a limit of 3 writes "5   ", three values,
            // then two empty entries. Without listed_nodes the count is the limit itself.
            const int entries = a.listed_nodes ? int_at(a.listed_nodes, i) : limit;
            std::fprintf(out, "%d   ", entries);
            for (int j = 1; j <= entries; ++j) {
                if (j > limit) {
                    std::fputs(kEmptyEntry, out);
                } else {
                    std::fprintf(out, "1  %6.5lf   ", a.scale * node_entry_value(a, j, i));
                }
            }
        }
        std::fputc('\n', out);
    }
    std::fputc('\n', out);
}

void write_superlink_linknode_step(file_object& f, int step_number, int links,
                                   const std::vector<int>& entries, const node_grid& values,
                                   double scale) {
    if (!f.is_open()) return;
    FILE* out = f.handle;
    std::fprintf(out, "TS    %d\n", step_number);
    for (int l = 1; l <= links; ++l) {
        // The count per link comes from entries; a link past its end writes "0   " and no values.
        const int n = int_at(&entries, l);
        std::fprintf(out, "%d   ", n);
        for (int k = 1; k <= n; ++k) {
            // Here the grid is read with the link as its first index and the node as its second.
            std::fprintf(out, "1  %6.5lf   ", scale * node_grid_value(values, l, k));
        }
        std::fputc('\n', out);
    }
    std::fputc('\n', out);
}

linknode_dataset::linknode_dataset() { lake_values.set_name("linknode lake values"); }

linknode_dataset::~linknode_dataset() { free_linknode_dataset(*this); }

// Closes any open file and returns the dataset to its unbound state; range_error is cleared
// without being reported.
void init_linknode_dataset(linknode_dataset& d) {
    close_file_object(d.file);
    d.ts_count = 0;
    d.source_kind = -1;
    d.flat_source = nullptr;
    d.grid_source = nullptr;
    d.header_kind = 0;
    d.links = 0;
    d.node_limit = nullptr;
    d.listed_nodes = nullptr;
    d.link_types = nullptr;
    d.lake_index = nullptr;
    d.lake_source = nullptr;
    d.values.clear();
    d.stride = 0;
    d.factor = 1.0;
    d.lake_count = 0;
    d.lake_values.release();
    d.range_error = 0;
}

void bind_linknode_dataset_1d(linknode_dataset& d, int header_kind,
                              const std::vector<double>* flat_source,
                              const std::vector<int>* node_limit,
                              const std::vector<int>* listed_nodes,
                              const std::vector<int>* link_types,
                              const std::vector<int>* lake_index,
                              const std::vector<double>* lake_source, int lake_count, int links,
                              int stride) {
    bind_source(d, header_kind, 1, flat_source, nullptr, node_limit, listed_nodes, link_types,
                lake_index, lake_source, lake_count, links, stride);
}

void bind_linknode_dataset_2d(linknode_dataset& d, int header_kind, const node_grid* grid_source,
                              const std::vector<int>* node_limit,
                              const std::vector<int>* listed_nodes,
                              const std::vector<int>* link_types,
                              const std::vector<int>* lake_index,
                              const std::vector<double>* lake_source, int lake_count, int links,
                              int stride) {
    bind_source(d, header_kind, 2, nullptr, grid_source, node_limit, listed_nodes, link_types,
                lake_index, lake_source, lake_count, links, stride);
}

void open_linknode_dataset_files(linknode_dataset& d, const char* folder, const char* name,
                                 const char* suffix, double factor) {
    d.factor = factor;
    char path[1024];
    // Folder, name and suffix are joined with no separator added, and a path longer than 1023
    // characters is cut short.
    std::snprintf(path, sizeof(path), "%s%s%s", folder ? folder : "", name ? name : "",
                  suffix ? suffix : "");
    if (!open_file_object(d.file, path, "w")) {
        std::printf("Error: unable to open file %s\n", path);
        // On failure no header is written and the file stays closed, so each later step prints its
        // own write error.
        set_error(kErrorPrinted);
        return;
    }
    // Header step values are fixed here and the start time is all zeros.
    write_linknode_header(d.file, d.header_kind, d.links, 15, 15, 0, 0, 0, 0, 0);
}

void write_linknode_dataset_step(linknode_dataset& d) {
    // A factor of 0 would turn every value into an infinity; it scales nothing instead.
    const double factor = d.factor != 0.0 ? d.factor : 1.0;
    for (int i = 1; i <= d.links; ++i) {
        const int type = int_at(d.link_types, i);
        if (type & kLinkChannelBits) {
            const int listed = int_at(d.listed_nodes, i);
            const int limit = int_at(d.node_limit, i);
            for (int j = 1; j <= listed; ++j) {
                // Nodes beyond the rows sized at bind time are skipped and remembered in
                // range_error, which is printed only when the dataset is freed.
                if (static_cast<size_t>(j) >= d.values.size() ||
                    static_cast<size_t>(i) >= d.values[static_cast<size_t>(j)].size()) {
                    d.range_error = 1;
                    continue;
                }
                double value = 0.0;
                if (d.source_kind == 1) {
                    // The flat source is one vector indexed link * stride + node; for example,
                    // stride 10, link 2 and node 3 read element 23.
                    value = double_at(d.flat_source, i * d.stride + j) / factor;
                } else if (d.source_kind == 2 && d.grid_source != nullptr) {
                    value = node_grid_value(*d.grid_source, j, i) * factor;
                }
                if (j >= limit) value = 0.0;
                d.values[static_cast<size_t>(j)][static_cast<size_t>(i)] = value;
            }
        } else if (type & kLinkLakeBit) {
            // A dataset bound without lake values (the constituent datasets)
            // keeps none; its lake links are written empty.
            const int lake = int_at(d.lake_index, i);
            if (lake >= 1 && lake <= d.lake_count) d.lake_values[lake] = double_at(d.lake_source, lake) / factor;
        } else if (type & kLinkStructureBit) {
            // A structure link's slot is node row 1, which write_linknode_step reads for it; it is
            // reset to 0 here.
            if (d.values.size() > 1 && static_cast<size_t>(i) < d.values[1].size()) d.values[1][static_cast<size_t>(i)] = 0.0;
        }
    }
    if (d.file.is_open()) {
        linknode_step_args a;
        a.links = d.links;
        a.node_limit = d.node_limit;
        a.listed_nodes = d.listed_nodes;
        a.link_types = d.link_types;
        a.step_number = d.ts_count;
        a.first = &d.values;
        // Plain mode with no lake values passed, so lake links are written as empty entries.
        a.mode = kLinknodePlain;
        a.lake_index = d.lake_index;
        write_linknode_step(d.file, a);
    } else {
        std::printf("Error writing to link/node file...\n");
        set_error(kErrorPrinted);
    }
    // Counted whether or not the block was written, so step numbers run 0, 1, 2 ... by call.
    ++d.ts_count;
}

void free_linknode_dataset(linknode_dataset& d) {
    // Also reached from the destructor, so a dataset that is never freed explicitly still closes
    // its file.
    if (d.file.is_open()) close_file_object(d.file);
    if (d.range_error) {
        std::printf("Error: bad range addressed in array %s\n", "linknode values");
        d.range_error = 0;
    }
    d.lake_values.release();
    d.values.clear();
    d.values.shrink_to_fit();
}
