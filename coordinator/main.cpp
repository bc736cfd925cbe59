// quillmora-coordinator: the coordination server and its admin command.

#include <signal.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "coordinator/admin_command.h"
#include "coordinator/https_server.h"
#include "coordinator/options.h"

using namespace quillmora::coordinator;

namespace {

// Copies the parsed options into a ServerConfig, starts the server, then blocks this thread until
// SIGINT or SIGTERM arrives. Returns 1 when the TURN secret or the server start fails, and 0 after
// an orderly stop.
int serve(const ServeCommand& command) {
    ServerConfig config;
    config.host = command.listenHost;
    config.port = command.listenPort;
    config.certificateFile = command.certificateFile;
    config.privateKeyFile = command.privateKeyFile;
    config.databasePath = command.databasePath;
    config.threads = command.threads;
    config.policy.devMode = command.dev;
    config.policy.turnCredentialLifetime = command.turnTTL;
    if (command.stunEndpoint) config.policy.stunEndpoint = *command.stunEndpoint;
    // A TURN secret file that others may read only draws a warning, while a missing, unreadable,
    // empty or oversized one ends startup.
    if (command.turnSecretFile) {
        bool exposed = false;
        auto secret = readTurnSecret(*command.turnSecretFile, exposed);
        if (!secret) {
            std::fprintf(stderr, "erro: %s\n", secret.error().message().c_str());
            return 1;
        }
        if (exposed)
            std::fprintf(stderr, "aviso: %s pode ser lido por outros usuários (use chmod 600)\n",
                         command.turnSecretFile->c_str());
        config.policy.turnSecret = *secret;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started from here on
    // inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask must be in place before start() creates threads. Otherwise a signal could land on a
    // worker, take its default action and end the process without stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto server = CoordinatorServer::start(std::move(config));
    if (!server) {
        std::fprintf(stderr, "erro: %s\n", server.error().message().c_str());
        return 1;
    }
    if (command.dev) std::fprintf(stderr, "aviso: modo de desenvolvimento; links de verificação aparecem na página\n");
    int received = 0;
    // sigwait consumes the pending signal and stores its number, which the shutdown message
    // prints.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "encerrando (sinal %d)\n", received);
    (*server)->stop();
    return 0;
}

}  // namespace

// Exit status is 2 for a bad command line and 0 for help. --help anywhere wins because
// parseCommandLine checks it first. Any other successful parse that is not create-account is a
// ServeCommand.
int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto command = parseCommandLine(arguments);
    if (!command) {
        std::fprintf(stderr, "erro: %s\n\n%s", command.error().message().c_str(), usageText().c_str());
        return 2;
    }
    if (std::holds_alternative<HelpCommand>(*command)) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (auto* create = std::get_if<CreateAccountCommand>(&*command))
        return runCreateAccount(*create, stdin, stdout, stderr);
    return serve(std::get<ServeCommand>(*command));
}
