#pragma once

#include <QColor>
#include <QImage>

// The color of one pixel of a painted image.
inline QColor at(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}
