/*
 * Forks so the child runs one function and exits without test teardown; kill sends SIGKILL, reaps
 * the child while retrying on EINTR, then clears the PID so later calls do nothing.
 */
#include "tests/storage/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quillmora::testing {

ChildProcess::ChildProcess(const std::function<void()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
        body();
        ::_exit(0);  // no test-framework teardown in the child
    }
}

ChildProcess::~ChildProcess() { kill(); }

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace quillmora::testing
