/*
 * Ignores SIGPIPE, so writing to a closed pipe returns an error.
 */
#include "platform/process.h"

#include <csignal>

namespace quillmora::platform {

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace quillmora::platform
