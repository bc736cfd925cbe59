/*
 * Starts and bounds child programs for tests. findProgram turns a name into an executable path,
 * and ChildProcess::start forks and execs that path with output appended to a file. wait, stop and
 * the destructor all collect the child through the polling reap helper. pid_ holds the one owned
 * PID and becomes -1 once the child is reaped or the object is moved from, so later stops do
 * nothing.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace quillmora::testing {

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The sbin folders are searched after PATH, so a copy on PATH wins; empty segments are skipped
    // rather than treated as the current folder.
    path += ":/usr/sbin:/sbin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::filesystem::path& output) {
    // Everything the child needs is prepared before fork.
    std::vector<char*> args;
    // These pointers point into argv's strings, so argv must stay alive until execv; the list ends
    // with the nullptr that execv requires.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // O_CLOEXEC keeps this descriptor out of the exec'd program; only the dup2 copies on stdout
    // and stderr survive the exec.
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return std::nullopt;
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect.
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the test ended already
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) return std::nullopt;
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop();
}

// Polls with WNOHANG every 20 ms. Returns true, and clears pid_, only when this child is
// collected; returns false on timeout or on a waitpid error.
bool ChildProcess::reap(std::chrono::milliseconds limit, int& status) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return true;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    int status = 0;
    if (!reap(limit, status)) {
        // A child that runs past the limit gets no grace period: SIGTERM, then SIGKILL at once.
        stop(std::chrono::milliseconds(0));
        return std::nullopt;
    }
    // A child killed by a signal also gives nullopt, the same result as a timeout.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

bool ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return false;
    int status = 0;
    ::kill(pid_, SIGTERM);
    if (reap(grace, status)) return WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WIFEXITED(status);
    ::kill(pid_, SIGKILL);
    // If even this wait times out, pid_ stays set, so the destructor calls stop again.
    reap(std::chrono::milliseconds(5000), status);
    return false;
}

std::optional<int> runProgram(const std::vector<std::string>& argv, const std::filesystem::path& output,
                              std::chrono::milliseconds limit) {
    auto child = ChildProcess::start(argv, output);
    if (!child) return std::nullopt;
    return child->wait(limit);
}

}  // namespace quillmora::testing
