/*
 * Checks how images are saved and how boxes and wrapped text are drawn on them. The saving tests
 * write to a temporary folder and judge the result by reading the file back: its first bytes give
 * the real format, and QImage its size or pixels. The drawing tests paint on a small image in
 * memory and check single pixels or measured heights.
 */
#include "reports/image_painting.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty array, so the comparison with the expected bytes
// fails and nothing crashes.
QByteArray head_of(const QString& path, int size) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

QImage opaque_image() {
    QImage image(60, 40, QImage::Format_ARGB32);
    image.fill(QColor("#F1F5F9"));
    return image;
}

}  // namespace

TEST(ImagePaintingTest, OutputPathKeepsImageSuffixesAndOtherwiseTakesPng) {
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"/tmp/a/notice.png", "/tmp/a/notice.png"}, {"/tmp/a/notice.PNG", "/tmp/a/notice.PNG"},
        {"/tmp/a/notice.jpg", "/tmp/a/notice.jpg"}, {"/tmp/a/notice.Jpeg", "/tmp/a/notice.Jpeg"},
        {"/tmp/a/notice.pdf", "/tmp/a/notice.png"}, {"/tmp/a/notice", "/tmp/a/notice.png"},
        {"/tmp/a.b/notice", "/tmp/a.b/notice.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image_output_path(QString::fromUtf8(c.given)), QString::fromUtf8(c.expected)) << c.given;
}

TEST(ImagePaintingTest, SavedFileHoldsTheFormatItsSuffixNamesInNewFolders) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("một/hai/ảnh.png"));
    const QString jpg = dir.filePath(QStringLiteral("một/hai/ảnh.JPG"));
    save_image_file(opaque_image(), png);
    save_image_file(opaque_image(), jpg);
    EXPECT_EQ(head_of(png, 8), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(head_of(jpg, 3), QByteArray("\xFF\xD8\xFF"));
    EXPECT_EQ(QImage(png).size(), QSize(60, 40));
    EXPECT_EQ(QImage(jpg).size(), QSize(60, 40));
    // Nothing but the two pictures is left in the folder.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("một/hai"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(ImagePaintingTest, JpegShowsTransparentPartsWhite) {
    QTemporaryDir dir;
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QString path = dir.filePath(QStringLiteral("clear.jpeg"));
    // JPEG has no alpha channel, and Qt::transparent is black with zero alpha, so dropping the
    // alpha alone would save a black picture. The bound of 245 leaves room for lossy compression.
    save_image_file(image, path);
    EXPECT_GT(QColor(QImage(path).pixel(10, 10)).lightness(), 245);
}

TEST(ImagePaintingTest, UnwritablePathFailsWithItsNameAndKeepsTheOldFile) {
    QTemporaryDir dir;
    // A file where a folder should be: the folder cannot be made.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    const QString path = blocker + QStringLiteral("/notice.png");
    try {
        save_image_file(opaque_image(), path);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Không ghi được file ảnh: ") + path);
    }
    // Ten bytes are asked for where three are expected, so text added to the old file would show
    // as well.
    EXPECT_EQ(head_of(blocker, 10), QByteArray("old"));
}

TEST(ImagePaintingTest, RoundedBoxFillsInsideAndDrawsItsBorderOnTheEdge) {
    ensure_gui_application();
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        draw_rounded_box(painter, QRectF(10, 10, 80, 40), QColor("#FFFBEB"), 8, QColor("#F59E0B"), 2);
    }
    EXPECT_EQ(QColor(image.pixel(50, 30)), QColor("#FFFBEB"));
    // The box's top edge is at y = 10. Its corner pixel stays white: with a radius of 8 the arc is
    // centred on (18, 18), about 11 px away.
    EXPECT_EQ(QColor(image.pixel(50, 10)), QColor("#F59E0B"));
    // The corner lies outside the rounding.
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::white));
}

TEST(ImagePaintingTest, WrappedTextGrowsWithTheTextAndNeverNarrowerThanForty) {
    ensure_gui_application();
    // Serves only to give the painter a device for font metrics; the wrapping width comes from the
    // argument, so 10 × 10 is enough.
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setFont(image_font(12));
    const QString line = QStringLiteral("Học phí");
    const QString long_text = QStringLiteral("Kính gửi Quý phụ huynh em Nguyễn Văn An ").repeated(6);
    const int one = wrapped_text_height(painter, line, 400);
    EXPECT_GT(one, 0);
    EXPECT_GT(wrapped_text_height(painter, long_text, 400), 3 * one);
    // A width of 5 is raised to 40, so both calls wrap alike.
    EXPECT_EQ(wrapped_text_height(painter, long_text, 5), wrapped_text_height(painter, long_text, 40));
}
