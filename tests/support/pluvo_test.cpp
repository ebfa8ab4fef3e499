/*
 * Runs the program under test as a child process and gives the tests small file and text helpers.
 * run_program and running_program both go through start_child, which points the child's standard
 * streams at files in a temporary folder; the parent reads those files back after waiting, so
 * output of any size cannot block the child. run_pluvo_in_terminal instead reads a pseudo-terminal
 * until the child closes it. keep_case copies a project's folder aside before a run when
 * PLUVO_KEEP_CASES is set, and run_pluvo calls it when the only argument is a project file. The
 * remaining helpers pick numbers and cards out of summaries and project texts.
 */
#include "pluvo_test.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <map>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pluvo_test {

temp_dir::temp_dir() {
    // mkdtemp replaces the six X's in place, so the template has to be a writable array rather
    // than a string literal.
    char tmpl[] = "/tmp/pluvo_test_XXXXXX";
    char* made = mkdtemp(tmpl);
    if (made == nullptr) throw std::runtime_error("cannot create a temporary folder");
    path_ = made;
}

temp_dir::~temp_dir() {
    // Errors go into ec instead of being thrown, so the destructor never throws; a folder that
    // cannot be removed is simply left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

// Starts `program` in a child process with its standard streams on the files
// given and the folder and environment of run_program; the child's id.
pid_t start_child(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, const std::vector<std::string>& env,
                  const std::string& in_path, const std::string& out_path,
                  const std::string& err_path) {
    // Only the lines up to execv run in the child. Each failure leaves through _exit with its own
    // status (127 opening the stream files, 126 changing folder, 125 when execv returns), so no
    // cleanup of the test process runs in the copy.
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // Test runs share the machine with other tests: idle threads sleep
        // instead of spinning, which keeps parallel runs fast under load.
        setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
        // The env entries are applied after the wait policy, so an entry can replace it. An entry
        // without '=' or with an empty value unsets the variable; for example, "OMP_WAIT_POLICY="
        // removes the passive default.
        for (const std::string& e : env) {
            auto eq = e.find('=');
            std::string name = e.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
            if (eq == std::string::npos || value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // The pointers borrow the strings of program and args, which stay alive until execv
        // replaces the process image.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(125);
    }
    return pid;
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, const std::string& stdin_text,
                       const std::vector<std::string>& env) {
    run_result result;
    // Output goes to files so that large outputs cannot block the child.
    temp_dir io;
    std::string in_path = io.file("stdin"), out_path = io.file("stdout"),
                err_path = io.file("stderr");
    write_file(in_path, stdin_text);
    const pid_t pid = start_child(program, args, cwd, env, in_path, out_path, err_path);
    int status = 0;
    // Blocking until the child ends means both output files are complete before they are read; a
    // child killed by a signal leaves status at -1.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

running_program::running_program(const std::vector<std::string>& args, const std::string& cwd,
                                 const std::vector<std::string>& env) {
    // Standard input is an empty file, so any read by the program meets end of file at once.
    write_file(io_.file("stdin"), "");
    pid_ = start_child(PLUVO_EXE, args, cwd, env, io_.file("stdin"), io_.file("stdout"),
                       io_.file("stderr"));
}

running_program::~running_program() {
    // pid_ is -1 once wait or wait_for has reaped the child; otherwise the child is killed and
    // reaped here.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

bool running_program::wait_for(const std::function<bool()>& ready, double seconds) {
    // Time is counted as the sum of the 10 ms sleeps, not by a clock, so time spent in ready()
    // makes the real wait longer than `seconds`. ready is tested before the exit check, so a
    // program that became ready and then ended still counts as ready.
    for (double waited = 0.0; waited < seconds; waited += 0.01) {
        if (ready()) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {   // ended before it was ready
            pid_ = -1;
            // The status is kept for wait(), because the child has already been reaped and cannot
            // be waited for again.
            ended_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        usleep(10000);
    }
    return false;
}

std::string running_program::out_so_far() const { return read_file(io_.file("stdout")); }

void running_program::send(int signal_number) {
    if (pid_ > 0) kill(pid_, signal_number);
}

run_result running_program::wait() {
    run_result result;
    // A child still running is waited for here; otherwise the status saved by wait_for is
    // reported.
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        result.status = ended_status_;
    }
    result.out = read_file(io_.file("stdout"));
    result.err = read_file(io_.file("stderr"));
    return result;
}

void keep_case(const std::string& cwd, const std::string& project) {
    const char* keep = std::getenv("PLUVO_KEEP_CASES");
    if (keep == nullptr || *keep == '\0' || project.empty()) return;
    // The counter gives each kept case of this process its own folder, for example
    // 4711_3_Suite.Name for the third case of process 4711. Slashes from parameterised test names
    // become underscores, so the name stays a single folder.
    static int kept = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::to_string(getpid()) + "_" + std::to_string(++kept);
    if (test != nullptr) name += std::string("_") + test->test_suite_name() + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const fs::path dest = fs::path(keep) / name;
    std::error_code ec;
    fs::create_directories(dest, ec);
    // Copy errors are swallowed through ec, so keeping cases never makes a test fail.
    fs::copy(cwd, dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    write_file((dest / "PROJECT").string(), project + "\n");
}

run_result run_pluvo(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdin_text, const std::vector<std::string>& env) {
    // A whole run of a project given by its file name in the folder.
    if (args.size() == 1 && args[0].find('/') == std::string::npos &&
        fs::is_regular_file(fs::path(cwd) / args[0]))
        keep_case(cwd, args[0]);
    return run_program(PLUVO_EXE, args, cwd, stdin_text, env);
}

bool refused_for_step(const run_result& r, double longest) {
    char limit[64];
    // The limit is printed with no decimals: longest 900 looks for "Give a TIMESTEP of 900 s or
    // less". Both phrases must be in standard output.
    std::snprintf(limit, sizeof limit, "Give a TIMESTEP of %.0f s or less", longest);
    return r.status == 1 && r.out.find("(card TIMESTEP) is longer than a long-term run") != std::string::npos &&
           r.out.find(limit) != std::string::npos;
}

run_result run_pluvo_in_terminal(const std::vector<std::string>& args, const std::string& cwd) {
    run_result result;
    termios raw{};
    // Raw mode passes the child's bytes through unchanged.
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    int master = -1;
    // forkpty makes the terminal the child's standard input, output and error, so standard error
    // is mixed into out and err stays empty.
    pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PLUVO_EXE));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PLUVO_EXE, argv.data());
        _exit(125);
    }
    // Read until the child has closed the terminal (EIO on Linux, or EOF).
    char buf[4096];
    // EINTR retries the read; any other result, 0 or an error such as EIO once the child's side
    // has closed, ends the loop.
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            result.out.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string later_cards_replace(const std::string& project_text) {
    const std::vector<std::string> lines = split_lines(project_text);
    // A keyword is the text before the first blank, tab, comma or carriage return, in lower case.
    // For the lines "TIMESTEP 30", "QUIET", "timestep 10" the output is "QUIET", "timestep 10".
    // The first line is always kept, even when a later line repeats its keyword.
    auto keyword = [](const std::string& line) {
        std::string k;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == ',' || c == '\r') break;
            k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return k;
    };
    std::map<std::string, size_t> last;
    // The map ends up holding the index of the last line for each keyword.
    for (size_t i = 0; i < lines.size(); ++i) last[keyword(lines[i])] = i;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string k = keyword(lines[i]);
        // Empty keywords, lines starting with '#', and both series cards are kept every time they
        // appear.
        const bool list = k.empty() || k[0] == '#' || k == "time_series_file" ||
                          k == "elev_series_file";
        if (!list && i > 0 && last[k] != i) continue;
        out += lines[i] + "\n";
    }
    return out;
}

void write_file(const std::string& path, const std::string& text) {
    // Binary mode writes the text with no newline translation; a failure to open is not reported.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool file_exists(const std::string& path) {
    return fs::exists(path);
}

void copy_case(const std::string& case_name, const std::string& dest) {
    // Without an error_code argument, a failed copy throws std::filesystem::filesystem_error.
    fs::copy(std::string(PLUVO_CASES) + "/" + case_name, dest,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search resumes after each match, so matches never overlap: "aa" occurs once in "aaa".
    for (size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

std::vector<double> numbers_after_last(const std::string& text, const std::string& label, int count) {
    std::vector<double> v;
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return v;
    const char* p = text.c_str() + at + label.size();
    for (int k = 0; k < count; ++k) {
        while (*p && !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+')) ++p;
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p) break;
        v.push_back(x);
        p = end;
    }
    return v;
}

double number_in_summary(const std::string& text, const std::string& label) {
    const size_t p = text.find(label);
    if (p == std::string::npos) return std::nan("");
    double v = std::nan("");
    // The first occurrence is used, unlike numbers_after_last; %lf skips any blanks before the
    // number.
    if (std::sscanf(text.c_str() + p + label.size(), "%lf", &v) != 1) return std::nan("");
    return v;
}

std::map<std::string, std::string> folder_files(const std::string& dir) {
    std::map<std::string, std::string> files;
    // The iterator throws when dir does not exist; keys are paths relative to dir.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = read_file(entry.path().string());
    }
    return files;
}

}  // namespace pluvo_test
