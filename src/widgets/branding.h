#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <memory>
#include <optional>

class QApplication;
class QSplashScreen;

// The brand images. logo.png and app.ico are optional files in the "assets"
// folder beside the program; without them the program runs with the
// platform's default icon and a splash without logo.

inline const QString LOGO_FILENAME = QStringLiteral("logo.png");
inline const QString ICON_FILENAME = QStringLiteral("app.ico");
inline constexpr int SPLASH_WIDTH = 540;
inline constexpr int SPLASH_HEIGHT = 380;
inline const QString LOADING_MESSAGE =
    QStringLiteral("Hệ thống đang khởi động\u2026\nVui lòng đợi trong giây lát.");
inline const QString SPLASH_TAGLINE = QStringLiteral("Hệ thống quản lý cơ sở dạy học");

// The first "assets" folder of the resource roots that holds the file.
std::optional<QString> logo_path();
std::optional<QString> icon_path();

// The logo, scaled smoothly to fit a size-by-size square when size is above 0.
// Nothing when the file is missing or is not a readable image.
std::optional<QPixmap> load_logo_pixmap(int size = 0);

// app.ico when it holds an image, else the logo at full size, else an empty icon.
QIcon app_icon();
// Sets app_icon as the window icon; an empty one leaves the platform's default.
void apply_app_icon(QApplication& app);

// The start-up picture, SPLASH_WIDTH by SPLASH_HEIGHT.
QPixmap build_splash_pixmap();
// Builds and shows the splash screen and lets it paint at once.
std::unique_ptr<QSplashScreen> create_splash_screen(QApplication& app);
