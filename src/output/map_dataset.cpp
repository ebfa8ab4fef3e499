/*
 * Writes per-cell results as grids, either as one ASCII grid file per output time or as an ASCII
 * or binary dataset made of a header, one block per output time and an end mark. Every writer
 * walks the mask row by row and gives the active cells the source values 1, 2, 3 ... in that
 * order, counting active cells the source cannot cover. A map_dataset is begun once, written at
 * each output time and finished by free_map_dataset, which reports that count by name. The
 * per-time grid series of a run are kept in one list, so that grids an earlier run left under the
 * same names can be found and removed.
 */
#include "output/map_dataset.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include "core/dates.h"
#include "core/error.h"

namespace {

// Little-endian writers of the binary dataset (independent of the host order).
void put_u32(FILE* out, uint32_t v) {
    // Least significant byte first, whatever the host byte order.
    unsigned char b[4] = {static_cast<unsigned char>(v & 0xff),
                          static_cast<unsigned char>((v >> 8) & 0xff),
                          static_cast<unsigned char>((v >> 16) & 0xff),
                          static_cast<unsigned char>((v >> 24) & 0xff)};
    std::fwrite(b, 1, 4, out);
}

void put_i32(FILE* out, int v) { put_u32(out, static_cast<uint32_t>(v)); }

void put_i16(FILE* out, int v) {
    // Only the low 16 bits of v are written.
    const uint16_t u = static_cast<uint16_t>(v);
    unsigned char b[2] = {static_cast<unsigned char>(u & 0xff),
                          static_cast<unsigned char>((u >> 8) & 0xff)};
    std::fwrite(b, 1, 2, out);
}

void put_double(FILE* out, double v) {
    // The double's bit pattern is copied into a 64-bit integer and written least significant byte
    // first, like the integer writers.
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    unsigned char b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>((bits >> (8 * k)) & 0xff);
    std::fwrite(b, 1, 8, out);
}

// With a null mask no cell is active, so every writer emits only inactive cells.
bool active(int* const* mask, int r, int c) { return mask != nullptr && mask[r][c] != 0; }

// Value of the k-th active cell; false (and 0) when the source has no slot k.
bool cell_value(cell_span<const double> values, int k, double& out) {
    // Slot 0 is never used; a source of size 4 covers active cells 1 to 3, and the 4th active cell
    // is missing and written as 0.
    if (k < 1 || static_cast<size_t>(k) >= values.size()) {
        out = 0.0;
        return false;
    }
    out = values[static_cast<size_t>(k)];
    return true;
}

double smaller(double a, double b) { return a < b ? a : b; }

// No-data text of an ASCII grid: written once in the header and, unchanged,
// in every inactive cell, so that readers of the common grid layout see the
// inactive cells as no data.
constexpr const char* kAsciiGridNodata = "-9999.99";

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

int map_dataset_format(int map_type) {
    switch (map_type) {
        case 0: return kMapGridPerTime;
        case 2: return kMapBinaryDataset;
        default: return kMapAsciiDataset;   // 1, 4 (the further form is refused at start-up)
    }
}

int write_ascii_grid(file_object& f, int* const* mask, double north, double south, double east,
                     double west, int rows, int cols, cell_span<const double> values,
                     double cell_size) {
    if (!f.is_open()) return 0;
    FILE* out = f.handle;
    std::fprintf(out, "ncols \t%d\n", cols);
    std::fprintf(out, "nrows \t%d\n", rows);
    // The lower-left centre is the smaller bound plus half a cell; for example, west 1000, east
    // 1300 and a 30 m cell give 1015.00.
    std::fprintf(out, "xllcenter %9.2lf\n", smaller(east, west) + 0.5 * cell_size);
    std::fprintf(out, "yllcenter %9.2lf\n", smaller(north, south) + 0.5 * cell_size);
    std::fprintf(out, "cellsize %9.2lf\n", cell_size);
    std::fprintf(out, "NODATA_value %s\n", kAsciiGridNodata);
    int k = 0;
    int missing = 0;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (active(mask, r, c)) {
                double v = 0.0;
                // An active cell without a source value is still written, as 0.0000, and only
                // counted.
                if (!cell_value(values, ++k, v)) ++missing;
                std::fprintf(out, "%6.4lf ", v);
            } else {
                std::fprintf(out, "%s ", kAsciiGridNodata);
            }
        }
        std::fputc('\n', out);
    }
    return missing;
}

int write_grass_grid(file_object& f, int* const* mask, double north, double south, double east,
                     double west, int rows, int cols, cell_span<const double> values) {
    if (!f.is_open()) return 0;
    FILE* out = f.handle;
    std::fprintf(out, "north: %9.2lf\n", north);
    std::fprintf(out, "south: %9.2lf\n", south);
    std::fprintf(out, "east: %9.2lf\n", east);
    std::fprintf(out, "west: %9.2lf\n", west);
    std::fprintf(out, "rows: %5d\n", rows);
    std::fprintf(out, "cols: %5d\n", cols);
    int k = 0;
    int missing = 0;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            double v = 0.0;
            // Because of the short-circuit, k advances only on active cells; inactive cells keep v
            // at 0 and are written as 0.
            if (active(mask, r, c) && !cell_value(values, ++k, v)) ++missing;
            std::fprintf(out, "%lf ", v);
        }
        std::fputc('\n', out);
    }
    return missing;
}

int write_dataset_step(file_object& f, double time, int rows, int cols, int* const* mask,
                       cell_span<const double> values, bool binary) {
    if (!f.is_open()) return 0;
    FILE* out = f.handle;
    int missing = 0;
    if (binary) {
        // A binary block is the marker, a 16-bit 1 and the time, then one 16-bit active flag per
        // cell of the whole grid, then one double per cell, with inactive cells written as 0.
        put_i32(out, 200);
        put_i16(out, 1);
        put_double(out, time);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) put_i16(out, active(mask, r, c) ? 1 : 0);
        int k = 0;
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= cols; ++c) {
                double v = 0.0;
                if (active(mask, r, c) && !cell_value(values, ++k, v)) ++missing;
                put_double(out, v);
            }
        }
        return missing;
    }
    // The ASCII block has the same layout as the binary one: every cell's flag, then every cell's
    // value, each on its own line.
    std::fprintf(out, "TS 1 %lf\n", time);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) std::fprintf(out, "%d\n", active(mask, r, c) ? 1 : 0);
    int k = 0;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            double v = 0.0;
            if (active(mask, r, c) && !cell_value(values, ++k, v)) ++missing;
            std::fprintf(out, "%lf\n", v);
        }
    }
    return missing;
}

bool write_binary_dataset_header(const char* path, file_object& f, int id, const char* name,
                                 int rows, int cols) {
    if (!open_file_named(f, path, "wb")) {
        set_error(59, nullptr, path);
        return false;
    }
    FILE* out = f.handle;
    // The whole-grid cell count, active or not, is written into the header twice.
    const int n = rows * cols;
    put_i32(out, 3000);
    put_i32(out, 100);
    put_i32(out, 4);
    put_i32(out, 110);
    put_i32(out, 8);
    put_i32(out, 120);
    put_i32(out, 2);
    put_i32(out, 130);
    put_i32(out, 160);
    put_i32(out, id);
    put_i32(out, 170);
    put_i32(out, n);
    put_i32(out, 180);
    put_i32(out, n);
    put_i32(out, 190);
    // The name field is always 40 bytes: the name, cut to 40, then zero bytes.
    char field[kBinaryNameBytes] = {};
    if (name != nullptr) {
        // A name of 40 or more bytes fills the field with no terminating zero byte.
        const size_t len = strnlen(name, kBinaryNameBytes);
        std::memcpy(field, name, len);
    }
    std::fwrite(field, 1, kBinaryNameBytes, out);
    return true;
}

bool write_ascii_dataset_header(const char* path, file_object& f, int id, const char* name,
                                int rows, int cols) {
    if (!open_file_named(f, path, "w")) {
        set_error(59, nullptr, path);
        return false;
    }
    FILE* out = f.handle;
    std::fprintf(out, "DATASET\n");
    std::fprintf(out, "OBJTYPE grid2d\n");
    std::fprintf(out, "BEGSCL\n");
    std::fprintf(out, "OBJID %d\n", id);
    std::fprintf(out, "ND %d\n", rows * cols);
    std::fprintf(out, "NC %d\n", rows * cols);
    std::fprintf(out, "NAME %s\n", name ? name : "");
    return true;
}

bool begin_map_dataset(int map_type, int id, const char* path, const char* name, file_object& f,
                       int& started, int rows, int cols) {
    started = 0;
    // Map type 0 opens nothing: started stays 0 and the call succeeds.
    if (map_type == 0) return true;
    const bool ok = map_type == 2 ? write_binary_dataset_header(path, f, id, name, rows, cols)
                                  : write_ascii_dataset_header(path, f, id, name, rows, cols);
    if (ok) started = 1;
    return ok;
}

void end_map_dataset(file_object& f, bool binary) {
    if (!f.is_open()) return;
    if (binary) {
        // The same end marks are written by free_map_dataset for a dataset that is still open.
        put_i32(f.handle, 210);
    } else {
        std::fprintf(f.handle, "ENDDS\n");
    }
    close_file_object(f);
}

bool ends_in_separator(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return false;
    // The string is known to be non-empty here, so strlen - 1 is a valid index.
    const char last = folder[std::strlen(folder) - 1];
    return last == '/' || last == '\\';
}

bool map_file_path(char* out, int size, const char* folder, const char* stem, int number,
                   const char* tail) {
    folder = folder ? folder : "";
    const char* sep = (folder[0] != '\0' && !ends_in_separator(folder)) ? "/" : "";
    // Numbers are padded to four digits, so 7 gives "0007" while 12345 stays whole; folder "out",
    // stem "depth.", 3 and ".asc" give "out/depth.0003.asc". snprintf's return value shows whether
    // the path was cut.
    const int n = std::snprintf(out, static_cast<size_t>(size), "%s%s%s%04d%s", folder, sep,
                                stem ? stem : "", number, tail ? tail : "");
    return n >= 0 && n < size;
}

map_dataset::~map_dataset() { free_map_dataset(*this); }

void init_map_dataset(map_dataset& d) {
    // Any open file is closed first, so re-initialising a dataset that is in use loses no handle.
    close_file_object(d.file);
    d.folder[0] = '\0';
    d.values = nullptr;
    d.mask = nullptr;
    d.north = d.south = d.east = d.west = 0.0;
    d.rows = d.cols = 0;
    d.nodata = kMapNodata;
    d.format = 0;
    d.factor = 1.0;
    d.map_count = 1;
    d.cell_size = 0.0;
    d.prefix[0] = '\0';
    d.suffix[0] = '\0';
    d.name[0] = '\0';
    d.started = 0;
    d.range_error = 0;
}

bool begin_map_dataset_file(map_dataset& d, int format, const char* folder, const char* prefix,
                            const char* suffix, int id, const char* name, int map_type) {
    d.format = format;
    // Each text is cut to the size of its field.
    copy_text(d.folder, sizeof d.folder, folder);
    copy_text(d.prefix, sizeof d.prefix, prefix);
    copy_text(d.suffix, sizeof d.suffix, suffix);
    copy_text(d.name, sizeof d.name, name);
    if (format == kMapNotWritten) {
        d.started = 0;
        return true;
    }
    if (format == kMapGridPerTime) {
        // The stem noted here must match the one write_map_dataset_step builds (name, prefix,
        // "."), otherwise earlier grids of this series would not be found for removal.
        const std::string stem = std::string(d.name) + d.prefix + ".";
        note_map_series(d.folder, stem.c_str(), d.suffix, (std::string("the grid series ") + d.name).c_str());
    }
    char path[sizeof d.folder + kMapNameAffixSize];
    // The dataset path is folder then prefix with no separator added, unlike the per-time grid
    // paths; rows and cols must already be set because the header uses them.
    std::snprintf(path, sizeof path, "%s%s", d.folder, d.prefix);
    return begin_map_dataset(map_type, id, path, d.name, d.file, d.started, d.rows, d.cols);
}

bool write_map_dataset_step(map_dataset& d, double time) {
    static const std::vector<double> kNoValues;
    // A dataset without a source writes all its active cells as 0 and counts them as missing.
    const std::vector<double>& values = d.values ? *d.values : kNoValues;
    int missing = 0;
    switch (d.format) {
        case kMapGridPerTime: {
            char stem[1200];
            std::snprintf(stem, sizeof stem, "%s%s.", d.name, d.prefix);
            char path[2048];
            // Each call writes the grid numbered map_count and then moves it on, so grids are
            // numbered 0001, 0002 ... in call order.
            const bool fits = map_file_path(path, sizeof path, d.folder, stem, d.map_count, d.suffix);
            print_message("opening file %s\n", path);
            if (!fits || !open_file_named(d.file, path, "w")) {
                std::printf("Can't open map for writing: %s\n", path);
                set_error(kErrorPrinted);
                return false;
            }
            missing = write_ascii_grid(d.file, d.mask, d.north, d.south, d.east, d.west, d.rows,
                                       d.cols, values, d.cell_size);
            close_file_object(d.file);
            ++d.map_count;
            break;
        }
        case kMapAsciiDataset:
            missing = write_dataset_step(d.file, time, d.rows, d.cols, d.mask, values, false);
            break;
        case kMapBinaryDataset:
            missing = write_dataset_step(d.file, time, d.rows, d.cols, d.mask, values, true);
            break;
        // Format 4 and any unset format write nothing and still report success.
        default:
            break;
    }
    if (missing > 0) d.range_error = 1;
    return true;
}

void free_map_dataset(map_dataset& d) {
    // Only datasets of formats 2 and 3 get an end mark; a per-time grid is already closed after
    // each write.
    if (d.file.is_open() && d.format == kMapAsciiDataset) std::fprintf(d.file.handle, "ENDDS\n");
    if (d.file.is_open() && d.format == kMapBinaryDataset) put_i32(d.file.handle, 210);
    if (d.range_error) {
        std::printf("Error: bad range addressed in array %s\n", d.name);
        d.range_error = 0;
    }
    d.values = nullptr;
    d.mask = nullptr;
    if (d.file.is_open()) close_file_object(d.file);
}

namespace {

// Shared by every setup of one run; clear_map_series empties it before a new run notes its series.
std::vector<map_series> g_series;   // the series of the run being started

// True when `name` is `head`, four digits or more, then `tail`.
bool series_file_name(const std::string& name, const std::string& head, const std::string& tail) {
    // Needs at least four characters between head and tail: with head "depth." and tail ".asc",
    // "depth.0012.asc" and "depth.12345.asc" match but "depth.12.asc" does not.
    if (name.size() < head.size() + 4 + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0) return false;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    for (size_t k = head.size(); k < name.size() - tail.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') return false;
    }
    return true;
}

}  // namespace

void clear_map_series() { g_series.clear(); }

void note_map_series(const char* folder, const char* stem, const char* suffix, const char* origin) {
    map_series s{folder ? folder : "", stem ? stem : "", suffix ? suffix : "", origin ? origin : ""};
    for (const map_series& t : g_series) {
        // A series already noted under the same folder, stem and suffix is kept with its first
        // origin; the new one is dropped.
        if (t.folder == s.folder && t.stem == s.stem && t.suffix == s.suffix) return;
    }
    g_series.push_back(s);
}

const std::vector<map_series>& planned_map_series() { return g_series; }

std::string map_series_file(const map_series& s, int number) {
    char path[2048];
    // A path that does not fit gives an empty string, which callers treat as no file.
    if (!map_file_path(path, sizeof path, s.folder.c_str(), s.stem.c_str(), number, s.suffix.c_str()))
        return std::string();
    return path;
}

void remove_earlier_map_files() {
    for (const map_series& s : g_series) {
        // The first grid as this run resolves it: its folder and the name
        // before and after its number.
        char first[1024];
        const std::string file = map_series_file(s, 1);
        // The grid numbered 1 is resolved through first_output_path; a series that cannot be
        // resolved is skipped.
        if (file.empty() || !first_output_path(file.c_str(), first)) continue;
        const std::string resolved = first;
        const size_t cut = resolved.find_last_of(kFolderSeparator);
        // No separator means the current folder, and a separator at position 0 keeps the root as
        // the folder. For example, "/runs/a/depth.0001.asc" gives folder "/runs/a" and name
        // "depth.0001.asc".
        const std::string folder = cut == std::string::npos ? "." : resolved.substr(0, cut == 0 ? 1 : cut);
        const std::string name = cut == std::string::npos ? resolved : resolved.substr(cut + 1);
        const std::string tail = "0001" + s.suffix;
        if (name.size() < tail.size()) continue;
        // The name without "0001" and the suffix is the head that every grid of this series
        // shares, "depth." in the example.
        const std::string head = name.substr(0, name.size() - tail.size());
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) continue;
        std::vector<std::string> earlier;
        while (const dirent* e = readdir(dir)) {
            if (series_file_name(e->d_name, head, s.suffix)) earlier.push_back(e->d_name);
        }
        // Names are gathered first and removed only after the folder is closed, so the directory
        // is never changed while readdir is still walking it.
        closedir(dir);
        for (const std::string& n : earlier) {
            const std::string path = folder + "/" + n;
            struct stat info;
            // Only regular files are removed; lstat does not follow links, so symbolic links and
            // folders with matching names are left alone.
            if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            if (unlink(path.c_str()) != 0)
                print_warning("Warning: the grid %s of an earlier run (%s) cannot be removed; it stays beside "
                              "this run's grids\n",
                              path.c_str(), s.origin.c_str());
        }
    }
}
