/*
 * Drives a private Xvfb server for window tests: start() launches Xvfb and learns its display
 * number through a pipe, then every other call runs an X client (xdotool or ImageMagick's import)
 * on that display through run(), which writes the client's output to a file in the work folder and
 * reads it back. findWindow() turns a title into an anchored regular expression and parses the
 * window's id and geometry; screenshot() parses the binary PPM that import writes into a
 * Screenshot. requestClose() alone talks to the server through Xlib directly.
 */
#include "tests/window_qt/x_display.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// Last: Xlib defines macros (Bool, Status, None) that other headers do not expect.
#include <X11/Xlib.h>

namespace quillmora::testing {

namespace {

using namespace std::chrono_literals;

// Reads the display number Xvfb writes to the pipe once it accepts connections.
std::optional<std::string> readDisplayNumber(int fd, std::chrono::milliseconds limit) {
    std::string number;
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        // A read that returns anything but one byte, such as end of file when Xvfb exits early,
        // gives up at once rather than waiting out the limit.
        if (::read(fd, &c, 1) != 1) break;
        // A bare newline yields no number; for example the bytes "1", "2", "\n" give "12", which
        // start() turns into ":12".
        if (c == '\n') return number.empty() ? std::nullopt : std::optional(number);
        number += c;
    }
    return std::nullopt;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The next header number of a binary PPM, skipping white space and comments.
bool ppmNumber(const std::string& data, std::size_t& at, int& value) {
    while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
        // A comment runs to the end of its line; the newline that ends it is then skipped as white
        // space on the next pass.
        if (data[at] == '#') {
            while (at < data.size() && data[at] != '\n') ++at;
        } else {
            ++at;
        }
    }
    std::size_t start = at;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at]))) ++at;
    if (start == at) return false;
    value = std::stoi(data.substr(start, at - start));
    return true;
}

}  // namespace

std::uint32_t Screenshot::pixel(int x, int y) const {
    // Out-of-range points give 0xFFFFFFFF, which no 0xRRGGBB colour can equal, so a probe outside
    // the image never matches.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    // Three bytes a pixel, rows of width pixels: in a 4-pixel-wide image, (2, 1) starts at (1 × 4
    // + 2) × 3 = 18.
    std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2];
}

std::optional<XDisplay> XDisplay::start(const std::filesystem::path& workFolder) {
    auto xvfb = findProgram("Xvfb");
    if (!xvfb) return std::nullopt;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;  // the write end stays open across exec
    auto server = ChildProcess::start({xvfb->string(), "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                       "1280x800x24", "-nolisten", "tcp"},
                                      workFolder / "xvfb.log");
    ::close(pipeFds[1]);
    std::optional<std::string> number;
    // The parent's copy of the write end is already closed, so once Xvfb exits the read sees end
    // of file instead of waiting the full 20 s.
    if (server) number = readDisplayNumber(pipeFds[0], 20s);
    ::close(pipeFds[0]);
    if (!server || !number) return std::nullopt;
    return XDisplay(std::move(*server), ":" + *number, workFolder);
}

std::optional<std::string> XDisplay::run(std::vector<std::string> argv) {
    auto program = findProgram(argv[0]);
    if (!program) return std::nullopt;
    argv[0] = program->string();
    // Each client is run through env so that DISPLAY names this server without changing the test's
    // own environment.
    argv.insert(argv.begin(), {"/usr/bin/env", "DISPLAY=" + name_});
    auto output = work_ / "x-client.out";
    // Removing the previous output first means a failed run can never be read back as a stale
    // success.
    std::filesystem::remove(output);
    auto code = runProgram(argv, output, 30s);
    if (code != 0) return std::nullopt;
    return readFile(output);
}

std::optional<WindowPlace> XDisplay::findWindow(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        // Regular-expression metacharacters are escaped so the title matches literally: "Beta
        // 0.7.8 | X" becomes "^Beta 0\.7\.8 \| X$", and the anchors exclude longer titles that
        // merely contain it.
        if (std::string_view(".|()[]{}*+?^$\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    pattern += "$";
    auto found = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", pattern});
    if (!found) return std::nullopt;
    WindowPlace place;
    // Only the first whitespace-separated token is read, so if several windows match, the first id
    // listed is used.
    std::istringstream(*found) >> place.id;
    auto geometry = run({"xdotool", "getwindowgeometry", "--shell", place.id});
    if (!geometry) return std::nullopt;
    std::istringstream lines(*geometry);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // The --shell output is lines of KEY=value; only X, Y, WIDTH and HEIGHT are kept, and any
        // other keys are ignored.
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") place.x = value;
        if (key == "Y") place.y = value;
        if (key == "WIDTH") place.width = value;
        if (key == "HEIGHT") place.height = value;
    }
    return place;
}

std::optional<Screenshot> XDisplay::screenshot() {
    auto file = work_ / "screen.ppm";
    std::filesystem::remove(file);
    // The "ppm:" prefix makes import write a binary PPM of the whole root window at 8 bits a
    // sample, whatever the file's extension.
    if (!run({"import", "-window", "root", "-depth", "8", "ppm:" + file.string()})) return std::nullopt;
    std::string data = readFile(file);
    if (data.size() < 2 || data.compare(0, 2, "P6") != 0) return std::nullopt;
    std::size_t at = 2;
    Screenshot shot;
    int maxValue = 0;
    // A maximum of 255 is required so that each sample is exactly one byte, which is what pixel()
    // assumes.
    if (!ppmNumber(data, at, shot.width) || !ppmNumber(data, at, shot.height) || !ppmNumber(data, at, maxValue) ||
        maxValue != 255)
        return std::nullopt;
    ++at;  // the single white space before the pixels
    std::size_t size = static_cast<std::size_t>(shot.width) * shot.height * 3;
    // Trailing bytes beyond width × height × 3 are ignored; fewer bytes than that reject the file.
    if (data.size() < at + size) return std::nullopt;
    shot.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return shot;
}

bool XDisplay::click(int x, int y) {
    // --sync makes xdotool wait until the pointer has reached the point before it clicks, so the
    // click lands where it was aimed.
    return run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}).has_value();
}

}  // namespace quillmora::testing

namespace quillmora::testing {

bool XDisplay::requestClose(const std::string& windowID) {
    Display* x = XOpenDisplay(name_.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The window id is the decimal text that findWindow() read from xdotool.
    event.xclient.window = std::stoul(windowID);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, which is how the
    // program receives its close request.
    bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}

}  // namespace quillmora::testing
