/*
 * Maps operation names to their branch functions and runs one at a time in background tasks.
 * runOperation takes operationMu with try_to_lock, so an operation started while another runs is
 * turned away with a report instead of waiting. It then checks the identity, looks up the branch,
 * fixes the argument count and calls the branch, still holding the lock until the branch returns.
 */
#include "core/dispatcher.h"

#include <map>
#include <mutex>

#include "core/operations/operation_context.h"

namespace quillmora {
namespace {

using Branch = void (*)(OperationContext&);

// Operations whose work is not built yet are absent and, like unknown names, do nothing.
const std::map<std::string_view, Branch>& branches() {
    // Built once, on first use; the string_view keys refer to string literals, so they stay valid
    // for the whole run.
    static const std::map<std::string_view, Branch> table{
        {"account_me", accountMeOperation},
        {"approve_remote", approveRemoteOperation},
        {"check", checkOperation},
        {"devices", devicesOperation},
        {"end_remote", endRemoteOperation},
        {"heartbeat", heartbeatOperation},
        {"ice_diagnostic", iceDiagnosticOperation},
        {"incoming_remote", incomingRemoteOperation},
        {"link", linkOperation},
        {"login", loginOperation},
        {"logout", logoutOperation},
        {"outgoing_remote", outgoingRemoteOperation},
        {"register", registerOperation},
        {"reject_remote", rejectRemoteOperation},
        {"request_remote", requestRemoteOperation},
        {"session_state", sessionStateOperation},
    };
    return table;
}

}  // namespace

std::vector<std::string> operationArguments(std::string_view name, std::vector<std::string> arguments) {
    // Example: "login" with a single argument gets two empty strings, so its branch can read
    // arguments[0] and [1] without a bounds check.
    if (name == "login") return arguments.size() == 2 ? arguments : std::vector<std::string>(2);
    if (name == "request_remote") return arguments.size() == 1 ? arguments : std::vector<std::string>(1);
    return {};
}

void runOperation(App& app, const std::string& name, const std::vector<std::string>& arguments) {
    // The lock is released when runOperation returns, which happens only after the branch has
    // finished.
    std::unique_lock token(app.state.operationMu, std::try_to_lock);
    if (!token.owns_lock()) {
        app.reports.report("Já existe uma operação em andamento.",
                           "Aguarde a conclusão antes de repetir a solicitação.");
        return;
    }
    auto identity = copyIdentity(app.state);
    // Only a load error stops here; branches check whether op.identity is null themselves.
    if (identity.loadError) {
        app.reports.report("Identidade local indisponível.", identity.loadError->message());
        return;
    }
    auto branch = branches().find(name);
    // An unknown name returns without any report, after the token and identity checks have already
    // passed.
    if (branch == branches().end()) return;
    OperationContext op{app, identity.identity, operationArguments(name, arguments)};
    branch->second(op);
}

void asyncOperation(App& app, std::string name, std::vector<std::string> arguments) {
    // The name and arguments are moved into the task; app is captured by reference.
    app.tasks.start([&app, name = std::move(name), arguments = std::move(arguments)] {
        runOperation(app, name, arguments);
    });
}

}  // namespace quillmora
