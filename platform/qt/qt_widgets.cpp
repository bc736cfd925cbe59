/*
 * Implements the Qt widgets that turn Qt events into Messages for the window procedure. The main
 * widget's paint and close events become wmPaint and wmClose. Each owner-drawn button paints by
 * sending wmDrawItem and reports clicks as wmCommand. Labels and edit fields ask for their colours
 * with wmCtlColorStatic and wmCtlColorEdit. Every child reaches the procedure only through its
 * MainWidget's send, which also lends the font table that each paint's QtDeviceContext draws with.
 */
#include "platform/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace quillmora::platform::qt {

QEvent::Type AppMessageEvent::type() {
    // The function-local static registers the type on the first call only, so every
    // AppMessageEvent carries the same event number.
    static const QEvent::Type registered = static_cast<QEvent::Type>(QEvent::registerEventType());
    return registered;
}

MainWidget::MainWidget(WindowProcedure procedure, Rgb background, const FontTable& fonts)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      procedure_(std::move(procedure)),
      background_(toQColor(background)),
      fonts_(fonts) {
    // The procedure paints every pixel; nothing is erased before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

std::optional<std::intptr_t> MainWidget::send(const Message& message) {
    // With an empty procedure every message counts as unhandled, so paint falls back to the
    // background fill and a close is accepted.
    if (!procedure_) return std::nullopt;
    return procedure_(message);
}

void MainWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QtDeviceContext dc(painter, fonts_);
    // Any value from the procedure, even 0, counts as painted; only nullopt fills with the class
    // background, which is needed because WA_OpaquePaintEvent leaves the area unerased.
    if (!send(Message{.id = wmPaint, .dc = &dc})) painter.fillRect(rect(), background_);
}

void MainWidget::closeEvent(QCloseEvent* event) {
    // A handled close decides itself whether the window goes (destroyWindow).
    if (send(Message{.id = wmClose})) {
        // The window stays up; the procedure is expected to call destroyWindow itself if it wants
        // the window gone.
        event->ignore();
    } else {
        event->accept();
    }
}

OwnerDrawnButton::OwnerDrawnButton(MainWidget* owner, int id, ControlHandle handle)
    : QAbstractButton(owner), owner_(owner), id_(id), handle_(handle) {
    setFocusPolicy(Qt::ClickFocus);  // no Tab navigation between controls
    connect(this, &QAbstractButton::clicked, this, [this] {
        // wParam holds only the command ID, so the notification code in its high 16 bits is 0.
        owner_->send(Message{.id = wmCommand, .wParam = static_cast<std::uintptr_t>(id_), .lParam = handle_});
    });
}

void OwnerDrawnButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QtDeviceContext dc(painter, owner_->fonts());
    // Qt state is mapped to ods flags; for example, a pressed button with focus gives odsSelected
    // | odsFocus = 0x11.
    unsigned state = 0;
    if (isDown()) state |= odsSelected;
    if (!isEnabled()) state |= odsDisabled;
    if (hasFocus()) state |= odsFocus;
    DrawItem item{id_, state, handle_, &dc, Rect{0, 0, width(), height()}};
    owner_->send(Message{.id = wmDrawItem, .item = &item});
}

StyledLabel::StyledLabel(MainWidget* owner, ControlHandle handle, const QString& text)
    : QWidget(owner), owner_(owner), handle_(handle), text_(text) {}

void StyledLabel::setText(const QString& text) {
    text_ = text;
    update();
}

void StyledLabel::paintEvent(QPaintEvent*) {
    ControlColours colours;
    // Colours are requested on every paint, so the procedure can change them between repaints. Any
    // field it leaves empty falls back to the widget palette.
    owner_->send(Message{.id = wmCtlColorStatic, .lParam = handle_, .colours = &colours});
    QPainter painter(this);
    painter.fillRect(rect(), colours.brush ? toQColor(*colours.brush) : palette().color(QPalette::Window));
    if (!colours.transparent && colours.textBackground) painter.setBackground(toQColor(*colours.textBackground));
    painter.setPen(colours.text ? toQColor(*colours.text) : palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, text_);
}

EditField::EditField(MainWidget* owner, ControlHandle handle, bool password)
    : QLineEdit(owner), owner_(owner), handle_(handle) {
    setFocusPolicy(Qt::ClickFocus);  // no Tab navigation between controls
    if (password) setEchoMode(QLineEdit::Password);
}

void EditField::applyColours() {
    ControlColours colours;
    owner_->send(Message{.id = wmCtlColorEdit, .lParam = handle_, .colours = &colours});
    // name() gives "#rrggbb" for the style sheet. White and black stand in when the procedure
    // supplies no colour.
    QString background = colours.brush ? toQColor(*colours.brush).name() : QStringLiteral("white");
    QString foreground = colours.text ? toQColor(*colours.text).name() : QStringLiteral("black");
    // A one-pixel border, as a plain bordered field has.
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #7a7a7a; padding: 0 2px; background: %1; color: %2; }")
                      .arg(background, foreground));
}

void EditField::setCueBanner(const QString& text) {
    cue_ = text;
    // The cue is kept in cue_ even while the field is focused, so that focusOutEvent can restore
    // it.
    if (!hasFocus()) setPlaceholderText(cue_);
}

void EditField::focusInEvent(QFocusEvent* event) {
    // Clearing the placeholder on focus keeps the cue hidden in a focused, empty field; otherwise
    // QLineEdit would keep showing it there.
    setPlaceholderText(QString());
    QLineEdit::focusInEvent(event);
}

void EditField::focusOutEvent(QFocusEvent* event) {
    setPlaceholderText(cue_);
    QLineEdit::focusOutEvent(event);
}

}  // namespace quillmora::platform::qt
