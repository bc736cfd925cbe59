#pragma once
// The window toolkit as the program sees it. Only platform/ backends implement it;
// window/ and the background tasks call nothing else to reach the screen.

#include <cstdint>

namespace quillmora::platform {

// Opaque handle of a top-level window; 0 means none.
using WindowHandle = std::uintptr_t;

class UI {
public:
    virtual ~UI() = default;

    // Queues an application message for the window's thread. Callable from any
    // thread; never blocks and never runs window code on the caller's thread.
    virtual void postMessage(WindowHandle window, unsigned message) = 0;
};

}  // namespace quillmora::platform
