/*
 * Implements the screenless toolkit by keeping records in maps and vectors keyed by handles from
 * one shared counter. Acting methods build a Message and pass it through send to the window
 * class's procedure. Posted messages and close requests wait in a queue guarded by mu_. Either
 * runMessageLoop, which blocks, or deliverPosted, called from the test's thread, takes them from
 * that queue.
 */
#include "platform/headless/headless_ui.h"

#include <algorithm>

namespace quillmora::platform {

namespace {

// Records every call in order.
class RecordingContext final : public DeviceContext {
public:
    using PaintCall = HeadlessUI::PaintCall;

    // Fields that a call does not carry are left zero or empty, so the defaulted PaintCall
    // equality compares recordings without stray values.
    void fill(const Rect& rect, Rgb brush) override {
        calls.push_back({PaintCall::Kind::fill, rect, brush, 0, {}, 0, 0});
    }
    void roundBlock(const Rect& rect, Rgb brush, int corner) override {
        calls.push_back({PaintCall::Kind::block, rect, brush, corner, {}, 0, 0});
    }
    void drawText(std::string_view text, const Rect& rect, Rgb colour, FontHandle font, unsigned format) override {
        calls.push_back({PaintCall::Kind::text, rect, colour, 0, std::string(text), font, format});
    }

    std::vector<PaintCall> calls;
};

}  // namespace

// Fonts, windows and controls draw from one counter that starts above 0x1000, so a handle is never
// 0, the value the creating methods return for failure.
FontHandle HeadlessUI::createFont(std::string_view family, int pixelHeight, int weight) {
    FontHandle handle = nextHandle();
    fonts_[handle] = Font{std::string(family), pixelHeight, weight, false};
    return handle;
}

// The font is marked rather than erased, so fonts() still shows that it was made and later
// deleted; an unknown handle is ignored.
void HeadlessUI::deleteFont(FontHandle font) {
    if (auto it = fonts_.find(font); it != fonts_.end()) it->second.deleted = true;
}

bool HeadlessUI::registerWindowClass(const WindowClass& windowClass) {
    if (failClassRegistration_) return false;
    classes_.push_back(windowClass);
    return true;
}

// Returns 0 when scripted to fail or when no registered class has the spec's class name; the first
// class registered under that name is copied into the window.
WindowHandle HeadlessUI::createWindow(const WindowSpec& spec) {
    if (failWindowCreation_) return 0;
    auto registered = std::find_if(classes_.begin(), classes_.end(),
                                   [&](const WindowClass& c) { return c.name == spec.className; });
    if (registered == classes_.end()) return 0;
    WindowHandle handle = nextHandle();
    windows_[handle] = Window{spec, *registered, false, false};
    return handle;
}

void HeadlessUI::showWindow(WindowHandle window) {
    if (auto it = windows_.find(window); it != windows_.end()) it->second.shown = true;
}

// A second call does nothing. The window stays in windows_ marked destroyed, so window() still
// finds it and deliver drops messages queued for it later.
void HeadlessUI::destroyWindow(WindowHandle window) {
    auto it = windows_.find(window);
    if (it == windows_.end() || it->second.destroyed) return;
    // wmDestroy is sent while the window is still marked shown and live.
    send(window, Message{.id = wmDestroy});
    it->second.shown = false;
    it->second.destroyed = true;
}

// Returns 0 for a parent that was never created (a destroyed parent still counts) or for an ID
// scripted by failControl.
ControlHandle HeadlessUI::createControl(WindowHandle parent, ControlKind kind, std::string_view text,
                                        const Rect& box, int id) {
    if (!windows_.contains(parent)) return 0;
    if (std::find(failedControlIDs_.begin(), failedControlIDs_.end(), id) != failedControlIDs_.end()) return 0;
    Control control;
    control.handle = nextHandle();
    control.parent = parent;
    control.kind = kind;
    control.text = std::string(text);
    control.box = box;
    control.id = id;
    controls_.push_back(control);
    return control.handle;
}

// A linear search in creation order; the pointer lasts only until the next control is added,
// because push_back may move controls_.
HeadlessUI::Control* HeadlessUI::findControl(ControlHandle handle) {
    auto it = std::find_if(controls_.begin(), controls_.end(), [&](const Control& c) { return c.handle == handle; });
    return it == controls_.end() ? nullptr : &*it;
}

// findControl only reads, so casting away const here changes nothing.
const HeadlessUI::Control* HeadlessUI::control(ControlHandle handle) const {
    return const_cast<HeadlessUI*>(this)->findControl(handle);
}

void HeadlessUI::setFont(ControlHandle control, FontHandle font) {
    if (auto* c = findControl(control)) c->font = font;
}

void HeadlessUI::setCueBanner(ControlHandle control, std::string_view text) {
    if (auto* c = findControl(control)) c->cueBanner = std::string(text);
}

void HeadlessUI::setText(ControlHandle control, std::string_view text) {
    if (auto* c = findControl(control)) c->text = std::string(text);
}

std::string HeadlessUI::getText(ControlHandle control) {
    auto* c = findControl(control);
    return c ? c->text : std::string();
}

void HeadlessUI::enable(ControlHandle control, bool enabled) {
    if (auto* c = findControl(control)) c->enabled = enabled;
}

// The low four bits of style select the button set. Every box is recorded with the answer it
// returned, scripted or default.
unsigned HeadlessUI::messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                                unsigned style) {
    unsigned answer = (style & 0x0F) == mbYesNo ? idNo : idOk;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    boxes_.push_back({owner, std::string(text), std::string(caption), style, answer});
    return answer;
}

// The text is stored only when the scripted answer is copied; any other answer leaves the earlier
// clipboard contents in place.
ClipboardResult HeadlessUI::setClipboardText(WindowHandle, std::string_view text) {
    if (clipboardAnswer_ == ClipboardResult::copied) clipboard_ = std::string(text);
    return clipboardAnswer_;
}

void HeadlessUI::openURL(WindowHandle, std::string_view url) { openedURLs_.emplace_back(url); }

// Each message is delivered after the lock is released, so a procedure on this thread can call
// postMessage or postQuit without blocking on mu_.
int HeadlessUI::runMessageLoop() {
    for (;;) {
        Posted next{};
        {
            std::unique_lock lock(mu_);
            changed_.wait(lock, [&] { return !queue_.empty() || quitCode_; });
            // A set quit code wins even with messages still queued, and because it is never
            // cleared, a later run returns at once.
            if (quitCode_) return *quitCode_;
            next = queue_.front();
            queue_.pop_front();
        }
        deliver(next);
    }
}

// Window 0 with wmClose is the close-all request. The open windows are listed first because a
// procedure handling wmClose may create or destroy windows and change windows_ while it is being
// walked.
void HeadlessUI::deliver(const Posted& posted) {
    if (posted.window == 0 && posted.message == wmClose) {
        std::vector<WindowHandle> open;
        for (const auto& [handle, window] : windows_)
            if (!window.destroyed) open.push_back(handle);
        for (auto handle : open) send(handle, Message{.id = wmClose});
        return;
    }
    auto it = windows_.find(posted.window);
    // Messages for unknown or destroyed windows are dropped without notice.
    if (it != windows_.end() && !it->second.destroyed) send(posted.window, Message{.id = posted.message});
}

void HeadlessUI::postQuit(int code) {
    std::lock_guard lock(mu_);
    quitCode_ = code;
    changed_.notify_all();
}

// posted_ keeps every posted message for posted() and waitForPosted, and queue_ holds it until
// delivery; requestClose adds only to queue_, so close requests never count as posted.
void HeadlessUI::postMessage(WindowHandle window, unsigned message) {
    {
        std::lock_guard lock(mu_);
        posted_.push_back({window, message});
        queue_.push_back({window, message});
    }
    changed_.notify_all();
}

void HeadlessUI::requestClose(WindowHandle window) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back({window, wmClose});
    }
    changed_.notify_all();
}

void HeadlessUI::answerBoxes(std::vector<unsigned> answers) { answers_.assign(answers.begin(), answers.end()); }

// Returns nullopt when the window is unknown or its class has no procedure; a destroyed window
// still receives what is sent here directly.
std::optional<std::intptr_t> HeadlessUI::send(WindowHandle window, const Message& message) {
    auto it = windows_.find(window);
    if (it == windows_.end() || !it->second.windowClass.procedure) return std::nullopt;
    // A copy: the procedure may create or destroy windows while it runs.
    auto procedure = it->second.windowClass.procedure;
    return procedure(message);
}

// wParam carries the control's ID and lParam the button's handle; an unknown handle also gives
// false.
bool HeadlessUI::click(ControlHandle button) {
    auto* c = findControl(button);
    if (!c || !c->enabled) return false;
    send(c->parent, Message{.id = wmCommand, .wParam = static_cast<std::uintptr_t>(c->id), .lParam = button});
    return true;
}

// The recording context lives only for this send, so the procedure must not keep the dc pointer;
// the calls are copied out.
std::vector<HeadlessUI::PaintCall> HeadlessUI::paint(WindowHandle window) {
    RecordingContext dc;
    send(window, Message{.id = wmPaint, .dc = &dc});
    return dc.calls;
}

// The rectangle starts at the origin with the box's size, as the button sees itself; a box 120
// wide and 30 high gives Rect{0, 0, 120, 30}.
std::vector<HeadlessUI::PaintCall> HeadlessUI::drawItem(ControlHandle button, unsigned itemState) {
    auto* c = findControl(button);
    if (!c) return {};
    RecordingContext dc;
    DrawItem item{c->id, itemState, button, &dc, Rect{0, 0, c->box.width(), c->box.height()}};
    send(c->parent, Message{.id = wmDrawItem, .item = &item});
    return dc.calls;
}

// Labels get the static request and every other kind the edit one. The procedure fills
// answer.colours through the pointer; result stays nullopt for an unknown control.
HeadlessUI::ColourAnswer HeadlessUI::askColours(ControlHandle control) {
    ColourAnswer answer;
    auto* c = findControl(control);
    if (!c) return answer;
    unsigned id = c->kind == ControlKind::label ? wmCtlColorStatic : wmCtlColorEdit;
    answer.result = send(c->parent, Message{.id = id, .lParam = control, .colours = &answer.colours});
    return answer;
}

// The whole queue is swapped out under the lock and delivered outside it, so messages posted
// during delivery wait for the next call and are not counted.
std::size_t HeadlessUI::deliverPosted() {
    std::deque<Posted> pending;
    {
        std::lock_guard lock(mu_);
        pending.swap(queue_);
    }
    for (const auto& p : pending) deliver(p);
    return pending.size();
}

std::vector<HeadlessUI::Posted> HeadlessUI::posted() const {
    std::lock_guard lock(mu_);
    return posted_;
}

// Rechecks the count at each notify; posted_ only grows, so a count already reached returns true
// at once.
bool HeadlessUI::waitForPosted(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return posted_.size() >= count; });
}

// The first control created with that ID wins; 0 when none matches.
ControlHandle HeadlessUI::controlWithID(int id) const {
    for (const auto& c : controls_)
        if (c.id == id) return c.handle;
    return 0;
}

ControlHandle HeadlessUI::controlWithText(std::string_view text) const {
    for (const auto& c : controls_)
        if (c.text == text) return c.handle;
    return 0;
}

std::string HeadlessUI::text(ControlHandle handle) const {
    auto* c = control(handle);
    return c ? c->text : std::string();
}

// False for an unknown handle as well as for a disabled control.
bool HeadlessUI::enabled(ControlHandle handle) const {
    auto* c = control(handle);
    return c && c->enabled;
}

// Destroyed windows are still found; their destroyed flag tells them apart.
const HeadlessUI::Window* HeadlessUI::window(WindowHandle handle) const {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace quillmora::platform
