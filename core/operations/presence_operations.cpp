// "register" and "heartbeat": this computer's identity on the server.
#include "core/operations/operation_context.h"
#include "server/registration.h"

namespace quillmora {

void registerOperation(OperationContext& op) {
    App& app = op.app;
    // Without an identity one is created and published, then read back from the shared state, so
    // that op.identity points to the published copy.
    if (!op.identity) {
        auto created = createIdentity(app.dataFolder);
        if (!created) {
            app.reports.report("Falha na identidade do Windows.", created.error().message());
            return;
        }
        publishIdentity(app.state, *created);
        op.identity = copyIdentity(app.state).identity;
    }
    // If registration fails, an identity created just above stays published.
    auto registration = registerDevice(app.settings, app.dataFolder, *op.identity);
    if (!registration) {
        app.reports.report("Não foi possível registrar o computador.", registration.error().message());
        return;
    }
    // The identity returned by the server replaces the published one.
    publishIdentity(app.state, std::move(registration->identity));
    app.reports.report("Quillmora Beta registrado.", registration->message);
}

void heartbeatOperation(OperationContext& op) {
    App& app = op.app;
    // Unlike register, heartbeat never creates an identity.
    if (!op.identity) {
        app.reports.report("Dispositivo não registrado.", "Use Registrar este computador.");
        return;
    }
    auto renewed = sendHeartbeat(app.settings, *op.identity);
    if (!renewed) {
        app.reports.report("Presença não confirmada.", renewed.error().message());
        return;
    }
    app.reports.report("Dispositivo online na Hostinger.", *renewed);
}

}  // namespace quillmora
