/*
 * Checks GradeService from a single saved column up to the reports over all classes, on a local
 * and on a server store. A column is identified by its class, its day and its trimmed name, and
 * lists run newest day first; most expectations build on these two rules. The fixture makes one
 * class of three students, and tests save columns through the service or write unusual records
 * straight to the store. Workbooks written on the spot feed the imports. A second fixture hooks
 * into the server client to slip in another person's write or to count reads.
 */
#include "services/grade_service.h"

#include "db/connection.h"
#include "models/grade_column.h"
#include "reports/grade_templates.h"
#include "reports/workbook_editor.h"
#include "reports/xlsx_fixture.h"
#include "services/classroom_fixture.h"
#include "support/counting_database.h"
#include "support/seams.h"

#include <QFile>

#include <functional>

namespace {

// Takes the score as a Value, so a test can pass a number, typed text or nothing at all and see
// how a save reads it.
Document grade_record(const QString& student, const Value& score, const char* note = "") {
    return Document{{"student_id", student}, {"score", score}, {"note", note}};
}

// Keeps the order of the columns, so a comparison with the result checks the sorting too.
QStringList column_names(const std::vector<Document>& columns) {
    QStringList out;
    for (const Document& column : columns)
        out << column.value(u"grade_name").text();
    return out;
}

}  // namespace

// Every test written for this fixture runs once per store, with the parameter true for the local
// one. An expectation therefore has to hold for both, unless the test asks GetParam() itself.
class GradeServiceTest : public ClassroomServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    void SetUp() override {
        ClassroomServiceTest::SetUp();
        // A failed assertion in the base SetUp only returns from that function. Without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        an = add_student("Nguyễn Văn An", "0901");
        // Binh has no phone, so an import can find this student only by name, while Chi's number
        // lets a row match under a wrong name.
        binh = add_student("Trần Bình", "");
        chi = add_student("Lê Chi", "0903");
        // The roster holds ObjectIds, as the class document stores them, while the tests keep the
        // ids as hex text.
        Array roster;
        for (const QString& id : {an, binh, chi})
            roster.push_back(*to_object_id(QStringView(id)));
        class_id = add_class(QStringLiteral("Toán A"), campus_a,
                             Document{{"student_ids", roster},
                                      {"teacher_id", *to_object_id(QStringView(teacher_profile))},
                                      {"school_year", "2024-2025"},
                                      {"semester", "Học kỳ 1"}});
    }

    // Clears injected faults before the base fixture is taken down, so that none of them hits a
    // write made later.
    void TearDown() override {
        FileServerFaults::clear();
        ClassroomServiceTest::TearDown();
    }

    // Only creates the student. Joining a class takes a separate change to its roster, which some
    // tests leave out on purpose.
    QString add_student(const char* name, const char* phone, bool active = true) {
        const ObjectId id = new_id();
        store(QStringLiteral("students"))
            ->insert_one(Document{{"_id", id},
                                  {"center_id", *to_object_id(QStringView(center))},
                                  {"full_name", name},
                                  {"contact_phone", phone},
                                  {"is_active", active}});
        return id.hex();
    }

    // Matches the whole action text, so the count also proves the wording with its class and
    // column name.
    qint64 audits(const QString& action) {
        return store(QStringLiteral("audit_logs"))->count_documents(Document{{"action", action}});
    }

    // Without an id the service looks for the column by day and name; with one it changes that
    // column. A null actor stands for the owner, so tests about rights pass their own.
    ServiceResult save(const char* name, const char* day, std::vector<Document> records,
                       const QString& id = {}, const ActorScope* actor = nullptr) {
        return grades.save_entry(actor ? *actor : owner(), class_id, QString::fromUtf8(name), Value(day),
                                 records, {}, id);
    }

    GradeService grades;
    QString an, binh, chi;
    QString class_id;
};

// Follows one column through repeated saves, then shows which differences in name or day make a
// new column and which input is refused.
TEST_P(GradeServiceTest, ASaveWithoutIdKeepsTheColumnOfItsDayAndTrimmedName) {
    const ServiceResult first = save("Miệng", "2025-03-05", {grade_record(an, 8), grade_record(binh, "7.5")});
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    EXPECT_EQ(first.message, QStringLiteral("Lưu điểm thành công."));
    EXPECT_EQ(audits(QStringLiteral("Nhập điểm lớp Toán A: Miệng")), 1);

    // The blanks around the name and the time of day both fall away, so this reaches the first
    // column again. The day is taken as written: moved to a zone seven hours ahead, 17:30Z would
    // be 00:30 on the 6th and make a second column.
    const ServiceResult again = save(" Miệng ", "2025-03-05T17:30:00Z", {grade_record(chi, 9)});
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.id, first.id);
    const std::optional<Document> kept = grades.get_entry(owner(), *first.id);
    ASSERT_TRUE(kept);
    // A save replaces the whole list of records rather than merging it. The second save names only
    // Chi, so An's 8 is gone.
    EXPECT_EQ(GradeService::score_for_student(*kept, an), QString()) << "a student left out loses the score";
    EXPECT_EQ(GradeService::score_for_student(*kept, chi), QStringLiteral("9.0"));
    EXPECT_EQ(kept->value(u"teacher_user_id").text(), user_id);

    ASSERT_TRUE(save("miệng", "2025-03-05", {}).ok);
    ASSERT_TRUE(save("Miệng", "2025-03-06", {}).ok);
    EXPECT_EQ(column_names(grades.list_entries(owner(), class_id)), (QStringList{"Miệng", "Miệng", "miệng"}))
        << "newest day first, then name; letter case makes another column";

    // A save accepts the day in year-first form only. The day-first form refused here is the one
    // the import files use.
    EXPECT_EQ(save("Miệng", "05/03/2025", {}).message, QStringLiteral("Invalid grade_date"));
    EXPECT_EQ(save("  ", "2025-03-05", {}).message, QStringLiteral("Grade name is required"));
    EXPECT_EQ(save("Miệng", "2025-03-05", {grade_record(QStringLiteral("x"), 1)}).message,
              QStringLiteral("Invalid student_id"));
    // Number parsers commonly accept "nan", and one such score would spoil any average it enters,
    // so it has to be refused by itself.
    EXPECT_EQ(save("Miệng", "2025-03-05", {grade_record(an, "nan")}).message,
              QStringLiteral("Invalid score: nan"));

    // The middle column has neither a name nor records and is passed over, so three are given and
    // two are saved and counted.
    const ServiceResult multi = grades.save_multi_entries(owner(), class_id, Value("2025-03-07"),
                                                          {{QStringLiteral("Nói"), {grade_record(an, 8)}},
                                                           {QStringLiteral(""), {}},
                                                           {QStringLiteral("Viết"), {}}});
    EXPECT_TRUE(multi.ok);
    EXPECT_EQ(multi.message, QStringLiteral("Đã lưu 2 cột điểm."));
    EXPECT_EQ(multi.count, 2);
    // When only nameless columns are given, the answer is about the name. An empty list has a
    // message of its own, checked next.
    const ServiceResult none =
        grades.save_multi_entries(owner(), class_id, Value("2025-03-07"), {{QStringLiteral(" "), {}}});
    EXPECT_EQ(none.message, QStringLiteral("Grade name is required"));
    EXPECT_EQ(grades.save_multi_entries(owner(), class_id, Value("2025-03-07"), {}).message,
              QStringLiteral("Không lưu được cột điểm nào."));
}

// Changing a column by its id can give it the day and name of another one. That must be refused
// without touching either, while a change that keeps the column's own day and name must go
// through.
TEST_P(GradeServiceTest, AColumnIsNeverMovedOntoAnotherOfItsDayAndName) {
    if (!GetParam())
        ensure_indexes();  // the server refuses a second key; the answer must be ours
    // Two columns of the same day, so a rename alone is enough to make them clash.
    const ServiceResult oral = save("Miệng", "2025-03-05", {grade_record(an, 8)});
    const ServiceResult quiz = save("15 phút", "2025-03-05", {grade_record(an, 6)});
    ASSERT_TRUE(oral.ok && quiz.ok);

    // The time is cut off before the comparison, so 10:00 on 5 March meets the oral column of that
    // day. Had the save gone ahead, An's 8 would now read 1.
    EXPECT_EQ(save("Miệng", "2025-03-05T10:00:00", {grade_record(an, 1)}, *quiz.id).message,
              QStringLiteral("Lớp đã có cột điểm «Miệng» ngày 05/03/2025."));
    EXPECT_EQ(column_names(grades.list_entries(owner(), class_id)), (QStringList{"15 phút", "Miệng"}));
    EXPECT_EQ(GradeService::score_for_student(*grades.get_entry(owner(), *oral.id), an),
              QStringLiteral("8.0"));

    // Renaming to a free name, or keeping its own, is a change in place.
    const ServiceResult renamed = save("Kiểm tra 15 phút", "2025-03-06", {grade_record(an, 7)}, *quiz.id);
    ASSERT_TRUE(renamed.ok) << renamed.message.toStdString();
    EXPECT_EQ(renamed.id, quiz.id);
    // Saves under the name and day the column already has. The search for a clash must leave out
    // the column being changed, or no score could be corrected by id.
    EXPECT_TRUE(save("Kiểm tra 15 phút", "2025-03-06", {grade_record(an, 7.5)}, *quiz.id).ok);
    const Document moved = *grades.get_entry(owner(), *quiz.id);
    // Brings the stored date to a plain day first, so the comparison doesn't depend on the form in
    // which a store returns it.
    EXPECT_EQ(normalize_grade_date(moved.value(u"grade_date")), DateTime::from_civil(2025, 3, 6));
    EXPECT_EQ(GradeService::score_for_student(moved, an), QStringLiteral("7.5"));

    // A column is changed only through its own class, and only when it exists.
    const QString other = add_class(QStringLiteral("Văn B"), campus_a);
    // The id exists but belongs to a column of another class. The answer is the same as for an
    // unknown id, so it doesn't tell that the column is there.
    EXPECT_EQ(
        grades.save_entry(owner(), other, QStringLiteral("Miệng"), Value("2025-03-09"), {}, {}, *oral.id)
            .message,
        QStringLiteral("Không tìm thấy cột điểm."));
    EXPECT_EQ(save("Miệng", "2025-03-05", {}, new_id().hex()).message,
              QStringLiteral("Không tìm thấy cột điểm."));
    EXPECT_EQ(column_names(grades.list_entries(owner(), class_id)),
              (QStringList{"Kiểm tra 15 phút", "Miệng"}));
}

// Tries three kinds of change, scores, formula and remark, with one actor after another. An actor
// needs both a role that may work on grades and a class within sight, and failing either one
// refuses all three.
TEST_P(GradeServiceTest, ChangesNeedTheGradePagesAndAVisibleClass) {
    const ActorScope group_admin{UserRole::GROUP_ADMIN, center, {}, user_id};
    const QString read_only = QStringLiteral("Quản trị tổng chỉ được xem, không được sửa điểm.");
    // An empty refusal means each action answers with its own text. Only the group administrator
    // has one common message, since that role may look but not change. Staff get in through a
    // granted page, either "learning" or "classes", but the same grant doesn't help an unknown or
    // missing role.
    const struct {
        const char* who;
        ActorScope actor;
        bool allowed;
        QString refusal;  // of a save; the formula and remarks name their own
    } rows[] = {
        {"owner", owner(), true, {}},
        {"branch manager of the campus", {UserRole::BRANCH_MANAGER, center, campus_a, user_id}, true, {}},
        {"teacher of the class", teacher(), true, {}},
        {"staff with grades", account(Value("STAFF"), {QStringLiteral("learning")}), true, {}},
        {"staff with classes", account(Value("STAFF"), {QStringLiteral("classes")}), true, {}},
        {"group administrator", group_admin, false, read_only},
        {"accountant", {UserRole::ACCOUNTANT, center, {}, user_id}, false, {}},
        {"staff by default", account(Value("STAFF")), false, {}},
        {"unknown role", account(Value("HIEU_TRUONG"), {QStringLiteral("learning")}), false, {}},
        {"missing role", account(Value(), {QStringLiteral("learning")}), false, {}},
        {"teacher of another class", assistant(), false, {}},
        {"manager of the other campus", {UserRole::BRANCH_MANAGER, center, campus_b, user_id}, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.who);
        // Picks the text to expect: the row's common refusal when it has one, otherwise the text
        // of the action at hand.
        const auto refused = [&](const QString& own) { return row.refusal.isEmpty() ? own : row.refusal; };
        // Each allowed actor saves the same day and name, so they all write to one column and the
        // class doesn't fill up with copies.
        const ServiceResult saved = save("Miệng", "2025-03-05", {grade_record(an, 8)}, {}, &row.actor);
        EXPECT_EQ(saved.ok, row.allowed);
        const ServiceResult formula = grades.save_grade_formula(row.actor, class_id, default_formula());
        const ServiceResult remark =
            grades.save_student_remark(row.actor, class_id, an, QStringLiteral("Tốt"));
        EXPECT_EQ(formula.ok, row.allowed);
        EXPECT_EQ(remark.ok, row.allowed);
        if (!row.allowed) {
            EXPECT_EQ(saved.message, refused(QStringLiteral("Không có quyền nhập điểm lớp này.")));
            EXPECT_EQ(formula.message, refused(QStringLiteral("Không có quyền cấu hình bảng điểm lớp này.")));
            EXPECT_EQ(remark.message, refused(QStringLiteral("Không có quyền lưu nhận xét lớp này.")));
        }
    }

    // What cannot be seen reads as nothing.
    ASSERT_TRUE(save("Miệng", "2025-03-05", {grade_record(an, 8)}).ok);
    // Reads by an actor who can't see the class return empty results rather than errors: no
    // columns, no students, the default formula, no report and an empty remark.
    EXPECT_TRUE(grades.list_entries(assistant(), class_id).empty());
    EXPECT_TRUE(grades.get_class_students(assistant(), class_id).empty());
    EXPECT_EQ(grades.get_grade_formula(assistant(), class_id), default_formula());
    EXPECT_FALSE(grades.build_class_grade_report(assistant(), class_id));
    EXPECT_EQ(grades.get_student_remark(assistant(), class_id, an), QString());
    EXPECT_FALSE(
        grades.get_entry(assistant(), grades.list_entries(owner(), class_id)[0].value(u"_id").text()));
    // The group administrator still reads.
    EXPECT_EQ(grades.list_entries(group_admin, class_id).size(), 1u);
}

TEST_P(GradeServiceTest, RemarksAreKeptPerStudent) {
    ASSERT_TRUE(grades.save_student_remark(owner(), class_id, an, QStringLiteral("  Chăm chỉ ")).ok);
    ASSERT_TRUE(grades.save_student_remark(teacher(), class_id, binh, QStringLiteral("Cần cố gắng")).ok);
    // An empty text is saved like any other remark. It overwrites the old one instead of removing
    // the student from the map.
    EXPECT_EQ(grades.save_student_remark(owner(), class_id, an, QStringLiteral("")).message,
              QStringLiteral("Đã lưu nhận xét."));
    const Document remarks = stored(class_id)->value(u"grade_report_remarks").as_document();
    EXPECT_EQ(remarks, (Document{{an, ""}, {binh, "Cần cố gắng"}})) << "an emptied remark keeps its key";
    EXPECT_EQ(grades.get_student_remark(owner(), class_id, binh), QStringLiteral("Cần cố gắng"));

    // A student id is a key of the map: nothing else may name a field.
    for (const char* bad : {"a.b", "$set", "", "grade_formula", "0123456789abcdef01234567.x"}) {
        // The id becomes part of a field path, where a dot would reach into a nested field and a
        // leading "$" could be read as an operator. The last example starts with 24 valid hex
        // digits, so checking only the beginning would let it through.
        EXPECT_EQ(grades.save_student_remark(owner(), class_id, QString::fromUtf8(bad), QStringLiteral("x"))
                      .message,
                  QStringLiteral("Học viên không hợp lệ."))
            << bad;
    }
    // Reads the class back after the refusals: the map is unchanged and no field named after a bad
    // id has appeared.
    EXPECT_EQ(stored(class_id)->value(u"grade_report_remarks").as_document(), remarks);
    EXPECT_FALSE(stored(class_id)->contains(u"grade_formula"));

    // A map stored as null takes its first remark.
    const QString bare =
        add_class(QStringLiteral("Văn B"), campus_a, Document{{"grade_report_remarks", Value()}});
    // The field exists but holds null, so the save can't count on a map being there to add a key
    // to.
    ASSERT_TRUE(grades.save_student_remark(owner(), bare, chi, QStringLiteral("Giỏi")).ok);
    EXPECT_EQ(grades.get_student_remark(owner(), bare, chi), QStringLiteral("Giỏi"));
}

// A formula lists the class's columns with a weight each. This checks how that list is kept in
// step when columns are added or are unknown, and how the weights enter the average.
TEST_P(GradeServiceTest, TheFormulaFollowsTheColumns) {
    // The oral column is a day newer than the test, so it comes first in the list, and the formula
    // below has to follow that order.
    const ServiceResult oral = save("Miệng", "2025-03-06", {grade_record(an, 8), grade_record(binh, 4)});
    const ServiceResult test = save("Giữa kỳ", "2025-03-05", {grade_record(an, 6)});
    ASSERT_TRUE(oral.ok && test.ok);
    // Nothing was saved yet, so the formula is made up from the columns: plain average, each
    // column switched on with weight 0.
    EXPECT_EQ(grades.get_grade_formula(owner(), class_id),
              (GradeFormula{FORMULA_MODE_AVERAGE, {{*oral.id, true, 0}, {*test.id, true, 0}}}));

    // Gives the columns in the wrong order and adds an id that no column has. Alignment must drop
    // that id and reorder the other two without losing their weights.
    const GradeFormula asked{FORMULA_MODE_WEIGHTED,
                             {{"gone", true, 50}, {*test.id, true, 70}, {*oral.id, true, 30}}};
    const ServiceResult saved = grades.save_grade_formula(owner(), class_id, asked);
    EXPECT_EQ(saved.message, QStringLiteral("Đã lưu công thức tính trung bình."));
    const GradeFormula aligned{FORMULA_MODE_WEIGHTED, {{*oral.id, true, 30}, {*test.id, true, 70}}};
    EXPECT_EQ(grades.get_grade_formula(owner(), class_id), aligned);
    // The stored document is already the aligned form, so the tidying happens on saving and not
    // only when the formula is read.
    EXPECT_EQ(stored(class_id)->value(u"grade_formula"), Value(aligned.to_document()));

    // The oldest day of the three, so the new column goes to the end. It joins the saved formula
    // with weight 0 and doesn't change the averages until somebody weights it.
    const ServiceResult later = save("Cuối kỳ", "2025-03-01", {grade_record(an, 10)});
    EXPECT_EQ(grades.get_grade_formula(owner(), class_id).columns.back(),
              (FormulaColumn{*later.id, true, 0}));
    const auto matrix = grades.build_score_matrix(owner(), class_id);
    EXPECT_EQ(matrix.columns.size(), 3u);
    const auto averages = grades.compute_averages(owner(), class_id, matrix.students, matrix.columns);
    // An has 8 at weight 30 and 6 at weight 70: (240 + 420) / 100 = 6.6. The 10 in the new column
    // has weight 0 and adds nothing.
    EXPECT_EQ(averages.at(an), 6.6);
    // Binh has only the 4 at weight 30, and the sum is divided by the weights that were used: 120
    // / 30 = 4.0. Divided by 100 it would be 1.2.
    EXPECT_EQ(averages.at(binh), 4.0) << "only the weighted column with a score counts";
    // No score at all gives no average, which is not the same as an average of 0.
    EXPECT_EQ(averages.at(chi), std::nullopt);
}

TEST_P(GradeServiceTest, TheClassReportCarriesScoresAveragesAndRemarks) {
    // One student who isn't on the roster and, next, one who is on it but inactive. Neither may
    // get a row in the report.
    add_student("Ngoài lớp", "");
    const QString gone = add_student("Nghỉ học", "0999", false);
    store(CLASSROOMS)
        ->update_one(Document{{"_id", *to_object_id(QStringView(class_id))}},
                     Document{{"$push", Document{{"student_ids", *to_object_id(QStringView(gone))}}}});
    // The report takes the teacher's name from the profile that the class's teacher_id points at,
    // so the name is set there.
    store(QStringLiteral("teacher_profiles"))
        ->update_one(Document{{"_id", *to_object_id(QStringView(teacher_profile))}},
                     Document{{"$set", Document{{"full_name", "Cô Hoa"}}}});
    const ServiceResult oral = save("Miệng", "2025-03-05", {grade_record(an, 8), grade_record(binh, 9.25)});
    const ServiceResult quiz = save("15 phút", "2025-03-06", {grade_record(an, 7)});
    ASSERT_TRUE(grades.save_student_remark(owner(), class_id, binh, QStringLiteral("Tốt")).ok);

    const std::optional<ClassGradeReport> report = grades.build_class_grade_report(teacher(), class_id);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->class_name, QStringLiteral("Toán A"));
    EXPECT_EQ(report->school_year, QStringLiteral("2024-2025"));
    EXPECT_EQ(report->semester, QStringLiteral("Học kỳ 1"));
    EXPECT_EQ(report->teacher_name, QStringLiteral("Cô Hoa"));
    ASSERT_EQ(report->entries.size(), 2u);
    // The quiz is a day newer than the oral column and therefore entry 0. The score indexes below
    // count in the same order.
    EXPECT_EQ(report->entries[0].entry_id, *quiz.id);
    EXPECT_EQ(report->entries[0].label, QStringLiteral("15 phút (06/03/2025)"));
    EXPECT_EQ(report->entries[1].grade_date, QStringLiteral("05/03/2025"));
    ASSERT_EQ(report->rows.size(), 3u) << "active students of the roster only";
    // Keyed by student, so the checks below don't depend on the order of the rows.
    std::map<QString, GradeReportRow> rows;
    for (const GradeReportRow& row : report->rows)
        rows[row.student_id] = row;
    // An has 8 and 7, which average 7.5. Binh has only the 9.25, and the empty quiz cell must not
    // count as 0.
    EXPECT_EQ(rows[an].average, 7.5);
    EXPECT_EQ(rows[an].scores[1].label, QStringLiteral("Miệng"));
    EXPECT_EQ(rows[an].scores[1].score, QStringLiteral("8.0"));
    EXPECT_EQ(rows[binh].scores[0].score, QString());
    EXPECT_EQ(rows[binh].average, 9.25);
    EXPECT_EQ(rows[binh].remark, QStringLiteral("Tốt"));
    EXPECT_EQ(rows[chi].average, std::nullopt);
    EXPECT_EQ(rows[chi].contact_phone, QStringLiteral("0903"));
    EXPECT_EQ(oral.id, report->entries[1].entry_id);

    // The teacher id belongs to no profile, as if the profile had been deleted. Chi is on this
    // roster as well as on the first.
    const QString other = add_class(QStringLiteral("Anh C"), campus_a,
                                    Document{{"school_year", "2024-2025"},
                                             {"semester", "Học kỳ 1"},
                                             {"teacher_id", new_id()},
                                             {"student_ids", Array{*to_object_id(QStringView(chi))}}});
    const GradeReportSummary all = grades.build_grade_reports(owner(), QStringLiteral("2024-2025"));
    EXPECT_EQ(all.class_count, 2);
    // Three students in the first class and one in the second. Chi is counted once per class, so
    // the total is of rows, not of different people.
    EXPECT_EQ(all.student_count, 4);
    EXPECT_EQ(all.entry_count, 2);
    ASSERT_EQ(all.reports.size(), 2u);
    EXPECT_EQ(all.reports[0].class_name, QStringLiteral("Anh C")) << "the class list's order";
    EXPECT_EQ(all.reports[0].teacher_name, QString()) << "a deleted profile names nobody";
    EXPECT_TRUE(all.reports[0].entries.empty());
    // The student still has a row although the class has no columns, and that row has no cells.
    EXPECT_TRUE(all.reports[0].rows[0].scores.empty());

    EXPECT_EQ(grades.build_grade_reports(owner(), {}, {}, other).class_count, 1);
    // The teacher may not see this class, so asking for it by id yields an empty summary with zero
    // counts, not an error.
    const GradeReportSummary hidden = grades.build_grade_reports(teacher(), {}, {}, other);
    EXPECT_EQ(hidden.class_count, 0);
    EXPECT_EQ(hidden.student_count, 0);
    EXPECT_TRUE(hidden.reports.empty());
}

// Takes the template round the whole way: written for the class, filled in as a user would, then
// imported as one column named in the file itself.
TEST_P(GradeServiceTest, AFilledTemplateComesBackAsAColumn) {
    const QString blank = root() + QStringLiteral("/mau.xlsx");
    build_grade_template(blank, QStringLiteral("Toán A"), grades.get_class_students(owner(), class_id),
                         QStringLiteral("Miệng"));
    WorkbookEditor editor(blank);
    const QString sheet = editor.find_sheet(QStringLiteral("NhapDiem"));
    // The three students fill rows 6 to 8. Their order isn't taken for granted: the name in column
    // 1 decides which score goes where.
    for (int row = 6; row <= 8; ++row) {
        const QString name = editor.value(sheet, row, 1).text();
        // Text with a decimal comma must be read as 8.5, while the next score is a real number.
        // Chi's cell stays blank, to show what an empty score turns into.
        if (name == QStringLiteral("Nguyễn Văn An"))
            editor.set_value(sheet, row, 3, Value("8,5"));
        else if (name == QStringLiteral("Trần Bình"))
            editor.set_value(sheet, row, 3, Value(9));
        // Each row gets the note, even the one without a score, and the blanks around it must be
        // gone after the import.
        editor.set_value(sheet, row, 4, Value(" ghi chú "));
    }
    const QString filled = editor.save(root() + QStringLiteral("/diem.xlsx"));

    const GradeImportResult imported = grades.import_from_excel(teacher(), class_id, filled);
    ASSERT_TRUE(imported.ok) << imported.message.toStdString();
    EXPECT_EQ(imported.message, QStringLiteral("Lưu điểm thành công."));
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].value(u"grade_name"), Value("Miệng"));
    EXPECT_EQ(GradeService::score_for_student(columns[0], an), QStringLiteral("8.5"));
    EXPECT_EQ(GradeService::score_for_student(columns[0], binh), QStringLiteral("9.0"));
    EXPECT_EQ(GradeService::score_for_student(columns[0], chi), QString());
    // Two scores but three records: the unscored student stays in the column and keeps the note.
    EXPECT_EQ(columns[0][u"records"].as_array().size(), 3) << "a blank score is kept as none";
    EXPECT_EQ(columns[0][u"records"].as_array()[0].as_document().value(u"note"), Value("ghi chú"));

    // The template as downloaded names no grade yet.
    build_grade_template(blank, QStringLiteral("Toán A"), grades.get_class_students(owner(), class_id));
    // Without a name the column can't be identified, so the import stops and the one column from
    // before remains alone.
    EXPECT_EQ(grades.import_from_excel(owner(), class_id, blank).message,
              QStringLiteral("Chưa điền 'Tên điểm' trong file Excel (dòng 2)."));
    EXPECT_EQ(grades.list_entries(owner(), class_id).size(), 1u);
}

// Covers how rows find their student, how rows that fit nobody are reported, and the order in
// which the import answers about rights, the class and the file.
TEST_P(GradeServiceTest, ImportsMatchRowsByNameThenPhone) {
    using Rows = QList<QList<Value>>;
    // Lays out the sheet with two columns: class, day, the two column names, a blank row, the
    // headings, then the students. Each call writes to the same path, so a path kept from an
    // earlier call leads to the latest file.
    const auto file = [&](const char* class_name, Rows students) {
        Rows rows{
            {"Tên lớp", class_name},         {"Ngày", "05/03/2025"}, {"Cột 1", "Nói"}, {"Cột 2", "Viết"}, {},
            {"Họ tên", "SĐT", "Nói", "Viết"}};
        rows.append(students);
        const QString path = root() + QStringLiteral("/nhap.xlsx");
        EXPECT_TRUE(write_rows_workbook(path, QList<Rows>{rows}));
        return path;
    };
    // Four rows that fit nobody in the class. They cover an empty phone, an unknown phone and rows
    // that end after the name.
    const Rows strangers{{"Ai 1", "", 5}, {"Ai 2"}, {"Ai 3", "0000"}, {"Ai 4"}};
    EXPECT_EQ(grades.import_from_excel(owner(), class_id, file("Toán A", strangers)).message,
              QStringLiteral("Không khớp học viên nào trong lớp. Kiểm tra lại Họ tên/SĐT."));

    // The first row has blanks and small letters around An's name and must still match. The second
    // has a wrong name but Chi's phone, and it ends after the first score, so Chi gets nothing in
    // the other column.
    Rows mixed{{" nguyễn văn an ", "", 8, 7}, {"Tên khác", "0903", 9}};
    mixed.append(strangers);
    const QString path = file("toán a", mixed);
    const GradeImportResult imported = grades.import_from_excel(owner(), class_id, path);
    ASSERT_TRUE(imported.ok) << imported.message.toStdString();
    // Four rows are counted but only the first three are named, so a long list doesn't flood the
    // message. The lower-case class name raised no question.
    EXPECT_EQ(imported.message,
              QStringLiteral("Đã lưu 2 cột điểm.\n(4 dòng không khớp: Ai 1, Ai 2, Ai 3...)"));
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    ASSERT_EQ(column_names(columns), (QStringList{"Nói", "Viết"}));
    EXPECT_EQ(GradeService::score_for_student(columns[0], an), QStringLiteral("8.0"));
    EXPECT_EQ(GradeService::score_for_student(columns[0], chi), QStringLiteral("9.0")) << "matched by phone";
    EXPECT_EQ(GradeService::score_for_student(columns[1], chi), QString());
    EXPECT_EQ(normalize_grade_date(columns[0].value(u"grade_date")), DateTime::from_civil(2025, 3, 5));

    // A file of another class is imported only when the user agrees.
    const QString other = file("Văn B", mixed);
    // The first attempt only asks: ok is false and needs_confirmation tells the caller that a
    // second call with the flag set may succeed. That call follows below with the same file.
    const GradeImportResult asked = grades.import_from_excel(owner(), class_id, other);
    EXPECT_FALSE(asked.ok);
    EXPECT_TRUE(asked.needs_confirmation);
    EXPECT_EQ(asked.message,
              QStringLiteral(
                  "File điểm ghi lớp «Văn B», không phải lớp «Toán A». Vẫn nhập điểm vào lớp «Toán A»?"));
    EXPECT_TRUE(grades.import_from_excel(owner(), class_id, other, {.confirm_other_class = true}).ok);

    // Rights come before the file is read; an unreadable file says so.
    EXPECT_EQ(grades.import_from_excel({UserRole::GROUP_ADMIN, center, {}, user_id}, class_id, path).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được sửa điểm."));
    // The accountant may not enter grades at all and gets the general refusal, unlike the group
    // administrator.
    EXPECT_EQ(grades.import_from_excel({UserRole::ACCOUNTANT, center, {}, user_id}, class_id, path).message,
              QStringLiteral("Không có quyền nhập điểm lớp này."));
    // The ending is right but the content is no workbook. Only the start of the message is
    // compared, because the rest carries the reader's own account of the failure.
    const QString text = root() + QStringLiteral("/khong-phai.xlsx");
    QFile junk(text);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a workbook");
    junk.close();
    const GradeImportResult broken = grades.import_from_excel(owner(), class_id, text);
    EXPECT_TRUE(broken.message.startsWith(u"Không đọc được file Excel: ")) << broken.message.toStdString();
    // Unlike the accountant, the assistant isn't refused by role. The class is out of sight and
    // its student list reads as empty, so no row can match and nothing is saved.
    EXPECT_EQ(grades.import_from_excel(assistant(), class_id, path).message,
              QStringLiteral("Không khớp học viên nào trong lớp. Kiểm tra lại Họ tên/SĐT."));
}

// A file typed with separate marks (its names and its class) against the
// roster's composed names.
TEST_P(GradeServiceTest, ADecomposedFileMatchesTheComposedRoster) {
    // Splits each accented letter into a base letter and its marks. The text looks the same but
    // has other code points, so a plain comparison with the roster's names would fail.
    const auto nfd = [](const char* text) {
        return Value(QString::fromUtf8(text).normalized(QString::NormalizationForm_D));
    };
    // The second student is also written in capitals, so letter case and composition have to be
    // evened out together.
    const QList<QList<Value>> rows{{"Tên lớp", nfd("Toán A")},
                                   {"Ngày", "05/03/2025"},
                                   {"Cột 1", "Nói"},
                                   {"Cột 2", "Viết"},
                                   {},
                                   {"Họ tên", "SĐT", "Nói", "Viết"},
                                   {nfd("Nguyễn Văn An"), "", 8, 7},
                                   {nfd("LÊ CHI"), "", 6, 5}};
    const QString path = root() + QStringLiteral("/to_hop.xlsx");
    ASSERT_TRUE(write_rows_workbook(path, QList<QList<QList<Value>>>{rows}));
    const GradeImportResult imported = grades.import_from_excel(owner(), class_id, path);
    ASSERT_TRUE(imported.ok) << imported.message.toStdString();
    // The class name is decomposed too. Compared as it stands, it would pass for another class and
    // the import would stop to ask.
    EXPECT_FALSE(imported.needs_confirmation);
    EXPECT_EQ(imported.message, QStringLiteral("Đã lưu 2 cột điểm."));
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(GradeService::score_for_student(columns[0], an), QStringLiteral("8.0"));
    EXPECT_EQ(GradeService::score_for_student(columns[0], chi), QStringLiteral("6.0"));
}

TEST_P(GradeServiceTest, ScoresAreBoundedAndColumnNamesUnique) {
    // A score beyond any grade scale is no score, so no average turns infinite.
    EXPECT_TRUE(
        save("Miệng", "2025-03-05", {grade_record(an, 1e307)}).message.startsWith(u"Invalid score: "));
    // For typed text the message repeats it exactly. The number above is checked only by its
    // beginning, since its printed form is left open.
    EXPECT_EQ(save("Miệng", "2025-03-05", {grade_record(an, "1e307")}).message,
              QStringLiteral("Invalid score: 1e307"));
    // The bound holds on the negative side too. The values saved next, 11, -2 and 990, show that
    // it isn't the usual ten-point scale.
    EXPECT_EQ(save("Miệng", "2025-03-05", {grade_record(an, "-1001")}).message,
              QStringLiteral("Invalid score: -1001"));
    ASSERT_TRUE(
        save("Miệng", "2025-03-05", {grade_record(an, 11), grade_record(binh, -2), grade_record(chi, 990)})
            .ok);
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(GradeService::score_for_student(columns[0], chi), QStringLiteral("990.0"));

    // Two columns of one name (letter case aside) save nothing.
    const ServiceResult twice = grades.save_multi_entries(
        owner(), class_id, Value("2025-03-07"),
        {{QStringLiteral("Nói"), {grade_record(an, 8)}}, {QStringLiteral(" nói "), {grade_record(an, 5)}}});
    // The whole call is refused before the first of the two is written. Otherwise a column named
    // "Nói" would exist beside the one from above.
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.message, QStringLiteral("Tên các cột điểm không được trùng nhau."));
    EXPECT_EQ(grades.list_entries(owner(), class_id).size(), 1u);
}

// Both columns of a file share one day, so a repeated name would make the second overwrite the
// first. The import has to notice this before it saves anything.
TEST_P(GradeServiceTest, AMultiColumnImportWithARepeatedNameSavesNothing) {
    using Rows = QList<QList<Value>>;
    // Each name is written twice, in the rows that declare the columns and in the headings over
    // the scores.
    const auto file = [&](const char* date, const char* first, const char* second, Rows students) {
        Rows rows{{"Tên lớp", "Toán A"},           {"Ngày", date}, {"Cột 1", first}, {"Cột 2", second}, {},
                  {"Họ tên", "SĐT", first, second}};
        rows.append(students);
        const QString path = root() + QStringLiteral("/nhap.xlsx");
        EXPECT_TRUE(write_rows_workbook(path, QList<Rows>{rows}));
        return path;
    };
    // If this were let through, An's 8 would be replaced by the 4 of the second column without a
    // word.
    const GradeImportResult twice = grades.import_from_excel(
        owner(), class_id, file("05/03/2025", "Nói", "Nói", {{"Nguyễn Văn An", "", 8, 4}}));
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.message, QStringLiteral("Tên các cột điểm không được trùng nhau."));
    EXPECT_TRUE(grades.list_entries(owner(), class_id).empty());

    // A score past any scale stops the import; the average never reads "inf".
    const GradeImportResult huge = grades.import_from_excel(
        owner(), class_id, file("05/03/2025", "Nói", "Viết", {{"Nguyễn Văn An", "", 1e307, 1e307}}));
    // Neither column may be left behind when a score is refused.
    EXPECT_FALSE(huge.ok);
    EXPECT_TRUE(grades.list_entries(owner(), class_id).empty());

    // A day written with a time is that day, not today.
    ASSERT_TRUE(grades
                    .import_from_excel(owner(), class_id,
                                       file("05/03/2025 10:00", "Nói", "Viết", {{"Nguyễn Văn An", "", 8, 7}}))
                    .ok);
    // Both refused imports left nothing, so exactly the two columns of the last one are here.
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(normalize_grade_date(columns[0].value(u"grade_date")), DateTime::from_civil(2025, 3, 5));
}

// Gives each run a readable name in place of an index. The name may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Stores, GradeServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Local") : std::string("Server");
                         });

// Two people at work on one class at the same moment: the other one's write
// lands between this service's read and its write.
class GradeRaceTest : public GradeServiceTest {
protected:
    // Needs the indexes from the start: they are what makes the server refuse a second column with
    // the same key when two saves cross.
    void SetUp() override {
        GradeServiceTest::SetUp();
        ensure_indexes();
    }

    // The factory keeps a function that refers to this fixture and to variables of the test. It is
    // removed and the connection dropped before either can be used after its end.
    void TearDown() override {
        set_database_client_factory({});
        reset_connection_state();
        GradeServiceTest::TearDown();
    }

    // Runs `meanwhile` on the server just before the first write to the collection.
    void before_first_write(const QString& collection, std::function<void()> meanwhile) {
        // The client reports each access with its collection and whether it writes. The functions
        // copy the collection name and `meanwhile`, because they run long after this call has
        // returned.
        set_database_client_factory([=, this](const QString& uri) {
            return std::make_unique<CountingClient>(uri, [=, this](const QString& name, bool write) {
                if (write && name == collection && !_done) {
                    // Set before `meanwhile` runs, so a write made in there can't set it off
                    // again.
                    _done = true;
                    meanwhile();
                }
            });
        });
        // Drops the connection already open. Without this the service would go on using it and the
        // hook would never fire.
        reset_connection_state();
    }

    // Stays true once the hook has fired, so a test gets one interruption.
    bool _done = false;
};

// Both people find no such column and both set out to create it. The one who comes second must end
// up changing the column that is already there.
TEST_P(GradeRaceTest, RacingFirstSavesEndInOneColumn) {
    const ObjectId theirs = new_id();
    before_first_write(QStringLiteral("grade_entries"), [&] {
        // Built from the same class, name and day, so it carries the key that the save below is
        // about to insert.
        Document column = build_grade_entry_doc(center, class_id, QStringLiteral("Miệng"),
                                                Value("2025-03-05"), {grade_record(binh, 5)});
        column.set(QStringLiteral("_id"), theirs);
        server_collection(QStringLiteral("grade_entries"))->insert_one(column);
    });
    const ServiceResult mine = save("Miệng", "2025-03-05", {grade_record(an, 9)});
    ASSERT_TRUE(mine.ok) << mine.message.toStdString();
    // The save reports the other person's id, not one of its own. The records are those of the
    // later save, with An's 9.
    EXPECT_EQ(*mine.id, theirs.hex());
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(GradeService::score_for_student(columns[0], an), QStringLiteral("9.0"));
}

TEST_P(GradeRaceTest, RemarksSavedMeanwhileStay) {
    // Saved before the hook is installed, so the map already exists and this write doesn't use up
    // the single interruption.
    ASSERT_TRUE(grades.save_student_remark(owner(), class_id, an, QStringLiteral("Cũ")).ok);
    before_first_write(CLASSROOMS, [&] {
        // The dotted path sets Binh's key alone. The service must write in the same way: putting
        // back the whole map it read earlier would wipe out this remark.
        server_collection(CLASSROOMS)
            ->update_one(Document{{"_id", *to_object_id(QStringView(class_id))}},
                         Document{{"$set", Document{{"grade_report_remarks." + binh, "Của cô Hoa"}}}});
    });
    ASSERT_TRUE(grades.save_student_remark(owner(), class_id, an, QStringLiteral("Mới")).ok);
    const Document remarks = stored(class_id)->value(u"grade_report_remarks").as_document();
    EXPECT_EQ(remarks.value(an), Value("Mới"));
    EXPECT_EQ(remarks.value(binh), Value("Của cô Hoa"));
}

// Only the server run, since the hook sits in the server client. The tests of the parent fixture
// aren't repeated here.
INSTANTIATE_TEST_SUITE_P(Server, GradeRaceTest, ::testing::Values(false));

// Works on a document built in place, so it needs neither a store nor the fixture.
TEST(GradeServiceTexts, ScoresDaysAndHeaders) {
    const QString student = new_id().hex();
    // The name has blanks to trim, the time is a minute before midnight and must not tip into the
    // next day, and one student has two records.
    const Document column{{"grade_name", " Miệng "},
                          {"grade_date", DateTime::from_civil(2025, 3, 5, 23, 59)},
                          {"records", Array{Document{{"student_id", student}, {"score", 8}},
                                            Document{{"student_id", student}, {"score", 3.5}},
                                            Document{{"student_id", "other"}, {"score", Value()}}}}};
    EXPECT_EQ(GradeService::score_for_student(column, student), QStringLiteral("8.0"))
        << "the first record wins";
    // A record without a score and a student without a record both read as empty text, so a caller
    // can't tell them apart.
    EXPECT_EQ(GradeService::score_for_student(column, QStringLiteral("other")), QString());
    EXPECT_EQ(GradeService::score_for_student(column, new_id().hex()), QString());
    EXPECT_EQ(GradeService::short_column_header(column), QStringLiteral("Miệng\n(05/03/2025)"));
    EXPECT_EQ(GradeService::column_header(column), GradeService::short_column_header(column));
    // The day is cut from the text as written, with no shift of time zone. The next line shows
    // that words after a day-first date are ignored.
    EXPECT_EQ(GradeService::format_grade_date(Value("2025-03-05T17:30:00Z")), QStringLiteral("05/03/2025"));
    EXPECT_EQ(GradeService::format_grade_date(Value("05/03/2025 sáng")), QStringLiteral("05/03/2025"));
    EXPECT_EQ(GradeService::format_grade_date(Value()), QString());
}

// The report keeps its cells as numbers and writes their text when read; each
// cell must still say what the column read alone says of its student, for
// records in any order and of any shape: a student's id padded with blanks or
// stored as an ObjectId, a first record without a readable score before one
// with a score, records of students off the roster, a column without records.
TEST_P(GradeServiceTest, EachReportCellSaysWhatItsColumnSaysOfTheStudent) {
    // Takes the student as a Value, unlike grade_record, so an id can be given as an ObjectId as
    // well as text.
    const auto record_of = [](const Value& student, const Value& score) {
        return Document{{"student_id", student}, {"score", score}, {"note", ""}};
    };
    const Value an_oid(*to_object_id(QStringView(an)));
    struct Column {
        const char* name;
        std::vector<Document> records;
    };
    // Together these cover the shapes a record can have. In the third, An's first record can't be
    // read as a number and Chi's is null, each followed by a good score that must not be used. The
    // fourth mixes Binh with ids from outside the class.
    const std::vector<Column> written = {
        {"Ngược", {record_of(chi, 9), record_of(binh, 7.25), record_of(an, 5)}},
        {"Đệm", {record_of(QString(QStringLiteral("  ") + binh + u' '), 6), record_of(an_oid, 10)}},
        {"Lỗi trước", {record_of(an, "abc"), record_of(an, 8), record_of(chi, Value()), record_of(chi, 4)}},
        {"Ngoài lớp",
         {record_of(new_id().hex(), 3), record_of(QStringLiteral("x"), 2), record_of(binh, "6.5")}},
        {"Trống", {}},
    };
    // Written straight to the store, past the checks a save makes.
    for (size_t i = 0; i < written.size(); ++i) {
        // The days run from 1 to 5 March in the order written, so the list, newest first, is this
        // one reversed.
        Document column = build_grade_entry_doc(center, class_id, QString::fromUtf8(written[i].name),
                                                Value(QStringLiteral("2025-03-0%1").arg(i + 1)), {});
        Array records;
        for (const Document& record : written[i].records)
            records.push_back(record);
        // Put in after the document is built, so the records reach the store exactly as given
        // above.
        column.set(QStringLiteral("records"), records);
        store(QStringLiteral("grade_entries"))->insert_one(column);
    }

    const std::optional<ClassGradeReport> report = grades.build_class_grade_report(owner(), class_id);
    ASSERT_TRUE(report);
    const std::vector<Document> students = grades.get_class_students(owner(), class_id);
    const std::vector<Document> columns = grades.list_entries(owner(), class_id);
    // Worked out from the students and columns read on their own, as a second opinion on the
    // averages in the report.
    const std::map<QString, std::optional<double>> averages =
        grades.compute_averages(owner(), class_id, students, columns);
    ASSERT_EQ(report->rows.size(), 3u);
    ASSERT_EQ(report->entries.size(), written.size());
    for (const GradeReportRow& row : report->rows) {
        ASSERT_EQ(row.scores.size(), columns.size());
        EXPECT_EQ(row.average, averages.at(row.student_id)) << row.full_name.toStdString();
        // Counts along with the loop, so each cell is held against the entry and the column at its
        // own position.
        size_t c = 0;
        for (const GradeReportScore& cell : row.scores) {
            EXPECT_EQ(cell.entry_id, report->entries[c].entry_id);
            EXPECT_EQ(cell.label, report->entries[c].grade_name);
            EXPECT_EQ(cell.score, GradeService::score_for_student(columns[c], row.student_id))
                << row.full_name.toStdString() << " in " << cell.label.toStdString();
            // A cell reached by index must give the same text as the one met while iterating,
            // since both write it out from the number.
            EXPECT_EQ(row.scores[c].score, cell.score);
            ++c;
        }
    }
    // The same rules, spelled out: newest day first, so "Trống" leads.
    const auto cell = [&](const QString& student, const char* column) {
        // Finds the cell by student and column name. "(none)" means there is no such cell, so a
        // misspelt name can't pass for an empty score.
        for (const GradeReportRow& row : report->rows)
            if (row.student_id == student)
                for (const GradeReportScore& score : row.scores)
                    if (score.label == QString::fromUtf8(column))
                        return score.score;
        return QStringLiteral("(none)");
    };
    EXPECT_EQ(cell(an, "Ngược"), QStringLiteral("5.0"));
    // Both decimals of 7.25 are kept, while the whole number above is written with one.
    EXPECT_EQ(cell(binh, "Ngược"), QStringLiteral("7.25"));
    EXPECT_EQ(cell(binh, "Đệm"), QStringLiteral("6.0")) << "a padded id names its student";
    EXPECT_EQ(cell(an, "Đệm"), QStringLiteral("10.0")) << "an ObjectId names its student";
    EXPECT_EQ(cell(an, "Lỗi trước"), QString()) << "the first record counts, readable or not";
    EXPECT_EQ(cell(chi, "Lỗi trước"), QString());
    EXPECT_EQ(cell(binh, "Ngoài lớp"), QStringLiteral("6.5"));
    EXPECT_EQ(cell(chi, "Trống"), QString());
}

// The learning page's reports read each collection once for all classes and
// must still say, class by class, what the per-class reads say: rosters that
// share students, name one twice, hold an inactive or a missing student;
// columns stored with their class as text; scores written twice for one student.
TEST_P(GradeServiceTest, TheReportsOfAllClassesAgreeWithEachClassReadAlone) {
    const QString dung = add_student("Phạm Dũng", "0904", false);
    // Chi stands here twice, beside an inactive student and an id that no student has. The test
    // doesn't state the resulting list; it requires the two ways of reading to agree on it.
    Array second_roster{*to_object_id(QStringView(chi)), *to_object_id(QStringView(dung)),
                        *to_object_id(QStringView(chi)), new_id(), *to_object_id(QStringView(an))};
    const QString other_class = add_class(
        QStringLiteral("Văn B"), campus_a,
        Document{{"student_ids", second_roster}, {"school_year", "2024-2025"}, {"semester", "Học kỳ 1"}});
    // Written straight to the store: a second record of one student, which the first one outranks.
    store(QStringLiteral("grade_entries"))
        ->insert_one(
            build_grade_entry_doc(center, class_id, QStringLiteral("Miệng"), Value("2025-03-05"),
                                  {grade_record(an, 8), grade_record(an, 3), grade_record(chi, 6.5)}));
    ASSERT_TRUE(save("15 phút", "2025-03-06", {grade_record(binh, 7)}).ok);
    Document as_text =
        build_grade_entry_doc(center, other_class, QStringLiteral("Giữa kỳ"), Value("2025-03-07"),
                              {grade_record(chi, 9), grade_record(an, 4)});
    // Replaces the class id with its hex text. Both ways of reading have to find the column in
    // this form too.
    as_text.set(QStringLiteral("class_id"), other_class);
    store(QStringLiteral("grade_entries"))->insert_one(as_text);

    const GradeReportSummary summary = grades.build_grade_reports(owner());
    ASSERT_EQ(summary.reports.size(), 2u);
    // Totals gathered class by class, to be compared with the counts in the summary.
    qint64 rows = 0, entries = 0;
    for (const ClassGradeReport& report : summary.reports) {
        SCOPED_TRACE(report.class_name.toStdString());
        const std::vector<Document> students = grades.get_class_students(owner(), report.class_id);
        const std::vector<Document> columns = grades.list_entries(owner(), report.class_id);
        const std::map<QString, std::optional<double>> averages =
            grades.compute_averages(owner(), report.class_id, students, columns);
        ASSERT_EQ(report.rows.size(), students.size());
        ASSERT_EQ(report.entries.size(), columns.size());
        // Compared position by position, so the order of columns has to agree as well as their
        // number. The loop over students does the same.
        for (size_t c = 0; c < columns.size(); ++c)
            EXPECT_EQ(report.entries[c].entry_id, columns[c].value(u"_id").text());
        for (size_t s = 0; s < students.size(); ++s) {
            const GradeReportRow& row = report.rows[s];
            const QString id = students[s].value(u"_id").text();
            EXPECT_EQ(row.student_id, id);
            EXPECT_EQ(row.average, averages.at(id));
            for (size_t c = 0; c < columns.size(); ++c)
                EXPECT_EQ(row.scores[c].score, GradeService::score_for_student(columns[c], id));
        }
        // A third way to the same class: its report built alone must have as many rows as the one
        // built together with the others.
        const std::optional<ClassGradeReport> alone =
            grades.build_class_grade_report(owner(), report.class_id);
        ASSERT_TRUE(alone);
        EXPECT_EQ(alone->rows.size(), report.rows.size());
        rows += qint64(report.rows.size());
        entries += qint64(report.entries.size());
    }
    // A student on both rosters counts in each class, so the total equals the sum of the rows.
    EXPECT_EQ(summary.student_count, rows);
    EXPECT_EQ(summary.entry_count, entries);
    for (const ClassGradeReport& report : summary.reports)
        for (const GradeReportRow& row : report.rows)
            for (const GradeReportScore& score : row.scores) {
                // Agreement alone would still hold if both ways picked the wrong record. This
                // fixes the value: of An's 8 and 3 the 8 has to show.
                if (report.class_id == class_id && row.student_id == an && score.label == u"Miệng") {
                    EXPECT_EQ(score.score, QStringLiteral("8.0")) << "a student's first record counts";
                }
            }

    const std::vector<Document> classes = grades.list_classes(owner());
    const std::map<QString, std::vector<Document>> rosters = grades.get_classes_students(owner(), classes);
    for (const Document& classroom : classes) {
        // A class left out of the joint result makes at() throw, so a missing roster can't pass
        // for an empty one.
        const QString id = classroom.value(u"_id").text();
        QStringList together, alone;
        for (const Document& student : rosters.at(id))
            together << student.value(u"_id").text();
        for (const Document& student : grades.get_class_students(owner(), id))
            alone << student.value(u"_id").text();
        // Joined in the order read, so both lists must name the same students in the same
        // sequence.
        EXPECT_EQ(together, alone);
    }
    EXPECT_TRUE(grades.get_classes_students(assistant(), classes).empty())
        << "classes the actor may not see read as nothing";
}

// However many classes the page shows, its reports read each collection the
// same few times.
TEST_P(GradeRaceTest, TheReportsReadEachCollectionOnceWhateverTheClasses) {
    // Filled by collection name. The connection is reset after counting is switched on, so the
    // reads that follow go through a client that counts.
    std::map<QString, int> reads;
    count_reads(reads);
    reset_connection_state();
    const auto reads_for_reports = [&] {
        // Starts from zero, so reads made while setting up classes aren't included. The result is
        // returned as a copy that later calls don't change.
        reads.clear();
        EXPECT_FALSE(grades.build_grade_reports(owner()).reports.empty());
        return reads;
    };
    // The baseline: the reports of the fixture's one class.
    const std::map<QString, int> one_class = reads_for_reports();
    // The added classes have students, a teacher and a column each. A read made per class would
    // therefore show up in the counts.
    Array roster{*to_object_id(QStringView(an)), *to_object_id(QStringView(chi))};
    for (int i = 0; i < 6; ++i) {
        const QString more = add_class(
            QStringLiteral("Lớp %1").arg(i), campus_a,
            Document{{"student_ids", roster}, {"teacher_id", *to_object_id(QStringView(teacher_profile))}});
        ASSERT_TRUE(grades
                        .save_entry(owner(), more, QStringLiteral("Miệng"), Value("2025-03-05"),
                                    {grade_record(an, 5)})
                        .ok);
    }
    const std::map<QString, int> seven_classes = reads_for_reports();
    // Six more classes make seven, and each count must equal the baseline exactly. A collection
    // that was never read has no entry and counts as 0, which keeps at() from throwing.
    for (const char* name : {"students", "grade_entries", "teacher_profiles", "classrooms"})
        EXPECT_EQ(
            seven_classes.count(QString::fromLatin1(name)) ? seven_classes.at(QString::fromLatin1(name)) : 0,
            one_class.count(QString::fromLatin1(name)) ? one_class.at(QString::fromLatin1(name)) : 0)
            << name;
}
