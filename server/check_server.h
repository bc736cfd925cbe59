#pragma once
// The reachability check the user starts from the window: the portal page over HTTPS,
// then whether the API refuses a request without credentials, as it should.

#include <stop_token>
#include <string>

#include "core/settings.h"

namespace quillmora {

struct ServerCheck {
    std::string title;
    std::string detail;
};

// Never fails: every outcome is a title and a detail to show. One 14 s deadline
// covers both requests; `stop` cancels the check early.
ServerCheck checkServer(const Settings& settings, std::stop_token stop = {});

}  // namespace quillmora
