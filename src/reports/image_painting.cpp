/*
 * Text drawn or measured here needs the application object that ensure_gui_application provides,
 * so that call comes first. The box and text helpers then work on the caller's painter, and
 * save_image_file writes the finished picture in a format chosen from the suffix. It does not call
 * image_output_path itself: a name ending in ".webp" passed straight to it keeps that name but
 * holds PNG data.
 */
#include "reports/image_painting.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <stdexcept>

void ensure_gui_application() {
    // The cast gives null both for a missing application and for a non-GUI one, so the next check
    // tells the two apart.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (QCoreApplication::instance())
        throw std::runtime_error("painting text needs a QGuiApplication, but a QCoreApplication is running");
    // Qt keeps references to both for the application's whole life.
    static int argc = 1;
    static char name[] = "tesmora";
    static char* argv[] = {name, nullptr};
    // Never deleted: callers hold no application object to hand it back to.
    new QGuiApplication(argc, argv);
}

QFont image_font(int point_size, QFont::Weight weight, const QString& family) {
    QFont font(family);
    font.setPointSize(point_size);
    font.setWeight(weight);
    return font;
}

void draw_rounded_box(QPainter& painter, const QRectF& box, const QColor& fill, qreal radius,
                      const QColor& border, qreal border_width) {
    // Pen and brush changes stay inside save and restore, so the caller's font colour survives the
    // call.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    if (border.isValid()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, border_width));
        painter.drawRoundedRect(box, radius, radius);
    }
    painter.restore();
}

QImage load_logo(const QString& path, int size) {
    QImage logo;
    if (path.isEmpty() || !logo.load(path))
        return {};
    return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int wrapped_text_height(QPainter& painter, const QString& text, int width) {
    // Only the width limits the wrapping; the 4000 is ample room for the height. The font must be
    // set on the painter before the call.
    const QRectF room(0, 0, std::max(40, width), 4000);
    return int(painter.boundingRect(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text).height());
}

QString image_output_path(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    const QString lower = suffix.toLower();
    if (lower == u"png" || lower == u"jpg" || lower == u"jpeg")
        return path;
    if (suffix.isEmpty())
        return path + QStringLiteral(".png");
    // The dot stays because only the suffix is cut: "a/phieu.webp" becomes "a/phieu." and then
    // "a/phieu.png".
    return path.left(path.size() - suffix.size()) + QStringLiteral("png");
}

void save_image_file(const QImage& image, const QString& path) {
    const auto failed = [&path] { return FileError(QStringLiteral("Không ghi được file ảnh: ") + path); };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw failed();
    const QString suffix = info.suffix().toLower();
    const QByteArray format =
        suffix == u"jpg" || suffix == u"jpeg" ? QByteArrayLiteral("JPEG") : QByteArrayLiteral("PNG");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    QImageWriter writer(&file, format);
    QImage written = image;
    if (format == "JPEG" && image.hasAlphaChannel()) {
        // JPEG keeps no transparency; what was see-through shows white, not black.
        written = QImage(image.size(), QImage::Format_RGB32);
        written.fill(Qt::white);
        QPainter painter(&written);
        painter.drawImage(0, 0, image);
    }
    // A failed write skips the commit, and the uncommitted QSaveFile then drops its temporary
    // file, leaving an existing target untouched.
    if (!writer.write(written) || !file.commit())
        throw failed();
}
