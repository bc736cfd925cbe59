#pragma once
// Starting programs from a test: found on PATH (or the sbin folders), output to a
// file, and every wait bounded. A child is ended only by its own PID.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmora::testing {

// The program's full path: the name searched on PATH, then in /usr/sbin and /sbin.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// A started program. Destroying it stops it (SIGTERM, then SIGKILL after a grace
// period) unless stop() already did. It also dies with the test's main thread.
class ChildProcess {
public:
    // argv[0] is a full path; stdout and stderr go to `output` (appended).
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::filesystem::path& output);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // Waits up to `limit` for the exit; its status code, or nullopt if it is still
    // running (it is then killed) or died of a signal.
    std::optional<int> wait(std::chrono::milliseconds limit);

    // SIGTERM, up to `grace` for the exit, then SIGKILL. True when it ended on SIGTERM.
    bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    bool reap(std::chrono::milliseconds limit, int& status);

    pid_t pid_ = -1;
};

// Runs a program to its end (killed after `limit`); its exit code, or nullopt.
std::optional<int> runProgram(const std::vector<std::string>& argv, const std::filesystem::path& output,
                              std::chrono::milliseconds limit);

}  // namespace quillmora::testing
