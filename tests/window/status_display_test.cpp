/*
 * Tests the functions that write the main window's identity, account and connection panes, and the
 * path that turns posted reports into pane text and dialogs. Each table-driven case builds a fresh
 * WindowFixture, sets the shared state through the fixture's setters, calls the display function
 * directly, and reads back label texts and button enabled states from the headless UI. Report
 * tests post through app->reports, and nothing reaches the window until deliverPosted runs the
 * posted messages on the test thread.
 */
#include "window/status_display.h"

#include <gtest/gtest.h>

#include "core/report_channel.h"
#include "tests/window/window_fixture.h"

namespace quillmora {
namespace {

using platform::HeadlessUI;
using testing::AccountShape;
using testing::IdentityShape;
using testing::connection;
using testing::CS;
using testing::WindowFixture;
namespace cmd = window::cmd;

// Register stays enabled for no identity and for an unregistered one, but a load error disables
// it. Refresh presence and copy ID need a registered identity.
TEST(StatusDisplay, IdentityPaneFollowsTheIdentityState) {
    struct Case {
        IdentityShape shape;
        const char *id, *fingerprint, *registration;
        bool canRegister, registered;
    } cases[] = {
        {IdentityShape::loadError, "IDENTIDADE INDISPONÍVEL", "Dados locais existentes não puderam ser carregados",
         "Cadastro bloqueado para evitar perda ou troca de identidade", false, false},
        {IdentityShape::registered, testing::ownID, "Identidade criptográfica protegida neste Windows",
         "Dispositivo registrado. Solicitações exigem aprovação.", false, true},
        {IdentityShape::unregistered, "CADASTRO PENDENTE", "Identidade criptográfica protegida neste Windows",
         "Identidade local protegida; cadastro no servidor ainda incompleto", true, false},
        {IdentityShape::none, "ID NÃO REGISTRADO", "Identidade segura: criada no primeiro cadastro",
         "Pronto para criar identidade local e registrar este computador", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        WindowFixture f;
        // The shape is set before displayIdentity because the display reads the shared identity
        // state at the time of the call.
        f.setIdentity(c.shape);
        window::displayIdentity(*f.w);
        const auto& controls = f.w->controls;
        EXPECT_EQ(f.ui.text(controls.idLabel), c.id);
        EXPECT_EQ(f.ui.text(controls.fingerprintLabel), c.fingerprint);
        EXPECT_EQ(f.ui.text(controls.registrationLabel), c.registration);
        EXPECT_EQ(f.ui.enabled(f.button(cmd::registerComputer)), c.canRegister);
        EXPECT_EQ(f.ui.enabled(f.button(cmd::refreshPresence)), c.registered);
        EXPECT_EQ(f.ui.enabled(f.button(cmd::copyID)), c.registered);
    }
}

// Linking needs both a validated, verified account and a registered identity, which is the only
// shape given a presence token. Dropping either condition turns link off.
TEST(StatusDisplay, AccountPaneFollowsTheAccountStateAndLinkNeedsAPresenceToken) {
    struct Case {
        AccountShape account;
        IdentityShape identity;
        const char* label;
        bool login, signedIn, link;
    } cases[] = {
        {AccountShape::loadError, IdentityShape::registered,
         "Sessão local indisponível: não exclua os dados. Revise a proteção do Windows.", false, false, false},
        {AccountShape::none, IdentityShape::registered,
         "Conta desconectada. Utilize a conta Quillmora que já existia no portal.", true, false, false},
        {AccountShape::stored, IdentityShape::registered,
         "Conta: pessoa@exemplo.com.br • sessão salva, ainda não validada nesta abertura", false, true, false},
        {AccountShape::validated, IdentityShape::registered, "Conta: pessoa@exemplo.com.br • autenticada", false,
         true, true},
        {AccountShape::validatedUnverified, IdentityShape::registered,
         "Conta: pessoa@exemplo.com.br • autenticada • e-mail ainda não confirmado", false, true, false},
        {AccountShape::storedUnverified, IdentityShape::registered,
         "Conta: pessoa@exemplo.com.br • sessão salva, ainda não validada nesta abertura • e-mail ainda não "
         "confirmado",
         false, true, false},
        // An identity without a presence token cannot be linked.
        {AccountShape::validated, IdentityShape::unregistered, "Conta: pessoa@exemplo.com.br • autenticada", false,
         true, false},
        {AccountShape::validated, IdentityShape::none, "Conta: pessoa@exemplo.com.br • autenticada", false, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WindowFixture f;
        f.setIdentity(c.identity);
        f.setAccount(c.account);
        window::displayAccount(*f.w);
        EXPECT_EQ(f.ui.text(f.w->controls.accountLabel), c.label);
        EXPECT_EQ(f.ui.enabled(f.button(cmd::login)), c.login);
        // Any stored account enables these buttons, validated or not; only a load error or no
        // account disables them.
        for (int id : {cmd::logout, cmd::validateAccount, cmd::myDevices})
            EXPECT_EQ(f.ui.enabled(f.button(id)), c.signedIn) << id;
        EXPECT_EQ(f.ui.enabled(f.button(cmd::linkComputer)), c.link);
    }
}

// Cases with an idle connection expect the pre-typed title and body to survive, which shows
// displayConnection leaves those labels alone when there is nothing to report.
TEST(StatusDisplay, ConnectionPaneTextsAndButtonsFollowTheConnectionState) {
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    const std::string untouchedTitle = "título anterior", untouchedBody = "corpo anterior";
    // This diagnostic is 20 characters up to the x's plus 120 x's, 140 in all. The expected body
    // turns the newline into a space and keeps the first 110 characters (20 + 90 x's), then adds
    // an ellipsis.
    std::string longDiagnostic = "linha um\nlinha dois " + std::string(120, 'x');
    struct Case {
        const char* name;
        // A value-initialised connectionState, with every ID empty, stands for an idle connection.
        connectionState c;
        bool ready;
        std::string title, body;
        // Conectar, Verificar pedidos/Atualizar, Aprovar/Recusar, Encerrar/TURN/Abrir tela
        bool connect, checks, answer, session;
    } cases[] = {
        {"idle and ready", {}, true, untouchedTitle, untouchedBody, true, true, false, false},
        {"idle, not ready", {}, false, untouchedTitle, untouchedBody, false, false, false, false},
        {"controller session", connection({{&CS::outgoingRequestID, uuid}, {&CS::outgoingSessionID, uuid}}), true,
         "SESSÃO AUTORIZADA — controlador", "Clique em Abrir tela nos DOIS computadores para testar WebRTC.", false,
         true, false, true},
        {"host session with a diagnostic",
         connection({{&CS::hostSessionID, uuid}, {&CS::diagnosticText, longDiagnostic}}), true,
         "SESSÃO AUTORIZADA — computador remoto", "linha um linha dois " + std::string(90, 'x') + "…", false, true,
         false, true},
        {"host session, not ready", connection({{&CS::hostSessionID, uuid}}), false,
         "SESSÃO AUTORIZADA — computador remoto", "Clique em Abrir tela nos DOIS computadores para testar WebRTC.",
         false, false, false, false},
        {"outgoing request", connection({{&CS::outgoingRequestID, uuid}}), true,
         "Solicitação enviada; aguardando aprovação.", "O computador remoto precisa aceitar em até 60 segundos.", false,
         true, false, false},
        {"incoming request", connection({{&CS::incomingRequestID, uuid}}), true,
         "Pedido de acesso recebido — ação necessária.", "Confirme identidade do solicitante antes de responder.",
         false, true, true, false},
        {"incoming request while requesting",
         connection({{&CS::outgoingRequestID, uuid}, {&CS::incomingRequestID, uuid}}), true,
         "Solicitação enviada; aguardando aprovação.", "O computador remoto precisa aceitar em até 60 segundos.", false,
         true, false, false},
        {"incoming request, not ready", connection({{&CS::incomingRequestID, uuid}}), false,
         "Pedido de acesso recebido — ação necessária.", "Confirme identidade do solicitante antes de responder.",
         false, false, false, false},
    };
    // The loop takes each case by non-const reference because the status lines are written into it
    // before it is stored.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        if (c.ready) f.makeReady();
        // Both status lines are set in every case to show they are copied verbatim whatever the
        // connection shape.
        c.c.outgoingStatusLine = "linha de saída";
        c.c.incomingStatusLine = "linha de entrada";
        f.setConnection(c.c);
        // The title and body are pre-filled so a case that should not touch them can detect a
        // write.
        f.type(f.w->controls.statusTitleLabel, untouchedTitle);
        f.type(f.w->controls.statusBodyLabel, untouchedBody);
        window::displayConnection(*f.w);
        EXPECT_EQ(f.ui.text(f.w->controls.outgoingStatusLabel), "linha de saída");
        EXPECT_EQ(f.ui.text(f.w->controls.incomingStatusLabel), "linha de entrada");
        EXPECT_EQ(f.statusTitle(), c.title);
        EXPECT_EQ(f.statusBody(), c.body);
        EXPECT_EQ(f.ui.enabled(f.button(cmd::connect)), c.connect);
        for (int id : {cmd::checkRequests, cmd::refreshConnection}) EXPECT_EQ(f.ui.enabled(f.button(id)), c.checks);
        for (int id : {cmd::approve, cmd::reject}) EXPECT_EQ(f.ui.enabled(f.button(id)), c.answer);
        for (int id : {cmd::endSession, cmd::iceDiagnostic, cmd::openScreen})
            EXPECT_EQ(f.ui.enabled(f.button(id)), c.session) << id;
    }
}

// This is the boundary partner of the 140-character case: at exactly 110 characters no truncation
// or ellipsis is applied.
TEST(StatusDisplay, DiagnosticOfExactly110CharactersIsShownWhole) {
    WindowFixture f;
    f.makeReady();
    std::string diagnostic(110, 'd');
    f.setConnection(connection({{&CS::hostSessionID, "123e4567-e89b-12d3-a456-426614174000"}, {&CS::diagnosticText, diagnostic}}));
    window::displayConnection(*f.w);
    EXPECT_EQ(f.statusBody(), diagnostic);
}

// Clicking Check server disables that button until a report arrives; the report handler enables it
// again.
TEST(StatusDisplay, ReportRefreshesPanesThenShowsItsTextsAndEnablesTheServerCheck) {
    WindowFixture f;
    f.makeReady();
    f.setConnection(connection({{&CS::hostSessionID, "123e4567-e89b-12d3-a456-426614174000"}}));
    ASSERT_TRUE(f.click(cmd::checkServer));
    EXPECT_FALSE(f.ui.enabled(f.button(cmd::checkServer)));

    // report only posts a message. deliverPosted runs it and returns the number delivered, here 1.
    f.app->reports.report("Portal HTTPS OK", "detalhe do relatório");
    EXPECT_EQ(f.ui.deliverPosted(), 1u);
    // The refresh wrote the session texts first; the report replaced them.
    EXPECT_EQ(f.statusTitle(), "Portal HTTPS OK");
    EXPECT_EQ(f.statusBody(), "detalhe do relatório");
    // The report handling also refreshed the identity and account panes, shown here by their
    // texts.
    EXPECT_EQ(f.ui.text(f.w->controls.idLabel), testing::ownID);
    EXPECT_EQ(f.ui.text(f.w->controls.accountLabel), "Conta: pessoa@exemplo.com.br • autenticada");
    EXPECT_TRUE(f.ui.enabled(f.button(cmd::endSession)));
    EXPECT_TRUE(f.ui.enabled(f.button(cmd::checkServer)));

    // The next connection refresh puts the session texts back.
    f.app->reports.sendConnectionUpdate();
    f.ui.deliverPosted();
    EXPECT_EQ(f.statusTitle(), "SESSÃO AUTORIZADA — computador remoto");
}

// The informational dialog arrives as a posted message, while showError is called directly. Both
// are owned by the main window.
TEST(StatusDisplay, InformationDialogShowsTheSlotAndErrorsAreWarnings) {
    WindowFixture f;
    f.app->reports.showInformationalDialog("Quillmora — Dispositivos da conta", "lista\ncompleta");
    f.ui.deliverPosted();
    window::showError(*f.w, "algo deu errado");
    ASSERT_EQ(f.ui.boxes().size(), 2u);
    const auto& info = f.ui.boxes()[0];
    EXPECT_EQ(info.owner, f.w->handle);
    EXPECT_EQ(info.caption, "Quillmora — Dispositivos da conta");
    EXPECT_EQ(info.text, "lista\ncompleta");
    // The style separates the two: an information icon for dialogs passed through reports, and a
    // warning icon with the fixed "Quillmora Beta" caption for errors.
    EXPECT_EQ(info.style, platform::mbIconInformation);
    const auto& warning = f.ui.boxes()[1];
    EXPECT_EQ(warning.owner, f.w->handle);
    EXPECT_EQ(warning.caption, "Quillmora Beta");
    EXPECT_EQ(warning.text, "algo deu errado");
    EXPECT_EQ(warning.style, platform::mbIconWarning);
}

}  // namespace
}  // namespace quillmora
