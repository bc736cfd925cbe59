/*
 * Passes background results to the window: a method fills its slot under that slot's mutex, then
 * posts a message that carries no text. The report and dialog slots have separate mutexes, so a
 * report does not overwrite a dialog. Two reports in a row leave only the later texts, even though
 * two messages are posted.
 */
#include "core/report_channel.h"

namespace quillmora {

void ReportChannel::report(const std::string& title, const std::string& detail) {
    {
        std::lock_guard lock(reportMu);
        reportTitle = title;
        reportDetail = detail;
    }
    // The message is posted after the lock is released, so the window can take the slot's mutex
    // while handling it.
    ui_.postMessage(mainWindow_, msgReport);
}

void ReportChannel::showInformationalDialog(const std::string& title, const std::string& text) {
    {
        std::lock_guard lock(dialogMu);
        dialogTitle = title;
        dialogText = text;
    }
    ui_.postMessage(mainWindow_, msgInfoDialog);
}

// Carries no text, so it needs no slot or lock.
void ReportChannel::sendConnectionUpdate() { ui_.postMessage(mainWindow_, msgRefreshConnection); }

TextPair ReportChannel::reportSlot() const {
    std::lock_guard lock(reportMu);
    return {reportTitle, reportDetail};
}

TextPair ReportChannel::dialogSlot() const {
    std::lock_guard lock(dialogMu);
    return {dialogTitle, dialogText};
}

}  // namespace quillmora
