/*
 * Asks the server for its status and shows the returned title and detail unchanged as the report.
 */
#include "core/operations/operation_context.h"
#include "server/check_server.h"

namespace quillmora {

void checkOperation(OperationContext& op) {
    auto outcome = checkServer(op.app.settings);
    op.app.reports.report(outcome.title, outcome.detail);
}

}  // namespace quillmora
