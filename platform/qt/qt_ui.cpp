/*
 * Implements the UI backend on Qt widgets. Windows and controls get numbers from one shared
 * counter, and the maps hold QPointer, so a handle whose widget Qt deleted looks up as null. A
 * window class registered by name supplies the procedure and background that createWindow gives
 * each window. Messages posted from any thread become events for one router object, which delivers
 * them on the window thread to the window with that handle unless it was marked destroyed. The
 * QApplication is built inside Impl, so a QtUI must exist before any widget is made.
 */
#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QStyleFactory>
#include <QUrl>
#include <map>
#include <string>

#include "platform/qt/qt_device_context.h"
#include "platform/qt/qt_widgets.h"

namespace quillmora::platform {

namespace {

using qt::toQString;

// The window's typeface is not installed on Linux; this one has nearly the same
// advance widths, so texts fit the fixed label boxes.
constexpr const char* windowTypeface = "Segoe UI";
// Registered as a substitution in the constructor, so fonts asking for windowTypeface get this
// face.
constexpr const char* typefaceSubstitute = "Noto Sans Display";

// The application object needs an argument vector that outlives it; the program
// takes no arguments, so it gets only its name.
int applicationArgc = 1;
// The vector is null-terminated, and applicationArgc counts only the name.
char applicationName[] = "quillmora";
char* applicationArgv[] = {applicationName, nullptr};

// Receives the application messages posted from any thread and hands each, on the
// window thread, to its window if that window still exists.
class MessageRouter final : public QObject {
public:
    explicit MessageRouter(std::function<qt::MainWidget*(WindowHandle)> find) : find_(std::move(find)) {}

    // Other event types go to the base class. An application message always counts as handled, and
    // one for a missing or destroyed window is dropped.
    bool event(QEvent* event) override {
        if (event->type() != qt::AppMessageEvent::type()) return QObject::event(event);
        auto* message = static_cast<qt::AppMessageEvent*>(event);
        if (auto* window = find_(message->window); window && !window->destroyed())
            window->send(Message{.id = message->message});
        return true;
    }

private:
    std::function<qt::MainWidget*(WindowHandle)> find_;
};

// The icon sits in the style's high nibble, while messageBox reads the buttons from the low
// nibble. Any unknown icon value shows no icon.
QMessageBox::Icon boxIcon(unsigned style) {
    switch (style & 0xF0) {
        case mbIconQuestion: return QMessageBox::Question;
        case mbIconWarning: return QMessageBox::Warning;
        case mbIconInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

}  // namespace

// application is declared first, so it is constructed before every other member and destroyed
// after them.
struct QtUI::Impl {
    QApplication application{applicationArgc, applicationArgv};
    qt::FontTable fonts;
    std::map<std::string, WindowClass> classes;
    std::map<WindowHandle, QPointer<qt::MainWidget>> windows;
    std::map<ControlHandle, QPointer<QWidget>> controls;
    // Windows and controls share this counter, so no value names both. 0 is never issued and means
    // failure.
    std::uintptr_t lastHandle = 0;
    // The lambda captures this, so the router can look up windows only while Impl exists.
    MessageRouter router{[this](WindowHandle handle) { return window(handle); }};

    qt::MainWidget* window(WindowHandle handle) {
        auto it = windows.find(handle);
        return it == windows.end() ? nullptr : it->second.data();
    }
    QWidget* control(ControlHandle handle) {
        auto it = controls.find(handle);
        return it == controls.end() ? nullptr : it->second.data();
    }
};

// With quit-on-last-window off, closing or hiding windows never ends the loop; only postQuit does.
// Fusion is applied only if the style factory provides it.
QtUI::QtUI() : impl_(std::make_unique<Impl>()) {
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QFont::insertSubstitution(QString::fromLatin1(windowTypeface), QString::fromLatin1(typefaceSubstitute));
}

// The program ends without destroying the backend (running tasks may still post).
QtUI::~QtUI() = default;

// The weight is passed to QFont as it is, with no scale conversion.
FontHandle QtUI::createFont(std::string_view family, int pixelHeight, int weight) {
    QFont font(toQString(family));
    font.setPixelSize(pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return impl_->fonts.add(font);
}

void QtUI::deleteFont(FontHandle font) { impl_->fonts.remove(font); }

// Registering a name again replaces the earlier class, and the call always reports success.
bool QtUI::registerWindowClass(const WindowClass& windowClass) {
    impl_->classes[windowClass.name] = windowClass;
    return true;
}

// An unknown class name returns 0 without using a handle. The fixed size keeps the client area at
// exactly the requested width and height.
WindowHandle QtUI::createWindow(const WindowSpec& spec) {
    auto windowClass = impl_->classes.find(spec.className);
    if (windowClass == impl_->classes.end()) return 0;
    auto* widget =
        new qt::MainWidget(windowClass->second.procedure, windowClass->second.background, impl_->fonts);
    widget->setWindowTitle(toQString(spec.title));
    widget->setFixedSize(spec.clientWidth, spec.clientHeight);
    widget->move(spec.x, spec.y);
    WindowHandle handle = ++impl_->lastHandle;
    impl_->windows[handle] = widget;
    return handle;
}

void QtUI::showWindow(WindowHandle window) {
    if (auto* widget = impl_->window(window)) widget->show();
}

// wmDestroy reaches the procedure before the mark is set. The widget is hidden, not deleted, so
// its handle still resolves. A second call, and any later routed message, stops at destroyed().
void QtUI::destroyWindow(WindowHandle window) {
    auto* widget = impl_->window(window);
    if (!widget || widget->destroyed()) return;
    widget->send(Message{.id = wmDestroy});
    widget->markDestroyed();
    widget->hide();
}

// An unknown parent returns 0 without using a handle. Each control is a child of its window, and
// the id is used only by buttons.
ControlHandle QtUI::createControl(WindowHandle parent, ControlKind kind, std::string_view text, const Rect& box,
                                  int id) {
    auto* owner = impl_->window(parent);
    if (!owner) return 0;
    ControlHandle handle = ++impl_->lastHandle;
    QWidget* widget = nullptr;
    switch (kind) {
        case ControlKind::label: widget = new qt::StyledLabel(owner, handle, toQString(text)); break;
        case ControlKind::edit:
        case ControlKind::passwordEdit: {
            auto* field = new qt::EditField(owner, handle, kind == ControlKind::passwordEdit);
            field->setText(toQString(text));
            field->applyColours();
            widget = field;
            break;
        }
        case ControlKind::ownerDrawnButton: {
            auto* button = new qt::OwnerDrawnButton(owner, id, handle);
            button->setText(toQString(text));
            widget = button;
            break;
        }
    }
    widget->setGeometry(qt::toQRect(box));
    widget->show();
    impl_->controls[handle] = widget;
    return handle;
}

void QtUI::setFont(ControlHandle control, FontHandle font) {
    if (auto* widget = impl_->control(control)) widget->setFont(impl_->fonts.font(font));
}

// Only edit fields take a cue banner; other controls and unknown handles are ignored.
void QtUI::setCueBanner(ControlHandle control, std::string_view text) {
    if (auto* field = dynamic_cast<qt::EditField*>(impl_->control(control))) field->setCueBanner(toQString(text));
}

// The label test comes first. An unknown handle gives null, no cast matches, and nothing changes.
void QtUI::setText(ControlHandle control, std::string_view text) {
    QWidget* widget = impl_->control(control);
    if (auto* label = dynamic_cast<qt::StyledLabel*>(widget)) {
        label->setText(toQString(text));
    } else if (auto* field = dynamic_cast<QLineEdit*>(widget)) {
        field->setText(toQString(text));
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        button->setText(toQString(text));
    }
}

// An unknown handle gives an empty string; the text comes back as UTF-8.
std::string QtUI::getText(ControlHandle control) {
    QWidget* widget = impl_->control(control);
    QString text;
    if (auto* label = dynamic_cast<qt::StyledLabel*>(widget)) {
        text = label->text();
    } else if (auto* field = dynamic_cast<QLineEdit*>(widget)) {
        text = field->text();
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        text = button->text();
    }
    return text.toStdString();
}

void QtUI::enable(ControlHandle control, bool enabled) {
    if (auto* widget = impl_->control(control)) widget->setEnabled(enabled);
}

// An unknown owner gives a box with no parent. An OK box always answers idOk. A yes/no box answers
// idYes only for Yes, so closing it any other way gives idNo.
unsigned QtUI::messageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned style) {
    QMessageBox box(impl_->window(owner));
    box.setIcon(boxIcon(style));
    box.setWindowTitle(toQString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(toQString(text));
    bool yesNo = (style & 0x0F) == mbYesNo;
    box.setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    // The program speaks Portuguese; the toolkit's own captions would be English.
    for (auto [button, label] : {std::pair{QMessageBox::Yes, "Sim"}, {QMessageBox::No, "Não"}, {QMessageBox::Ok, "OK"}})
        if (auto* shown = box.button(button)) shown->setText(QString::fromUtf8(label));
    int answer = box.exec();
    if (!yesNo) return idOk;
    return answer == QMessageBox::Yes ? idYes : idNo;
}

// busy is returned only when the application has no clipboard; the window is not used.
ClipboardResult QtUI::setClipboardText(WindowHandle, std::string_view text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return ClipboardResult::busy;
    clipboard->setText(toQString(text));
    return ClipboardResult::copied;
}

// Whether the desktop managed to open the address is not reported.
void QtUI::openURL(WindowHandle, std::string_view url) { QDesktopServices::openUrl(QUrl(toQString(url))); }

// Blocks on the window thread until postQuit.
int QtUI::runMessageLoop() { return QApplication::exec(); }

void QtUI::postQuit(int code) { QCoreApplication::exit(code); }

// Handle 0 is never issued, so such a message is dropped. Qt takes ownership of the posted event.
void QtUI::postMessage(WindowHandle window, unsigned message) {
    if (window == 0) return;
    // postEvent is safe from any thread; the router lives as long as the program.
    QCoreApplication::postEvent(&impl_->router, new qt::AppMessageEvent(window, message));
}

}  // namespace quillmora::platform
