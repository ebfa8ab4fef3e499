// Guarded file wrapper and path resolution against the project and output
// folders. Every file of the program is opened and closed through it.
#pragma once
#include <cstdio>
#include <string>

struct file_object {
    FILE* handle = nullptr;   // the open stream, null when closed
    FILE* guard = nullptr;    // copy of the handle; a difference means the object was overwritten
    char name[1024] = {};     // resolved name under which the file was opened
    char mode[5] = {};        // open mode text ("r", "w", "a", "wb")

    file_object() = default;
    file_object(const file_object&) = delete;
    file_object& operator=(const file_object&) = delete;
    ~file_object();

    bool is_open() const { return handle != nullptr; }
};

// Program-wide path state.
extern char project_folder_path[1024];   // ends in the folder separator once set
extern char output_folder_path[1024];    // ends in the folder separator once set
extern int output_folder_set;            // 1 once an output folder was given
extern int run_number;                   // number put in front of written file names
extern int prefix_run_number;            // 1: files opened for writing get "%04d_" + name

constexpr char kFolderSeparator = '/';

void init_file_object(file_object& f);
bool open_file_object(file_object& f, char* path, const char* mode);
void close_file_object(file_object& f);
void destroy_file_object(file_object& f);
void resolve_path(char* path, const char* mode, char* out);
bool find_file_path(const char* project_folder, const char* folder, const char* path,
                    const char* mode, bool write_first, char* out);
void prepare_output_folder(const char* folder, const char* project_folder, char* sub);
void set_output_folder(const char* name);
void set_project_folder(char* buffer, int length);

// Where open_file_object would open `path` with `mode`, found without
// creating, changing or entering anything (the same candidates, run-number
// prefix and folders: reading tries the name as given, then the output
// folder; writing has one place only); false, with `out` empty, when no
// candidate would open. `prefix`
// 1 or 0 plans a written name with or without the run-number prefix; -1
// takes the program's prefix switch.
bool planned_path(const char* path, const char* mode, char* out, int prefix = -1);
// Why the output folder that the cards set cannot take the output files
// ("does not exist", "is not a folder", ...), or null when it can or none is
// set; `folder` (kPathSize characters) receives the folder as tried.
const char* output_folder_problem(char* folder);

// The one place open_file_object writes `path` (project folder, output
// folder, run-number prefix; an absolute name stands alone), whether or not
// it can take the file; a written file never goes anywhere else; false, with `out` empty, for an empty name or one too long. `prefix`
// as for planned_path.
bool first_output_path(const char* path, char* out, int prefix = -1);

// What stands in the way of writing the output `path` in its one place,
// found without creating or changing anything (an existing file is opened
// for writing and closed again, untouched). `folder` receives the folder of
// that place, or the thing standing in it (empty when it takes the file).
// `prefix` as for planned_path.
enum class output_place {
    ready,            // the place takes the file (or the name opens nothing)
    folder_to_make,   // the folder is missing; the folder above it takes files
    no_parent,        // the folder and the folder above it are missing, or the latter takes no files
    not_a_folder,     // a file stands where the folder belongs
    not_writable,     // the folder exists and takes no files
    not_a_file,       // a pipe, a device or a socket stands where the file belongs (`folder` names it)
    is_a_folder,      // a folder stands where the file belongs (`folder` names it)
    file_not_writable,  // the file exists and cannot be written (`folder` names it)
};
output_place output_file_place(const char* path, char* folder, int prefix = -1);

// Only regular files are opened. Written, the devices /dev/null, /dev/stdout,
// /dev/stderr and /dev/full may be named too; anything else that is no regular
// file (a pipe, a socket, a terminal, a disk) is refused at once, without
// waiting on it, with a message naming it.
bool is_output_device(const char* name);

// Outputs held back while a run's start-up may still refuse it. Between
// begin_output_staging and the commit, every file opened for writing (but an
// output device) is written into a hidden file beside it, and a read of it
// reads that file; the files themselves stay as they were. The commit puts
// each hidden file in the place of its file (the streams stay open: later
// writes reach the file); a discard removes them and the folders made while
// staging, so that a refused run leaves every file as it found it.
void begin_output_staging();
// False when a file could not be put in place (message printed, stop flag raised).
bool commit_staged_outputs();
// `keep_if_new` names one output kept all the same when its file did not
// exist before (a refused run's summary, which holds the refusal).
void discard_staged_outputs(const char* keep_if_new = nullptr);
// Records a folder made while staging, removed again by a discard when empty.
void note_made_folder(const char* folder);

// Staging for the life of the object: discarded at its end unless committed.
class output_staging_scope {
public:
    output_staging_scope();
    ~output_staging_scope();
    output_staging_scope(const output_staging_scope&) = delete;
    output_staging_scope& operator=(const output_staging_scope&) = delete;
    bool commit();
    // The output kept by the discard when it is a new file.
    void keep_if_new(const char* target);

private:
    std::string keep_;
};

// Checked writes. Every stream opened for writing is registered while open;
// a failed write (seen on the stream's error flag) or close prints the
// catalogue message naming the file and the origin set for it ("card
// SUMMARY"), raises the stop flag and leaves kErrorPrinted when no code is
// pending. A path ending in the separator stands for every file in that folder.
void set_output_origin(const char* path, const char* origin);
void clear_output_origins();
// Looks at every open output (flushing it first when `flush`); false when a
// write to one of them failed. Each failure is reported once.
bool check_open_outputs(bool flush);
// Number of failed writes and closes reported since the program started.
int output_write_failures();

// Convenience for callers holding a const name: copies it into a buffer first.
bool open_file_named(file_object& f, const char* path, const char* mode);

// The input guard. While a guard scope is open (a model run, a study), every
// file opened for reading that the program has not written itself is held
// as an input of the scope, and opening one of them for writing or
// appending is refused with a message naming both names: whatever name an
// output ends up with (a name built from a folder, a stem and a number, a
// name found inside an input file), it never overwrites an input. Scopes
// nest: a run inside a study keeps the study's inputs and forgets its own at
// its end. Outside every scope nothing is held or refused.
class input_guard_scope {
public:
    input_guard_scope();
    ~input_guard_scope();
    input_guard_scope(const input_guard_scope&) = delete;
    input_guard_scope& operator=(const input_guard_scope&) = delete;

private:
    size_t mark_;   // files held before this scope opened
};
