#pragma once
// The command line of quillmora-coordinator.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "coordinator/clock.h"

namespace quillmora::coordinator {

struct HelpCommand {};

struct ServeCommand {
    std::string listenHost;
    int listenPort = 0;
    std::string certificateFile;
    std::string privateKeyFile;
    std::string databasePath;
    std::optional<std::string> stunEndpoint;
    std::optional<std::string> turnSecretFile;
    bool dev = false;
    int threads = 16;
    Seconds turnTTL = 3600;
};

struct CreateAccountCommand {
    std::string databasePath;
    std::string email;
    std::string name;
    bool verified = false;
};

using Command = std::variant<HelpCommand, ServeCommand, CreateAccountCommand>;

// Arguments after the program name.
Result<Command> parseCommandLine(const std::vector<std::string_view>& arguments);

std::string usageText();

// "ipv4:port" with a port from 1 to 65535.
bool validStunEndpoint(std::string_view text);

// The secret shared with the TURN server: the file's content without trailing
// white space. Refused when empty; the caller is warned when others may read it.
Result<std::string> readTurnSecret(const std::string& path, bool& readableByOthers);

}  // namespace quillmora::coordinator
