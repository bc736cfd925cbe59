#pragma once
// A forked copy of the test process that runs one function and can be killed
// abruptly, to interrupt work at an arbitrary moment.

#include <functional>

namespace quillmora::testing {

class ChildProcess {
public:
    // Runs `body` in a child and ends it with _exit(0) when `body` returns.
    explicit ChildProcess(const std::function<void()>& body);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills the child if it was not killed yet

    bool started() const { return pid_ > 0; }

    // SIGKILL to this child's PID, then reaps it.
    void kill();

private:
    int pid_ = -1;
};

}  // namespace quillmora::testing
