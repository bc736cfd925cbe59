#include "window/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/headless/headless_ui.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_pair_printer.h"

namespace quillmora {
namespace {

using platform::HeadlessUI;

// A program on the headless toolkit whose server port is closed; its window thread
// is a thread of the test.
struct Program {
    testing::TempFolder folder;
    HeadlessUI ui;
    App app{Settings{"127.0.0.1:1", "127.0.0.1:3478", ""}, DataFolder::at(folder.path()), ui};
    std::thread windowThread;
    int code = -1;

    void start() {
        windowThread = std::thread([this] { code = window::runDesktopProgram(app, ui); });
    }
    // Closes the window (twice, as an impatient user would) and waits for the run to end.
    void closeAndJoin() {
        ui.requestClose();
        ui.requestClose();
        windowThread.join();
    }
    const HeadlessUI::Control& label(std::string_view initialText) {
        // Labels keep their creation order; find one by the text it was created with.
        static const std::vector<std::string_view> order = {
            "Carregando ID...", "Fingerprint ...", "Cadastro do computador...", "Nenhuma conexão solicitada.",
            "Nenhum pedido recebido.", "Pronto para conectar de forma segura.",
            "Aguarde aprovação do computador remoto.", "Conta desconectada."};
        std::size_t wanted = std::find(order.begin(), order.end(), initialText) - order.begin();
        std::size_t seen = 0;
        for (const auto& c : ui.controls()) {
            if (c.kind != platform::ControlKind::label) continue;
            if (seen++ == wanted) return c;
        }
        ADD_FAILURE() << "no label " << initialText;
        return ui.controls().front();
    }
};

TEST(Program, FreshStartShowsTheEmptyPanesAndClosingEndsEverything) {
    Program p;
    p.start();
    p.closeAndJoin();

    EXPECT_EQ(p.code, 0);
    EXPECT_TRUE(p.app.state.stopSignal.raised());
    ASSERT_EQ(p.ui.windowClasses().size(), 1u);
    EXPECT_EQ(p.label("Carregando ID...").text, "ID NÃO REGISTRADO");
    EXPECT_EQ(p.label("Conta desconectada.").text,
              "Conta desconectada. Utilize a conta Quillmora que já existia no portal.");
    EXPECT_EQ(p.label("Pronto para conectar de forma segura.").text, "Pronto para conectar de forma segura.");
    EXPECT_FALSE(p.ui.enabled(p.ui.controlWithText("Conectar")));
    EXPECT_TRUE(p.ui.enabled(p.ui.controlWithText("Entrar")));
    // No load error and nothing stored: no report and no first operation.
    EXPECT_TRUE(p.ui.posted().empty());
    EXPECT_TRUE(p.ui.boxes().empty());
    // Shown, then destroyed by the close; every font released after the loop.
    const auto* window = p.ui.window(p.ui.controls().front().parent);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(p.ui.fonts().size(), 7u);
    for (const auto& [handle, font] : p.ui.fonts()) EXPECT_TRUE(font.deleted) << font.pixelHeight;
    EXPECT_TRUE(p.app.tasks.waitIdle(std::chrono::seconds(30)));  // the loops ended on the stop signal
}

TEST(Program, LoadErrorIsReportedAfterShowingAndTheFirstOperationIsRefused) {
    Program p;
    auto identity = identityPath(p.app.dataFolder);
    ASSERT_TRUE(identity.has_value());
    std::filesystem::create_directories(identity->parent_path());
    std::ofstream(*identity, std::ios::binary) << "lixo";
    accountSession session;
    session.Version = 1;
    session.Token = std::string(48, 't');
    session.AccountUUID = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    session.Email = "pessoa@exemplo.com.br";
    session.Verified = true;
    ASSERT_TRUE(saveAccount(p.app.dataFolder, session).has_value());

    p.start();
    // The load error's report, then "account_me" refused for the identity.
    ASSERT_TRUE(p.ui.waitForPosted(2, std::chrono::seconds(30)));
    p.closeAndJoin();

    auto posted = p.ui.posted();
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, msgReport);
    EXPECT_EQ(posted[1].message, msgReport);
    auto loadError = copyIdentity(p.app.state).loadError;
    ASSERT_TRUE(loadError.has_value());
    EXPECT_EQ(p.label("Pronto para conectar de forma segura.").text, "Identidade local indisponível.");
    EXPECT_EQ(p.label("Aguarde aprovação do computador remoto.").text, loadError->message());
    EXPECT_EQ(p.label("Carregando ID...").text, "IDENTIDADE INDISPONÍVEL");
    EXPECT_EQ(p.label("Conta desconectada.").text,
              "Conta: pessoa@exemplo.com.br • sessão salva, ainda não validada nesta abertura");
}

TEST(Program, WindowThatCannotBeMadeEndsTheRunBeforeAnythingStarts) {
    {
        Program p;
        p.ui.failClassRegistration();
        EXPECT_EQ(window::runDesktopProgram(p.app, p.ui), window::exitWindowFailed);
        ASSERT_EQ(p.ui.boxes().size(), 1u);
        EXPECT_EQ(p.ui.boxes()[0].text, "Não foi possível registrar a janela Quillmora Beta.");
        EXPECT_EQ(p.ui.boxes()[0].caption, "Quillmora Beta");
        EXPECT_EQ(p.ui.boxes()[0].owner, 0u);
        EXPECT_TRUE(p.ui.controls().empty());
    }
    {
        Program p;
        p.ui.failWindowCreation();
        EXPECT_EQ(window::runDesktopProgram(p.app, p.ui), window::exitWindowFailed);
        EXPECT_TRUE(p.ui.boxes().empty());
        EXPECT_TRUE(p.ui.controls().empty());
        EXPECT_FALSE(p.app.state.stopSignal.raised());  // no loop was started to stop
    }
}

}  // namespace
}  // namespace quillmora
