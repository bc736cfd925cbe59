#include "platform/clock.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace quillmora::platform {

std::string localTimeRFC3339(std::chrono::system_clock::time_point at) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    tzset();  // localtime_r alone may keep a zone read before TZ changed
    struct tm local {};
    long offset = 0;
    if (localtime_r(&seconds, &local) != nullptr) {
        offset = local.tm_gmtoff;
    } else if (gmtime_r(&seconds, &local) == nullptr) {
        return "1970-01-01T00:00:00Z";  // a time no calendar can show; never the clock's own
    }
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out(text, length);
    if (offset == 0) return out + "Z";
    // Offsets with seconds (old local mean times) keep their whole minutes.
    long minutes = std::labs(offset) / 60;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + text;
}

std::string localTimeRFC3339() { return localTimeRFC3339(std::chrono::system_clock::now()); }

}  // namespace quillmora::platform
