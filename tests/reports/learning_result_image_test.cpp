/*
 * Checks the painted learning result sheet by reading its pixels, and the text helpers beside it
 * by their strings. The tests build options from session and record documents, paint an image,
 * then scan single columns for known colours: first_row_with finds where a block starts,
 * run_length measures it and runs_of counts separate blocks. Fixed columns such as 5, 45 or 300
 * must cross a band or box clear of its text, so a change of layout can move a check off its
 * target.
 */
#include "reports/learning_result_image.h"
#include "core/date_time.h"
#include "models/attendance.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/test_env.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace {

const QRgb NAVY = 0xFF1E3A8A;
const QRgb GOLD = 0xFFFBBF24;
const QRgb SOFT = 0xFFF8FAFC;
const QRgb GREEN_FILL = 0xFFECFDF5;

Document result_session(int day, Array records, const char* label = "") {
    return {
        {"session_date", DateTime::from_civil(2025, 3, day)}, {"session_label", label}, {"records", records}};
}

Document result_record(const char* student_id, const char* status) {
    return {{"student_id", student_id}, {"status", status}};
}

// The first row at or below `from` whose pixel in column x has the colour; -1 when none.
int first_row_with(const QImage& image, int x, QRgb color, int from = 0) {
    for (int y = from; y < image.height(); ++y)
        if (image.pixel(x, y) == color)
            return y;
    return -1;
}

// How many rows from `from` on keep the colour in column x.
int run_length(const QImage& image, int x, QRgb color, int from) {
    int y = from;
    while (y < image.height() && image.pixel(x, y) == color)
        ++y;
    return y - from;
}

// The separate runs of the colour down column x.
int runs_of(const QImage& image, int x, QRgb color) {
    int runs = 0;
    // Each search restarts at the first row after the run just counted. A run is at least one row
    // long, so the loop moves on, and it ends when the search gives -1, also when a run touches
    // the bottom.
    for (int y = first_row_with(image, x, color); y >= 0;
         y = first_row_with(image, x, color, y + run_length(image, x, color, y)))
        ++runs;
    return runs;
}

class LearningResultImageTest : public TempEnvTest {
protected:
    // The clock stands still at one instant for each test, so nothing that depends on the present
    // day varies between runs.
    const ScopedClock _clock{[] { return MARCH_5_NOON; }};
};

TEST_F(LearningResultImageTest, HeightFollowsTheContentWithinItsBounds) {
    // Even an empty sheet's sections reach below the smallest height.
    const QImage short_sheet = paint_student_result_image({});
    EXPECT_EQ(short_sheet.width(), 1100);
    EXPECT_GE(short_sheet.height(), 720);

    StudentResultImageOptions full;
    full.student_id = "s1";
    for (int day = 1; day <= 28; ++day)
        full.attendance_sessions.push_back(result_session(day, {result_record("s1", "present")}));
    full.grade_labels = {"Miệng", "15 phút", "Giữa kỳ", "Cuối kỳ"};
    const QImage taller = paint_student_result_image(full);
    EXPECT_EQ(taller.width(), 1100);
    EXPECT_GT(taller.height(), 720);
    EXPECT_LT(taller.height(), 8000);

    // 400 lines need more than 8000 px, so the image stops at exactly that height and the rest of
    // the remark is left out.
    full.remark = QStringList(400, "Em cần luyện thêm phần nghe và nói.").join('\n');
    EXPECT_EQ(paint_student_result_image(full).size(), QSize(1100, 8000));

    // The file is a PNG of the painted size, in a folder made for it.
    const QString path = root() + "/anh/lop_a/Nguyen_Van_An.png";
    EXPECT_EQ(export_student_result_image(path, {}), path);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), short_sheet.size());
}

TEST_F(LearningResultImageTest, HeaderBandIsNavyWithAGoldFootAndGrowsWithTheCenterName) {
    const QImage image = paint_student_result_image({.center_name = "Trung tâm Ánh Dương"});
    EXPECT_EQ(image.pixel(5, 5), NAVY);
    EXPECT_EQ(image.pixel(1094, 141), NAVY);
    EXPECT_EQ(first_row_with(image, 5, GOLD), 142);
    EXPECT_EQ(run_length(image, 5, GOLD, 142), 6);
    EXPECT_EQ(image.pixel(5, 148), qRgb(255, 255, 255));

    StudentResultImageOptions long_name;
    long_name.center_name = QStringList(12, "Trung tâm Ngoại ngữ và Tin học").join(' ');
    const QImage tall = paint_student_result_image(long_name);
    const int gold = first_row_with(tall, 5, GOLD);
    EXPECT_GT(gold, 142);
    EXPECT_EQ(run_length(tall, 5, NAVY, 0), gold);

    // A logo sits at (40, 22), scaled into 76 × 76 with its shape kept; the
    // title column moves right of it.
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(qRgb(220, 38, 38));
    const QString logo_path = root() + "/logo.png";
    ASSERT_TRUE(logo.save(logo_path));
    const QImage with_logo = paint_student_result_image({.center_logo_path = logo_path});
    // 200 × 100 scaled by 0.38 gives 76 × 38, which covers rows 22 to 59 from the top of its
    // square, so row 40 is red and row 70 is not. Centred in the square it would start at row 41
    // and fail both checks.
    EXPECT_EQ(with_logo.pixel(78, 40), qRgb(220, 38, 38));
    EXPECT_EQ(with_logo.pixel(78, 70), NAVY);  // 38 px high, so below it the band shows
    const QImage missing_logo = paint_student_result_image({.center_logo_path = root() + "/none.png"});
    EXPECT_EQ(missing_logo.pixel(78, 40), NAVY);
}

TEST_F(LearningResultImageTest, InformationBlockGainsARowForTheCourse) {
    const auto block_height = [](const StudentResultImageOptions& options) {
        const QImage image = paint_student_result_image(options);
        // The search starts at row 148, under the header. run_length stops at the first pixel of
        // another colour, so column 300 has to stay clear of text inside the block.
        const int top = first_row_with(image, 300, SOFT, 148);
        return run_length(image, 300, SOFT, top);
    };
    const int three_rows = block_height({});
    EXPECT_EQ(block_height({.semester = "HK1"}) - three_rows,
              block_height({.school_year = "2025-2026"}) - three_rows);
    EXPECT_GE(block_height({.school_year = "2025-2026", .semester = "HK1"}) - three_rows, 40);
}

TEST_F(LearningResultImageTest, AttendanceCellsTakeTheirStatusColoursAndTheSummaryCountsThem) {
    StudentResultImageOptions options;
    options.student_id = "s1";
    options.enrolled_from = "03/03/2025";
    options.attendance_sessions = {
        result_session(1, {result_record("s1", "present")}, "Buổi 1"),  // before joining
        result_session(3, {result_record("s1", "late")}),
        result_session(4, {result_record("s1", "excused")}),
        result_session(5, {result_record("s1", "trial")}),
        result_session(6, {result_record("s2", "present")}),  // no record: absent
        result_session(7, {result_record("s1", "present")}),
    };
    const QImage image = paint_student_result_image(options);

    // The cells' backgrounds, read at each cell's middle row of its second column.
    const int first_cell_x = 40 + 59;
    // The first cell's colour must not occur higher up in this column, or top would point at the
    // wrong block.
    const int top = first_row_with(image, first_cell_x, 0xFFFEF3C7);
    ASSERT_GT(top, 0);
    // In the order of the sessions: before joining, late, excused, trial, absent, present. Late
    // shares its green with present. Cells stand 126 px apart, and the slot after the sixth must
    // be white.
    const QRgb backgrounds[] = {0xFFFEF3C7, 0xFFDCFCE7, 0xFFFDE68A, 0xFFFEF9C3, 0xFFFEE2E2, 0xFFDCFCE7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image.pixel(first_cell_x + i * 126, top + 30), backgrounds[i]) << i;
    EXPECT_EQ(image.pixel(first_cell_x + 6 * 126, top + 30), qRgb(255, 255, 255));
    EXPECT_EQ(runs_of(image, 45, GREEN_FILL), 2);  // the average row and the summary box

    struct Case {
        const char* label;
        std::vector<Document> sessions;
        const char* text;
    };
    // Sessions before the joining date count in the total alone. In the first case five remain:
    // late and present make X 2, trial makes T 1, so the rate is (2 + 1) ÷ 5 = 60.0%; excused and
    // absent only enlarge the divisor. With nothing left to divide by, the rate is 0.0%.
    const Case cases[] = {
        {"the sessions above", options.attendance_sessions,
         "Tổng 6 buổi  ·  X 2  ·  P 1  ·  T 1  ·  Nghỉ KP 1  ·  Tỷ lệ có học 60.0%"},
        {"two of three",
         {result_session(3, {result_record("s1", "x")}), result_session(4, {result_record("s1", "T")}),
          result_session(5, {})},
         "Tổng 3 buổi  ·  X 1  ·  P 0  ·  T 1  ·  Nghỉ KP 1  ·  Tỷ lệ có học 66.7%"},
        {"all before joining",
         {result_session(1, {result_record("s1", "present")}), result_session(2, {})},
         "Tổng 2 buổi  ·  X 0  ·  P 0  ·  T 0  ·  Nghỉ KP 0  ·  Tỷ lệ có học 0.0%"},
        {"all present",
         {result_session(3, {result_record("s1", "present")})},
         "Tổng 1 buổi  ·  X 1  ·  P 0  ·  T 0  ·  Nghỉ KP 0  ·  Tỷ lệ có học 100.0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attendance_summary_text(c.sessions, "s1", options.enrolled_from), QString::fromUtf8(c.text))
            << c.label;

    // Without sessions: the empty notice and no summary box.
    const QImage empty = paint_student_result_image({.student_id = "s1"});
    EXPECT_EQ(runs_of(empty, 45, GREEN_FILL), 1);
}

TEST_F(LearningResultImageTest, ScoresPrintShortestWithTiesToEven) {
    // 8.25, 7.75 and 0.125 are exact in binary, so they are true ties and go to the even digit:
    // 8.2, 7.8 and 0.12. Trailing zeros are dropped, numeric text is rounded like a number, other
    // text is kept, and a missing or blank score shows a dash.
    const struct {
        Value score;
        int decimals;
        const char* text;
    } rows[] = {
        {9.0, 1, "9"},        {8.25, 1, "8.2"},   {7.75, 1, "7.8"},   {7.8, 2, "7.8"},
        {8.17, 2, "8.17"},    {0.125, 2, "0.12"}, {"8.25", 1, "8.2"}, {Document{{"score", 9.5}}, 1, "9.5"},
        {Document{}, 1, "—"}, {Value(), 2, "—"},  {"  ", 1, "—"},     {"vắng thi", 1, "vắng thi"},
        {"nan", 1, "nan"},    {10, 2, "10"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(format_result_score(row.score, row.decimals), QString::fromUtf8(row.text)) << row.text;
}

TEST_F(LearningResultImageTest, SafeFilenameKeepsLettersOfAnyScript) {
    EXPECT_EQ(safe_filename(""), "hoc_sinh");
    EXPECT_EQ(safe_filename("Nguyễn Văn An"), "Nguyễn_Văn_An");
    EXPECT_EQ(safe_filename("Lê-Thị_Hoa/10A:1"), "Lê-Thị_Hoa_10A_1");
    // The limit is 40 characters unless one is given. Blanks, slashes and colons each turn into
    // one underscore: below, a limit of 5 keeps the four letters of Trần and the underscore for
    // the blank.
    EXPECT_EQ(safe_filename(QString(50, 'a')), QString(40, 'a'));
    EXPECT_EQ(safe_filename("Trần Bình", 5), "Trần_");
}

}  // namespace
