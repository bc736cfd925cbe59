#pragma once
// A private X server (Xvfb) for one test, and what a person would do on it: find a
// window by its title, take a screenshot, move the mouse and click.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace quillmora::testing {

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row after row, three bytes a pixel
    std::uint32_t pixel(int x, int y) const;  // 0xRRGGBB
};

struct WindowPlace {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

class XDisplay {
public:
    // Starts Xvfb on a display number it picks itself; nullopt when it cannot start.
    static std::optional<XDisplay> start(const std::filesystem::path& workFolder);

    const std::string& name() const { return name_; }  // ":N"

    // The visible window whose title is exactly `title`, waiting up to 30 s for it.
    std::optional<WindowPlace> findWindow(const std::string& title);
    std::optional<Screenshot> screenshot();
    bool click(int x, int y);
    // Asks the window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW); false when the request could not be sent.
    bool requestClose(const std::string& windowID);

private:
    XDisplay(ChildProcess server, std::string name, std::filesystem::path work)
        : server_(std::move(server)), name_(std::move(name)), work_(std::move(work)) {}
    // Runs an X client on this display; its output, or nullopt when it failed.
    std::optional<std::string> run(std::vector<std::string> argv);

    ChildProcess server_;
    std::string name_;
    std::filesystem::path work_;
};

}  // namespace quillmora::testing
