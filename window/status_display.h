#pragma once
// The three panes refreshed from the shared state, the handling of the report
// channel's messages, and the warning box. Window thread only.

#include <string_view>

#include "window/main_window.h"

namespace quillmora::window {

void displayIdentity(MainWindow& w);
void displayAccount(MainWindow& w);
void displayConnection(MainWindow& w);

// msgReport: refresh the panes, then show the report in the two status labels and
// enable "Verificar servidor" again.
void onReport(MainWindow& w);
// msgRefreshConnection.
void onRefreshConnection(MainWindow& w);
// msgInfoDialog: an information box with the dialog slot's title and text.
void onInfoDialog(MainWindow& w);

// A warning box captioned "Quillmora Beta", owned by the window once it exists.
void showError(MainWindow& w, std::string_view text);

}  // namespace quillmora::window
