#pragma once
// "create-account": creates an account from the terminal (the demo and the tests use
// it), reading the password from standard input.

#include <cstdio>

#include "coordinator/options.h"

namespace quillmora::coordinator {

// Returns the process exit status; messages go to `out` and `err`.
int runCreateAccount(const CreateAccountCommand& command, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace quillmora::coordinator
