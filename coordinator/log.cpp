/*
 * Formats each event as one line (UTC timestamp, level word, message) and hands it whole to the
 * sink or to standard error; the mutex is held only for that output step, so concurrent lines
 * never interleave.
 */
#include "coordinator/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillmora::coordinator {

Log::Log(Sink sink) : sink_(std::move(sink)) {}

void Log::info(std::string_view message) { write("info", message); }
void Log::warning(std::string_view message) { write("aviso", message); }
void Log::error(std::string_view message) { write("erro", message); }

void Log::write(std::string_view level, std::string_view message) {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    std::string line;
    line.reserve(message.size() + 48);
    line += stamp;
    line += ' ';
    line += level;
    line += ' ';
    // One event, one line: control characters from any source are neutralised.
    for (char c : message) {
        auto u = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass unchanged, so UTF-8 text survives. Tab and newline are among
        // the codes that become '?'.
        line += (u < 0x20 || u == 0x7f) ? '?' : c;
    }

    std::lock_guard lock(mu_);
    if (sink_) {
        sink_(line);
    } else {
        // A sink receives the line without a newline. Standard error gets one and is flushed, so
        // each event appears at once.
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace quillmora::coordinator
