/*
 * Checks how finished classes are listed, filtered and counted in the history dialog, and how the
 * closing note is read from the finish dialog. The history cases build classroom documents with
 * finished(), pass them to a ClassHistoryDialog along with a map from teacher id to name, and read
 * the table back column by column. The dialog opens filtered to the current month, so a test calls
 * all_periods() first when its classes fall outside that month.
 */
#include "views/classes/class_history_dialog.h"

#include "views/classes/finish_class_dialog.h"
#include "views/classes_view_fixture.h"
#include "views/personnel_view_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {

class ClassHistoryDialogTest : public ClassesFixture {
protected:
    // A finished class of `month`/2026 unless `extra` says otherwise.
    Document finished(const QString& name, int month, const Value& finished_at, const Document& extra = {}) {
        Document doc = build_classroom_doc(center, name, month, 2026);
        doc.set(QStringLiteral("_id"), new_id());
        doc.set(QStringLiteral("class_status"), CLASS_STATUS_FINISHED);
        doc.set(QStringLiteral("is_active"), false);
        doc.set(QStringLiteral("finished_at"), finished_at);
        // Extra fields are set last so that they replace the defaults above; a null Value here
        // blanks out class_month or class_year.
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return doc;
    }

    QHash<QString, QString> teachers() const {
        return {{an, QStringLiteral("Nguyễn Văn An")}, {binh, QStringLiteral("Trần Thị Bình")}};
    }

    // Index 0 of both combos is the entry that filters nothing out, which puts July at month index
    // 7.
    static void all_periods(ClassHistoryDialog& dialog) {
        dialog.month_combo()->setCurrentIndex(0);
        dialog.year_combo()->setCurrentIndex(0);
    }
    static QStringList column(const ClassHistoryDialog& dialog, int index) {
        return table_column(dialog.table(), index);
    }
};

TEST(ClassFinishDate, ReadsDateTimesDayTextAndIsoTextByTheirOwnDay) {
    struct Case {
        const char* what;
        Value stored;
        std::optional<QDate> day;
    };
    // The day is expected as written, with no shift between time zones. 01:00+07:00 on 12 June is
    // still 11 June in UTC, yet 12 June must come back. The number 20260610 looks like a day but
    // is not read as one.
    const Case cases[] = {
        {"a date-time late in the UTC day keeps that day", DateTime::from_civil(2026, 6, 10, 23, 30),
         QDate(2026, 6, 10)},
        {"dd/mm/yyyy text", QStringLiteral(" 09/06/2026 "), QDate(2026, 6, 9)},
        {"ISO text with Z", QStringLiteral("2026-06-12T23:59:00Z"), QDate(2026, 6, 12)},
        {"ISO text with an offset", QStringLiteral("2026-06-12T01:00:00+07:00"), QDate(2026, 6, 12)},
        {"a bare ISO date", QStringLiteral("2026-06-11"), QDate(2026, 6, 11)},
        {"unreadable text", QStringLiteral("hôm qua"), std::nullopt},
        {"a day that does not exist", QStringLiteral("31/02/2026"), std::nullopt},
        {"empty text", QString(), std::nullopt},
        {"a number", 20260610, std::nullopt},
        {"missing", Value(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document classroom;
        // The missing case leaves the key out instead of storing a null under it.
        if (!c.stored.is_null())
            classroom.set(QStringLiteral("finished_at"), c.stored);
        EXPECT_EQ(class_finish_date(classroom), c.day);
    }
}

TEST_F(ClassHistoryDialogTest, ListsLatestFinishFirstThenNameDescendingWithUndatedClassesLast) {
    std::vector<Document> classes{
        finished(QStringLiteral("Anh văn"), 6, QStringLiteral("10/06/2026")),
        finished(QStringLiteral("Không rõ"), 6, QStringLiteral("không đọc được")),
        finished(QStringLiteral("Toán"), 6, DateTime::from_civil(2026, 6, 10, 23, 30),
                 {{QStringLiteral("class_month"), Value()},
                  {QStringLiteral("class_year"), Value()},
                  {QStringLiteral("semester"), QStringLiteral("Tháng 06")},
                  {QStringLiteral("school_year"), QStringLiteral("2026")}}),
        finished(QStringLiteral("Lý"), 5, QStringLiteral("2026-06-12T08:00:00Z")),
        finished(QStringLiteral("Cũ"), 1, QStringLiteral("2025-12-20"),
                 {{QStringLiteral("class_year"), 2025}}),
    };
    ClassHistoryDialog dialog(classes, teachers());
    all_periods(dialog);

    // Toán and Anh văn both ended on 10 June, so the name decides between them, in descending
    // order. Không rõ has text that gives no day and goes last, below even the class from 2025.
    EXPECT_EQ(column(dialog, 0), (QStringList{"Lý", "Toán", "Anh văn", "Cũ", "Không rõ"}));
    EXPECT_EQ(column(dialog, 3), (QStringList{"12/06/2026", "10/06/2026", "10/06/2026", "20/12/2025", "—"}));
    // Toán has neither class_month nor class_year, so its period is put together from semester and
    // school_year.
    EXPECT_EQ(column(dialog, 1),
              (QStringList{"05/2026", "Tháng 06 / 2026", "06/2026", "01/2025", "06/2026"}));
    EXPECT_EQ(dialog.summary_label()->text(), QStringLiteral("5 lớp đã kết thúc"));
    QStringList years;
    for (int i = 0; i < dialog.year_combo()->count(); ++i)
        years << dialog.year_combo()->itemText(i);
    EXPECT_EQ(years, (QStringList{"Tất cả năm", "2026", "2025"}));
}

TEST_F(ClassHistoryDialogTest, StartsOnTodaysMonthAndFiltersByPeriodAndSearch) {
    std::vector<Document> classes{
        // Opened in March without an end, finished in June: it ran in June.
        finished(QStringLiteral("Toán 6A"), 3, QStringLiteral("10/06/2026"),
                 {{QStringLiteral("teacher_id"), oid(an)},
                  {QStringLiteral("finish_note"), QStringLiteral("Lên lớp 7")}}),
        // Finished in May but planned to the end of July.
        finished(QStringLiteral("Anh văn B1"), 2, QStringLiteral("20/05/2026"),
                 {{QStringLiteral("expected_end_date"), QStringLiteral("31/07/2026")},
                  {QStringLiteral("teacher_id"), oid(binh)},
                  {QStringLiteral("teacher_ids"), ids({binh, an})}}),
        finished(QStringLiteral("Lý 9"), 1, QStringLiteral("28/02/2026")),
    };
    // A class is matched by the span from its opening month to the later of its finish and its
    // planned end. Anh văn B1 finished in May but was planned to 31 July, so it shows in June and
    // in July. Lý 9 ended in February and drops out, leaving 2 of 3.
    ClassHistoryDialog dialog(classes, teachers());
    EXPECT_EQ(dialog.month_combo()->currentText(), QStringLiteral("Tháng 06"));
    EXPECT_EQ(dialog.year_combo()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(column(dialog, 0), (QStringList{"Toán 6A", "Anh văn B1"}));
    EXPECT_EQ(dialog.summary_label()->text(), QStringLiteral("Hiển thị 2/3 lớp"));

    dialog.month_combo()->setCurrentIndex(7);  // July
    EXPECT_EQ(column(dialog, 0), QStringList{"Anh văn B1"});

    all_periods(dialog);
    EXPECT_EQ(dialog.summary_label()->text(), QStringLiteral("3 lớp đã kết thúc"));
    struct Case {
        QString text;
        QStringList names;
    };
    // The search covers teacher, finish note and period, whatever the letter case, and text of
    // spaces alone filters nothing. Anh văn B1 has An in teacher_ids but Bình as teacher_id, so
    // searching for An must miss it.
    for (const Case& c :
         {// The main teacher only, not an assistant.
          Case{QStringLiteral("văn an"), {"Toán 6A"}}, Case{QStringLiteral("LÊN LỚP"), {"Toán 6A"}},
          Case{QStringLiteral("tháng 01/2026"), {"Lý 9"}},
          Case{QStringLiteral("   "), {"Toán 6A", "Anh văn B1", "Lý 9"}}}) {
        SCOPED_TRACE(c.text.toStdString());
        dialog.search_field()->setText(c.text);
        EXPECT_EQ(column(dialog, 0), c.names);
    }
    // The blank search ran last, so all three rows are in the table again.
    EXPECT_EQ(column(dialog, 2), (QStringList{"Nguyễn Văn An", "Trần Thị Bình", "—"}));
    EXPECT_EQ(column(dialog, 4), (QStringList{"Lên lớp 7", "—", "—"}));
}

TEST_F(ClassHistoryDialogTest, CountsRosterStudentsThatStillExistActiveOrNot) {
    const QString kept = add_student(QStringLiteral("Hà"));
    const QString inactive = add_student(QStringLiteral("Vy"), false);
    const QString gone = new_id().hex();
    std::vector<Document> classes{
        finished(QStringLiteral("Toán 6A"), 6, QStringLiteral("10/06/2026"),
                 {{QStringLiteral("student_ids"), ids({kept, inactive, gone, kept})}}),
        finished(QStringLiteral("Anh văn"), 6, QStringLiteral("11/06/2026")),
    };
    ClassHistoryDialog dialog(classes, {});
    // The Toán 6A roster has four entries: the repeat of kept counts once and the id with no
    // student behind it not at all, which leaves 2. Anh văn finished a day later, so its 0 comes
    // first.
    EXPECT_EQ(column(dialog, 5), (QStringList{"0", "2"}));
    EXPECT_EQ(column(dialog, 2), (QStringList{"—", "—"}));

    ClassHistoryDialog empty({}, {});
    EXPECT_EQ(empty.summary_label()->text(), QStringLiteral("Chưa có lớp nào được đánh dấu kết thúc."));
    EXPECT_EQ(empty.table()->rowCount(), 0);
}

TEST(FinishClassDialog, GivesTheTrimmedNote) {
    FinishClassDialog dialog(QStringLiteral("Toán 6A"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kết thúc lớp — Toán 6A"));
    // The note can be read without accepting the dialog first.
    EXPECT_EQ(dialog.get_note(), QString());
    dialog.note_edit()->setPlainText(QStringLiteral("\n  Hoàn thành khóa, lên lớp tiếp theo  \n"));
    EXPECT_EQ(dialog.get_note(), QStringLiteral("Hoàn thành khóa, lên lớp tiếp theo"));
}

}  // namespace
