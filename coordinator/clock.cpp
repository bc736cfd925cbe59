/*
 * Reads the system clock and truncates its time since the epoch to whole seconds.
 */
#include "coordinator/clock.h"

#include <chrono>

namespace quillmora::coordinator {

Seconds SystemClock::now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace quillmora::coordinator
