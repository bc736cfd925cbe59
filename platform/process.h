#pragma once
// Process-wide settings the desktop program makes once at start-up.

namespace quillmora::platform {

// A write to a connection the other side closed fails with an error instead of
// ending the process.
void ignoreBrokenPipe();

}  // namespace quillmora::platform
