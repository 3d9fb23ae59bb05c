#pragma once

#include <QColor>
#include <QImage>

// The header band and the page of the pictured reports.
inline const QColor BAND("#1E3A8A");
inline const QColor WHITE("#FFFFFF");

// The color of one pixel of a painted image.
inline QColor at(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}
