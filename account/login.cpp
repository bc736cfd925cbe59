/*
 * Logs in with a normalized e-mail and the password, checks that the reply looks complete, and
 * stores the new session through saveAccount. Statuses 429, 401 and 5xx get their own messages
 * before the generic refusal. When the session cannot be saved, its token is sent to logout at
 * once, without waiting on or checking the result.
 */
#include <chrono>
#include <map>

#include "account/account_operations.h"
#include "common/format_text.h"
#include "common/utf8.h"
#include "server/endpoints.h"
#include "server/request_json.h"
#include "server/safe_error.h"

namespace quillmora {
namespace {

using namespace std::chrono_literals;

constexpr auto loginDeadline = 16s;
constexpr auto revokeDeadline = 8s;

// Example: a 40-byte token, a 36-byte UUID, a non-empty e-mail and ExpiresIn 60 just pass, while a
// 39-byte token or ExpiresIn 59 fails.
bool plausibleLogin(const loginResponse& reply) {
    return reply.AccessToken.size() >= 40 && reply.Account.UUID.size() == 36 && !reply.Account.Email.empty() &&
           reply.ExpiresIn >= 60;
}

// Best effort: a token that could not be kept must not stay valid on the server.
void revokeUnsavedToken(const Settings& settings, const std::string& token) {
    (void)requestJSON(settings, Deadline::in(revokeDeadline), "POST", endpoints::logout, token);
}

}  // namespace

std::optional<std::string> normalizedEmail(std::string_view typed) {
    std::string email = utf8::lowerCase(utf8::trimSpace(typed));
    if (email.size() < 5 || email.size() > 190 || email.find('@') == std::string::npos) return std::nullopt;
    return email;
}

Result<accountSession> loginAccount(const Settings& settings, const DataFolder& folder, std::string_view email,
                                    std::string_view password) {
    auto normalized = normalizedEmail(email);
    if (!normalized) return fail("digite um e-mail válido");
    // The length is counted in bytes, so passwords of 1 to 128 bytes are sent; an empty one never
    // reaches the server.
    if (password.empty() || password.size() > 128) return fail("digite a senha da sua conta");

    const std::map<std::string, std::string> body{{"email", *normalized}, {"password", std::string(password)}};
    loginResponse reply;
    // The empty token argument means the login request carries no bearer token.
    auto sent = requestJSON(settings, Deadline::in(loginDeadline), "POST", endpoints::login, "", &body, &reply);
    if (sent.error) return fail(*sent.error);
    if (sent.status == 429) return fail("muitas tentativas de login: aguarde antes de tentar novamente");
    if (sent.status == 401) return fail("e-mail ou senha incorretos");
    if (sent.status >= 500) return fail(formatText("servidor de autenticação indisponível (HTTP %d)", sent.status));
    if (sent.status != 200 || !reply.OK)
        return fail(formatText("login recusado (HTTP %d; %s)", sent.status, safeError(reply.Error)));
    if (!plausibleLogin(reply)) return fail("resposta de login inconsistente");

    accountSession session{.Version = 1,
                           .Token = reply.AccessToken,
                           .AccountUUID = reply.Account.UUID,
                           .Name = reply.Account.Name,
                           .Email = reply.Account.Email,
                           .Verified = reply.Account.EmailVerified};
    if (auto saved = saveAccount(folder, session); !saved) {
        revokeUnsavedToken(settings, session.Token);
        return failWrapped("sessão não pôde ser protegida pelo Windows: %w", saved.error());
    }
    return session;
}

}  // namespace quillmora
