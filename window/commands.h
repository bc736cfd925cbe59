#pragma once
// Button clicks: the wmCommand filter and the command of each button ID. Most write a
// progress text into the status title label and start a named operation; a few work
// directly on the window thread (clipboard, vault, password access, portal, about).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "window/main_window.h"

namespace quillmora::window {

// wmCommand: acted on only when a control sent it (lParam not 0) with notification
// code 0 and a command ID from 101 to 124.
void onCommand(MainWindow& w, std::uintptr_t wParam, std::uintptr_t lParam);

// The command of one button ID.
void runCommand(MainWindow& w, int id);

// Shared steps of the commands.
void status(MainWindow& w, std::string_view title);  // the status title label, at once
void start(MainWindow& w, std::string name, std::vector<std::string> arguments = {});
bool confirm(MainWindow& w, std::string_view text, std::string_view caption);  // a yes/no question

// Commands with rules of their own.
void loginCommand(MainWindow& w);
void connectCommand(MainWindow& w);
void answerRequestCommand(MainWindow& w, bool approving);
void refreshConnectionCommand(MainWindow& w);
void copyIDCommand(MainWindow& w);
Result<void> copyID(MainWindow& w);
void recentConnectionsCommand(MainWindow& w);
void savePasswordCommand(MainWindow& w);
void clearPasswordCommand(MainWindow& w);
void passwordAccessCommand(MainWindow& w);
void disablePasswordCommand(MainWindow& w);
void openPortalCommand(MainWindow& w);
void aboutCommand(MainWindow& w);

}  // namespace quillmora::window
