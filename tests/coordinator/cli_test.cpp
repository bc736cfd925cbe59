// The quillmora-coordinator executable as operators run it: its help, the
// create-account command reading the password from standard input, and serving over
// HTTPS from a database file that survives a restart. Every child is started and
// stopped by its PID, and every wait is bounded.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "server/http_client.h"
#include "tests/coordinator/coordinator_harness.h"

// Runs the built coordinator executable as a child process and checks its command-line behaviour:
// help text, argument errors and their exit codes, create-account reading the password from
// standard input, and an HTTPS server whose data survives a restart. Child starts the executable
// with its three standard streams on pipes, writes the input and closes stdin at once, then drains
// stdout and stderr by polling, so the child does not block on a full pipe. Its destructor kills
// and reaps anything still running. run is the one-shot form; the server test keeps a Child alive,
// reads the chosen port from stderr, and calls it through the project's HTTP client trusting a
// test CA.
extern char** environ;

namespace quillmora::testing {
namespace {

using namespace std::chrono_literals;

// exitCode stays -1 unless the child was seen to exit; a death by signal is recorded as 128 plus
// the signal number.
struct Finished {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class Child {
public:
    // Starts the coordinator with the arguments; `input` is written to its standard
    // input, which is then closed.
    Child(const std::vector<std::string>& arguments, const std::string& input) {
        // For each pipe, index 0 is the read end and index 1 is the write end.
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // After the dup2s, the child closes all six original descriptors. Otherwise the child
        // would hold the stdin write end open, its standard input would never reach end-of-file,
        // and reads would not see the outputs close.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> all = {QUILLMORA_COORDINATOR_EXE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The char pointers point into all, which lives until after posix_spawn; argv must end
        // with a null pointer.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, QUILLMORA_COORDINATOR_EXE, &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "could not start " << QUILLMORA_COORDINATOR_EXE;
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends so that reading stdout and stderr sees end-of-file
        // once the child exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "write to child";
        // Closing the write end gives the child end-of-file, which create-account depends on when
        // the input is empty.
        close(in[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~Child() {
        if (pid_ > 0) {
            // SIGKILL and waitpid ensure that no server or zombie outlives a test that stopped
            // early on a failed assertion.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    // Reads standard error until the pattern appears or the time is up.
    std::optional<std::smatch> waitForError(const std::regex& pattern, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::smatch match;
            // All stderr read so far is searched before each pump, so text that has already
            // arrived matches at once; each pump waits at most 50 ms.
            if (std::regex_search(err_text_, match, pattern)) return match;
            pump(50);
        }
        return std::nullopt;
    }

    // Waits for the exit (bounded), collecting both outputs.
    Finished finish(std::chrono::milliseconds limit) {
        Finished result;
        auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            // Output is drained while waiting so that a chatty child cannot block on a full pipe
            // before it exits.
            pump(50);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // For example, a child killed by SIGKILL reports 137.
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        // This last pump does not wait; it picks up output still buffered when the child exited.
        pump(0);
        if (pid_ > 0) ADD_FAILURE() << "the coordinator did not exit in time";
        result.out = out_text_;
        result.err = err_text_;
        return result;
    }

    void terminate() {
        // This only sends the signal; finish must follow to reap the child and collect its output.
        if (pid_ > 0) kill(pid_, SIGTERM);
    }

private:
    void pump(int timeoutMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // A timeout or error returns without reading; each call reads at most 4096 bytes from each
        // stream.
        if (poll(fds, 2, timeoutMs) <= 0) return;
        char buffer[4096];
        if (fds[0].revents & POLLIN) {
            auto n = read(out_, buffer, sizeof buffer);
            if (n > 0) out_text_.append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[1].revents & POLLIN) {
            auto n = read(err_, buffer, sizeof buffer);
            if (n > 0) err_text_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

Finished run(const std::vector<std::string>& arguments, const std::string& input = "") {
    Child child(arguments, input);
    // Every one-shot run is bounded at 60 seconds.
    return child.finish(60s);
}

int loginStatus(int port, const std::string& caFile, const std::string& email, const std::string& password) {
    Settings settings{"localhost:" + std::to_string(port), "127.0.0.1:3478", caFile};
    auto request = makeHTTPRequest("POST", "https://localhost:" + std::to_string(port) + "/quillmora/api/v1/auth/login.php",
                                   {{"Content-Type", "application/json"}},
                                   Json{{"email", email}, {"password", password}}.dump());
    auto reply = makeHTTPClient(settings).send(request.value(), Deadline::in(20s), 16384);
    // 0 stands for no HTTP reply at all, which cannot be confused with a real status.
    return reply ? reply->status : 0;
}

TEST(CoordinatorCommand, HelpAndRefusedArguments) {
    auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--listen", "--cert", "--key", "--db", "--stun-endpoint", "--turn-secret-file", "--dev",
                               "create-account", "--verified"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    // Exit code 2 is used for argument errors: missing required options, a listen address without
    // a port, and a password given on the command line, whose message points to standard input.
    auto missing = run({"--listen", "127.0.0.1:8443"});
    EXPECT_EQ(missing.exitCode, 2);
    auto badListen = run({"--listen", "localhost", "--cert", "a", "--key", "b", "--db", "c"});
    EXPECT_EQ(badListen.exitCode, 2);
    auto passwordArgument = run({"create-account", "--db", "x.db", "--email", "a@b.com", "--name", "A", "--password", "s"});
    EXPECT_EQ(passwordArgument.exitCode, 2);
    EXPECT_NE(passwordArgument.err.find("entrada padrão"), std::string::npos);
}

TEST(CoordinatorCommand, CreatesAnAccountAndServesItAcrossARestart) {
    TempFolder folder;
    TestCA ca;
    std::string db = (folder.path() / "estado.db").string();
    std::string certificate = (folder.path() / "server.pem").string();
    std::string key = (folder.path() / "server-key.pem").string();
    std::string secret = (folder.path() / "turn-secret").string();
    std::ofstream(certificate) << ca.server().certificatePEM;
    std::ofstream(key) << ca.server().keyPEM;
    std::ofstream(secret) << "segredo-turn\n";

    // The address is given in mixed case; the duplicate in lowercase exits 1, so addresses are
    // compared after normalising. Empty standard input also exits 1.
    auto created = run({"create-account", "--db", db, "--email", "Admin@Exemplo.com.br", "--name", "Admin", "--verified"},
                       "senha-do-admin-123\n");
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_NE(created.out.find("conta criada"), std::string::npos);
    auto duplicate = run({"create-account", "--db", db, "--email", "admin@exemplo.com.br", "--name", "Outro"}, "outra-senha-123\n");
    EXPECT_EQ(duplicate.exitCode, 1);
    auto empty = run({"create-account", "--db", db, "--email", "b@exemplo.com.br", "--name", "B"}, "");
    EXPECT_EQ(empty.exitCode, 1);

    // Listening on port 0 lets the system choose a port; the server prints the actual one on
    // stderr, and the regex group captures it.
    const std::regex listening("ouvindo em https://127\\.0\\.0\\.1:([0-9]+)/");
    // Both passes use the same database file, so the second login succeeding shows the account
    // persisted across the restart.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "after restart");
        Child server({"--listen", "127.0.0.1:0", "--cert", certificate, "--key", key, "--db", db, "--turn-secret-file",
                      secret, "--stun-endpoint", "127.0.0.1:3478"},
                     "");
        auto match = server.waitForError(listening, 20s);
        ASSERT_TRUE(match.has_value()) << "the server did not report its port";
        int port = std::stoi((*match)[1].str());
        EXPECT_EQ(loginStatus(port, ca.certificateFile().string(), "admin@exemplo.com.br", "senha-do-admin-123"), 200);
        EXPECT_EQ(loginStatus(port, ca.certificateFile().string(), "admin@exemplo.com.br", "senha-errada-123"), 401);
        server.terminate();
        auto finished = server.finish(20s);
        // The server must handle SIGTERM and exit with code 0.
        EXPECT_EQ(finished.exitCode, 0) << finished.err;
        // The access log names paths and statuses, never the password.
        EXPECT_NE(finished.err.find("POST /quillmora/api/v1/auth/login.php 200"), std::string::npos);
        EXPECT_EQ(finished.err.find("senha-do-admin"), std::string::npos);
    }
}

TEST(CoordinatorCommand, RefusesAMissingCertificateAndAnEmptyTurnSecret) {
    TempFolder folder;
    std::string db = (folder.path() / "estado.db").string();
    std::string secret = (folder.path() / "vazio").string();
    std::ofstream(secret) << "\n";
    auto noCertificate = run({"--listen", "127.0.0.1:0", "--cert", (folder.path() / "nada.pem").string(), "--key",
                              (folder.path() / "nada-key.pem").string(), "--db", db});
    EXPECT_EQ(noCertificate.exitCode, 1);
    EXPECT_NE(noCertificate.err.find("certificado"), std::string::npos);
    // The certificate files here do not exist either, yet the expected error is about the empty
    // TURN secret, which shows the secret is checked first. A file holding only a newline counts
    // as empty.
    auto emptySecret = run({"--listen", "127.0.0.1:0", "--cert", "a.pem", "--key", "b.pem", "--db", db,
                            "--turn-secret-file", secret});
    EXPECT_EQ(emptySecret.exitCode, 1);
    EXPECT_NE(emptySecret.err.find("segredo TURN vazio"), std::string::npos);
}

}  // namespace
}  // namespace quillmora::testing
