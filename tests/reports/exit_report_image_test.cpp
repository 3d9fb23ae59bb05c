/*
 * Checks the exit report picture at three depths. First, exit_report_texts turns the options into
 * the exact strings to print. Then paint_exit_report draws them and returns the image together
 * with the layout it used, so tests can compare coordinates as numbers and sample pixels at those
 * same places. Last, export_exit_report_image writes the sheet to disk and returns the path it
 * settled on. Expected positions are absolute pixels on a sheet of 900 by 1200.
 */
#include "reports/exit_report_image.h"
#include "core/errors.h"
#include "support/image_pixels.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QColor EXIT_RULE("#BFDBFE");

// Fills the texts, the overall score and two subjects but leaves the logo path unset, so a test
// can start here and change one field. The second subject has a null score and padded strings,
// which brings trimming and the dash for a missing score into play.
ExitReportOptions full_options() {
    ExitReportOptions options;
    options.center_name = QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai");
    options.student_name = QStringLiteral("Lê An");
    options.assessment_date = QStringLiteral("20/05/2026");
    options.level = QStringLiteral("B1");
    options.overall_score = 8;
    options.subject_scores =
        Array{Document{{"subject", "Listening"}, {"score", 7.5}, {"note", ""}},
              Document{{"subject", " Speaking "}, {"score", Value()}, {"note", " Cần luyện thêm "}}};
    options.teacher_comment = QStringLiteral("Em tiến bộ rõ ở kỹ năng nghe.");
    options.teacher_name = QStringLiteral("Cô Hạnh");
    return options;
}

// Both rows of the 2-pixel rule at row y carry its colour across the sheet.
void expect_rule(const QImage& image, int y) {
    // The comment box runs from x 50 to 849, and these three samples lie inside that span. The
    // points 20 and 880 below lie in the side margins, where the rule must not reach.
    for (const int x : {60, 450, 840}) {
        EXPECT_EQ(at(image, x, y - 1), EXIT_RULE) << x << "," << y - 1;
        EXPECT_EQ(at(image, x, y), EXIT_RULE) << x << "," << y;
    }
    EXPECT_EQ(at(image, 20, y), WHITE);
    EXPECT_EQ(at(image, 880, y), WHITE);
}

}  // namespace

TEST(ExitReportImageTest, FullSheetPlacesEachLineBelowTheLast) {
    const ExitReportOptions options = full_options();
    const ExitReportTexts texts = exit_report_texts(options);
    EXPECT_EQ(texts.student_line, QStringLiteral("Học viên: Lê An"));
    EXPECT_EQ(texts.detail_lines, (QStringList{QStringLiteral("Ngày đánh giá: 20/05/2026"),
                                               QStringLiteral("Xếp loại / trình độ: B1")}));
    EXPECT_EQ(texts.overall_line, QStringLiteral("Điểm tổng: 8.0"));
    // Stops the test here if the count is wrong, because the next lines index both elements.
    ASSERT_EQ(texts.subject_lines.size(), 2u);
    EXPECT_EQ(texts.subject_lines[0].text, QStringLiteral("• Listening: 7.5"));
    EXPECT_EQ(texts.subject_lines[0].note, QString());
    EXPECT_EQ(texts.subject_lines[1].text, QStringLiteral("• Speaking: —"));
    EXPECT_EQ(texts.subject_lines[1].note, QStringLiteral("Cần luyện thêm"));

    const PaintedExitReport painted = paint_exit_report(options);
    const QImage& image = painted.image;
    const ExitReportLayout& layout = painted.layout;
    EXPECT_EQ(image.size(), QSize(900, 1200));
    EXPECT_TRUE(image.hasAlphaChannel());

    EXPECT_EQ(layout.band_text_x, 36);
    EXPECT_TRUE(layout.logo.isEmpty());
    EXPECT_EQ(layout.student_y, 180);
    // The overall score line follows the two detail lines, hence three positions 28 pixels apart.
    // The rest chains on: 272 + 46 gives the heading at 318, 18 more the rule at 336, and 28 more
    // the first subject at 364.
    EXPECT_EQ(layout.detail_ys, (std::vector<int>{216, 244, 272}));
    EXPECT_EQ(layout.subjects_heading_y, 318);
    EXPECT_EQ(layout.subjects_rule_y, 336);
    EXPECT_EQ(layout.subject_ys, (std::vector<int>{364, 392}));
    EXPECT_EQ(layout.comment_heading_y, 440);
    EXPECT_EQ(layout.comment_rule_y, 458);
    EXPECT_EQ(layout.comment_box.topLeft(), QPoint(50, 488));
    EXPECT_EQ(layout.comment_box.width(), 800);
    // The height of one line of text depends on the font in use, so only a range is checked, and
    // the positions below are derived from the box instead of being fixed.
    EXPECT_GT(layout.comment_box.height(), 10);
    EXPECT_LT(layout.comment_box.height(), 40);
    // QRect::bottom() is the last row inside the rectangle, so the + 1 steps to the first row
    // below it. A box 20 high from 488 has bottom 507, which puts the signature at 558.
    EXPECT_EQ(layout.signature_y, layout.comment_box.bottom() + 1 + 50);
    EXPECT_EQ(layout.teacher_y, layout.signature_y + 28);

    // The band across the top, white below it, and the two rules.
    EXPECT_EQ(at(image, 2, 2), BAND);
    // Row 139 is the last row of the band and row 140 the first white one, so these two samples
    // pin its height at 140.
    EXPECT_EQ(at(image, 890, 139), BAND);
    EXPECT_EQ(at(image, 450, 140), WHITE);
    EXPECT_EQ(at(image, 890, 1190), WHITE);
    expect_rule(image, layout.subjects_rule_y);
    expect_rule(image, layout.comment_rule_y);
}

TEST(ExitReportImageTest, EmptyFieldsCloseUpTheSheetAndPrintTheirStandIns) {
    ExitReportOptions options;
    // A blank subject and an empty score string must print the same dash as a null score does.
    options.subject_scores = Array{Document{{"subject", "  "}, {"score", ""}}};
    const ExitReportTexts texts = exit_report_texts(options);
    EXPECT_EQ(texts.center_name, QStringLiteral("Trung tâm"));
    EXPECT_EQ(texts.student_line, QStringLiteral("Học viên: "));
    EXPECT_TRUE(texts.detail_lines.isEmpty());
    EXPECT_TRUE(texts.overall_line.isEmpty());
    EXPECT_EQ(texts.subject_lines[0].text, QStringLiteral("• —: —"));
    EXPECT_EQ(texts.comment, QStringLiteral("—"));
    EXPECT_EQ(texts.teacher_name, QStringLiteral("………………"));

    // Without details the heading stands 46 pixels below the student line;
    // without subjects the comment heading 48 below the first rule.
    options.subject_scores = {};
    const ExitReportLayout layout = paint_exit_report(options).layout;
    EXPECT_TRUE(layout.detail_ys.empty());
    EXPECT_EQ(layout.subjects_heading_y, 226);
    EXPECT_EQ(layout.comment_heading_y, layout.subjects_rule_y + 48);
}

TEST(ExitReportImageTest, LogoMovesTheBandTextsAndKeepsItsShape) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("logo.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the buffered bytes, so the painter finds the bad content on disk. A file
    // that exists but is no picture must leave the band as if no logo were set.
    file.close();
    ExitReportOptions options = full_options();
    options.center_logo_path = broken;
    EXPECT_EQ(paint_exit_report(options).layout.band_text_x, 36);

    QImage wide(200, 50, QImage::Format_RGB32);
    wide.fill(QColor("#DC2626"));
    const QString logo = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(logo));
    options.center_logo_path = logo;
    const PaintedExitReport painted = paint_exit_report(options);
    EXPECT_EQ(painted.layout.band_text_x, 140);
    // The 200 by 50 picture is scaled to 88 wide, and 88 * 50 / 200 gives the height 22. The band
    // text then starts at 36 + 88 + 16 = 140.
    EXPECT_EQ(painted.layout.logo, QRect(36, 26, 88, 22));
    EXPECT_EQ(at(painted.image, 80, 37), QColor("#DC2626"));
    // The logo covers rows 26 to 47, so row 60 in the same column must show the band again and not
    // a stretched logo.
    EXPECT_EQ(at(painted.image, 80, 60), BAND);
}

TEST(ExitReportImageTest, LongCommentPushesTheSignatureOffTheFixedSheet) {
    ExitReportOptions options = full_options();
    options.teacher_comment =
        QStringList(120, QStringLiteral("Em cần luyện thêm phần nghe và nói.")).join(u' ');
    const PaintedExitReport painted = paint_exit_report(options);
    EXPECT_EQ(painted.image.size(), QSize(900, 1200));
    // The sheet does not grow with the comment. Its last row is 1199, so a signature beyond 1200
    // is positioned in the layout but falls outside the image.
    EXPECT_GT(painted.layout.comment_box.height(), 600);
    EXPECT_GT(painted.layout.signature_y, 1200);
}

TEST(ExitReportImageTest, ExportWritesThePathItsSuffixSettles) {
    QTemporaryDir dir;
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"sheet.PNG", "sheet.PNG"}, {"sheet.bmp", "sheet.png"}, {"sub/sheet", "sub/sheet.png"}};
    // An uppercase PNG suffix is kept as given, another suffix is replaced, and a missing one is
    // added. The folder "sub" does not exist beforehand, so the export has to create it.
    for (const auto& c : cases) {
        const QString written =
            export_exit_report_image(dir.filePath(QString::fromUtf8(c.given)), full_options());
        EXPECT_EQ(written, dir.filePath(QString::fromUtf8(c.written)));
        // Loading the file back proves that a real picture was written, since a QImage that fails
        // to load has size 0 by 0.
        EXPECT_EQ(QImage(written).size(), QSize(900, 1200)) << c.given;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("sheet.bmp"))));

    // The loop above left sheet.PNG as a regular file, so it cannot serve as a folder. This check
    // therefore has to come after the loop.
    const QString blocked = dir.filePath(QStringLiteral("sheet.PNG/inside.png"));
    try {
        export_exit_report_image(blocked, full_options());
        // Without this line the test would pass silently if the export threw nothing. An exception
        // of another type is not caught here and fails the test as well.
        ADD_FAILURE() << "no error for an unwritable path";
    } catch (const FileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Không ghi được file ảnh: ") + blocked);
    }
}
