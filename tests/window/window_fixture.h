/*
 * Builds the main window on the headless toolkit the way start-up does, but swaps startOperation
 * for a recorder so tests can check requested operations without running them. The setters take
 * the matching mutex in app->state and replace the identity, account or connection outright, so
 * earlier shapes never leak into later ones. Members are built in declaration order: the folder
 * and ui exist before app and w, which the constructor needs. Destruction runs in reverse, so the
 * window goes before the App it refers to.
 */
#pragma once
// The main window on the headless toolkit, built as start-up builds it, with the
// started operations recorded instead of run, and helpers that put the shared state
// in a given shape.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "platform/headless/headless_ui.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_pair_printer.h"
#include "window/main_window.h"
#include "window/program.h"

namespace quillmora::testing {

// One recorded operation. The defaulted equality lets a whole vector of started operations be
// compared with ==.
struct Started {
    std::string name;
    std::vector<std::string> arguments;
    friend bool operator==(const Started&, const Started&) = default;
};

// Prints, for example, connect("123" "x" ) so that mismatched recordings are readable in failures.
inline void PrintTo(const Started& s, std::ostream* out) {
    *out << s.name << "(";
    for (const auto& a : s.arguments) *out << "\"" << a << "\" ";
    *out << ")";
}

// These shapes map onto state fields in setIdentity and setAccount; those functions define what
// each shape means.
enum class IdentityShape { none, unregistered, registered, loadError };
enum class AccountShape { none, stored, validated, validatedUnverified, storedUnverified, loadError };

// The registered identity gets this ID, and tests compare the ID label against it.
inline constexpr const char* ownID = "123456789";

// A connection state with the given fields set: connection({{&CS::hostSessionID, id}}).
using CS = connectionState;
// Fields are set in list order through pointers to members, so a member listed twice keeps the
// last value. Only std::string members of connectionState can be set this way.
inline connectionState connection(std::initializer_list<std::pair<std::string CS::*, std::string>> fields) {
    connectionState c;
    for (const auto& [member, value] : fields) c.*member = value;
    return c;
}

class WindowFixture {
public:
    // The app is given the same settings the program test uses, with the server port on localhost
    // set to 1.
    WindowFixture()
        : app(std::make_unique<App>(Settings{"127.0.0.1:1", "127.0.0.1:3478", ""}, DataFolder::at(folder.path()), ui)),
          w(std::make_unique<window::MainWindow>(*app, ui)) {
        // startOperation is replaced before buildMainWindow runs, so any operation the build
        // starts is recorded rather than run.
        w->startOperation = [this](std::string name, std::vector<std::string> arguments) {
            started.push_back({std::move(name), std::move(arguments)});
        };
        // built records the result of building, so tests can check it after construction.
        built = window::buildMainWindow(*w);
    }

    platform::ControlHandle button(int id) const { return w->controls.button(id); }
    // Goes through the headless click, whose bool result the tests assert; command below sends the
    // message directly instead.
    bool click(int id) { return ui.click(button(id)); }
    // The button's wmCommand, whatever its enabled state.
    std::optional<std::intptr_t> command(int id) {
        // The command carries the button id in wParam and the button's handle in lParam.
        return ui.send(w->handle, platform::Message{.id = platform::wmCommand,
                                                    .wParam = static_cast<std::uintptr_t>(id),
                                                    .lParam = button(id)});
    }
    // Texts of the message boxes shown so far.
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : ui.boxes()) texts.push_back(b.text);
        return texts;
    }
    std::string statusTitle() const { return ui.text(w->controls.statusTitleLabel); }
    std::string statusBody() const { return ui.text(w->controls.statusBodyLabel); }
    void type(platform::ControlHandle field, const std::string& value) { ui.setText(field, value); }

    // Both fields are cleared first. A load error leaves no identity. An unregistered identity has
    // only a version and a fingerprint. A registered one adds a device UUID, ownID and a presence
    // token.
    void setIdentity(IdentityShape shape) {
        std::lock_guard lock(app->state.identityMu);
        app->state.currentIdentity.reset();
        app->state.identityLoadError.reset();
        if (shape == IdentityShape::loadError) app->state.identityLoadError = Error("identidade ilegível");
        if (shape == IdentityShape::none || shape == IdentityShape::loadError) return;
        deviceState identity;
        identity.Version = 1;
        identity.Fingerprint = std::string(64, 'a');
        if (shape == IdentityShape::registered) {
            identity.DeviceUUID = "123e4567-e89b-12d3-a456-426614174000";
            identity.QuillmoraID = ownID;
            identity.PresenceToken = std::string(64, 'p');
        }
        // The identity is stored as a shared pointer to const, so readers share one snapshot that
        // cannot change under them.
        app->state.currentIdentity = std::make_shared<const deviceState>(identity);
    }

    // Verified is true only for stored and validated. accountValidated is true only for the two
    // validated shapes. For example, storedUnverified gets neither.
    void setAccount(AccountShape shape) {
        std::lock_guard lock(app->state.accountMu);
        app->state.currentAccount.reset();
        app->state.accountLoadError.reset();
        app->state.accountValidated = false;
        if (shape == AccountShape::loadError) app->state.accountLoadError = Error("sessão ilegível");
        if (shape == AccountShape::none || shape == AccountShape::loadError) return;
        accountSession account;
        account.Version = 1;
        account.Token = std::string(48, 't');
        account.AccountUUID = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        account.Email = "pessoa@exemplo.com.br";
        account.Verified = shape == AccountShape::stored || shape == AccountShape::validated;
        app->state.currentAccount = std::make_shared<const accountSession>(account);
        app->state.accountValidated = shape == AccountShape::validated || shape == AccountShape::validatedUnverified;
    }

    // Registered identity and a validated, verified account: the connection is ready.
    void makeReady() {
        setIdentity(IdentityShape::registered);
        setAccount(AccountShape::validated);
    }

    // The whole connection state is copied under connectionMu, so fields left out of c end up
    // empty.
    void setConnection(const connectionState& c) {
        std::lock_guard lock(app->state.connectionMu);
        app->state.connection = c;
    }

    TempFolder folder;
    platform::HeadlessUI ui;
    std::unique_ptr<App> app;
    std::unique_ptr<window::MainWindow> w;
    std::vector<Started> started;
    // built stays false until the constructor stores the result of buildMainWindow.
    bool built = false;
};

}  // namespace quillmora::testing
