/*
 * Builds the logo, the application icon and the splash picture from brand files that are absent,
 * broken or valid, and checks the results by size and by pixel. Each test writes solid-coloured
 * images into a temporary assets folder, which the fixture makes the source root, and then calls
 * the loaders. Text on the splash is checked by counting pixels near its colour, placed shapes by
 * single probes or exact bounds.
 */
#include "widgets/branding.h"

#include "config/settings.h"
#include "support/test_env.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QSplashScreen>

#include <gtest/gtest.h>

namespace {

// Returns the bytes of a one-colour image in the given format. A failed write is reported but does
// not stop the test, which then gets whatever was written.
QByteArray encoded_image(int width, int height, const QColor& color, const char* format) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// The smallest rectangle that holds every pixel of exactly that colour.
QRect bounds_of(const QImage& image, const QColor& color) {
    // Starts as a null rectangle, which a union ignores, and stays null when no pixel matches.
    // Matches at (226,18) and (313,61) alone would give 88 by 44 at (226,18).
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).rgb() == color.rgb())
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The distance is the sum of the three channel differences: (250,140,30) against (248,136,32) is 2
// + 4 + 2 = 8, within a tolerance of 12. The area must lie inside the image.
int pixels_near(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40) {
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=: a top of 10 and a
    // height of 90 cover rows 10 to 99.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(image.pixel(x, y));
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                tolerance)
                ++count;
        }
    return count;
}

// Brand files live in <temp>/assets, found through the source root of a
// development run.
class BrandingTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        set_frozen_runtime_override(false);
        set_source_root_override(root());
    }
    // The overrides outlast a test, so they are cleared here, before the base class tears down its
    // own part.
    void TearDown() override {
        set_source_root_override({});
        set_frozen_runtime_override(std::nullopt);
        TempEnvTest::TearDown();
    }
    void write_logo(int width, int height, const QColor& color = Qt::red) {
        write_file(QStringLiteral("assets/logo.png"), encoded_image(width, height, color, "png"));
    }
};

const QColor LOGO_RED(255, 0, 0);

}  // namespace

TEST_F(BrandingTest, WithoutFilesEverythingFallsBack) {
    EXPECT_FALSE(logo_path());
    EXPECT_FALSE(icon_path());
    EXPECT_FALSE(load_logo_pixmap(88));
    EXPECT_TRUE(app_icon().isNull());

    // The cache key identifies the icon's contents, so an equal key afterwards shows that a
    // missing brand icon leaves the present window icon in place.
    const QIcon before(QPixmap(16, 16));
    qApp->setWindowIcon(before);
    apply_app_icon(*qApp);
    EXPECT_EQ(qApp->windowIcon().cacheKey(), before.cacheKey());
    qApp->setWindowIcon(QIcon());

    // The band, title and tagline are there, with nothing above the title.
    const QImage splash = build_splash_pixmap().toImage();
    ASSERT_EQ(splash.size(), QSize(SPLASH_WIDTH, SPLASH_HEIGHT));
    // The wider tolerance makes this check stricter, as it asks for no near-white pixel at all.
    EXPECT_EQ(pixels_near(splash, QRect(0, 10, 540, 90), Qt::white, 60), 0);
    // Glyph shapes vary with the installed fonts, so text is checked only by a minimum number of
    // pixels.
    EXPECT_GT(pixels_near(splash, QRect(0, 108, 540, 36), Qt::white), 100);
    EXPECT_GT(pixels_near(splash, QRect(0, 146, 540, 24), QColor(0xF8, 0x88, 0x20)), 50);
}

TEST_F(BrandingTest, SplashLayout) {
    const QImage splash = build_splash_pixmap().toImage();
    ASSERT_EQ(splash.size(), QSize(540, 380));
    struct Probe {
        QPoint at;
        QColor color;
    };
    const Probe probes[] = {
        {{270, 1}, QColor(0xF8, 0x88, 0x20)},    // accent line along the top edge
        {{5, 187}, QColor(0x12, 0x6D, 0xA6)},    // bottom of the band
        {{5, 190}, QColor(0xFF, 0xF6, 0xEC)},    // cream below it
        {{100, 341}, QColor(0xF8, 0x88, 0x20)},  // the bar's fill
        {{258, 341}, QColor(0xF8, 0x88, 0x20)},  // last column of the 48 % fill
        {{300, 341}, QColor(0xE2, 0xE8, 0xF0)},  // the track beyond it
        {{5, 341}, QColor(0xFF, 0xF6, 0xEC)},
    };
    // Each probe covers one pixel, so the count is 1 on a match and 0 otherwise.
    for (const Probe& p : probes)
        EXPECT_EQ(pixels_near(splash, QRect(p.at, QSize(1, 1)), p.color, 12), 1)
            << p.at.x() << "," << p.at.y() << " is " << QColor(splash.pixel(p.at)).name().toStdString();
    // The loading message: one paragraph in the cream area, middle blue.
    EXPECT_GT(pixels_near(splash, QRect(40, 200, 460, 124), QColor(0x0E, 0x52, 0x80)), 100);
    // Text that spills past columns 40 to 499 or above row 200 counts in the full-width strip only
    // and makes the difference positive.
    EXPECT_EQ(pixels_near(splash, QRect(0, 192, 540, 130), QColor(0x0E, 0x52, 0x80)) -
                  pixels_near(splash, QRect(40, 200, 460, 124), QColor(0x0E, 0x52, 0x80)),
              0);
}

TEST_F(BrandingTest, WideLogoIsCentredInTheBand) {
    write_logo(300, 150);
    ASSERT_TRUE(logo_path());
    EXPECT_EQ(*logo_path(), QDir(root()).filePath(QStringLiteral("assets/logo.png")));

    // A size of 0 asks for the logo unscaled.
    const auto full = load_logo_pixmap(0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(300, 150));
    const auto small = load_logo_pixmap(88);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(88, 44));

    const QImage splash = build_splash_pixmap().toImage();
    const QRect logo = bounds_of(splash, LOGO_RED);
    // The logo is fitted to 88 wide, so its height is 150 * 88 / 300 = 44, and its left edge is
    // (540 - 88) / 2 = 226.
    EXPECT_EQ(logo, QRect(226, 18, 88, 44));
}

TEST_F(BrandingTest, AppIconSources) {
    // Only the logo: the icon is the logo at its full size.
    write_logo(300, 150);
    QIcon icon = app_icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(300, 150)));

    // A broken app.ico counts as missing.
    write_file(QStringLiteral("assets/app.ico"), QByteArray("not an icon"));
    // The path is still found, because only the presence of the file counts here; the fallback to
    // the logo happens when the icon is loaded.
    ASSERT_TRUE(icon_path());
    icon = app_icon();
    EXPECT_TRUE(icon.availableSizes().contains(QSize(300, 150)));

    // A readable app.ico wins over the logo.
    write_file(QStringLiteral("assets/app.ico"), encoded_image(32, 32, Qt::blue, "ico"));
    icon = app_icon();
    ASSERT_FALSE(icon.isNull());
    // The exact list shows that the logo's size is not mixed into the icon.
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});

    apply_app_icon(*qApp);
    EXPECT_EQ(qApp->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
    // The window icon belongs to the application, which the tests share, so it is emptied again.
    qApp->setWindowIcon(QIcon());
}

TEST_F(BrandingTest, UnreadableOrMisplacedLogoCountsAsMissing) {
    write_file(QStringLiteral("assets/logo.png"), QByteArray("garbage"));
    EXPECT_TRUE(logo_path());
    EXPECT_FALSE(load_logo_pixmap(26));
    EXPECT_TRUE(app_icon().isNull());

    // The file has to go first, as a folder cannot take a name that is in use.
    QDir(root()).remove(QStringLiteral("assets/logo.png"));
    QDir(root()).mkpath(QStringLiteral("assets/logo.png"));  // a folder, not a file
    EXPECT_FALSE(logo_path());
}

TEST_F(BrandingTest, SplashScreenShowsThePicture) {
    const auto splash = create_splash_screen(*qApp);
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(splash->pixmap().size(), QSize(SPLASH_WIDTH, SPLASH_HEIGHT));
    // The same blue that the layout test probes at the bottom of the band.
    EXPECT_TRUE(splash->styleSheet().contains(QStringLiteral("#126DA6")));
}
