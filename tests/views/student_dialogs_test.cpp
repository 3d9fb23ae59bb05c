/*
 * Drives the student form, the profile view and the class list as a user would, by filling named
 * widgets and clicking buttons, and checks the messages shown, the values gathered and the records
 * behind them. Starting records go in through the repositories, while edits travel from a saved
 * form through get_data() into StudentService and are read back. The fixture supplies one center,
 * an owner of that center and a SettingsService that is also handed to the forms, so a pipeline
 * status recorded through one form can appear in the next. Several tests reuse one student or one
 * status list across their cases, so the order of those cases matters.
 */
#include "views/students/student_dialogs.h"

#include "models/classroom.h"
#include "models/student.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "services/settings_service.h"
#include "services/student_pipeline.h"
#include "services/student_service.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "utils/display_dates.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

namespace {

// Looks up a descendant by both type and object name, so a widget of another class under the same
// name counts as missing. The check is EXPECT_NE because gtest's fatal assertions cannot be used
// in a function that returns a value; it prints the object name that was not found.
template <typename T>
T* dialog_child(const QWidget& dialog, const char* name) {
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Replaces the whole content of the field. QLineEdit::setText emits textChanged but not
// textEdited, so a form reacting only to textEdited would not notice this input.
void set_text(const QWidget& dialog, const char* name, const QString& text) {
    dialog_child<QLineEdit>(dialog, name)->setText(text);
}

// Presses "Lưu" and gives the warning it raised ("title|text"), empty when it accepted.
QString save(StudentDialog& dialog) {
    // Boxes raised by earlier saves stay in the list, so only a change in its size tells whether
    // this click was refused. An unchanged size must go together with an accepted dialog.
    const size_t before = MessageBoxSeam::shown().size();
    dialog_child<QPushButton>(dialog, "saveButton")->click();
    if (MessageBoxSeam::shown().size() == before) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return {};
    }
    const MessageBoxSeam::Shown& shown = last_box();
    return shown.title + u'|' + shown.text;
}

// Reads through a new SettingsService instead of the fixture's, so a label counts as recorded only
// if another instance can see it.
QStringList custom_statuses(const QString& center) {
    return load_custom_pipeline_statuses(SettingsService(), center);
}

// Keeps the array order, which lets the callers check which guardian comes first as well as who is
// left.
QStringList guardian_names(const Value& guardians) {
    QStringList names;
    for (const Value& guardian : guardians.as_array())
        names << guardian.as_document().value(u"name").text();
    return names;
}

// findChildren searches recursively, so labels inside nested layouts and group widgets are
// included. Callers then match whole label texts, not parts of them.
QStringList label_texts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

}  // namespace

class StudentDialogTest : public ServerTest {
protected:
    // The base set-up runs first, and the center must exist before the owner because both the
    // owner's scope and user account carry its id.
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Hoa Mai"));
        owner = {UserRole::CENTER_OWNER,
                 center,
                 {},
                 add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center)};
    }

    // Built anew for each dialog so that pipeline_choices includes the labels recorded by forms
    // saved earlier in the same test. The settings pointer refers to the fixture member, which
    // outlives the dialogs made inside a test.
    StudentDialogOptions options() {
        return {.pipeline_choices = pipeline_status_choices(settings, center),
                .center_id = center,
                .settings = &settings};
    }

    // Inserts directly through the repository, without the form or the service, and returns the
    // new record's id.
    QString store_student(const QString& name, const StudentFields& fields) {
        Document doc = build_student_doc(center, name, fields);
        return StudentRepository().insert(doc);
    }

    QString center;
    ActorScope owner;
    SettingsService settings;
};

// Pins the order of the checks on save: full name, then admission date, then birth date. After
// each refusal the same dialog is corrected and saved again, so a refused form must stay usable.
TEST_F(StudentDialogTest, NewStudentRefusesBadInputInOrderThenCreatesTheRecord) {
    StudentDialog dialog(std::nullopt, {}, options());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Thêm hồ sơ học viên"));
    EXPECT_EQ(dialog_child<QLineEdit>(dialog, "admissionDateEdit")->text(), today_display_date());
    EXPECT_EQ(dialog_child<QComboBox>(dialog, "statusCombo")->currentText(), QStringLiteral("Tiềm năng"));
    // These two use findChild directly because absence is the expected result here and
    // dialog_child would report it as a failure. The fee exemption field does appear when an
    // existing student is edited.
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("feeExemptionEdit")), nullptr);
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("branchCombo")), nullptr);

    const QString admission_refusal =
        QStringLiteral("Ngày không hợp lệ|Ngày ghi danh phải theo định dạng dd/MM/yyyy.");
    // Month 13 makes this birth date invalid from the start. It stays in place while the name and
    // admission date are refused, which shows that those two checks come before it.
    set_text(dialog, "birthDateEdit", QStringLiteral("31/13/2010"));
    EXPECT_EQ(save(dialog), QStringLiteral("Thiếu thông tin|Vui lòng nhập họ tên."));
    set_text(dialog, "fullNameEdit", QStringLiteral("  Lê Văn Tám  "));
    // Covers a blank date, a day that February lacks and a half-typed date. All three give the
    // same message, so the admission date is required, whereas the birth date may be left blank
    // further down.
    for (const QString& admission : {QString(), QStringLiteral("31/02/2024"), QStringLiteral("12/0")}) {
        set_text(dialog, "admissionDateEdit", admission);
        EXPECT_EQ(save(dialog), admission_refusal) << admission.toStdString();
    }
    // 2024 is a leap year, so 29 February passes and the next refusal is the one for the birth
    // date.
    set_text(dialog, "admissionDateEdit", QStringLiteral("29/02/2024"));
    EXPECT_EQ(save(dialog), QStringLiteral("Ngày không hợp lệ|Ngày sinh phải theo định dạng dd/MM/yyyy."));
    set_text(dialog, "birthDateEdit", QString());
    // A guardian without a name is no guardian.
    set_text(dialog, "guardianPhoneEdit", QStringLiteral("0912345678"));
    // The surrounding spaces must be gone by the time the record is stored: it is read back below
    // as 0903.
    set_text(dialog, "contactPhoneEdit", QStringLiteral(" 0903 "));
    EXPECT_EQ(save(dialog), QString());

    const Document data = dialog.get_data();
    // The comparison covers the order of the keys too. fee_exemption is present although a new
    // form has no field for it, and its value is empty; branch_id is absent.
    EXPECT_EQ(data.keys(),
              (QStringList{"full_name", "student_code", "date_of_birth", "admission_date", "school_name",
                           "school_class", "address", "contact_phone", "contact_email", "fee_exemption",
                           "tuition_status", "pipeline_status", "guardians", "notes"}));
    EXPECT_EQ(data.string(u"full_name"), QStringLiteral("Lê Văn Tám"));
    EXPECT_EQ(data.string(u"date_of_birth"), QString());
    EXPECT_EQ(data.string(u"admission_date"), QStringLiteral("29/02/2024"));
    EXPECT_EQ(data.string(u"fee_exemption"), QString());
    EXPECT_EQ(data.string(u"tuition_status"), QStringLiteral("unpaid"));
    EXPECT_EQ(data.string(u"pipeline_status"), QStringLiteral("potential"));
    EXPECT_TRUE(data.value(u"guardians").as_array().empty());
    // The default status is a built-in one, so saving it must not add a custom label to the
    // center.
    EXPECT_TRUE(custom_statuses(center).isEmpty());

    StudentService service;
    const ServiceResult created = service.create_student(owner, data);
    ASSERT_TRUE(created.ok) << created.message.toStdString();
    // value_or turns a missing id into an empty lookup, and the following assertion stops the test
    // before an empty result is dereferenced.
    const std::optional<Document> stored = service.get_student(owner, created.id.value_or(QString()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->string(u"full_name"), QStringLiteral("Lê Văn Tám"));
    EXPECT_EQ(stored->string(u"contact_phone"), QStringLiteral("0903"));
    EXPECT_EQ(stored->string(u"admission_date"), QStringLiteral("29/02/2024"));
}

// Both cases edit the same stored student one after the other. The first turns Mẹ Lan, Bố Hùng
// into Mẹ Lan Anh, Bố Hùng; the second starts from that result and clears the first name, leaving
// Bố Hùng alone.
TEST_F(StudentDialogTest, EditingReplacesOnlyTheFirstGuardianAndKeepsWhatTheFormDoesNotShow) {
    const QString branch = add_branch(center, QStringLiteral("Cơ sở 2"), QStringLiteral("CS2"));
    StudentFields fields;
    fields.branch_id = branch;
    fields.tuition_status = QStringLiteral("paid");
    fields.fee_exemption = QStringLiteral("Giảm 10%");
    fields.pipeline_status = QStringLiteral("confirmed");
    // Stored in ISO form on purpose: the edit field must show it as 05/09/2025.
    fields.admission_date = QStringLiteral("2025-09-05T00:00:00");
    fields.guardians =
        Array{Document{{"name", "Mẹ Lan"}, {"relation", "Mẹ"}, {"phone", "0911"}, {"email", ""}},
              Document{{"name", "Bố Hùng"}, {"relation", "Bố"}, {"phone", "0922"}, {"email", ""}}};
    const QString id = store_student(QStringLiteral("Phan Thị Hoa"), fields);
    StudentService service;

    struct Case {
        const char* name;
        QString first_guardian;
        QStringList expected;
    };
    const Case cases[] = {
        {"renamed first",
         QStringLiteral("Mẹ Lan Anh"),
         {QStringLiteral("Mẹ Lan Anh"), QStringLiteral("Bố Hùng")}},
        {"first cleared", QString(), {QStringLiteral("Bố Hùng")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloaded for each case, since the form has to start from what the previous case saved.
        const Document before = service.get_student(owner, id).value();
        StudentDialog dialog(before, {}, options());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa hồ sơ học viên"));
        EXPECT_EQ(dialog_child<QLineEdit>(dialog, "admissionDateEdit")->text(), QStringLiteral("05/09/2025"));
        EXPECT_EQ(dialog_child<QLineEdit>(dialog, "feeExemptionEdit")->text(), QStringLiteral("Giảm 10%"));
        EXPECT_EQ(dialog_child<QComboBox>(dialog, "statusCombo")->currentText(),
                  QStringLiteral("Xác nhận học"));
        set_text(dialog, "guardianNameEdit", c.first_guardian);
        EXPECT_EQ(save(dialog), QString());
        const Document data = dialog.get_data();
        // The form leaves branch_id out of its data entirely, so the update has nothing to
        // overwrite it with and the stored branch must survive, as checked below.
        EXPECT_FALSE(data.contains(u"branch_id"));
        ASSERT_TRUE(service.update_student(owner, id, data).ok);

        const Document after = service.get_student(owner, id).value();
        EXPECT_EQ(guardian_names(after.value(u"guardians")), c.expected);
        EXPECT_EQ(after.value(u"branch_id").text(), branch);
        EXPECT_EQ(after.string(u"tuition_status"), QStringLiteral("paid"));
        EXPECT_EQ(after.string(u"pipeline_status"), QStringLiteral("confirmed"));
        EXPECT_EQ(after.string(u"fee_exemption"), QStringLiteral("Giảm 10%"));
    }
    EXPECT_TRUE(custom_statuses(center).isEmpty());
}

// Built-in statuses are stored under a key, such as potential for Tiềm năng, and any other status
// under its own label. The cases share one center, so each custom_after lists the labels gathered
// up to and including that case.
TEST_F(StudentDialogTest, StatusChosenOrTypedIsStoredAsKeyOrRecordedLabel) {
    // Recorded before the first options() call so that the combo already offers it when the custom
    // label case picks it.
    save_custom_pipeline_status(settings, center, QStringLiteral("Chờ lớp"));
    struct Case {
        const char* name;
        QString stored;  // the edited student's status; empty for a new student
        QString choose;  // an item label to pick, else
        QString type;    // text typed over the combo (null: leave the combo alone)
        QString expected;
        QStringList custom_after;
    };
    const QString waiting = QStringLiteral("Chờ lớp");
    // An empty pair of braces gives a null QString, which isNull() tells apart from typed spaces.
    // The blank case therefore does edit the combo and must fall back to potential, while the last
    // case leaves the combo alone.
    const Case cases[] = {
        {"built-in label", {}, QStringLiteral("Đã Tư Vấn"), {}, QStringLiteral("consulted"), {waiting}},
        {"custom label", {}, waiting, {}, waiting, {waiting}},
        {"typed without Enter",
         {},
         {},
         QStringLiteral("  Học thử "),
         QStringLiteral("Học thử"),
         {waiting, QStringLiteral("Học thử")}},
        {"typed built-in label",
         {},
         {},
         QStringLiteral("Tiềm năng"),
         QStringLiteral("potential"),
         {waiting, QStringLiteral("Học thử")}},
        {"typed blank",
         {},
         {},
         QStringLiteral("   "),
         QStringLiteral("potential"),
         {waiting, QStringLiteral("Học thử")}},
        {"unlisted stored status untouched",
         QStringLiteral("Bảo lưu"),
         {},
         {},
         QStringLiteral("Bảo lưu"),
         {waiting, QStringLiteral("Học thử"), QStringLiteral("Bảo lưu")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Document> student;
        // Only a case with a stored status opens the form on an existing student; the others pass
        // an empty optional and get the form for a new one.
        if (!c.stored.isEmpty()) {
            StudentFields fields;
            fields.pipeline_status = c.stored;
            student = StudentRepository().find_by_id(store_student(QStringLiteral("Hà"), fields));
        }
        StudentDialog dialog(student, {}, options());
        auto* combo = dialog_child<QComboBox>(dialog, "statusCombo");
        // A stored status that is neither built in nor recorded must still be displayed, otherwise
        // saving an untouched form would replace it.
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(combo->currentText(), c.stored);
        }
        // Typing here changes only the edit text, with no Enter pressed and no item selected, so
        // the form has to read the text when it saves.
        if (!c.choose.isEmpty())
            combo->setCurrentIndex(combo->findText(c.choose));
        else if (!c.type.isNull())
            combo->setEditText(c.type);
        set_text(dialog, "fullNameEdit", QStringLiteral("Hà"));
        EXPECT_EQ(save(dialog), QString());
        EXPECT_EQ(dialog.get_data().string(u"pipeline_status"), c.expected);
        // Typing a built-in label or blanks must leave this list unchanged. An unlisted stored
        // status is added even though the user did not touch the combo.
        EXPECT_EQ(custom_statuses(center), c.custom_after);
    }
    // The next form of the center offers the recorded labels after the built-in ones.
    StudentDialog next(std::nullopt, {}, options());
    auto* combo = dialog_child<QComboBox>(next, "statusCombo");
    // Three labels were recorded during the test, which leaves three built-in items in front of
    // them. Index 5 is therefore the last entry, the label recorded last.
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->itemText(5), QStringLiteral("Bảo lưu"));
}

// The two dates are stored in different forms, ISO and dd/MM/yyyy, and both must be shown as
// dd/MM/yyyy. The status is stored as a key and must appear as its label.
TEST_F(StudentDialogTest, ProfileShowsTheStoredValues) {
    StudentFields fields;
    fields.student_code = QStringLiteral("HV007");
    fields.date_of_birth = QStringLiteral("2012-03-14T00:00:00");
    fields.admission_date = QStringLiteral("05/09/2025");
    fields.school_class = QStringLiteral("7A3");
    fields.contact_email = QStringLiteral("hoa@example.com");
    fields.pipeline_status = QStringLiteral("consulted");
    fields.guardians =
        Array{Document{{"name", "Trần Mai"}, {"relation", "Mẹ"}, {"phone", "0912"}, {"email", "m@x.vn"}},
              Document{{"name", "Không hiện"}}};
    fields.notes = QStringLiteral("Cần luyện nghe.");
    const Document student =
        StudentRepository().find_by_id(store_student(QStringLiteral("Nguyễn Minh Khoa"), fields)).value();

    StudentInfoDialog dialog(student);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Hồ sơ — Nguyễn Minh Khoa"));
    const QStringList texts = label_texts(dialog);
    for (const char* expected :
         {"Nguyễn Minh Khoa", "Học viên", "Đã Tư Vấn", "HV007", "14/03/2012", "05/09/2025", "7A3",
          "hoa@example.com", "Trần Mai", "Mẹ", "0912", "m@x.vn", "Cần luyện nghe."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(texts.contains(QStringLiteral("Không hiện")));
}

// Four classes are set up around the student: two active ones with him on the roster, one finished
// and one holding only another student. Just the first two may be listed.
TEST_F(StudentDialogTest, ClassesDialogListsTheRunningClassesOfTheStudent) {
    StudentFields fields;
    fields.admission_date = QStringLiteral("01/08/2025");
    const QString student_id = store_student(QStringLiteral("Võ An"), fields);
    const QString other_id = store_student(QStringLiteral("Đỗ Bình"), {});
    const Document student = StudentRepository().find_by_id(student_id).value();

    // Stores a class with the given roster, status and start date and returns its id.
    const auto add_class = [&](const QString& name, const Array& roster, const QString& status,
                               const QString& start) {
        ClassroomFields class_fields;
        class_fields.student_ids = roster;
        class_fields.class_status = status;
        class_fields.expected_start_date = start;
        Document doc = build_classroom_doc(center, name, 9, 2025, class_fields);
        // Empties the join days as well when there is no start date, so that nothing in the class
        // itself can supply the date shown for the student.
        if (start.isEmpty())
            doc.set(QStringLiteral("student_joined_at"), Document());
        return ClassroomRepository().insert(doc);
    };
    const QString joined = add_class(QStringLiteral("Anh A1"), Array{student_id, other_id},
                                     CLASS_STATUS_ACTIVE, QStringLiteral("08/09/2025"));
    add_class(QStringLiteral("Anh A2"), Array{student_id}, CLASS_STATUS_ACTIVE, {});
    add_class(QStringLiteral("Anh cũ"), Array{student_id}, CLASS_STATUS_FINISHED,
              QStringLiteral("01/01/2025"));
    add_class(QStringLiteral("Toán"), Array{other_id}, CLASS_STATUS_ACTIVE, QStringLiteral("01/09/2025"));

    StudentClassesDialog dialog(owner, student);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lớp đang học — Võ An"));
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 2);
    // Keyed by class name so that the checks do not depend on the order of the rows. Columns 0 to
    // 4 hold text items; column 5 holds the buttons and is read through cellWidget instead.
    std::map<QString, QStringList> rows;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            rows[table->item(row, 0)->text()] << table->item(row, column)->text();
    // The last column follows the size of the roster: 2 for this class with both students, 1 for
    // Anh A2.
    EXPECT_EQ(rows[QStringLiteral("Anh A1")], (QStringList{"Anh A1", "08/09/2025", "2025", "9", "2"}));
    // Without a join day or a start date the student's admission date stands in.
    EXPECT_EQ(rows[QStringLiteral("Anh A2")], (QStringList{"Anh A2", "01/08/2025", "2025", "9", "1"}));

    QSignalSpy entered(&dialog, &StudentClassesDialog::enter_class_requested);
    // The row count was asserted to be 2, so if the class is not in row 0 it must be in row 1.
    const int joined_row = table->item(0, 0)->text() == QStringLiteral("Anh A1") ? 0 : 1;
    for (QPushButton* button : table->cellWidget(joined_row, 5)->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Xem lớp"))
            button->click();
    // Raises the table's signal directly in place of a real double-click. It names column 1, so
    // the request must depend on the row and not on hitting the class name.
    emit table->cellDoubleClicked(joined_row, 1);
    // One request comes from the button and one from the double-click. The assertion is fatal
    // because both entries are indexed next.
    ASSERT_EQ(entered.count(), 2);
    EXPECT_EQ(entered[0][0].toString(), joined);
    EXPECT_EQ(entered[1][0].toString(), joined);

    // A student only in a finished class gets the one spanning row, and it enters nothing.
    const QString finished_only = store_student(QStringLiteral("Lẻ"), {});
    add_class(QStringLiteral("Lý cũ"), Array{finished_only}, CLASS_STATUS_FINISHED,
              QStringLiteral("01/01/2025"));
    StudentClassesDialog none(owner, StudentRepository().find_by_id(finished_only).value());
    ASSERT_EQ(none.table()->rowCount(), 1);
    // The message covers all six columns, the five with text and the one with buttons.
    EXPECT_EQ(none.table()->columnSpan(0, 0), 6);
    EXPECT_EQ(none.table()->item(0, 0)->text(),
              QStringLiteral("Học viên chưa thuộc lớp nào đang hoạt động."));
    EXPECT_FALSE(none.table()->item(0, 0)->flags() & Qt::ItemIsSelectable);
    // The message row has no class behind it, so a double-click on it must not emit a request.
    QSignalSpy nothing(&none, &StudentClassesDialog::enter_class_requested);
    emit none.table()->cellDoubleClicked(0, 0);
    EXPECT_EQ(nothing.count(), 0);
}
