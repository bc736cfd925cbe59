/*
 * Starts the coordination server in this process, keeping its files in a private temp folder. The
 * constructor writes the authority's server certificate and key there and builds a ServerConfig
 * with a silent log, the fake clock and the chosen STUN and TURN settings. settings() tells
 * clients how to reach the server, and createAccount writes to the same database file the server
 * uses.
 */
#include "tests/support/live_coordinator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "coordinator/admin_command.h"

namespace quillmora::testing {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

LiveCoordinator::LiveCoordinator(LiveCoordinatorOptions options) : stunEndpoint_(options.stunEndpoint) {
    auto certificate = folder_.path() / "server.pem";
    auto key = folder_.path() / "server-key.pem";
    writeFile(certificate, ca_.server().certificatePEM);
    writeFile(key, ca_.server().keyPEM);
    databasePath_ = (folder_.path() / "coordinator.db").string();

    coordinator::ServerConfig config;
    config.certificateFile = certificate.string();
    config.privateKeyFile = key.string();
    config.databasePath = databasePath_;
    config.policy.passwordIterations = 1000;  // the slow hash is not what these tests look at
    config.policy.stunEndpoint = options.stunEndpoint;
    config.policy.turnSecret = options.turnSecret;
    config.threads = 8;
    config.accessLog = false;
    config.clock = &clock_;
    config.logSink = [](std::string_view) {};
    auto started = coordinator::CoordinatorServer::start(std::move(config));
    // The test is marked failed, but construction still finishes with server_ empty: settings()
    // then reports port 0 and the destructor has nothing to stop.
    if (!started) {
        ADD_FAILURE() << "coordinator did not start: " << started.error().message();
        return;
    }
    server_ = std::move(*started);
}

LiveCoordinator::~LiveCoordinator() {
    if (server_) server_->stop();
}

Settings LiveCoordinator::settings() const {
    Settings settings;
    settings.serverHost = "127.0.0.1:" + std::to_string(server_ ? server_->port() : 0);
    settings.extraCAFile = ca_.certificateFile().string();
    settings.stunEndpoint = stunEndpoint_;
    return settings;
}

bool LiveCoordinator::createAccount(const std::string& email, const std::string& name, const std::string& password,
                                    bool verified) {
    // The admin command reads the password from a stream, so the password is written to a
    // temporary file and rewound to serve as input. The command's output and errors go to a second
    // temporary file that is thrown away.
    std::FILE* in = std::tmpfile();
    std::FILE* sink = std::tmpfile();
    if (!in || !sink) return false;
    std::fputs((password + "\n").c_str(), in);
    std::rewind(in);
    coordinator::CreateAccountCommand command{databasePath_, email, name, verified};
    int status = coordinator::runCreateAccount(command, in, sink, sink);
    std::fclose(in);
    std::fclose(sink);
    return status == 0;
}

}  // namespace quillmora::testing
