#pragma once
// The local wall clock, as the text that records keep: RFC 3339 with whole seconds and
// the local zone's numeric offset, "Z" when the offset is zero
// (2025-03-04T10:20:30-03:00).

#include <chrono>
#include <string>

namespace quillmora::platform {

// The local time of `at`. The zone setting is read again at each call, so a change of
// the computer's zone shows from the next call on.
std::string localTimeRFC3339(std::chrono::system_clock::time_point at);

// The local time now.
std::string localTimeRFC3339();

}  // namespace quillmora::platform
