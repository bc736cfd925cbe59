#pragma once
// The Qt widgets behind the toolkit seam: the main window, which hands its paint,
// close and posted messages to the window procedure, and the three kinds of child
// control, which ask the procedure how to draw themselves.

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>
#include <optional>

#include "platform/qt/qt_device_context.h"
#include "platform/ui.h"

namespace quillmora::platform::qt {

// An application message on its way to the window thread.
class AppMessageEvent final : public QEvent {
public:
    static QEvent::Type type();
    AppMessageEvent(WindowHandle target, unsigned id) : QEvent(type()), window(target), message(id) {}
    const WindowHandle window;
    const unsigned message;
};

class MainWidget final : public QWidget {
public:
    MainWidget(WindowProcedure procedure, Rgb background, const FontTable& fonts);

    std::optional<std::intptr_t> send(const Message& message);
    const FontTable& fonts() const { return fonts_; }
    bool destroyed() const { return destroyed_; }
    void markDestroyed() { destroyed_ = true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowProcedure procedure_;
    QColor background_;
    const FontTable& fonts_;
    bool destroyed_ = false;
};

// Drawn by the procedure on wmDrawItem; a click sends wmCommand.
class OwnerDrawnButton final : public QAbstractButton {
public:
    OwnerDrawnButton(MainWidget* owner, int id, ControlHandle handle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainWidget* owner_;
    int id_;
    ControlHandle handle_;
};

// Static text that wraps at word boundaries, in the colours the procedure gives.
class StyledLabel final : public QWidget {
public:
    StyledLabel(MainWidget* owner, ControlHandle handle, const QString& text);
    void setText(const QString& text);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainWidget* owner_;
    ControlHandle handle_;
    QString text_;
};

// A one-line field with a thin border; the cue banner shows only while it is empty
// and unfocused.
class EditField final : public QLineEdit {
public:
    EditField(MainWidget* owner, ControlHandle handle, bool password);
    void setCueBanner(const QString& text);
    // Asks the procedure for the field's colours and applies them.
    void applyColours();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    MainWidget* owner_;
    ControlHandle handle_;
    QString cue_;
};

}  // namespace quillmora::platform::qt
