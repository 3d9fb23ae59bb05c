/*
 * Looks up the optional image files in the resource roots and turns them into the window icon and
 * the splash screen. A lookup that finds nothing yields an empty optional, and the callers fall
 * back on it: the icon goes from the .ico to the logo to an empty icon, and the splash is painted
 * without a logo. The splash is drawn top to bottom at fixed pixel positions, so a change to one
 * piece has to be checked against the pieces above and below it. Pixmaps need a living application
 * object, so the image functions must run after it is created.
 */
#include "widgets/branding.h"

#include "config/resources.h"
#include "config/settings.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QSplashScreen>

namespace {

// The splash keeps its own colours: it shows before the saved theme could
// matter and must look the same on every machine.
const QColor SPLASH_DARK_BLUE(QStringLiteral("#0A3D5F"));
const QColor SPLASH_MIDDLE_BLUE(QStringLiteral("#0E5280"));
const QColor SPLASH_LIGHT_BLUE(QStringLiteral("#126DA6"));
const QColor SPLASH_ORANGE(QStringLiteral("#F88820"));
const QColor SPLASH_CREAM(QStringLiteral("#FFF6EC"));
const QColor SPLASH_TRACK(QStringLiteral("#E2E8F0"));

constexpr int SPLASH_BAND_HEIGHT = 188;
constexpr int SPLASH_LOGO_SIZE = 88;

// Roots are tried in the order resource_roots gives them and the first regular file wins; a folder
// with the same name is passed over.
std::optional<QString> find_asset(const QString& file_name) {
    for (const QString& root : resource_roots({QStringLiteral("assets")})) {
        const QString path = QDir(root).filePath(file_name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

QFont splash_font(int point_size, QFont::Weight weight) {
    QFont font(UI_FONT_FAMILY);
    font.setPointSize(point_size);
    font.setWeight(weight);
    return font;
}

}  // namespace

std::optional<QString> logo_path() {
    return find_asset(LOGO_FILENAME);
}

std::optional<QString> icon_path() {
    return find_asset(ICON_FILENAME);
}

std::optional<QPixmap> load_logo_pixmap(int size) {
    const auto path = logo_path();
    if (!path)
        return std::nullopt;
    QPixmap pixmap;
    if (!pixmap.load(*path) || pixmap.isNull())
        return std::nullopt;
    // The aspect ratio is kept, so one side may come out shorter: a 200 by 100 image asked for at
    // 88 becomes 88 by 44.
    if (size > 0)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QIcon app_icon() {
    if (const auto path = icon_path()) {
        // An .ico holds several sizes; keep every one that reads.
        QIcon icon;
        QImageReader reader(*path);
        // The reader already stands on the first image, so each round reads before it jumps. An
        // image that fails to decode is skipped without ending the loop.
        do {
            const QImage image = reader.read();
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        } while (reader.jumpToNextImage());
        if (!icon.isNull())
            return icon;
    }
    if (const auto logo = load_logo_pixmap(0))
        return QIcon(*logo);
    return QIcon();
}

void apply_app_icon(QApplication& app) {
    const QIcon icon = app_icon();
    if (!icon.isNull())
        app.setWindowIcon(icon);
}

QPixmap build_splash_pixmap() {
    QPixmap pixmap(SPLASH_WIDTH, SPLASH_HEIGHT);
    pixmap.fill(SPLASH_CREAM);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // The gradient spans the same 188 pixels as the filled band, so the middle stop at 0.55 falls
    // near y = 103.
    QLinearGradient band(0, 0, 0, SPLASH_BAND_HEIGHT);
    band.setColorAt(0, SPLASH_DARK_BLUE);
    band.setColorAt(0.55, SPLASH_MIDDLE_BLUE);
    band.setColorAt(1, SPLASH_LIGHT_BLUE);
    painter.fillRect(QRect(0, 0, SPLASH_WIDTH, SPLASH_BAND_HEIGHT), band);

    // The 5 pixel pen is centred on y = 0, so roughly half of its width is cut off by the pixmap's
    // edge.
    painter.setPen(QPen(SPLASH_ORANGE, 5));
    painter.drawLine(0, 0, SPLASH_WIDTH, 0);

    // Centred by the logo's real width: 88 gives x = 226. It starts at y = 18 and is at most 88
    // high, so it ends by 106, just above the name at 108.
    if (const auto logo = load_logo_pixmap(SPLASH_LOGO_SIZE))
        painter.drawPixmap((SPLASH_WIDTH - logo->width()) / 2, 18, *logo);

    painter.setPen(Qt::white);
    painter.setFont(splash_font(26, QFont::Bold));
    painter.drawText(QRect(0, 108, SPLASH_WIDTH, 36), Qt::AlignCenter, APP_NAME);

    painter.setPen(SPLASH_ORANGE);
    painter.setFont(splash_font(11, QFont::DemiBold));
    painter.drawText(QRect(0, 146, SPLASH_WIDTH, 24), Qt::AlignCenter, SPLASH_TAGLINE);

    // One paragraph, so the text wraps where the width demands.
    painter.setPen(SPLASH_MIDDLE_BLUE);
    painter.setFont(splash_font(12, QFont::Normal));
    QString message = LOADING_MESSAGE;
    message.replace(u'\n', u' ');
    // The box leaves 40 pixels on both sides and runs from y = 200 to 324, which keeps wrapped
    // lines above the bar at 338.
    painter.drawText(QRect(40, SPLASH_BAND_HEIGHT + 12, 460, 124), Qt::AlignCenter | Qt::TextWordWrap,
                     message);

    painter.setPen(Qt::NoPen);
    painter.setBrush(SPLASH_TRACK);
    painter.drawRoundedRect(QRectF(70, 338, 400, 7), 3, 3);
    painter.setBrush(SPLASH_ORANGE);
    // The filled part is a fixed 192 of 400 pixels; it is part of the picture and does not follow
    // progress.
    painter.drawRoundedRect(QRectF(70, 338, static_cast<int>(400 * 0.48), 7), 3, 3);
    // Ended by hand so that no painter is still active on the pixmap when it is returned.
    painter.end();
    return pixmap;
}

std::unique_ptr<QSplashScreen> create_splash_screen(QApplication& app) {
    auto splash = std::make_unique<QSplashScreen>(build_splash_pixmap(), Qt::WindowStaysOnTopHint);
    splash->setStyleSheet(
        QStringLiteral("QSplashScreen { background: #FFF6EC; border: 2px solid #126DA6; "
                       "border-radius: 10px; }"));
    splash->show();
    app.processEvents();
    return splash;
}
