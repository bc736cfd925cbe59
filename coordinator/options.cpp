/*
 * Turns the argument list into one of three commands, validating values on the way: help when
 * --help or -h appears anywhere, create-account when that word comes first, and otherwise the
 * server options. Each parser walks the list pairing an option with the following value, except
 * for bare flags, and fails naming the first problem. Required options are checked only after the
 * whole list is read. The STUN endpoint check and the TURN secret reader used by the server start
 * also live here.
 */
#include "coordinator/options.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace quillmora::coordinator {
namespace {

// Accepts only text that is entirely a decimal integer within the inclusive range. Trailing
// characters, overflow and empty text give nullopt, so "8443" passes for 0 to 65535 while "8443x"
// and "70000" do not.
std::optional<int> parseNumber(std::string_view text, int minimum, int maximum) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// "ADDR:PORT"; an IPv6 address is written in brackets ("[::1]:8443").
bool parseListen(std::string_view text, std::string& host, int& port) {
    // The last colon splits off the port, so the colons inside a bracketed IPv6 address stay with
    // it: "[::1]:8443" gives address "[::1]" and port 8443, and the brackets are stripped before
    // inet_pton. An unbracketed "::1:8443" falls to the IPv4 branch and is refused. A colon at
    // position 0 means an empty address.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view address = text.substr(0, colon);
    auto number = parseNumber(text.substr(colon + 1), 0, 65535);
    if (!number) return false;
    if (address.front() == '[') {
        if (address.size() < 3 || address.back() != ']') return false;
        address = address.substr(1, address.size() - 2);
        in6_addr v6{};
        if (inet_pton(AF_INET6, std::string(address).c_str(), &v6) != 1) return false;
    } else {
        in_addr v4{};
        if (inet_pton(AF_INET, std::string(address).c_str(), &v4) != 1) return false;
    }
    // host and port are written only on success, and the host is stored without brackets. Port 0
    // is accepted.
    host = std::string(address);
    port = *number;
    return true;
}

Result<Command> parseServe(const std::vector<std::string_view>& args) {
    ServeCommand serve;
    bool listenGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view option = args[i];
        if (option == "--dev") {
            serve.dev = true;
            continue;
        }
        // Every option except --dev takes the next argument as its value, even one that starts
        // with dashes. A repeated option overwrites the earlier value.
        if (i + 1 >= args.size()) return fail("falta o valor de " + std::string(option));
        std::string_view value = args[++i];
        if (option == "--listen") {
            if (!parseListen(value, serve.listenHost, serve.listenPort))
                return fail("--listen espera ENDEREÇO:PORTA (por exemplo 127.0.0.1:8443)");
            listenGiven = true;
        } else if (option == "--cert") {
            serve.certificateFile = value;
        } else if (option == "--key") {
            serve.privateKeyFile = value;
        } else if (option == "--db") {
            serve.databasePath = value;
        } else if (option == "--stun-endpoint") {
            if (!validStunEndpoint(value)) return fail("--stun-endpoint espera IPV4:PORTA");
            serve.stunEndpoint = std::string(value);
        } else if (option == "--turn-secret-file") {
            serve.turnSecretFile = std::string(value);
        } else if (option == "--threads") {
            auto n = parseNumber(value, 2, 256);
            if (!n) return fail("--threads espera um número de 2 a 256");
            serve.threads = *n;
        } else if (option == "--turn-ttl") {
            auto n = parseNumber(value, 60, 3600);
            if (!n) return fail("--turn-ttl espera segundos de 60 a 3600");
            serve.turnTTL = *n;
        } else {
            return fail("opção desconhecida: " + std::string(option));
        }
    }
    // Required options are checked after the loop, so they may appear in any order.
    if (!listenGiven || serve.certificateFile.empty() || serve.privateKeyFile.empty() || serve.databasePath.empty())
        return fail("--listen, --cert, --key e --db são obrigatórios");
    return serve;
}

Result<Command> parseCreateAccount(const std::vector<std::string_view>& args) {
    CreateAccountCommand create;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view option = args[i];
        if (option == "--verified") {
            create.verified = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("falta o valor de " + std::string(option));
        std::string_view value = args[++i];
        // --password is recognised only to refuse it with a message pointing to standard input, so
        // no password is taken from the argument list.
        if (option == "--db")
            create.databasePath = value;
        else if (option == "--email")
            create.email = value;
        else if (option == "--name")
            create.name = value;
        else if (option == "--password")
            return fail("a senha não é aceita como argumento: informe-a pela entrada padrão");
        else
            return fail("opção desconhecida: " + std::string(option));
    }
    if (create.databasePath.empty() || create.email.empty() || create.name.empty())
        return fail("create-account exige --db, --email e --name");
    return create;
}

}  // namespace

Result<Command> parseCommandLine(const std::vector<std::string_view>& arguments) {
    // The help check scans every argument before any parsing, so "--listen bad --help" still
    // prints the usage rather than an error.
    for (auto argument : arguments)
        if (argument == "--help" || argument == "-h") return HelpCommand{};
    // create-account must be the very first argument, and the rest are parsed without it.
    if (!arguments.empty() && arguments.front() == "create-account")
        return parseCreateAccount(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
    return parseServe(arguments);
}

std::string usageText() {
    return "Uso:\n"
           "  quillmora-coordinator --listen ENDEREÇO:PORTA --cert PEM --key PEM --db ARQUIVO\n"
           "                        [--stun-endpoint IPV4:PORTA] [--turn-secret-file ARQUIVO] [--dev]\n"
           "                        [--threads N] [--turn-ttl SEGUNDOS]\n"
           "  quillmora-coordinator create-account --db ARQUIVO --email E --name N [--verified]\n"
           "  quillmora-coordinator --help\n"
           "\n"
           "Servidor de coordenação do Quillmora Beta: API em /quillmora/api/v1/ e portal de contas em\n"
           "/quillmora/, por HTTPS.\n"
           "\n"
           "  --listen            endereço e porta de escuta (porta 0: o sistema escolhe e o log informa)\n"
           "  --cert, --key       certificado (cadeia PEM) e chave privada PEM do servidor\n"
           "  --db                arquivo SQLite do estado (criado na primeira execução; :memory: para testes)\n"
           "  --stun-endpoint     servidor STUN/TURN anunciado aos computadores (padrão 127.0.0.1:3478)\n"
           "  --turn-secret-file  segredo compartilhado com o servidor TURN (use-auth-secret); sem ele,\n"
           "                      nenhuma credencial TURN é emitida\n"
           "  --turn-ttl          validade das credenciais TURN, 60 a 3600 s (padrão 3600)\n"
           "  --threads           pedidos atendidos ao mesmo tempo (padrão 16)\n"
           "  --dev               mostra na página do portal o link de verificação de e-mail\n"
           "\n"
           "create-account cria uma conta e lê a senha da entrada padrão (nunca de um argumento);\n"
           "--verified marca o e-mail como verificado.\n";
}

bool validStunEndpoint(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    in_addr v4{};
    if (inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &v4) != 1) return false;
    auto port = parseNumber(text.substr(colon + 1), 1, 65535);
    return port.has_value() && std::to_string(*port) == text.substr(colon + 1);
}

Result<std::string> readTurnSecret(const std::string& path, bool& readableByOthers) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return fail("segredo TURN não encontrado: " + path);
    // The mode comes from stat before the file is opened. Any group or other read bit sets the
    // flag, which the caller turns into a warning rather than a refusal.
    readableByOthers = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("segredo TURN ilegível: " + path);
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 4096-byte cap applies to the raw content, before trailing newlines, carriage returns,
    // spaces and tabs are trimmed. Leading white space is kept.
    if (secret.size() > 4096) return fail("segredo TURN longo demais: " + path);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' ' ||
                               secret.back() == '\t'))
        secret.pop_back();
    if (secret.empty()) return fail("segredo TURN vazio: " + path);
    return secret;
}

}  // namespace quillmora::coordinator
