#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "storage/device_identity.h"

namespace quillmora {

// What a branch works with: the program, the identity copied when the operation
// began (possibly none) and its arguments after the count rule.
struct OperationContext {
    App& app;
    std::shared_ptr<const deviceState> identity;
    std::vector<std::string> arguments;
};

// One function per operation name; the dispatcher maps names to them.
void checkOperation(OperationContext& op);
void registerOperation(OperationContext& op);
void heartbeatOperation(OperationContext& op);
void loginOperation(OperationContext& op);
void accountMeOperation(OperationContext& op);
void linkOperation(OperationContext& op);
void devicesOperation(OperationContext& op);
void logoutOperation(OperationContext& op);
void requestRemoteOperation(OperationContext& op);
void incomingRemoteOperation(OperationContext& op);
void approveRemoteOperation(OperationContext& op);
void rejectRemoteOperation(OperationContext& op);
void outgoingRemoteOperation(OperationContext& op);
void sessionStateOperation(OperationContext& op);
void endRemoteOperation(OperationContext& op);
void iceDiagnosticOperation(OperationContext& op);

}  // namespace quillmora
