/*
 * Drives the main window's command handling through WindowFixture. Each test builds a headless
 * window, types into fields, and scripts the answers to message boxes. It then sends a button
 * command and inspects the status text, boxes, started operations, clipboard, posted messages and
 * the vault on disk. Started records each background operation the window asks for, by name and
 * arguments, so the tests check what would run without running it. Some commands validate fields
 * or ask a yes/no question first and start nothing when refused; others act on the local vault
 * directly and report through the app's report or dialog slot followed by a posted message.
 */
#include "window/commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "storage/remote_vault.h"
#include "tests/window/window_fixture.h"
#include "unattended/password_access.h"

namespace quillmora {
namespace {

using platform::idNo;
using platform::idYes;
using testing::Started;
using testing::connection;
using testing::CS;
using testing::WindowFixture;
namespace cmd = window::cmd;

using Strings = std::vector<std::string>;
// Any non-empty request or session ID; connection fields here only need to be set.
const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";

// A command message is acted on only when lParam names a control, the high word of wParam (the
// notification code) is zero and the low word is a button ID; 100 and 125 lie just outside the
// button IDs 101 to 124 built in controls_test, and 1122 is the target ID edit.
TEST(Commands, OnlyAControlsPlainClickWithAButtonIDIsActedOn) {
    struct Case {
        std::uintptr_t wParam;
        bool fromControl;
        bool acted;
    } cases[] = {
        {104, true, true},
        {104, false, false},              // a menu or accelerator
        {(1u << 16) | 104, true, false},  // another notification
        {100, true, false},
        {125, true, false},
        {1122, true, false},  // an edit field's ID
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wParam);
        WindowFixture f;
        auto result = f.ui.send(f.w->handle, platform::Message{.id = platform::wmCommand,
                                                               .wParam = c.wParam,
                                                               .lParam = c.fromControl ? f.button(104) : 0});
        EXPECT_EQ(result, std::optional<std::intptr_t>(0));  // handled either way, never passed on
        EXPECT_EQ(f.started.size(), c.acted ? 1u : 0u);
    }
}

// For each button the progress text is written, exactly one operation with no arguments is started
// and no box is shown; register and check disable their own button, the others leave it enabled.
TEST(Commands, ProgressTextThenOperation) {
    struct Case {
        int id;
        const char* title;
        const char* operation;
        bool disablesItself;
    } cases[] = {
        {cmd::registerComputer, "Preparando identidade segura e registrando computador...", "register", true},
        {cmd::refreshPresence, "Renovando presença no servidor...", "heartbeat", false},
        {cmd::checkServer, "Verificando HTTPS e proteção da sinalização...", "check", true},
        {cmd::logout, "Encerrando sessão da conta no servidor...", "logout", false},
        {cmd::myDevices, "Consultando computadores vinculados...", "devices", false},
        {cmd::validateAccount, "Verificando sessão na Hostinger...", "account_me", false},
        {cmd::checkRequests, "Verificando solicitações recebidas...", "incoming_remote", false},
        {cmd::iceDiagnostic, "Consultando ICE e testando STUN UDP...", "ice_diagnostic", false},
        {cmd::openScreen, "Iniciando canal WebRTC seguro...", "start_remote", false},
        {cmd::refreshConnection, "Verificando estado da conexão...", "outgoing_remote", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        WindowFixture f;
        // Enabling the button first gives the disabled-afterwards check a known starting state.
        f.ui.enable(f.button(c.id), true);
        f.command(c.id);
        EXPECT_EQ(f.statusTitle(), c.title);
        EXPECT_EQ(f.started, (std::vector<Started>{{c.operation, {}}}));
        EXPECT_EQ(f.ui.enabled(f.button(c.id)), !c.disablesItself);
        EXPECT_TRUE(f.ui.boxes().empty());
    }
    // Registering also sets the status body to the note on what will be sent.
    WindowFixture f;
    f.command(cmd::registerComputer);
    EXPECT_EQ(f.statusBody(), "Somente a chave pública e o nome do computador serão enviados.");
}

// While a hosted session ID is set, the same button asks for the session state instead of the
// outgoing request state.
TEST(Commands, AtualizarAsksForTheSessionWhileOneExists) {
    WindowFixture f;
    f.setConnection(connection({{&CS::hostSessionID, uuid}}));
    f.command(cmd::refreshConnection);
    EXPECT_EQ(f.started, (std::vector<Started>{{"session_state", {}}}));
}

// Each confirmed command shows one Yes/No question box owned by the main window; only Yes starts
// the operation, and No leaves nothing started.
TEST(Commands, ConfirmedCommandsStartOnlyOnYes) {
    struct Case {
        int id;
        const char *question, *caption, *title, *operation;
    } cases[] = {
        {cmd::linkComputer,
         "Confirma vincular ESTE computador à conta Quillmora autenticada?\n\nNão será permitido acesso remoto sem "
         "uma autorização adicional.",
         "Confirmar vínculo de dispositivo", "Associando ID à conta autenticada...", "link"},
        {cmd::endSession, "Deseja encerrar a sessão criada no servidor?", "Encerrar sessão Quillmora",
         "Pronto para conectar de forma segura.", "end_remote"},
    };
    for (const auto& c : cases) {
        for (unsigned answer : {idNo, idYes}) {
            SCOPED_TRACE(c.operation + std::string(answer == idYes ? " yes" : " no"));
            WindowFixture f;
            // answerBoxes queues the replies the headless UI gives to the boxes it shows, in
            // order.
            f.ui.answerBoxes({answer});
            f.command(c.id);
            ASSERT_EQ(f.ui.boxes().size(), 1u);
            EXPECT_EQ(f.ui.boxes()[0].text, c.question);
            EXPECT_EQ(f.ui.boxes()[0].caption, c.caption);
            EXPECT_EQ(f.ui.boxes()[0].style, platform::mbYesNo | platform::mbIconQuestion);
            EXPECT_EQ(f.ui.boxes()[0].owner, f.w->handle);
            EXPECT_EQ(f.started.size(), answer == idYes ? 1u : 0u);
            if (answer == idYes) {
                EXPECT_EQ(f.started[0].name, c.operation);
                EXPECT_EQ(f.statusTitle(), c.title);  // "Encerrar" writes no progress text
            }
        }
    }
}

// The typed target is trimmed of blanks and must be exactly nine ASCII digits, differ from this
// computer's own ID and not meet a pending outgoing request or session; a refusal goes to a box
// captioned with the product name, and the edit keeps the typed text either way.
TEST(Commands, ConectarChecksTheTargetOwnIDAndPendingRequest) {
    const std::string busy = "Você já possui uma solicitação ou sessão. Consulte o status antes de repetir.";
    const std::string badID = "Informe um ID Quillmora de 9 dígitos.";
    struct Case {
        std::string typed;
        connectionState connection;
        std::string error;  // empty: the request starts with "987654321"
    } cases[] = {
        {"987654321", {}, ""},
        {" \t987654321  ", {}, ""},
        // Only the first 20 units are read; what follows them is ignored.
        {"   987654321        lixo", {}, ""},
        {"98765432", {}, badID},
        {"9876543210", {}, badID},
        {"98765a321", {}, badID},
        {"٩٨٧٦٥٤٣٢١", {}, badID},  // digits of another script
        {"987 654 321", {}, badID},
        {"", {}, badID},
        {testing::ownID, {}, "Você não pode solicitar acesso ao próprio ID."},
        {"987654321", connection({{&CS::outgoingRequestID, uuid}}), busy},
        {"987654321", connection({{&CS::outgoingSessionID, uuid}}), busy},
        // Hosting a session does not block a request of this computer's own.
        {"987654321", connection({{&CS::hostSessionID, uuid}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        WindowFixture f;
        f.makeReady();
        f.setConnection(c.connection);
        f.type(f.w->controls.targetIDEdit, c.typed);
        f.command(cmd::connect);
        if (c.error.empty()) {
            EXPECT_TRUE(f.ui.boxes().empty());
            EXPECT_EQ(f.started, (std::vector<Started>{{"request_remote", {"987654321"}}}));
            EXPECT_EQ(f.statusTitle(), "Enviando solicitação ao ID 987654321...");
        } else {
            EXPECT_EQ(f.boxTexts(), Strings{c.error});
            EXPECT_EQ(f.ui.boxes()[0].caption, "Quillmora Beta");
            EXPECT_TRUE(f.started.empty());
        }
        EXPECT_EQ(f.ui.text(f.w->controls.targetIDEdit), c.typed);  // the field keeps what was typed
    }
}

// Login needs both fields non-empty; the email is read up to 190 units and the password up to 128,
// so 200 and 130 characters arrive as 190 and 128, and the password field is emptied whether or
// not login starts.
TEST(Commands, EntrarNeedsBothFieldsAndAlwaysClearsThePassword) {
    const std::string longEmail = std::string(200, 'e');
    const std::string longPassword = std::string(130, 's');
    struct Case {
        std::string email, password;
        bool starts;
        Strings arguments;
    } cases[] = {
        {"pessoa@exemplo.com.br", "senha secreta", true, {"pessoa@exemplo.com.br", "senha secreta"}},
        {"", "senha secreta", false, {}},
        {"pessoa@exemplo.com.br", "", false, {}},
        {longEmail, longPassword, true, {std::string(190, 'e'), std::string(128, 's')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email + "/" + c.password);
        WindowFixture f;
        f.type(f.w->controls.emailEdit, c.email);
        f.type(f.w->controls.accountPasswordEdit, c.password);
        f.command(cmd::login);
        EXPECT_EQ(f.ui.text(f.w->controls.accountPasswordEdit), "");
        EXPECT_EQ(f.ui.text(f.w->controls.emailEdit), c.email);
        if (c.starts) {
            EXPECT_EQ(f.started, (std::vector<Started>{{"login", c.arguments}}));
            EXPECT_EQ(f.statusTitle(), "Autenticando conta Quillmora...");
        } else {
            EXPECT_TRUE(f.started.empty());
            EXPECT_EQ(f.boxTexts(), Strings{"Informe e-mail e senha da conta Quillmora."});
        }
    }
}

// With no pending request both buttons only say so; with one, the question names the sender's ID
// and stored name, and the status title stays at its idle text because neither writes progress
// text.
TEST(Commands, AprovarAndRecusarNameTheSenderAndStartOnlyOnYes) {
    {
        WindowFixture f;
        f.command(cmd::approve);
        f.command(cmd::reject);
        EXPECT_EQ(f.boxTexts(), (Strings{"Nenhuma solicitação pendente.", "Nenhuma solicitação pendente."}));
        EXPECT_TRUE(f.started.empty());
    }
    const std::string name = std::string(38, 'n') + "…";  // as stored, already compacted
    const std::string approveText = "APROVAR conexão solicitada por 987654321 (" + name +
                                    ")?\n\nO Quillmora pedirá um código simples somente no primeiro pareamento "
                                    "com um computador novo.\n\nTela e controle permanecem desativados até "
                                    "autorização específica.";
    const std::string rejectText = "RECUSAR solicitação de 987654321 (" + name + ")?";
    struct Case {
        int id;
        unsigned answer;
        std::string text;
        const char* operation;  // nullptr: none
    } cases[] = {
        {cmd::approve, idYes, approveText, "approve_remote"},
        {cmd::approve, idNo, approveText, nullptr},
        {cmd::reject, idYes, rejectText, "reject_remote"},
        {cmd::reject, idNo, rejectText, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 7) + (c.answer == idYes ? " yes" : " no"));
        WindowFixture f;
        f.setConnection(connection(
            {{&CS::incomingRequestID, uuid}, {&CS::incomingSourceID, "987654321"}, {&CS::incomingSourceName, name}}));
        f.ui.answerBoxes({c.answer});
        f.command(c.id);
        EXPECT_EQ(f.boxTexts(), Strings{c.text});
        EXPECT_EQ(f.ui.boxes()[0].caption, "Confirmar solicitação Quillmora");
        EXPECT_EQ(f.started.size(), c.operation ? 1u : 0u);
        if (c.operation) {
            EXPECT_EQ(f.started[0].name, c.operation);
        }
        EXPECT_EQ(f.statusTitle(), "Pronto para conectar de forma segura.");  // no progress text
    }
}

// On success the own ID goes on the clipboard and a report is posted; each failure (no registered
// identity, or a clipboard step that fails) is shown after a common prefix, with nothing copied
// and nothing posted.
TEST(Commands, CopiarIDPutsTheOwnIDOnTheClipboardOrSaysWhyNot) {
    {
        WindowFixture f;
        f.setIdentity(testing::IdentityShape::registered);
        f.command(cmd::copyID);
        EXPECT_EQ(f.ui.clipboard(), std::optional<std::string>(testing::ownID));
        EXPECT_EQ(f.app->reports.reportSlot(),
                  (TextPair{"ID copiado.", "Informe o ID apenas a quem você deseja permitir solicitar conexão."}));
        EXPECT_EQ(f.ui.posted().back().message, msgReport);
    }
    struct Case {
        testing::IdentityShape identity;
        platform::ClipboardResult clipboard;
        const char* error;
    } cases[] = {
        {testing::IdentityShape::unregistered, platform::ClipboardResult::copied, "computador não registrado"},
        {testing::IdentityShape::none, platform::ClipboardResult::copied, "computador não registrado"},
        {testing::IdentityShape::registered, platform::ClipboardResult::busy, "área de transferência ocupada"},
        {testing::IdentityShape::registered, platform::ClipboardResult::cannotEmpty,
         "não foi possível limpar a área de transferência"},
        {testing::IdentityShape::registered, platform::ClipboardResult::noMemory, "memória insuficiente"},
        {testing::IdentityShape::registered, platform::ClipboardResult::lockFailed,
         "falha na memória de transferência"},
        {testing::IdentityShape::registered, platform::ClipboardResult::notSet, "não foi possível copiar o ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        WindowFixture f;
        f.setIdentity(c.identity);
        f.ui.clipboardAnswer(c.clipboard);
        f.command(cmd::copyID);
        EXPECT_EQ(f.boxTexts(), Strings{std::string("Não foi possível copiar o ID: ") + c.error});
        EXPECT_FALSE(f.ui.clipboard().has_value());
        EXPECT_TRUE(f.ui.posted().empty());
    }
}

// Holds vaultMu while loading and rewriting the vault, replacing only its History list; an ASSERT
// failing here returns from this helper only, so the calling test goes on.
void storeHistory(const DataFolder& folder, std::vector<recentConnection> history) {
    std::lock_guard lock(vaultMu);
    auto vault = loadVault(folder);
    ASSERT_TRUE(vault.has_value());
    vault->History = std::move(history);
    ASSERT_TRUE(saveVault(folder, *vault).has_value());
}

// An empty history gives a fixed dialog text; with twelve entries only the first ten are listed,
// long names are cut, and the first ID is copied into the target field only when it is a valid
// nine-digit ID.
TEST(Commands, HistoryListsTenEntriesAndFillsAValidFirstID) {
    {
        WindowFixture f;
        f.command(cmd::recentConnections);
        EXPECT_EQ(f.app->reports.dialogSlot(),
                  (TextPair{"Quillmora — Histórico", "Nenhuma conexão aprovada foi registrada ainda."}));
    }
    std::vector<recentConnection> history;
    // Entries 900000000 to 900000011; only the first has a long name, and the day digit is 1 + i %
    // 9, so entries 0 and 9 share a day.
    for (int i = 0; i < 12; ++i)
        history.push_back({std::to_string(900000000 + i), i == 0 ? "Computador da sala de reuniões" : "pc",
                           "2025-01-0" + std::to_string(1 + i % 9) + "T10:00:00-03:00", 1});
    // Worked out: the long name keeps its first twenty characters, "Computador da sala d", and
    // gains an ellipsis.
    std::string expected = "Últimas conexões aprovadas (IDs e datas):\n\n"
                           "900000000  •  Computador da sala d…  •  2025-01-01T10:00:00-03:00\n";
    for (int i = 1; i < 10; ++i)
        expected += std::to_string(900000000 + i) + "  •  pc  •  2025-01-0" + std::to_string(1 + i % 9) +
                    "T10:00:00-03:00\n";
    expected += "\nO ID mais recente foi preenchido no campo Conectar.";
    {
        WindowFixture f;
        storeHistory(f.app->dataFolder, history);
        f.command(cmd::recentConnections);
        EXPECT_EQ(f.ui.text(f.w->controls.targetIDEdit), "900000000");
        EXPECT_EQ(f.app->reports.dialogSlot(), (TextPair{"Quillmora — Histórico", expected}));
        EXPECT_EQ(f.ui.posted().back().message, msgInfoDialog);
    }
    {
        WindowFixture f;
        history[0].ID = "90000000";  // eight digits: shown, not filled in
        storeHistory(f.app->dataFolder, history);
        // A value already in the field shows the invalid first ID leaves it unchanged.
        f.type(f.w->controls.targetIDEdit, "111111111");
        f.command(cmd::recentConnections);
        EXPECT_EQ(f.ui.text(f.w->controls.targetIDEdit), "111111111");
        // Reuses the earlier expected text from the name separator onward, so only the first ID
        // differs.
        EXPECT_EQ(f.app->reports.dialogSlot().text, "Últimas conexões aprovadas (IDs e datas):\n\n90000000" +
                                                        expected.substr(expected.find("  •  Computador")));
    }
    {
        // A vault file holding garbage makes the history read fail; the box must show the very
        // message recentConnections returns for that folder.
        WindowFixture f;
        auto path = vaultPath(f.app->dataFolder);
        ASSERT_TRUE(path.has_value());
        std::filesystem::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary) << "lixo";
        f.command(cmd::recentConnections);
        auto expectedError = recentConnections(f.app->dataFolder);
        ASSERT_FALSE(expectedError.has_value());
        EXPECT_EQ(f.boxTexts(), Strings{expectedError.error().message()});
    }
}

// Saving trims the target ID, stores the password under it and empties the field; clearing stores
// an empty password for the ID without reading the field, then empties the field too.
TEST(Commands, SalvarSenhaAndLimparWorkOnTheVaultAndClearThePasswordField) {
    const std::string password = "Senha-Forte-de-Teste-42";
    {
        WindowFixture f;
        f.type(f.w->controls.targetIDEdit, " 987654321 ");
        f.type(f.w->controls.targetPasswordEdit, password);
        f.command(cmd::savePassword);
        EXPECT_EQ(f.ui.text(f.w->controls.targetPasswordEdit), "");
        EXPECT_EQ(savedPassword(f.app->dataFolder, "987654321"), Result<std::string>(password));
        EXPECT_EQ(f.app->reports.dialogSlot(),
                  (TextPair{"Senha protegida no Windows",
                            "Senha salva com DPAPI para o ID 987654321.\n\nNa próxima conexão, o aplicativo tentará "
                            "autenticação por desafio criptográfico. O destino precisa ter habilitado acesso com "
                            "senha; ambos os dispositivos devem ter fingerprint previamente confirmado."}));

        // Typed only to show that clearing empties the field without storing what is in it.
        f.type(f.w->controls.targetPasswordEdit, "não lido");
        f.command(cmd::clearPassword);
        EXPECT_EQ(f.ui.text(f.w->controls.targetPasswordEdit), "");
        EXPECT_EQ(savedPassword(f.app->dataFolder, "987654321"), Result<std::string>(""));
        EXPECT_EQ(f.app->reports.reportSlot(),
                  (TextPair{"Senha local apagada.", "Nenhuma permissão de acesso foi alterada no computador remoto."}));
        EXPECT_TRUE(f.ui.boxes().empty());
    }
    {
        // The vault judges what it is given; its refusal is shown as it is.
        WindowFixture f;
        f.type(f.w->controls.targetIDEdit, "987654321");
        f.type(f.w->controls.targetPasswordEdit, "curta");
        f.command(cmd::savePassword);
        // Calling the vault directly with the same input gives the refusal the window must show
        // word for word.
        auto refusal = saveRemotePassword(f.app->dataFolder, "987654321", "curta");
        ASSERT_FALSE(refusal.has_value());
        EXPECT_EQ(f.boxTexts(), Strings{refusal.error().message()});
        EXPECT_EQ(f.ui.text(f.w->controls.targetPasswordEdit), "");
    }
    {
        // An eight-digit target is refused before the vault is touched, and the password field is
        // still emptied.
        WindowFixture f;
        f.type(f.w->controls.targetIDEdit, "98765432");
        f.type(f.w->controls.targetPasswordEdit, password);
        f.command(cmd::clearPassword);
        EXPECT_EQ(f.boxTexts(), Strings{"Informe um ID de destino válido"});
        EXPECT_EQ(f.ui.text(f.w->controls.targetPasswordEdit), "");
    }
}

// Password access needs an account validated in this run and a password of at least sixteen bytes;
// then two questions follow, the first to authorise and the second whether control is allowed,
// whose answer becomes AllowControl. Once the account check passes the field is emptied whatever
// happens next.
TEST(Commands, AcessoComSenhaChecksTheAccountAndLengthThenAsksTwice) {
    const std::string strong = "Senha-Forte-de-Teste-42";
    const std::string shortError =
        "Informe uma senha forte de 16 a 128 caracteres no campo Senha, abaixo do ID de destino.";
    {
        // Logged in but not validated in this run: refused, the field untouched.
        WindowFixture f;
        f.setAccount(testing::AccountShape::stored);
        f.type(f.w->controls.targetPasswordEdit, strong);
        f.command(cmd::passwordAccess);
        EXPECT_EQ(f.boxTexts(), Strings{"Valide sua conta antes de configurar acesso sem supervisão."});
        EXPECT_EQ(f.ui.text(f.w->controls.targetPasswordEdit), strong);
    }
    struct Case {
        std::string password;
        std::vector<unsigned> answers;
        std::size_t boxes;
        std::optional<bool> allowControl;  // configured, and how
    } cases[] = {
        {std::string(15, 'a'), {}, 1, std::nullopt},
        {strong, {idNo}, 1, std::nullopt},
        {strong, {idYes, idNo}, 2, false},
        {strong, {idYes, idYes}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " " + std::to_string(c.answers.size()));
        WindowFixture f;
        f.setAccount(testing::AccountShape::validated);
        f.type(f.w->controls.targetPasswordEdit, c.password);
        f.ui.answerBoxes(c.answers);
        f.command(cmd::passwordAccess);
        EXPECT_EQ(f.ui.text(f.w->controls.targetPasswordEdit), "");
        ASSERT_EQ(f.ui.boxes().size(), c.boxes);
        auto settings = unattendedSetting(f.app->dataFolder);
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->has_value(), c.allowControl.has_value());
        // Below sixteen the only box is the length message and no setting is written.
        if (c.password.size() < 16) {
            EXPECT_EQ(f.boxTexts(), Strings{shortError});
        }
        if (c.boxes == 2) {
            EXPECT_EQ(f.ui.boxes()[0].caption, "Quillmora — Autorizar acesso por senha");
            EXPECT_EQ(f.ui.boxes()[1].caption, "Permissões do modo com senha");
            EXPECT_EQ(f.ui.boxes()[1].style, platform::mbYesNo | platform::mbIconQuestion);
            ASSERT_TRUE(settings->has_value());
            EXPECT_EQ((*settings)->AllowControl, *c.allowControl);
            EXPECT_EQ(f.app->reports.reportSlot(),
                      (TextPair{"Acesso com senha configurado neste computador.",
                                "Somente computadores previamente verificados; desligue com Desativar senha."}));
        }
    }
    {
        // Sixteen bytes of accented letters pass the window's test; the strength rule refuses them.
        WindowFixture f;
        f.setAccount(testing::AccountShape::validated);
        f.type(f.w->controls.targetPasswordEdit, "áéíóúãõç");
        f.ui.answerBoxes({idYes, idYes});
        f.command(cmd::passwordAccess);
        auto refusal = checkUnattendedPassword("áéíóúãõç");
        ASSERT_FALSE(refusal.has_value());
        // Three boxes: both questions, then the refusal from checkUnattendedPassword shown as it
        // is.
        ASSERT_EQ(f.ui.boxes().size(), 3u);
        EXPECT_EQ(f.ui.boxes()[2].text, refusal.error().message());
    }
}

// Only Yes removes the stored settings and posts a report; No keeps them, and neither answer
// starts an operation.
TEST(Commands, DesativarSenhaRemovesTheSettingsOnlyOnYes) {
    for (unsigned answer : {idNo, idYes}) {
        WindowFixture f;
        // Settings are written through the vault directly so each run begins with password access
        // on.
        ASSERT_TRUE(configureUnattended(f.app->dataFolder, "Senha-Forte-de-Teste-42", false).has_value());
        f.ui.answerBoxes({answer});
        f.command(cmd::disablePassword);
        ASSERT_EQ(f.ui.boxes().size(), 1u);
        EXPECT_EQ(f.ui.boxes()[0].text, "Desativar o acesso não supervisionado e apagar o verificador local?");
        EXPECT_EQ(f.ui.boxes()[0].caption, "Desativar acesso com senha");
        auto settings = unattendedSetting(f.app->dataFolder);
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->has_value(), answer == idNo);
        if (answer == idYes) {
            EXPECT_EQ(f.app->reports.reportSlot(),
                      (TextPair{"Acesso não supervisionado desativado.",
                                "Novos pedidos exigirão aprovação. Uma sessão automática existente será encerrada."}));
        }
        EXPECT_TRUE(f.started.empty());  // a manually approved session is never ended here
    }
}

// The portal URL is built from the fixture's server host; About shows an information box and
// starts nothing.
TEST(Commands, PortalOpensOnTheServerHostAndAboutShowsItsBox) {
    WindowFixture f;
    f.command(cmd::openPortal);
    EXPECT_EQ(f.ui.openedURLs(), Strings{"https://127.0.0.1:1/quillmora/"});
    f.command(cmd::about);
    ASSERT_EQ(f.ui.boxes().size(), 1u);
    EXPECT_EQ(f.ui.boxes()[0].caption, "Sobre Quillmora Beta");
    EXPECT_EQ(f.ui.boxes()[0].style, platform::mbIconInformation);
    EXPECT_TRUE(f.started.empty());
}

}  // namespace
}  // namespace quillmora
