#pragma once
// The server's operational log: one line per event, written whole. Nothing secret is
// ever passed here (no tokens, passwords, proofs or request bodies); the one deliberate
// exception is the e-mail verification link, because the log stands in for a mail
// server.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace quillmora::coordinator {

class Log {
public:
    using Sink = std::function<void(std::string_view line)>;

    // Lines go to standard error unless a sink is given (tests capture them).
    explicit Log(Sink sink = {});

    void info(std::string_view message);
    void warning(std::string_view message);
    void error(std::string_view message);

private:
    void write(std::string_view level, std::string_view message);

    Sink sink_;
    std::mutex mu_;
};

}  // namespace quillmora::coordinator
