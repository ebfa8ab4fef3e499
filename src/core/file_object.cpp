// Guarded file object and resolution of file names against the project and
// output folders.
//
// A name given by a card is tried as a list of candidates (see find_file_path);
// every candidate is built with a bounded format into a buffer of kPathSize
// characters. A candidate that does not fit is never tried under a cut name:
// the resolution stops there and the open is refused with the too-long message.
#include "core/file_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"

char project_folder_path[1024] = {};
char output_folder_path[1024] = {};
int output_folder_set = 0;
int run_number = 0;
int prefix_run_number = 0;

namespace {

constexpr int kPathSize = 1024;   // size of every name buffer, including the NUL

const char kCorruptMessage[] =
    "\n\n\nError with the file %s. The file pointer is corrupt.\n\n\n\n";
const char kNotClosedMessage[] =
    "\n\nError!!!!!!! opening a file when the previous file was not closed.\n"
    "Original file: %s\nNew file: %s\n\n\n";
const char kTooLongMessage[] = "Error.... name too long!!!\n\n\n";

// Output names that are no regular file and are written all the same: the
// discarding device, the program's own console streams, and the device that
// refuses every write (to try what a full disk does to a run).
const char* const kOutputDevices[] = {"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/full"};
const char kOutputDeviceList[] = "/dev/null, /dev/stdout, /dev/stderr or /dev/full";

// Outcome of the name resolution.
enum class resolve_result {
    opened,     // a candidate opened; it is in `out`
    empty,      // the name was empty once its quotes were removed
    not_found,  // no candidate opened; `out` holds the last one tried
    too_long,   // a candidate needed more than kPathSize-1 characters; `out` is empty
    refused,    // the candidate to write is an input of the run (message printed)
};

bool is_write_mode(const char* mode) {
    return mode != nullptr && (mode[0] == 'w' || mode[0] == 'a');
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Writes a + b + c into out (kPathSize). False, with out empty, when it does not fit.
bool join_name(char* out, const char* a, const char* b, const char* c) {
    const int n = std::snprintf(out, kPathSize, "%s%s%s", a, b, c);
    if (n < 0 || n >= kPathSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Set when a candidate of the current resolution named a folder.
bool g_folder_candidate = false;

bool is_folder(const char* name) {
    struct stat info;
    return stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

// Set when a candidate of the current resolution named something that is
// neither a folder nor a regular file (a pipe, a device, a socket).
bool g_special_candidate = false;

// True when `name` exists and is neither a regular file nor a folder, and is
// no output device that writing may name.
bool is_special_file(const char* name, bool writing) {
    struct stat info;
    if (stat(name, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return false;
    return !(writing && is_output_device(name));
}

// Opens `name` with `mode` without ever waiting: a pipe without a partner or a
// terminal never holds the program. Only a regular file is opened (and, for
// writing, an output device); anything else is closed again at once. "w"
// empties the file only once it is known to be a regular file.
FILE* open_stream(const char* name, const char* mode) {
    const bool plus = std::strchr(mode, '+') != nullptr;
    const int access_flags = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    int flags = access_flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode[0] == 'w') flags |= O_CREAT;
    if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
    const bool device = mode[0] != 'r' && is_output_device(name);
    const int fd = open(name, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if ((!regular && !device) || (regular && mode[0] == 'w' && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) close(fd);
    return stream;
}

// Files held by the open input guard scopes (see input_guard_scope).
struct held_file {
    dev_t device;
    ino_t inode;
    bool written;        // opened for writing by the program: never an input
    std::string name;    // resolved name under which it was first opened
};
std::vector<held_file> g_held;
int g_guard_depth = 0;

held_file* find_held(const struct stat& info) {
    for (held_file& h : g_held) {
        if (h.device == info.st_dev && h.inode == info.st_ino) return &h;
    }
    return nullptr;
}

// Set when the guard refused a candidate of the current resolution.
bool g_guard_refused = false;

// False, after the message, when `resolved` is an input of an open scope.
bool guard_allows_write(const char* resolved) {
    if (g_guard_depth == 0) return true;
    struct stat info;
    if (stat(resolved, &info) != 0) return true;   // a new file overwrites nothing
    const held_file* h = find_held(info);
    if (h == nullptr || h->written) return true;
    std::printf("Error: the output file %s would overwrite the input file %s; an output never "
                "overwrites an input\n",
                resolved, h->name.c_str());
    return false;
}

// Holds the file just opened: as an input when read, as the program's own when written.
void guard_hold(FILE* handle, const char* resolved, bool writing) {
    if (g_guard_depth == 0) return;
    struct stat info;
    if (fstat(fileno(handle), &info) != 0) return;
    held_file* h = find_held(info);
    if (h != nullptr) {
        h->written = h->written || writing;
        return;
    }
    g_held.push_back({info.st_dev, info.st_ino, writing, resolved});
}

// ---- Outputs held back while a run's start-up may still refuse it ----

struct staged_output {
    std::string target;   // the name the output was opened under
    std::string place;    // the file it replaces at the commit (a link's own target)
    std::string temp;     // the hidden file holding its data until then
    bool existed;         // the file it replaces existed when staging began
};
std::vector<staged_output> g_staged;
std::vector<std::string> g_made_folders;   // made while staging, removed on a discard
bool g_staging = false;

const staged_output* find_staged(const char* target) {
    for (const staged_output& s : g_staged) {
        if (s.target == target) return &s;
    }
    return nullptr;
}

// Copies the file `from` to the open descriptor `to`; false on any failure.
bool copy_into(const char* from, int to) {
    const int in = open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n == 0) break;
        if (n < 0 || write(to, buffer, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    return ok;
}

// The hidden file that takes the data of `target` while staging, made on the
// first open of the target: beside the file it replaces, with that file's
// permissions (a new file's as the file mode creation mask gives), and, for
// appending, starting as a copy of it. Null when it cannot be made.
const staged_output* stage_output(const char* target, const char* mode) {
    if (const staged_output* s = find_staged(target)) return s;
    std::string place = target;
    struct stat info;
    if (lstat(target, &info) == 0 && S_ISLNK(info.st_mode)) {
        char* real = realpath(target, nullptr);
        if (real != nullptr) place = real;
        std::free(real);
    }
    const size_t cut = place.rfind(kFolderSeparator);
    const std::string folder = cut == std::string::npos ? "" : place.substr(0, cut + 1);
    const std::string base = cut == std::string::npos ? place : place.substr(cut + 1);
    std::string temp = folder + "." + base + ".pluvo-XXXXXX";
    if (temp.size() >= static_cast<size_t>(kPathSize)) temp = folder + ".pluvo-XXXXXX";
    std::vector<char> made(temp.begin(), temp.end());
    made.push_back('\0');
    const int fd = mkstemp(made.data());
    if (fd < 0) return nullptr;
    bool ok = true;
    const bool existed = stat(place.c_str(), &info) == 0;
    if (existed) {
        // The owner of the replaced file stays its owner where the user may say so.
        const int owned = fchown(fd, info.st_uid, info.st_gid);
        (void)owned;
        ok = fchmod(fd, info.st_mode & 07777) == 0 &&
             (mode[0] != 'a' || copy_into(place.c_str(), fd));
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
    close(fd);
    if (!ok) {
        unlink(made.data());
        return nullptr;
    }
    g_staged.push_back({target, place, made.data(), existed});
    return &g_staged.back();
}

// ---- Checked writes ----

// An output file open for writing, as registered at its open.
struct open_output {
    file_object* object;
    FILE* handle;
    bool reported;   // its failed write was reported already
};
std::vector<open_output> g_open_outputs;
int g_write_failures = 0;

// Cards (or other origins) of the run's output names, by planned path; a
// path ending in the separator stands for every file in that folder.
struct output_origin {
    std::string path;
    std::string origin;
};
std::vector<output_origin> g_origins;

std::string origin_of(const char* name) {
    const output_origin* best = nullptr;
    for (const output_origin& o : g_origins) {
        if (o.path == name) return o.origin;
        if (!o.path.empty() && o.path.back() == kFolderSeparator &&
            std::strncmp(name, o.path.c_str(), o.path.size()) == 0 &&
            (best == nullptr || o.path.size() > best->path.size())) {
            best = &o;
        }
    }
    return best != nullptr ? best->origin : "an output of the run";
}

// Prints the message of a failed write (console, and the summary file when
// it is not the failed file) and raises the stop flag.
void report_write_failure(int code, const char* name) {
    ++g_write_failures;
    error_info rec;
    const std::string origin = origin_of(name);
    std::snprintf(rec.what, sizeof(rec.what), "%s", origin.c_str());
    std::snprintf(rec.file_name, sizeof(rec.file_name), "%s", name);
    char text[1400];
    compose_message(code, rec, text, sizeof(text));
    file_object* summary = current_summary_file;
    if (summary != nullptr && std::strcmp(summary->name, name) == 0) summary = nullptr;
    write_report_text(summary, text);
    if (error_record.code == 0) error_record.code = kErrorPrinted;
    error_record.stop = 1;
}

void forget_output(const file_object& f) {
    for (size_t k = 0; k < g_open_outputs.size(); ++k) {
        if (g_open_outputs[k].object == &f) {
            g_open_outputs.erase(g_open_outputs.begin() + static_cast<long>(k));
            return;
        }
    }
}

bool output_reported(const file_object& f) {
    for (const open_output& o : g_open_outputs) {
        if (o.object == &f) return o.reported;
    }
    return false;
}

// A folder takes files when a file can really be made in it (permissions
// alone do not tell: a privileged user passes every permission test even
// where no file can be made, as in the folders of the kernel).
bool folder_takes_files(const char* folder) {
    if (!is_folder(folder)) return false;
    std::string probe = folder;
    if (!probe.empty() && probe.back() != kFolderSeparator) probe += kFolderSeparator;
    probe += ".pluvo-probe-XXXXXX";
    std::vector<char> made(probe.begin(), probe.end());
    made.push_back('\0');
    const int fd = mkstemp(made.data());
    if (fd < 0) return false;
    close(fd);
    unlink(made.data());
    return true;
}

// The folder holding `name` ("." for a bare name).
void parent_folder(const char* name, char* out);

// True when opening `name` for writing would succeed: an existing writable
// regular file, an output device, or a new file in a folder that takes files.
bool would_write(const char* name) {
    if (is_output_device(name)) return true;
    if (find_staged(name) != nullptr) return true;
    struct stat info;
    if (stat(name, &info) == 0) {
        if (!S_ISREG(info.st_mode)) return false;
        // Opened for writing without emptying it, the file stays as it was;
        // a read-only file (or one on a file system that takes no writes)
        // refuses the open whatever the permission bits tell a privileged user.
        if (access(name, W_OK) != 0) return false;
        const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        close(fd);
        return true;
    }
    char parent[kPathSize];
    parent_folder(name, parent);
    return folder_takes_files(parent);
}

bool would_read(const char* name) {
    if (const staged_output* s = find_staged(name)) name = s->temp.c_str();
    struct stat info;
    return stat(name, &info) == 0 && S_ISREG(info.st_mode) && access(name, R_OK) == 0;
}

// Whether the candidate would open with the caller's mode, found without
// creating, emptying or waiting on anything. Neither a folder nor anything
// but a regular file (or, written, an output device) counts as a file.
bool candidate_opens(const char* name, const char* mode) {
    const bool writing = is_write_mode(mode);
    if (is_folder(name)) {
        g_folder_candidate = true;
        return false;
    }
    if (is_special_file(name, writing)) {
        g_special_candidate = true;
        return false;
    }
    if (!writing) {
        const staged_output* s = find_staged(name);
        FILE* test = open_stream(s != nullptr ? s->temp.c_str() : name, mode);
        if (test == nullptr) return false;
        std::fclose(test);
        return true;
    }
    // An input is refused before anything is written.
    if (!guard_allows_write(name)) {
        g_guard_refused = true;
        return false;
    }
    return would_write(name);
}

// Copies src into dst (kPathSize), cut to kPathSize-1 characters; the two may overlap.
// Returns the length copied.
size_t copy_text(char* dst, const char* src) {
    size_t n = 0;
    while (n < static_cast<size_t>(kPathSize - 1) && src[n] != '\0') ++n;
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return n;
}

// Stores a folder name (empty allowed) as the output folder, ending in the separator.
void store_output_folder(const char* name) {
    const size_t len = copy_text(output_folder_path, name);
    if (len > 0 && output_folder_path[len - 1] != kFolderSeparator &&
        len + 1 < static_cast<size_t>(kPathSize)) {
        output_folder_path[len] = kFolderSeparator;
        output_folder_path[len + 1] = '\0';
    }
    output_folder_set = 1;
}

// The one place a written `name` goes: project folder + output folder +
// name (an absolute output folder stands alone; `base` + `sub` is the output
// folder's place), or the name itself when it is absolute. An output never
// falls back to another folder: a folder, a pipe or a file that cannot be
// written standing in its place refuses it. Returns the count (1, or 0 with
// `too_long` set when the name does not fit).
int write_names(const char* base, const char* sub, const char* name, char (*out)[kPathSize],
                bool& too_long) {
    too_long = false;
    const bool absolute = name[0] == kFolderSeparator;
    if (!join_name(out[0], absolute ? "" : base, absolute ? "" : sub, name)) {
        too_long = true;
        return 0;
    }
    return 1;
}

resolve_result find_candidates(const char* project_folder, const char* folder, const char* path,
                               const char* mode, bool write_first, char* out) {
    out[0] = '\0';
    g_guard_refused = false;
    project_folder = text_or_empty(project_folder);
    folder = text_or_empty(folder);
    path = text_or_empty(path);
    if (mode == nullptr) return resolve_result::not_found;
    char sub[kPathSize];

    if (write_first) {
        prepare_output_folder(folder, project_folder, sub);
        char names[1][kPathSize];
        bool too_long = false;
        const int count = write_names(sub[0] == kFolderSeparator ? "" : project_folder, sub, path,
                                      names, too_long);
        for (int k = 0; k < count; ++k) {
            copy_text(out, names[k]);
            if (candidate_opens(out, mode)) return resolve_result::opened;
            if (g_guard_refused) return resolve_result::refused;
        }
        if (too_long) {
            out[0] = '\0';
            return resolve_result::too_long;
        }
        return resolve_result::not_found;
    }

    // Reading: 1) the name unchanged
    if (!join_name(out, "", "", path)) return resolve_result::too_long;
    if (candidate_opens(out, mode)) return resolve_result::opened;
    // 2) project folder + output folder + name
    prepare_output_folder(folder, project_folder, sub);
    if (!join_name(out, sub[0] == kFolderSeparator ? "" : project_folder, sub, path))
        return resolve_result::too_long;
    if (candidate_opens(out, mode)) return resolve_result::opened;
    return resolve_result::not_found;
}

resolve_result resolve_name(char* path, const char* mode, char* out) {
    out[0] = '\0';
    if (path == nullptr) return resolve_result::empty;
    strip_quotes(path);
    if (path[0] == '\0') return resolve_result::empty;

    const bool writing = is_write_mode(mode);
    char prefixed[kPathSize];
    const char* name = path;
    if (prefix_run_number == 1 && writing) {
        // The prefix goes in front of the whole name text, folders included.
        const int n = std::snprintf(prefixed, sizeof(prefixed), "%04d_%s", run_number, path);
        if (n < 0 || n >= kPathSize) return resolve_result::too_long;
        name = prefixed;
    }
    const char* folder = output_folder_set ? output_folder_path : "";

    g_folder_candidate = false;
    g_special_candidate = false;
    const resolve_result result =
        find_candidates(project_folder_path, folder, name, mode, writing, out);
    if (result == resolve_result::not_found) {
        // A name that opens nowhere is the caller's to report (with the card
        // or file it belongs to); a folder or a device in its place is said here.
        if (g_folder_candidate) std::printf("Error: %s is a folder, not a file\n", name);
        if (g_special_candidate) {
            std::printf("Error: %s is not a regular file (a pipe, a device or a socket); pluvo "
                        "reads regular files only and writes regular files or %s\n",
                        name, kOutputDeviceList);
        }
        struct stat info;
        if (writing && !g_folder_candidate && !g_special_candidate && out[0] != '\0' &&
            stat(out, &info) == 0 && S_ISREG(info.st_mode)) {
            std::printf("Error: %s cannot be written (a read-only file, or one on a file system "
                        "that takes no writes)\n", out);
        }
    }
    return result;
}

}  // namespace

input_guard_scope::input_guard_scope() : mark_(g_held.size()) { ++g_guard_depth; }

input_guard_scope::~input_guard_scope() {
    if (g_held.size() > mark_) g_held.resize(mark_);
    --g_guard_depth;
}

file_object::~file_object() { destroy_file_object(*this); }

void init_file_object(file_object& f) {
    forget_output(f);   // a stream dropped without its close is checked no more
    f.handle = nullptr;
    f.guard = nullptr;
    std::memset(f.name, 0, sizeof(f.name));
    std::memset(f.mode, 0, sizeof(f.mode));
}

bool open_file_object(file_object& f, char* path, const char* mode) {
    if (f.guard != f.handle) std::printf(kCorruptMessage, f.name);
    if (path == nullptr || path[0] == '\0') return false;
    if (mode == nullptr || (mode[0] != 'a' && mode[0] != 'r' && mode[0] != 'w')) return false;

    if (f.handle != nullptr) {
        std::printf(kNotClosedMessage, f.name, path);
        // Close the earlier stream so that its buffered data reaches its file
        // and the stream is not lost; a handle that disagrees with its guard
        // copy is not trusted and is only dropped.
        if (f.guard == f.handle) std::fclose(f.handle);
        init_file_object(f);
    }

    char resolved[kPathSize];
    const resolve_result result = resolve_name(path, mode, resolved);
    if (result == resolve_result::too_long) {
        std::fputs(kTooLongMessage, stdout);
        f.handle = nullptr;
        return false;
    }
    if (result != resolve_result::opened) {
        f.handle = nullptr;
        return false;
    }

    const bool writing = is_write_mode(mode);
    // While staging, the data of an output goes to its hidden file, and a
    // read of it reads that file.
    const char* opened_as = resolved;
    if (g_staging && !is_output_device(resolved)) {
        const staged_output* s = writing ? stage_output(resolved, mode) : find_staged(resolved);
        if (writing && s == nullptr) {
            f.handle = nullptr;
            return false;
        }
        if (s != nullptr) opened_as = s->temp.c_str();
    }
    FILE* handle = open_stream(opened_as, mode);
    if (handle == nullptr) {
        f.handle = nullptr;
        return false;
    }
    guard_hold(handle, resolved, writing);
    f.handle = handle;
    f.guard = handle;
    std::snprintf(f.name, sizeof(f.name), "%s", resolved);
    std::snprintf(f.mode, sizeof(f.mode), "%.4s", mode);
    if (writing) g_open_outputs.push_back({&f, handle, false});
    return true;
}

void close_file_object(file_object& f) {
    if (f.guard != f.handle) std::printf(kCorruptMessage, f.name);
    if (f.handle != nullptr) {
        const bool written = is_write_mode(f.mode);
        const bool failed = std::ferror(f.handle) != 0;
        const bool close_failed = std::fclose(f.handle) != 0;
        if (written && (failed || close_failed) && !output_reported(f)) {
            report_write_failure(kErrorWriteFailed, f.name);
        }
        forget_output(f);
    }
    init_file_object(f);
}

void destroy_file_object(file_object& f) {
    if (f.handle == nullptr) return;
    close_file_object(f);
}

void resolve_path(char* path, const char* mode, char* out) {
    if (resolve_name(path, mode, out) == resolve_result::too_long) {
        std::fputs(kTooLongMessage, stdout);
    }
}

bool find_file_path(const char* project_folder, const char* folder, const char* path,
                    const char* mode, bool write_first, char* out) {
    return find_candidates(project_folder, folder, path, mode, write_first, out) ==
           resolve_result::opened;
}

void prepare_output_folder(const char* folder, const char* project_folder, char* sub) {
    folder = text_or_empty(folder);
    project_folder = text_or_empty(project_folder);
    copy_text(sub, folder);

    // Only a folder that begins with the project folder lies below it.
    const size_t n = std::strlen(project_folder);
    if (n == 0 || std::strncmp(folder, project_folder, n) != 0) return;

    copy_text(sub, folder + n);
    char full[kPathSize];
    if (!join_name(full, project_folder, sub, "")) {
        sub[0] = '\0';
    } else if (project_folder[0] != kFolderSeparator) {
        // A project folder given relative to the working folder would point
        // elsewhere once the working folder changed: the folder is only made.
        if (!is_folder(full)) {
            if (mkdir(full, 0777) != 0) {
                sub[0] = '\0';
            } else {
                note_made_folder(full);
            }
        }
    } else if (chdir(full) != 0) {
        if (mkdir(full, 0777) != 0) {
            sub[0] = '\0';
        } else {
            note_made_folder(full);
        }
    }
    // From now on the output folder is held relative to the project folder;
    // an empty one sends output files to the project folder itself.
    store_output_folder(sub);
}

void set_output_folder(const char* name) {
    if (name == nullptr || name[0] == '\0') return;   // an empty card keeps the folder
    store_output_folder(name);
}

void set_project_folder(char* buffer, int length) {
    if (buffer == nullptr || length <= 0) return;
    if (buffer[length - 1] != kFolderSeparator) {
        buffer[length] = kFolderSeparator;
        buffer[length + 1] = '\0';
    }
    copy_text(project_folder_path, buffer);
}

bool open_file_named(file_object& f, const char* path, const char* mode) {
    if (path == nullptr) return false;
    char buffer[kPathSize];
    const int n = std::snprintf(buffer, sizeof(buffer), "%s", path);
    if (n < 0 || n >= kPathSize) {
        std::fputs(kTooLongMessage, stdout);
        return false;
    }
    return open_file_object(f, buffer, mode);
}

namespace {

// The folder part that prepare_output_folder puts between the project folder
// and a name, found without entering or creating the folder; `below` tells
// whether the folder was given below the project folder (it is then created
// when missing).
void planned_subfolder(const char* folder, const char* project_folder, char* sub, bool& below) {
    folder = text_or_empty(folder);
    project_folder = text_or_empty(project_folder);
    const size_t n = std::strlen(project_folder);
    below = n > 0 && std::strncmp(folder, project_folder, n) == 0;
    copy_text(sub, below ? folder + n : folder);
}

// The folder holding `name` ("." for a bare name).
void parent_folder(const char* name, char* out) {
    copy_text(out, name);
    char* last = std::strrchr(out, kFolderSeparator);
    if (last == nullptr) {
        copy_text(out, ".");
    } else if (last == out) {
        out[1] = '\0';   // the root folder
    } else {
        *last = '\0';
    }
}

}  // namespace

namespace {

// The name as the openers try it: quotes removed and, for writing with
// `with_prefix` (a batch or calibration run), the run-number prefix in front.
// False for an empty name or one that does not fit.
bool tried_name(const char* path, bool writing, bool with_prefix, char* name) {
    copy_text(name, path);
    strip_quotes(name);
    if (name[0] == '\0') return false;
    if (with_prefix && writing) {
        char prefixed[kPathSize];
        const int n = std::snprintf(prefixed, sizeof(prefixed), "%04d_%s", run_number, name);
        if (n < 0 || n >= kPathSize) return false;
        copy_text(name, prefixed);
    }
    return true;
}

// The output folder part `sub` and the folder it stands in, `base`.
void output_folder_parts(char* sub, const char*& base) {
    bool below = false;
    planned_subfolder(output_folder_set ? output_folder_path : "", project_folder_path, sub, below);
    base = sub[0] == kFolderSeparator ? "" : project_folder_path;
}

// The one name the writer opens for `path` (prefix as for planned_path);
// false for an empty name or one that does not fit.
bool planned_write_name(const char* path, int prefix, char* out) {
    const bool with_prefix = prefix < 0 ? prefix_run_number == 1 : prefix == 1;
    char name[kPathSize];
    if (path == nullptr || !tried_name(path, true, with_prefix, name)) return false;
    char sub[kPathSize];
    const char* base = "";
    output_folder_parts(sub, base);
    bool too_long = false;
    char names[1][kPathSize];
    if (write_names(base, sub, name, names, too_long) != 1) return false;
    copy_text(out, names[0]);
    return true;
}

}  // namespace

bool planned_path(const char* path, const char* mode, char* out, int prefix) {
    out[0] = '\0';
    if (path == nullptr || mode == nullptr) return false;
    if (is_write_mode(mode)) {
        if (planned_write_name(path, prefix, out) && would_write(out)) return true;
    } else {
        char name[kPathSize];
        if (!tried_name(path, false, false, name)) return false;
        char sub[kPathSize];
        const char* base = "";
        output_folder_parts(sub, base);
        const char* candidates[][3] = {{"", "", name}, {base, sub, name}};
        for (const auto& c : candidates) {
            if (join_name(out, c[0], c[1], c[2]) && would_read(out)) return true;
        }
    }
    out[0] = '\0';
    return false;
}

bool first_output_path(const char* path, char* out, int prefix) {
    out[0] = '\0';
    return planned_write_name(path, prefix, out);
}

output_place output_file_place(const char* path, char* folder, int prefix) {
    folder[0] = '\0';
    char planned[kPathSize];
    if (planned_path(path, "w", planned, prefix)) return output_place::ready;
    char name[kPathSize];
    if (!first_output_path(path, name, prefix)) return output_place::ready;   // its opener reports
    // Something that is no writable file stands in the output's one place.
    struct stat info;
    if (stat(name, &info) == 0) {
        copy_text(folder, name);
        if (S_ISDIR(info.st_mode)) return output_place::is_a_folder;
        if (!S_ISREG(info.st_mode)) return output_place::not_a_file;
        return output_place::file_not_writable;
    }
    parent_folder(name, folder);
    if (stat(folder, &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return output_place::not_a_folder;
        return folder_takes_files(folder) ? output_place::ready : output_place::not_writable;
    }
    char parent[kPathSize];
    parent_folder(folder, parent);
    return folder_takes_files(parent) ? output_place::folder_to_make : output_place::no_parent;
}

const char* output_folder_problem(char* folder) {
    folder[0] = '\0';
    if (!output_folder_set || output_folder_path[0] == '\0') return nullptr;
    char sub[kPathSize];
    bool below = false;
    planned_subfolder(output_folder_path, project_folder_path, sub, below);
    const char* base = sub[0] == kFolderSeparator ? "" : project_folder_path;
    if (!join_name(folder, base, sub, "")) return "is too long a name";
    // The folder without its closing separators ("a/" of a plain file is no folder at all).
    char tried[kPathSize];
    copy_text(tried, folder[0] != '\0' ? folder : ".");
    size_t len = std::strlen(tried);
    while (len > 1 && tried[len - 1] == kFolderSeparator) tried[--len] = '\0';
    struct stat info;
    if (stat(tried, &info) != 0) {
        // A folder below the project folder (given relative to it, or with
        // it in front) is made before the first write (one level).
        if (!below && sub[0] == kFolderSeparator) return "does not exist";
        char parent[kPathSize];
        parent_folder(tried, parent);
        return folder_takes_files(parent) ? nullptr : "does not exist and cannot be created";
    }
    if (!S_ISDIR(info.st_mode)) return "is not a folder";
    if (!folder_takes_files(tried)) return "cannot be written";
    return nullptr;
}

bool is_output_device(const char* name) {
    if (name == nullptr) return false;
    for (const char* device : kOutputDevices) {
        if (std::strcmp(name, device) == 0) return true;
    }
    return false;
}

void begin_output_staging() {
    discard_staged_outputs();
    g_staging = true;
}

bool commit_staged_outputs() {
    bool ok = true;
    for (const staged_output& s : g_staged) {
        if (std::rename(s.temp.c_str(), s.place.c_str()) == 0) continue;
        unlink(s.temp.c_str());
        report_write_failure(kErrorOutputNotPlaced, s.target.c_str());
        ok = false;
    }
    g_staged.clear();
    g_made_folders.clear();
    g_staging = false;
    return ok;
}

void discard_staged_outputs(const char* keep_if_new) {
    for (const staged_output& s : g_staged) {
        const bool keep = keep_if_new != nullptr && !s.existed && s.target == keep_if_new;
        if (!keep || std::rename(s.temp.c_str(), s.place.c_str()) != 0) unlink(s.temp.c_str());
    }
    for (auto f = g_made_folders.rbegin(); f != g_made_folders.rend(); ++f) rmdir(f->c_str());
    g_staged.clear();
    g_made_folders.clear();
    g_staging = false;
}

void note_made_folder(const char* folder) {
    if (g_staging && folder != nullptr) g_made_folders.emplace_back(folder);
}

output_staging_scope::output_staging_scope() { begin_output_staging(); }

output_staging_scope::~output_staging_scope() { discard_staged_outputs(keep_.c_str()); }

void output_staging_scope::keep_if_new(const char* target) { keep_ = target != nullptr ? target : ""; }

bool output_staging_scope::commit() { return commit_staged_outputs(); }

void set_output_origin(const char* path, const char* origin) {
    if (path == nullptr || path[0] == '\0' || origin == nullptr) return;
    for (output_origin& o : g_origins) {
        if (o.path == path) return;   // the first card that names a file names it
    }
    g_origins.push_back({path, origin});
}

void clear_output_origins() { g_origins.clear(); }

bool check_open_outputs(bool flush) {
    bool ok = true;
    // A report may close nothing, but copy it first: it writes into the summary.
    const std::vector<open_output> open = g_open_outputs;
    for (const open_output& o : open) {
        if (o.object->handle != o.handle) continue;   // reopened or closed meanwhile
        if (flush) std::fflush(o.handle);
        if (std::ferror(o.handle) == 0) continue;
        ok = false;
        for (open_output& entry : g_open_outputs) {
            if (entry.object != o.object || entry.reported) continue;
            entry.reported = true;
            report_write_failure(kErrorWriteFailed, o.object->name);
        }
    }
    return ok;
}

int output_write_failures() { return g_write_failures; }
