/*
 * Serves the account portal's HTML pages: the sign-up form, its submission, and the e-mail
 * verification link. servePortal routes by path and method to signup or verify, which return a
 * PortalReply of status, body and redirect target. Every page is wrapped by page() with the inline
 * style sheet, and portalHeaders supplies the response headers meant for these pages. Sign-up
 * parses the urlencoded form, checks it, creates the account through createAccount and writes the
 * verification link to the log.
 */
#include "coordinator/portal.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "coordinator/accounts.h"
#include "coordinator/text_rules.h"

namespace quillmora::coordinator {
namespace {

// Escapes the five characters significant in HTML text and in double- or single-quoted attributes.
// Every user value written into a page goes through it.
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Returns the value of a hex digit in either case, or -1 so the caller can refuse the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: '+' becomes a space and %XX becomes a byte, so "a%2Bb+c" gives "a+b c". A
// '%' without two hex digits after it fails the whole field. Decoded bytes are not checked here.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>((high << 4) | low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// application/x-www-form-urlencoded, every field at most once.
std::optional<std::vector<std::pair<std::string, std::string>>> parseForm(std::string_view body) {
    // Pairs are split on '&'. Empty pairs, as in "a=1&&b=2", are skipped, and a key without '='
    // gets an empty value. A repeated key fails the whole form, so later code never has to choose
    // between two values.
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq));
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        for (const auto& [k, v] : fields)
            if (k == *key) return std::nullopt;
        fields.emplace_back(std::move(*key), std::move(*value));
    }
    return fields;
}

// A missing field reads as an empty string, so absence and an empty value are treated alike.
std::string field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return {};
}

// Valid UTF-8, so that nothing malformed reaches the database or the page.
bool validUTF8(std::string_view text) {
    // Walks one code point at a time: the lead byte fixes the number of continuation bytes, each
    // must match 10xxxxxx, and the decoded value must not be overlong, a surrogate or above
    // U+10FFFF. Example: C0 80 decodes to 0, which needs only one byte, so it is refused.
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // There must be room for all continuation bytes. For a two-byte sequence starting at i, i
        // + 1 must still be inside the text.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3f);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

const char* pageStyle = R"css(
body{font-family:system-ui,sans-serif;background:#f3f5f8;color:#1c2430;margin:0}
main{max-width:34rem;margin:3rem auto;background:#fff;border-radius:10px;padding:2rem 2.2rem;
box-shadow:0 2px 12px rgba(0,0,0,.08)}
h1{font-size:1.5rem;margin-top:0}label{display:block;margin-top:1rem;font-weight:600}
input{width:100%;box-sizing:border-box;padding:.55rem;margin-top:.3rem;border:1px solid #b8c2cf;border-radius:6px}
button{margin-top:1.4rem;padding:.65rem 1.4rem;border:0;border-radius:6px;background:#1f5fbf;color:#fff;font-size:1rem}
.aviso{background:#fff4e0;border-left:4px solid #e39b1b;padding:.7rem 1rem}
.erro{background:#fde8e8;border-left:4px solid #c62828;padding:.7rem 1rem}
.ok{background:#e6f4ea;border-left:4px solid #2e7d32;padding:.7rem 1rem}
small{color:#5a6675}
)css";

// The no-referrer meta tag keeps the page address out of Referer headers on any link followed from
// it; on the verification page that address holds the token.
std::string page(std::string_view title, std::string_view content) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<meta name=\"referrer\" content=\"no-referrer\"><title>";
    html += escapeHTML(title);
    html += "</title><style>";
    html += pageStyle;
    html += "</style></head><body><main>";
    html += content;
    html += "</main></body></html>\n";
    return html;
}

// Re-fills name and e-mail after an error so the user need not retype them. Password fields are
// always left empty, and the form posts back to the portal root.
std::string signupForm(std::string_view message, bool isError, std::string_view name, std::string_view email) {
    std::string content = "<h1>Quillmora Beta: criar conta</h1>";
    if (!message.empty()) {
        content += isError ? "<p class=\"erro\">" : "<p class=\"ok\">";
        content += escapeHTML(message);
        content += "</p>";
    }
    content += "<p>Crie sua conta para usar o Quillmora Beta com este servidor. Depois, confirme o e-mail "
               "pelo link de verificação, entre no programa com o mesmo e-mail e senha e vincule cada "
               "computador à conta.</p>"
               "<form method=\"post\" action=\"/quillmora/\" autocomplete=\"on\">"
               "<label for=\"name\">Nome</label>"
               "<input id=\"name\" name=\"name\" maxlength=\"80\" required value=\"";
    content += escapeHTML(name);
    content += "\"><label for=\"email\">E-mail</label>"
               "<input id=\"email\" name=\"email\" type=\"email\" maxlength=\"190\" required value=\"";
    content += escapeHTML(email);
    content += "\"><label for=\"password\">Senha <small>(10 a 128 caracteres)</small></label>"
               "<input id=\"password\" name=\"password\" type=\"password\" minlength=\"10\" maxlength=\"128\" "
               "required autocomplete=\"new-password\">"
               "<label for=\"password_confirm\">Repita a senha</label>"
               "<input id=\"password_confirm\" name=\"password_confirm\" type=\"password\" minlength=\"10\" "
               "maxlength=\"128\" required autocomplete=\"new-password\">"
               "<button type=\"submit\">Criar conta</button></form>"
               "<p class=\"aviso\"><small>Este servidor não envia e-mails: o link de verificação fica "
               "registrado no log do servidor. Peça-o ao administrador.</small></p>";
    return page("Quillmora Beta: criar conta", content);
}

// A host header fit to be written into a log line as part of a link.
std::string linkHost(const ApiRequest& request) {
    auto values = request.headerValues("host");
    if (values.size() != 1 || values.front().empty() || values.front().size() > 255) return {};
    for (char c : values.front())
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return {};
    return "https://" + std::string(values.front());
}

// Order of checks: the per-address rate limit, then form syntax, UTF-8 of the raw body and its
// size, password confirmation, and UTF-8 of the decoded fields, since percent escapes can produce
// any byte.
PortalReply signup(const ApiRequest& request, Services& services) {
    if (!services.limiter.allow("signup", request.remoteAddress, services.policy.limits.signupPerAddress))
        return {429, signupForm("Muitas tentativas deste endereço. Aguarde e tente novamente.", true, "", ""), ""};
    auto form = parseForm(request.body);
    if (!form || !validUTF8(request.body) || request.body.size() > portalFormLimit)
        return {400, signupForm("Formulário inválido.", true, "", ""), ""};
    std::string name = field(*form, "name");
    std::string email = field(*form, "email");
    std::string password = field(*form, "password");
    if (password != field(*form, "password_confirm"))
        return {400, signupForm("As senhas não coincidem.", true, name, email), ""};
    if (!validUTF8(name) || !validUTF8(email) || !validUTF8(password))
        return {400, signupForm("Formulário inválido.", true, "", ""), ""};

    NewAccount account{name, email, password, false};
    // Outcomes: invalid input shows its message on the form, an address already taken answers
    // exactly like success, and an internal error is logged and gives a bare 500 page.
    auto created = createAccount(services.db, services.clock, account, services.policy.passwordIterations,
                                 services.policy.emailVerificationLifetime);
    std::string done = "Conta criada. Para ativá-la, abra o link de verificação de e-mail. Este servidor não "
                       "envia e-mails: o administrador encontra o link no log do servidor.";
    if (!created) {
        switch (created.error().kind) {
            case AccountProblem::Kind::invalidInput:
                return {400, signupForm(created.error().message, true, name, email), ""};
            case AccountProblem::Kind::emailTaken:
                // The same answer as for a new account: the page does not tell which
                // e-mails are registered.
                services.log.info("cadastro pelo portal ignorado: e-mail já cadastrado");
                return {200, signupForm(done, false, "", ""), ""};
            case AccountProblem::Kind::internal:
                services.log.error(created.error().message);
                return {500, page("Quillmora Beta", "<p class=\"erro\">Erro interno do servidor.</p>"), ""};
        }
    }
    std::string path = "/quillmora/verify?token=" + created->verificationToken;
    services.log.info("link de verificação para " + created->email + ": " + linkHost(request) + path);
    std::string content = signupForm(done, false, "", "");
    // In development mode the success page is rebuilt without the form and carries a relative link
    // to the verification path.
    if (services.policy.devMode) {
        std::string devNote = "<p class=\"aviso\">Modo de desenvolvimento: <a href=\"" + escapeHTML(path) +
                              "\" id=\"verify-link\">confirmar o e-mail agora</a>.</p>";
        content = page("Quillmora Beta: conta criada",
                       "<h1>Quillmora Beta: conta criada</h1><p class=\"ok\">" + escapeHTML(done) + "</p>" + devNote);
    }
    return {200, content, ""};
}

PortalReply verify(const ApiRequest& request, Services& services) {
    auto values = request.queryValues("token");
    // Zero or several token parameters are treated as an empty token rather than picking one.
    std::string token = values.size() == 1 ? std::string(values.front()) : std::string();
    // verifyEmail yields an error, false or true, mapped to 500, 400 and 200. The 400 page does
    // not say whether the link was wrong, already used or expired.
    auto verified = verifyEmail(services.db, services.clock, token);
    if (!verified) {
        services.log.error(verified.error().message());
        return {500, page("Quillmora Beta", "<p class=\"erro\">Erro interno do servidor.</p>"), ""};
    }
    if (!*verified)
        return {400,
                page("Quillmora Beta: verificação",
                     "<h1>Verificação de e-mail</h1><p class=\"erro\">Link de verificação inválido, já usado ou "
                     "expirado.</p><p><a href=\"/quillmora/\">Voltar</a></p>"),
                ""};
    return {200,
            page("Quillmora Beta: verificação",
                 "<h1>E-mail confirmado</h1><p class=\"ok\">Conta ativada. Entre no Quillmora Beta com seu e-mail e "
                 "senha e vincule este computador à conta.</p>"),
            ""};
}

}  // namespace

PortalReply servePortal(const ApiRequest& request, Services& services) {
    // "/quillmora" is redirected with 301 to portalRoot. portalRoot itself answers GET with an
    // empty form and POST with sign-up, and other methods there fall through to the 404 page.
    if (request.path == "/quillmora") return {301, "", std::string(portalRoot)};
    if (request.path == portalRoot) {
        if (request.method == "GET") return {200, signupForm("", false, "", ""), ""};
        if (request.method == "POST") return signup(request, services);
    }
    if (request.path == "/quillmora/verify" && request.method == "GET") return verify(request, services);
    return {404, page("Quillmora Beta", "<p>Página não encontrada.</p>"), ""};
}

// The policy blocks every source except inline styles, allows form posts only to the same origin
// and forbids framing. Cache-Control no-store keeps pages out of caches, including those showing a
// development verification link.
std::vector<std::pair<std::string, std::string>> portalHeaders() {
    return {
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
}

}  // namespace quillmora::coordinator
