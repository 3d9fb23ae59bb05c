/*
 * Paints class proposals and checks them through the layout record returned with the image, backed
 * by a few sampled pixels. The helpers build a proposal with a chosen number of students and
 * schedule slots, the two things that drive the sheet's height together with the admin's note. The
 * remaining cases save the sheet under different suffixes and check the text of a single slot
 * line.
 */
#include "reports/class_proposal_image.h"

#include "core/errors.h"
#include "support/image_pixels.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QColor PROPOSAL_RULE("#CBD5E1");

// Students count from 1. Those with an odd number have a school class and the even ones an empty
// text, so both forms of the line get painted.
Array proposal_students(int count) {
    Array list;
    for (int i = 1; i <= count; ++i)
        list.push_back(Document{{"student_id", QStringLiteral("s%1").arg(i)},
                                {"full_name", QStringLiteral("Học viên %1").arg(i)},
                                {"school_class", i % 2 ? QStringLiteral("10A1") : QString()},
                                {"registered_by", "Lan"},
                                {"tuition_status", "Chưa đóng"}});
    return list;
}

// The weekday cycles through 0 to 6, so even the 60-slot case holds only valid days.
Array slot_list(int count) {
    Array list;
    for (int i = 0; i < count; ++i)
        list.push_back(Document{{"day_of_week", i % 7},
                                {"start_time", "08:00"},
                                {"end_time", "09:30"},
                                {"room", "P1"},
                                {"subject", ""},
                                {"notes", ""}});
    return list;
}

Document proposal(int student_count, int slot_count, const QString& admin_note = {}) {
    return Document{{"class_name", "Toán 6A"},
                    {"students", proposal_students(student_count)},
                    {"opening_date", "01/04/2026"},
                    {"teacher_name", "Cô Hạnh"},
                    {"room_name", "P1"},
                    {"schedule_text", "Thứ 2 08:00-09:30"},
                    {"preparation", ""},
                    {"notes", ""},
                    {"schedule_slots", slot_list(slot_count)},
                    {"proposer_name", "Lan"},
                    {"status", "Chờ duyệt"},
                    {"admin_note", admin_note}};
}

}  // namespace

TEST(ClassProposalImageTest, HeightGrowsWithTheStudentsAndTheRestOfTheContent) {
    // min_height is a lower bound and not the expected height, because the slots and the note may
    // add to it.
    const struct {
        int students;
        int slot_count;
        const char* note;
        int min_height;
    } cases[] = {
        {10, 2, "", 1400},
        {30, 2, "", 1800},
        // The slot lines and the note would reach the footer of a sheet
        // sized by its students alone.
        {19, 5, "Đồng ý mở lớp", 1404},
        {2, 60, "ok", 1400},
    };
    for (const auto& row : cases) {
        // The trace joins both counts in one number: 19 students with 5 slots show as 1905.
        SCOPED_TRACE(row.students * 100 + row.slot_count);
        const PaintedClassProposal painted =
            paint_class_proposal({}, {}, proposal(row.students, row.slot_count, QString::fromUtf8(row.note)));
        const ClassProposalSheetLayout& layout = painted.layout;
        EXPECT_EQ(painted.image.width(), 1000);
        EXPECT_GE(painted.image.height(), row.min_height);
        // The footer is tied to the bottom edge, so it moves down as the sheet grows.
        EXPECT_EQ(layout.footer_y, painted.image.height() - 80);
        EXPECT_GE(layout.footer_y - layout.last_line_y, 40) << "the footer stays clear of the decision";
        ASSERT_EQ(layout.student_ys.size(), size_t(row.students));
        // The first student sits 24 below the rule at 222, however many follow.
        EXPECT_EQ(layout.student_ys.front(), 246);
        EXPECT_EQ(layout.slot_ys.size(), size_t(row.slot_count));
        // back() needs a list that is not empty. The slots must end above the decision heading,
        // which comes after them.
        if (!layout.slot_ys.empty()) {
            EXPECT_LT(layout.slot_ys.back(), layout.decision_heading_y);
        }
    }
    // Sheets whose content fits keep the height the students give.
    EXPECT_EQ(paint_class_proposal({}, {}, proposal(30, 2)).image.height(), 1800);
    // 1400 is also the height of the two-student sheet saved further down, so small sheets share
    // it.
    EXPECT_EQ(paint_class_proposal({}, {}, proposal(10, 0)).image.height(), 1400);
}

TEST(ClassProposalImageTest, BandRuleAndSectionsWithoutSlots) {
    const PaintedClassProposal painted = paint_class_proposal({}, {}, proposal(3, 0));
    const QImage& image = painted.image;
    EXPECT_EQ(painted.layout.band_text_x, 28);
    EXPECT_TRUE(painted.layout.logo.isEmpty());
    // Samples just inside two opposite corners of the band. It still covers y 119 and has ended by
    // 121, so its height is about 120.
    EXPECT_EQ(at(image, 2, 2), BAND);
    EXPECT_EQ(at(image, 998, 119), BAND);
    EXPECT_EQ(at(image, 500, 121), WHITE);
    // The rule under the column headings: 150 + 40 + 24 + 8.
    EXPECT_EQ(at(image, 500, 222), PROPOSAL_RULE);
    // The rule stops short of both edges: it is there at x 500 and absent at 20 and 980.
    EXPECT_EQ(at(image, 20, 222), WHITE);
    EXPECT_EQ(at(image, 980, 222), WHITE);
    // No slots: the decision follows the six details after its gap.
    // 3 rows from 246, then +8 +40 to the heading, +30, six lines of 30, +20.
    EXPECT_TRUE(painted.layout.slot_ys.empty());
    // The sum is 246 + 90 + 8 + 40 + 30 + 180 + 20 = 614. A change to any of these gaps in the
    // painter has to be repeated here.
    EXPECT_EQ(painted.layout.decision_heading_y, 246 + 3 * 30 + 8 + 40 + 30 + 6 * 30 + 20);
}

TEST(ClassProposalImageTest, LogoMovesTheBandTexts) {
    QTemporaryDir dir;
    // The file exists but holds no image. The sheet is then laid out as if no logo had been given,
    // with the text at 28.
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the bytes to disk before the painter opens the file.
    file.close();
    EXPECT_EQ(paint_class_proposal({}, broken, proposal(1, 1)).layout.band_text_x, 28);

    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(QColor("#DC2626"));
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(square.save(logo));
    const PaintedClassProposal painted =
        paint_class_proposal(QStringLiteral("Hoa Mai"), logo, proposal(1, 1));
    // The text starts after the logo and a gap: 28 + 72 + 20 = 120.
    EXPECT_EQ(painted.layout.band_text_x, 120);
    // The 100 × 100 picture is scaled down to 72 and leaves 24 above and 24 below in a band of
    // 120.
    EXPECT_EQ(painted.layout.logo, QRect(28, 24, 72, 72));
    // The point (60, 60) lies inside the logo's square, so it shows the picture's colour and not
    // the band's.
    EXPECT_EQ(at(painted.image, 60, 60), QColor("#DC2626"));
}

TEST(ClassProposalImageTest, SavesBySuffixAndRefusesABadWeekday) {
    QTemporaryDir dir;
    // An unsupported suffix is replaced by png, a missing one is added, and an accepted one keeps
    // its letter case. "JPG" is read back as the format "jpeg".
    const struct {
        const char* name;
        const char* written;
        const char* format;
    } cases[] = {
        {"sheet.bmp", "sheet.png", "png"},
        {"sheet.JPG", "sheet.JPG", "jpeg"},
        {"sheet", "sheet.png", "png"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString path =
            export_class_proposal_image(dir.filePath(QString::fromUtf8(row.name)), {}, {}, proposal(2, 1));
        EXPECT_EQ(path, dir.filePath(QString::fromUtf8(row.written)));
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray(row.format));
        EXPECT_EQ(reader.size(), QSize(1000, 1400));
    }
    // The requested name must not be left behind beside the file that was really written.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("sheet.bmp"))));

    Document bad = proposal(1, 0);
    // The weekday has to be a number; the text "thứ hai" must raise an error instead of being
    // drawn.
    bad.set(QStringLiteral("schedule_slots"), Array{Document{{"day_of_week", "thứ hai"}}});
    EXPECT_THROW(paint_class_proposal({}, {}, bad), ValidationError);
}

TEST(ClassProposalImageTest, SlotLinesNameTheRoomOnce) {
    // "Phòng" is put before the room unless the room already starts with that word and a blank, in
    // any letter case. "Phònglab" has no blank after it and so gets the prefix; an empty room
    // shows a dash.
    const struct {
        const char* room;
        const char* expected;
    } cases[] = {
        {"P1", "• Thứ 3  08:00-09:30  — Phòng P1"},
        {"Phòng Lab", "• Thứ 3  08:00-09:30  — Phòng Lab"},
        {"phòng 204", "• Thứ 3  08:00-09:30  — phòng 204"},
        {"Phònglab", "• Thứ 3  08:00-09:30  — Phòng Phònglab"},
        {"", "• Thứ 3  08:00-09:30  — Phòng —"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.room);
        // Weekday 1 prints as "Thứ 3", so the count starts with 0 for "Thứ 2".
        const Document slot{
            {"day_of_week", 1}, {"start_time", "08:00"}, {"end_time", "09:30"}, {"room", row.room}};
        EXPECT_EQ(proposal_slot_line(slot), QString::fromUtf8(row.expected));
    }
}
