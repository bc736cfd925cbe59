#pragma once
// Named operations: each runs in a background task of its own, only while no other
// operation runs, and tells the window its outcome through the report channel.

#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"

namespace quillmora {

// Starts the operation `name` in a background task and returns at once.
void asyncOperation(App& app, std::string name, std::vector<std::string> arguments);

// The task itself: the common frame (operation token, identity check) and the branch.
void runOperation(App& app, const std::string& name, const std::vector<std::string>& arguments);

// "login" takes exactly (e-mail, password) and "request_remote" exactly (target ID);
// any other count gives them empty texts. Other operations take no arguments.
std::vector<std::string> operationArguments(std::string_view name, std::vector<std::string> arguments);

}  // namespace quillmora
