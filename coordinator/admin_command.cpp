/*
 * Provides the terminal command that creates an account. The password is read first, before the
 * database is opened; any failure prints a Portuguese message to `err` and exits with status 1. On
 * success the command prints the new UUID and stored e-mail. For an unverified account it also
 * prints the verification path holding the plain token, which is the only place that token
 * appears.
 */
#include "coordinator/admin_command.h"

#include <termios.h>
#include <unistd.h>

#include <string>

#include "coordinator/accounts.h"
#include "coordinator/database.h"
#include "coordinator/password_hash.h"

namespace quillmora::coordinator {
namespace {

// One line without its line ending; false at end of input before any character.
bool readLine(std::FILE* in, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Bytes beyond about 4 KiB are dropped but still consumed up to the newline, so the next
        // read starts on the next line.
        if (line.size() > 4096) continue;  // far beyond any accepted password
        line += static_cast<char>(c);
    }
    // Strips the CR of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A bare newline still counts as a line, giving an empty password that `createAccount` then
    // refuses as too short.
    return any;
}

// From a terminal the password is typed twice without echo; from a pipe it is the
// first line.
bool readPassword(std::FILE* in, std::FILE* err, std::string& password) {
    int fd = fileno(in);
    if (!isatty(fd)) return readLine(in, password);
    termios saved{};
    // If the terminal settings can't be read, it falls back to one plain line, as for a pipe.
    if (tcgetattr(fd, &saved) != 0) return readLine(in, password);
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also discards input typed before echo was turned off.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    std::string again;
    std::fputs("Senha: ", err);
    bool ok = readLine(in, password);
    std::fputs("\nRepita a senha: ", err);
    ok = ok && readLine(in, again);
    std::fputs("\n", err);
    // Echo is restored before the comparison, so a mismatch still leaves the terminal usable.
    tcsetattr(fd, TCSAFLUSH, &saved);
    if (ok && password != again) {
        std::fputs("as senhas não coincidem\n", err);
        return false;
    }
    return ok;
}

}  // namespace

int runCreateAccount(const CreateAccountCommand& command, std::FILE* in, std::FILE* out, std::FILE* err) {
    std::string password;
    if (!readPassword(in, err, password)) {
        std::fputs("erro: nenhuma senha lida da entrada padrão\n", err);
        return 1;
    }
    auto db = Database::open(command.databasePath);
    if (!db) {
        std::fprintf(err, "erro: %s\n", db.error().message().c_str());
        return 1;
    }
    SystemClock clock;
    NewAccount account{command.name, command.email, password, command.verified};
    // The verification link lasts 48 hours (172800 seconds).
    auto created = createAccount(**db, clock, account, defaultPasswordIterations, 48 * 3600);
    if (!created) {
        std::fprintf(err, "erro: %s\n", created.error().message.c_str());
        return 1;
    }
    std::fprintf(out, "conta criada: %s %s\n", created->uuid.c_str(), created->email.c_str());
    if (!created->verificationToken.empty())
        std::fprintf(out, "verificação de e-mail: /quillmora/verify?token=%s\n", created->verificationToken.c_str());
    return 0;
}

}  // namespace quillmora::coordinator
