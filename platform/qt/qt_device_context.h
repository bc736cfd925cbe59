#pragma once
// Drawing for the window procedure on a QPainter, and the fonts it draws with.

#include <QFont>
#include <QPainter>
#include <map>

#include "platform/ui.h"

namespace quillmora::platform::qt {

// The fonts behind FontHandle values; window thread only.
class FontTable {
public:
    FontHandle add(const QFont& font);
    void remove(FontHandle handle);
    // The application's default font for a handle that does not exist.
    QFont font(FontHandle handle) const;

private:
    std::map<FontHandle, QFont> fonts_;
    FontHandle last_ = 0;
};

class QtDeviceContext final : public DeviceContext {
public:
    QtDeviceContext(QPainter& painter, const FontTable& fonts) : painter_(painter), fonts_(fonts) {}

    void fill(const Rect& rect, Rgb brush) override;
    void roundBlock(const Rect& rect, Rgb brush, int corner) override;
    void drawText(std::string_view text, const Rect& rect, Rgb colour, FontHandle font, unsigned format) override;

private:
    QPainter& painter_;
    const FontTable& fonts_;
};

QColor toQColor(Rgb colour);
QRect toQRect(const Rect& rect);
QString toQString(std::string_view text);

}  // namespace quillmora::platform::qt
