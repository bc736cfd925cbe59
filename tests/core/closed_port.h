#pragma once

namespace quillmora::testing {

// A loopback TCP port on which nothing listens (bound once by the system, then freed).
int closedLoopbackPort();

}  // namespace quillmora::testing
