#pragma once
// Wall-clock time in whole seconds since the Unix epoch. Every expiry (presence,
// requests, tokens, rate-limit windows) reads it through this interface, so tests can
// move time forward instead of waiting.

#include <cstdint>

namespace quillmora::coordinator {

using Seconds = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Seconds now() const = 0;
};

class SystemClock final : public Clock {
public:
    Seconds now() const override;
};

}  // namespace quillmora::coordinator
