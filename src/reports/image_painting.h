#pragma once

#include "utils/font_families.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// What the painted images (tuition notices, result sheets) share: the Qt
// set-up that text painting needs, fonts, rounded boxes, the height of
// wrapped text, and writing the finished picture.

// Text can be painted only once a Qt application object with a GUI exists
// (the font database lives there). The program and the tests make one; a
// caller without any gets one made here that lives until the process ends.
// Throws std::runtime_error when a non-GUI application object is already
// running, since a second one cannot be made.
void ensure_gui_application();

// A font of the interface family (or the one given) in points.
QFont image_font(int point_size, QFont::Weight weight = QFont::Normal,
                 const QString& family = UI_FONT_FAMILY);

// A rounded rectangle filled with `fill`; with a valid `border` colour also
// outlined in it, `border_width` pixels wide.
void draw_rounded_box(QPainter& painter, const QRectF& box, const QColor& fill, qreal radius,
                      const QColor& border = {}, qreal border_width = 1);

// The picture at `path` scaled smoothly to fit size x size, keeping its
// aspect ratio; a null image for an empty path or a file that does not load.
QImage load_logo(const QString& path, int size);

// The height of the text laid out left- and top-aligned with word wrap in
// the painter's current font, in a box `width` pixels wide (at least 40).
int wrapped_text_height(QPainter& painter, const QString& text, int width);

// The path an image is written to: its own when the suffix (any case) is
// ".png", ".jpg" or ".jpeg", else the suffix replaced by ".png" (added when
// there is none).
QString image_output_path(const QString& path);

// Writes the image to `path` (used as given), JPEG for a ".jpg" or ".jpeg"
// suffix and PNG otherwise, making missing folders. The file appears whole
// or not at all: it is written beside the target and renamed over it.
// Throws FileError "Không ghi được file ảnh: " + path.
void save_image_file(const QImage& image, const QString& path);
