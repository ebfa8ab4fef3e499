// Helpers shared by the tests: temporary folders, files, and running the
// real program binary with captured output.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/parallel.h"

namespace pluvo_test {

// While it lives, loops over `cells` cells and more run on many threads in
// this process (the thresholds are far higher), so that small test grids take
// the parallel paths.
class parallel_from_cells {
public:
    explicit parallel_from_cells(int cells) : saved_(parallel_cells()) {
        set_parallel_cells(uniform_parallel_cells(cells));
    }
    ~parallel_from_cells() { set_parallel_cells(saved_); }
    parallel_from_cells(const parallel_from_cells&) = delete;
    parallel_from_cells& operator=(const parallel_from_cells&) = delete;

private:
    parallel_thresholds saved_;
};

// The same for a run of the program: an entry for the `env` of run_pluvo.
inline std::string parallel_from_cells_env(int cells) {
    return "PLUVO_PARALLEL_CELLS=" + std::to_string(cells);
}

// A fresh folder under /tmp, removed with everything in it on destruction.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct run_result {
    int status = -1;          // process exit status (-1 when it did not exit normally)
    std::string out;          // standard output
    std::string err;          // standard error
};

// Runs `program` with `args` in folder `cwd`; `stdin_text` is fed to its
// standard input; `env` entries "NAME=value" are added ("NAME=" alone unsets).
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string& stdin_text = "",
                       const std::vector<std::string>& env = {});

// The pluvo binary started in the background (output to files), for tests
// that look at a run while it runs or signal it. The destructor kills a
// program still running.
class running_program {
public:
    running_program(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env = {});
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;
    int pid() const { return pid_; }
    // Polls `ready` every 10 ms for at most `seconds`; false when the time
    // ran out or the program ended first.
    bool wait_for(const std::function<bool()>& ready, double seconds);
    void send(int signal_number);
    // What the program has written to its standard output so far.
    std::string out_so_far() const;
    // Waits for the end; status -1 when the program did not exit by itself.
    run_result wait();

private:
    temp_dir io_;
    int pid_ = -1;
    int ended_status_ = -1;
};

// When the environment variable PLUVO_KEEP_CASES names a folder, copies the
// folder `cwd` as it is before a run of `project` (a file name in it) into a
// new folder there, with a file "PROJECT" holding the project's name, so that
// tests/same_outputs.sh can run two builds of the program on every project
// the tests run. Does nothing otherwise.
void keep_case(const std::string& cwd, const std::string& project);

// Runs the pluvo binary under its own name.
run_result run_pluvo(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdin_text = "", const std::vector<std::string>& env = {});

// True when `r` is a long-term run refused at start-up, with exit status 1,
// for a model step longer than `longest` s, the longest step its soil takes
// where the overland flow keeps its step whole.
bool refused_for_step(const run_result& r, double longest);

// Runs the pluvo binary with a pseudo-terminal as its standard output and
// error (raw output: the terminal turns no "\n" into "\r\n"), reading all it
// writes; `out` holds both streams as the terminal received them.
run_result run_pluvo_in_terminal(const std::vector<std::string>& args, const std::string& cwd);

std::string read_file(const std::string& path);
// A project text whose cards added at its end replace the earlier lines of
// the same keyword (the program refuses a card given twice): of the lines of
// each keyword (compared without regard to case) only the last is kept,
// where it stands. The series files, which may be given several times, are
// kept all.
std::string later_cards_replace(const std::string& project_text);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// Copies every file of a fixture folder of tests/cases into `dest`.
void copy_case(const std::string& case_name, const std::string& dest);
// Lines of a text.
std::vector<std::string> split_lines(const std::string& text);
// Number of occurrences of `needle` in `text`.
int count_of(const std::string& text, const std::string& needle);
// The first `count` numbers after the last occurrence of `label` in `text`
// (fewer when the text runs out of numbers; none without the label).
std::vector<double> numbers_after_last(const std::string& text, const std::string& label, int count);

// Number written right after the first `label` in `text` (a summary file),
// NaN when the label is missing or no number follows.
double number_in_summary(const std::string& text, const std::string& label);

// Contents of every file in the folder and its sub-folders, by relative path
// (to check that a refused run left the folder as it was).
std::map<std::string, std::string> folder_files(const std::string& dir);

}  // namespace pluvo_test
