/*
 * Adapts the drawing interface to a QPainter by turning Rgb, Rect and UTF-8 text into Qt types.
 * Font handles are looked up through a FontTable. Calls that change pen, brush, clip or font wrap
 * the change in save and restore, so each call leaves the painter as it found it.
 */
#include "platform/qt/qt_device_context.h"

#include <QGuiApplication>

namespace quillmora::platform::qt {

QColor toQColor(Rgb colour) { return QColor(colour.r, colour.g, colour.b); }

QRect toQRect(const Rect& rect) { return QRect(rect.left, rect.top, rect.width(), rect.height()); }

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Handles start at 1 and only grow, so 0 is never issued and a removed handle is never reused.
FontHandle FontTable::add(const QFont& font) {
    fonts_[++last_] = font;
    return last_;
}

void FontTable::remove(FontHandle handle) { fonts_.erase(handle); }

QFont FontTable::font(FontHandle handle) const {
    auto it = fonts_.find(handle);
    return it == fonts_.end() ? QGuiApplication::font() : it->second;
}

void QtDeviceContext::fill(const Rect& rect, Rgb brush) { painter_.fillRect(toQRect(rect), toQColor(brush)); }

void QtDeviceContext::roundBlock(const Rect& rect, Rgb brush, int corner) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(toQColor(brush));
    // The corner is the width and height of the corner ellipse: its radius is half.
    double radius = corner / 2.0;
    painter_.drawRoundedRect(QRectF(toQRect(rect)), radius, radius);
    painter_.restore();
}

void QtDeviceContext::drawText(std::string_view text, const Rect& rect, Rgb colour, FontHandle font,
                               unsigned format) {
    int flags = Qt::AlignLeft | Qt::AlignTop;
    // The two-flag value is tested with all its bits first, so a format carrying it wins over
    // dtCenter alone; with neither, text sits at the top left.
    if ((format & dtCenterSingleLine) == dtCenterSingleLine) {
        flags = Qt::AlignCenter | Qt::TextSingleLine;
    } else if (format & dtCenter) {
        flags = Qt::AlignHCenter | Qt::AlignTop;
    }
    // Without Qt::TextShowMnemonic an "&" is drawn as it is.
    painter_.save();
    // The clip keeps text that overflows rect from painting outside it.
    painter_.setClipRect(toQRect(rect));
    painter_.setFont(fonts_.font(font));
    painter_.setPen(toQColor(colour));
    painter_.drawText(toQRect(rect), flags, toQString(text));
    painter_.restore();
}

}  // namespace quillmora::platform::qt
