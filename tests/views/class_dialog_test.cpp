/*
 * Fills in the class form through its child widgets, found by object name, and checks what it
 * gives back. Form values come out of get_data(), slots out of get_schedule_slots(), and warnings
 * are read from the preview, the notice field and the boxes recorded by MessageBoxSeam. Most tests
 * build a dialog, load slots or type dates, then compare whole texts, so a change of wording in
 * the dialog shows up here. The layout tests also replace the available screen area, which is
 * shared state and has to be put back at the end.
 */
#include "views/classes/class_dialog.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "models/transfer_note.h"
#include "repositories/classroom_repository.h"
#include "repositories/schedule_repository.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "utils/formatting.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/styles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

// Made once when the program starts, so the ids differ between runs but agree across all tests of
// one run.
const QString T1 = new_id().hex();
const QString T2 = new_id().hex();
const QString T3 = new_id().hex();
const QString GONE = new_id().hex();  // a main teacher no longer offered

// The teacher combo has "— Chọn GV —" at index 0, so T1, T2 and T3 are at indexes 1, 2 and 3 when
// this list is passed in.
std::vector<Document> teachers() {
    return {Document{{"_id", T1}, {"full_name", "An"}}, Document{{"_id", T2}, {"full_name", "Bình"}},
            Document{{"_id", T3}, {"full_name", "Cường"}}};
}

// Both ids are new, so no stored class belongs to this center and a clash can come only from the
// slots within the form.
ActorScope owner() {
    return {UserRole::CENTER_OWNER, new_id().hex(), {}, new_id().hex()};
}

// Day 0 is Monday, shown as "Thứ 2", and 6 is Sunday. The room can be changed so that two slots at
// the same time either clash or do not.
Document monday(const char* room = "P1") {
    return Document{{"day_of_week", 0}, {"start_time", "08:00"}, {"end_time", "09:30"}, {"room", room}};
}

template <typename T>
T* class_dialog_child(const ClassDialog& dialog, const char* name) {
    // A missing name is reported as a failure with that name, but the test goes on with the null
    // result. Tests that expect a widget to be absent therefore call findChild themselves.
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// setText does not emit editingFinished, which Qt sends when a user leaves the field or presses
// Enter, so the signal is emitted here by hand.
void type_date(const ClassDialog& dialog, const char* name, const QString& text) {
    QLineEdit* edit = class_dialog_child<QLineEdit>(dialog, name);
    edit->setText(text);
    emit edit->editingFinished();
}

// Split into lines so that tests can address a line by its index. An empty preview gives one empty
// line, not an empty list.
QStringList preview_lines(const ClassDialog& dialog) {
    return class_dialog_child<QPlainTextEdit>(dialog, "holidayPreview")->toPlainText().split(u'\n');
}

QStringList texts(const Value& list) {
    QStringList out;
    for (const Value& item : list.as_array())
        out << item.text();
    return out;
}

// The width a combo's field leaves its text.
int text_room(QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    return combo->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
        .width();
}

// Every choice of the class card's combos fits the text room of its field,
// and so do the slot rows' day and room.
void expect_choices_whole(ClassDialog& dialog) {
    // Every choice is measured, not just the current one, so a long name is caught before anyone
    // selects it.
    for (const char* name : {"endModeCombo", "teacherCombo", "assistantCombo"}) {
        auto* combo = class_dialog_child<QComboBox>(dialog, name);
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), text_room(combo))
                << name << ": " << combo->itemText(i).toStdString() << " in " << dialog.width() << " px";
    }
    // For the slot rows the current text alone is measured; their room lists may hold longer
    // names.
    for (QComboBox* combo : class_dialog_child<QWidget>(dialog, "scheduleEditor")->findChildren<QComboBox*>())
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()), text_room(combo))
            << combo->currentText().toStdString() << " in " << dialog.width() << " px";
}

}  // namespace

// The clash checks read the classes of the actor's center from the stand-in.
class ClassDialogTest : public ServerTest {};

// With a Monday slot from 02/09/2024 and 09/09 a holiday, four lessons fall on 02, 16, 23 and
// 30/09, which puts the end on 30/09. The steps build on each other: the later ones rely on the
// end date that the earlier ones left.
TEST_F(ClassDialogTest, SessionCountSetsTheEndAndThePreviewNamesTheSkippedDay) {
    const QDate holiday(2024, 9, 9);
    ClassDialog dialog(std::nullopt, teachers(),
                       {.holiday_days = {holiday}, .holiday_titles = {{holiday, QStringLiteral("Nghỉ bù")}}});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tạo lớp mới"));
    class_dialog_child<ClassScheduleDraftWidget>(dialog, "scheduleEditor")->load_slots({monday()});

    // Index 0 takes the end date as typed and index 1 works it out from the number of lessons. The
    // count can be edited only in the second way, the end date only in the first.
    QComboBox* mode = class_dialog_child<QComboBox>(dialog, "endModeCombo");
    QLineEdit* end = class_dialog_child<QLineEdit>(dialog, "endDateEdit");
    QSpinBox* count = class_dialog_child<QSpinBox>(dialog, "sessionCountSpin");
    EXPECT_FALSE(count->isEnabled());
    mode->setCurrentIndex(1);
    EXPECT_EQ(preview_lines(dialog),
              QStringList{QStringLiteral(
                  "Nhập ngày bắt đầu, chọn thứ học, rồi nhập số buổi để tự tính ngày kết thúc.")});
    EXPECT_TRUE(end->isReadOnly());
    EXPECT_TRUE(count->isEnabled());
    // Without a start date nothing can be worked out yet, so the end stays empty rather than
    // getting a guess.
    EXPECT_TRUE(dialog.get_data().value(u"expected_end_date").text().isEmpty());

    // The slot is already loaded, so with this date and the count below all three inputs are there
    // and the end can be computed.
    type_date(dialog, "startDateEdit", QStringLiteral("02/09/2024"));
    count->setValue(4);
    EXPECT_EQ(end->text(), QStringLiteral("30/09/2024"));
    EXPECT_EQ(
        preview_lines(dialog),
        (QStringList{
            QStringLiteral("Theo số buổi (4): ngày kết thúc dự kiến = 30/09/2024."),
            QStringLiteral("Khoảng 02/09/2024 – 30/09/2024: 4 buổi học dự kiến (theo lịch học)."),
            QStringLiteral("Có 1 buổi trùng ngày nghỉ (đã đối chiếu lịch học → ngày nghỉ):"),
            QStringLiteral("• Thứ 2, 09/09/2024 (tuần 2 tháng 9/2024) trùng lịch học với «Nghỉ bù» — bỏ "
                           "buổi, buổi kế tiếp 16/09/2024"),
        }));
    // Out of reach within 900 days: the end stays, the hint comes back.
    count->setValue(200);
    // 200 weekly lessons with one Monday skipped would take 199 × 7 + 7 = 1400 days, well beyond
    // the limit. The last end that could be worked out is kept.
    EXPECT_EQ(end->text(), QStringLiteral("30/09/2024"));
    EXPECT_EQ(preview_lines(dialog).first(),
              QStringLiteral("Nhập ngày bắt đầu, chọn thứ học, rồi nhập số buổi để tự tính ngày kết thúc."));

    // Back to the end date: it stays, and the preview proposes a later one
    // without writing it.
    mode->setCurrentIndex(0);
    EXPECT_FALSE(end->isReadOnly());
    EXPECT_EQ(
        preview_lines(dialog).mid(0, 1),
        QStringList{QStringLiteral("Khoảng 02/09/2024 – 30/09/2024: 4 buổi học dự kiến (theo lịch học).")});
    EXPECT_EQ(
        preview_lines(dialog).mid(3),
        (QStringList{QStringLiteral("Có 1 buổi trùng ngày nghỉ trên lịch học. Đề nghị lùi ngày kết thúc đến "
                                    "07/10/2024 để đủ 5 buổi."),
                     QStringLiteral("Ngày kết thúc đề xuất: 07/10/2024")}));
    // The proposal is text in the preview; neither the field nor the returned data may take it
    // over.
    EXPECT_EQ(end->text(), QStringLiteral("30/09/2024"));
    EXPECT_EQ(dialog.get_data().value(u"expected_end_date"), Value("30/09/2024"));

    // An end before the start.
    type_date(dialog, "endDateEdit", QStringLiteral("01/09/2024"));
    // A reversed range counts as zero lessons, and with none skipped the preview proposes no later
    // end.
    EXPECT_EQ(
        preview_lines(dialog),
        (QStringList{QStringLiteral("Khoảng 02/09/2024 – 01/09/2024: 0 buổi học dự kiến (theo lịch học)."),
                     QStringLiteral("Không có buổi nào trùng ngày nghỉ."),
                     QStringLiteral("Không cần lùi ngày kết thúc.")}));
}

// Twelve Mondays in a row are holidays, from 02/09 to 18/11/2024, and all lie within the class's
// dates. Ten are listed and 12 - 10 = 2 are left for the closing line.
TEST_F(ClassDialogTest, ThePreviewListsTenSkippedDaysAndCountsTheRest) {
    QSet<QDate> holidays;
    for (int week = 0; week < 12; ++week)
        holidays.insert(QDate(2024, 9, 2).addDays(7 * week));
    ClassDialog dialog(std::nullopt, {}, {.holiday_days = holidays});
    class_dialog_child<ClassScheduleDraftWidget>(dialog, "scheduleEditor")->load_slots({monday()});
    type_date(dialog, "startDateEdit", QStringLiteral("02/09/2024"));
    type_date(dialog, "endDateEdit", QStringLiteral("31/12/2024"));

    const QStringList lines = preview_lines(dialog);
    EXPECT_EQ(lines[1], QStringLiteral("Có 12 buổi trùng ngày nghỉ (đã đối chiếu lịch học → ngày nghỉ):"));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^• "))).size(), 10);
    EXPECT_EQ(lines[12], QStringLiteral("… và 2 buổi khác"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("«Ngày nghỉ»")));
}

TEST_F(ClassDialogTest, SavingRefusesSlotsItCannotCheckAndAddsTheClashLine) {
    // Without an actor there is no center whose classes could be compared. Slots that cannot be
    // checked must stop the save just as a clash does.
    ClassDialog without_actor(std::nullopt, {}, {});
    class_dialog_child<ClassScheduleDraftWidget>(without_actor, "scheduleEditor")->load_slots({monday()});
    class_dialog_child<QPushButton>(without_actor, "saveButton")->click();
    // A new QDialog's result is already Rejected, so this shows that the save did not accept the
    // dialog; the recorded box shows why.
    EXPECT_EQ(without_actor.result(), QDialog::Rejected);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lịch học"));
    // The refusal names checking clashes, so it gets the closing line too.
    EXPECT_EQ(
        MessageBoxSeam::shown()[0].text,
        QStringLiteral("Không xác định được phạm vi dữ liệu để kiểm tra trùng lịch.\n\nKhông thể lưu lớp "
                       "khi còn trùng phòng/giờ với lớp khác."));
    // The notice field holds the bare reason. The line about not being able to save belongs to the
    // box alone.
    EXPECT_EQ(class_dialog_child<QPlainTextEdit>(without_actor, "scheduleNotice")->toPlainText(),
              QStringLiteral("Không xác định được phạm vi dữ liệu để kiểm tra trùng lịch."));

    // Clears the box recorded for the first dialog, so the counts below start from zero.
    AutomaticDialogs::reset();
    ClassDialog dialog(std::nullopt, {}, {.actor = owner()});
    auto* editor = class_dialog_child<ClassScheduleDraftWidget>(dialog, "scheduleEditor");
    // "P1" and "p1" are the same room to the check, and the message uses the spelling of the
    // first.
    editor->load_slots({monday(), monday("p1")});
    class_dialog_child<QPushButton>(dialog, "checkClashButton")->click();
    const QString clash = QStringLiteral(
        "Phát hiện trùng lịch phòng/giờ:\n• Trong form: Thứ 2 08:00-09:30 trùng phòng «P1»\n\n"
        "Vui lòng điều chỉnh phòng hoặc khung giờ.");
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Trùng lịch phòng/giờ"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, clash);
    // Saving checks again by itself and adds a second box with the same text plus the closing
    // line, so an earlier press of the check button does not let a clash through.
    class_dialog_child<QPushButton>(dialog, "saveButton")->click();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 2u);
    EXPECT_EQ(MessageBoxSeam::shown()[1].title, QStringLiteral("Lịch học"));
    EXPECT_EQ(MessageBoxSeam::shown()[1].text,
              clash + QStringLiteral("\n\nKhông thể lưu lớp khi còn trùng phòng/giờ với lớp khác."));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Same day and hours but another room: no clash, so overlapping times alone do not block the
    // save.
    editor->load_slots({monday(), monday("P2")});
    class_dialog_child<QPushButton>(dialog, "checkClashButton")->click();
    EXPECT_EQ(class_dialog_child<QPlainTextEdit>(dialog, "scheduleNotice")->toPlainText(),
              QStringLiteral("Không phát hiện trùng phòng/giờ với lớp khác trong các ca đã nhập."));
    class_dialog_child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The slots must still be readable after the dialog was accepted, since a caller asks for them
    // at that point.
    EXPECT_EQ(dialog.get_schedule_slots(), editor->get_schedule_slots());
}

// The order of the parts is the order in which the boxes were ticked, not their order in the form.
// Unticking removes a part, and ticking it again puts it at the end.
TEST_F(ClassDialogTest, TransferNotePartsFollowTheOrderOfTicking) {
    struct Case {
        const char* what;
        Value stored;                  // null: a new class
        std::vector<QString> toggles;  // each key's box is clicked in turn
        QStringList expected;
    };
    // In the second case the three clicks untick the three defaults, and an empty choice falls
    // back to them. In the fourth, "name" is clicked off and on, so [name, phone] becomes [phone,
    // name]. In the last, both separators are accepted and the unknown word is dropped.
    const Case cases[] = {
        {"a new class", Value(), {}, DEFAULT_TRANSFER_NOTE_PARTS},
        {"nothing ticked", Value(), {"name", "phone", "class"}, DEFAULT_TRANSFER_NOTE_PARTS},
        {"ticks go last", Array{"class"}, {"year", "name"}, {"class", "year", "name"}},
        {"a box ticked again moves last", Array{"name", "phone"}, {"name", "name"}, {"phone", "name"}},
        {"stored text is cleaned", Value("hp; bogus | month"), {}, {"hp", "month"}},
    };
    for (const Case& c : cases) {
        // Stays empty when the case stores nothing, which makes the dialog one for a new class.
        std::optional<Document> cls;
        if (!c.stored.is_null())
            cls = Document{{"_id", new_id()}, {"name", "Toán 6A"}, {"transfer_note_parts", c.stored}};
        ClassDialog dialog(cls, {}, {});
        // click() toggles, so whether a key adds or removes its part depends on what is ticked at
        // that moment.
        for (const QString& key : c.toggles)
            class_dialog_child<QCheckBox>(dialog, qPrintable(QStringLiteral("transferPart_") + key))->click();
        EXPECT_EQ(texts(dialog.get_data().value(u"transfer_note_parts")), c.expected) << c.what;
        // The expected preview is built by the same formatter from the expected parts, so the test
        // checks the order and the name without repeating the note's format.
        Array parts;
        for (const QString& part : c.expected)
            parts.push_back(part);
        // A new class has no name yet, and the preview uses "Toan10" as its example.
        const QString name = cls ? QStringLiteral("Toán 6A") : QStringLiteral("Toan10");
        // The label's text holds zero-width spaces (U+200B), which are invisible but would make
        // the comparison fail. They are removed from the copy that text() returns.
        EXPECT_EQ(class_dialog_child<QLabel>(dialog, "transferPreview")->text().remove(QChar(0x200B)),
                  QStringLiteral("Ví dụ: ") + preview_transfer_note(parts, name))
            << c.what;
    }
}

// The key list is compared as a whole and in order, so a key added to or lost from get_data()
// fails here. The slots are not among them; they have their own getter.
TEST_F(ClassDialogTest, NewClassFormGivesTheBuilderKeys) {
    ClassDialog dialog(std::nullopt, teachers(), {.fee_editable = true});
    class_dialog_child<QLineEdit>(dialog, "nameEdit")->setText(QStringLiteral("  Toán 6A "));
    // Index 8 is the ninth month. The month number, the semester "Tháng 09" and the school year
    // "2025" all come from this choice and the year field.
    class_dialog_child<QComboBox>(dialog, "monthCombo")->setCurrentIndex(8);
    class_dialog_child<QSpinBox>(dialog, "yearSpin")->setValue(2025);
    class_dialog_child<QComboBox>(dialog, "teacherCombo")->setCurrentIndex(1);
    // An assistant equal to the main teacher is that teacher once.
    class_dialog_child<QComboBox>(dialog, "assistantCombo")->setCurrentIndex(1);
    class_dialog_child<QLineEdit>(dialog, "feeEdit")->setText(QStringLiteral("1500000"));
    type_date(dialog, "startDateEdit", QStringLiteral("02/09/2025"));

    const Document data = dialog.get_data();
    EXPECT_EQ(data.keys(),
              (QStringList{"name", "class_code", "class_month", "class_year", "school_year", "semester",
                           "expected_start_date", "expected_end_date", "course_level", "teacher_id",
                           "teacher_ids", "notes", "transfer_note_parts", "monthly_fee"}));
    // The blanks typed around the name are gone.
    EXPECT_EQ(data.value(u"name"), Value("Toán 6A"));
    EXPECT_EQ(data.value(u"class_month"), Value(9));
    EXPECT_EQ(data.value(u"semester"), Value("Tháng 09"));
    EXPECT_EQ(data.value(u"class_year"), Value(2025));
    EXPECT_EQ(data.value(u"school_year"), Value("2025"));
    EXPECT_EQ(data.value(u"expected_start_date"), Value("02/09/2025"));
    // An end that was not filled in comes back as empty text, whereas a teacher who was not chosen
    // comes back as null, as checked further down.
    EXPECT_EQ(data.value(u"expected_end_date"), Value(""));
    EXPECT_EQ(data.value(u"teacher_id"), Value(T1));
    EXPECT_EQ(texts(data.value(u"teacher_ids")), QStringList{T1});
    EXPECT_EQ(data.value(u"monthly_fee"), Value(qint64(1500000)));

    // With no main teacher, the assistant is listed but does not move up to become the main
    // teacher.
    class_dialog_child<QComboBox>(dialog, "teacherCombo")->setCurrentIndex(0);
    class_dialog_child<QComboBox>(dialog, "assistantCombo")->setCurrentIndex(2);
    EXPECT_TRUE(dialog.get_data().value(u"teacher_id").is_null());
    EXPECT_EQ(texts(dialog.get_data().value(u"teacher_ids")), QStringList{T2});
}

// A fee that may not be edited leaves the key out altogether, which differs from 0: an emptied
// field in the editable form does return 0.
TEST_F(ClassDialogTest, TheFeeIsReturnedOnlyWhenEditableAndShownOnlyWhenSet) {
    const Document cls{{"_id", new_id()}, {"name", "Lý 7"}, {"monthly_fee", 1200000}};
    ClassDialog editable(cls, {}, {.fee_editable = true});
    EXPECT_EQ(editable.get_data().value(u"monthly_fee"), Value(1200000));
    class_dialog_child<QLineEdit>(editable, "feeEdit")->clear();
    EXPECT_EQ(editable.get_data().value(u"monthly_fee"), Value(qint64(0)));

    ClassDialog read_only(cls, {}, {});
    EXPECT_FALSE(read_only.get_data().contains(u"monthly_fee"));
    // Read-only users see the fee as formatted text in a label instead of an input field.
    EXPECT_EQ(class_dialog_child<QLabel>(read_only, "feeLabel")->text(), format_money_vnd(1200000));
    ClassDialog free_class(Document{{"_id", new_id()}, {"monthly_fee", 0}}, {}, {});
    // findChild is called directly because class_dialog_child would report the missing widget as a
    // failure, and here its absence is what is expected.
    EXPECT_EQ(free_class.findChild<QLabel*>(QStringLiteral("feeLabel")), nullptr);
    EXPECT_EQ(free_class.findChild<QLineEdit*>(QStringLiteral("feeEdit")), nullptr);
}

// The stored month 13, the year 2019, the start given in words and the teacher GONE cannot be
// shown in their widgets. Each must come back as it was until its own widget is changed, or
// opening and saving a class would alter data that nobody touched.
TEST_F(ClassDialogTest, EditingKeepsStoredValuesTheFormCannotShowUntilTheyAreChanged) {
    const Document cls{{"_id", new_id()},
                       {"name", "Anh 9"},
                       {"class_month", 13},
                       {"semester", "Học kỳ 1"},
                       {"class_year", 2019},
                       {"school_year", "2019-2020"},
                       {"expected_start_date", "đầu tháng 9"},
                       {"expected_end_date", "2024-12-20"},
                       {"monthly_fee", 1500000.6},
                       {"teacher_id", GONE},
                       {"teacher_ids", Array{GONE, T1, T2}}};
    ClassDialog dialog(cls, teachers(), {.fee_editable = true});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa lớp"));
    // The widgets show substitutes: the first month, and 2020 instead of 2019. These must not be
    // taken for the user's choice.
    EXPECT_EQ(class_dialog_child<QComboBox>(dialog, "monthCombo")->currentText(), QStringLiteral("Tháng 01"));
    EXPECT_EQ(class_dialog_child<QSpinBox>(dialog, "yearSpin")->value(), 2020);
    EXPECT_EQ(class_dialog_child<QComboBox>(dialog, "teacherCombo")->currentText(),
              QStringLiteral("— Chọn GV —"));
    // The assistant shown is the first id in teacher_ids that is not the main teacher: GONE is
    // passed over and T1, "An", is taken.
    EXPECT_EQ(class_dialog_child<QComboBox>(dialog, "assistantCombo")->currentText(), QStringLiteral("An"));
    EXPECT_EQ(class_dialog_child<QLineEdit>(dialog, "endDateEdit")->text(), QStringLiteral("20/12/2024"));

    // Nothing has been touched so far. The end date is the one value that changes its form, from
    // 2024-12-20 to 20/12/2024, because the form can read it; the fee keeps its fraction.
    Document data = dialog.get_data();
    EXPECT_EQ(data.value(u"class_month"), Value(13));
    EXPECT_EQ(data.value(u"semester"), Value("Học kỳ 1"));
    EXPECT_EQ(data.value(u"class_year"), Value(2019));
    EXPECT_EQ(data.value(u"school_year"), Value("2019-2020"));
    EXPECT_EQ(data.value(u"expected_start_date"), Value("đầu tháng 9"));
    EXPECT_EQ(data.value(u"expected_end_date"), Value("20/12/2024"));
    EXPECT_EQ(data.value(u"monthly_fee"), Value(1500000.6));
    EXPECT_EQ(data.value(u"teacher_id"), Value(GONE));
    EXPECT_EQ(texts(data.value(u"teacher_ids")), (QStringList{GONE, T1, T2}));

    // A new assistant takes the first assistant's place; the main teacher
    // and the further assistant stay.
    class_dialog_child<QComboBox>(dialog, "assistantCombo")->setCurrentIndex(3);
    // Index 3 is T3, which replaces T1 in the second place. T2 has no field in the form and must
    // survive the change.
    data = dialog.get_data();
    EXPECT_EQ(data.value(u"teacher_id"), Value(GONE));
    EXPECT_EQ(texts(data.value(u"teacher_ids")), (QStringList{GONE, T3, T2}));
    // Choosing "— Chọn GV —" on purpose gives up the teacher the list lacks.
    auto* main = class_dialog_child<QComboBox>(dialog, "teacherCombo");
    // The combo is at index 0 already, so setting that index would signal no change. Qt emits
    // activated when a user picks an entry, even the current one, so emitting it stands for a
    // deliberate choice.
    emit main->activated(0);
    data = dialog.get_data();
    EXPECT_TRUE(data.value(u"teacher_id").is_null());
    EXPECT_EQ(texts(data.value(u"teacher_ids")), (QStringList{T3, T2}));
    // T2 was the further assistant and now becomes the main teacher. It moves to the front and is
    // listed once, followed by T3.
    main->setCurrentIndex(2);
    EXPECT_EQ(texts(dialog.get_data().value(u"teacher_ids")), (QStringList{T2, T3}));

    // From here on each field is really changed and its new value replaces the stored one. The
    // semester and the school year follow the month and the year instead of keeping their old
    // texts.
    class_dialog_child<QComboBox>(dialog, "monthCombo")->setCurrentIndex(2);
    class_dialog_child<QSpinBox>(dialog, "yearSpin")->setValue(2021);
    class_dialog_child<QLineEdit>(dialog, "feeEdit")->setText(QStringLiteral("900000"));
    type_date(dialog, "startDateEdit", QStringLiteral("05/09/2024"));
    data = dialog.get_data();
    EXPECT_EQ(data.value(u"class_month"), Value(3));
    EXPECT_EQ(data.value(u"semester"), Value("Tháng 03"));
    EXPECT_EQ(data.value(u"class_year"), Value(2021));
    EXPECT_EQ(data.value(u"school_year"), Value("2021"));
    EXPECT_EQ(data.value(u"expected_start_date"), Value("05/09/2024"));
    EXPECT_EQ(data.value(u"monthly_fee"), Value(qint64(900000)));
}

// The class and its slot are stored in center_a and then loaded into the form, so the form's slot
// has the same day, hours and room as the stored one. Whether this is a clash depends on which
// class is being edited.
TEST_F(ClassDialogTest, TheEditedClassIsLeftOutOfTheClashCheck) {
    const ActorScope actor{UserRole::CENTER_OWNER, center_a, {}, user_id};
    Document cls = build_classroom_doc(center_a, QStringLiteral("Toán 6A"), 9, 2026);
    const QString class_id = ClassroomRepository().insert(cls);
    // The dialog tells its own class by this id, so the document has to carry the id that the
    // insert returned.
    cls.set(QStringLiteral("_id"), *to_object_id(QStringView(class_id)));
    ScheduleSlotFields fields;
    fields.room = QStringLiteral("P1");
    Document stored_slot = build_schedule_slot_doc(center_a, class_id, 0, QStringLiteral("08:00"),
                                                   QStringLiteral("09:30"), fields);
    ScheduleRepository().insert(stored_slot);
    // Read back from the repository, so that the form gets the slots as they are stored.
    const std::vector<Document> stored_slots = ScheduleRepository().find_by_class(class_id);

    ClassDialog editing(cls, {}, {.actor = actor, .existing_slots = stored_slots});
    class_dialog_child<QPushButton>(editing, "saveButton")->click();
    EXPECT_EQ(editing.result(), QDialog::Accepted);
    // An accepted result alone could follow a warning; the empty record shows that no box came up.
    EXPECT_TRUE(MessageBoxSeam::shown().empty());

    // The same slots for a new class clash with it.
    ClassDialog fresh(std::nullopt, {}, {.actor = actor, .existing_slots = stored_slots});
    class_dialog_child<QPushButton>(fresh, "saveButton")->click();
    EXPECT_EQ(fresh.result(), QDialog::Rejected);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    // The message must name the other class, so that the user knows which schedule to look at.
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(QStringLiteral("«Toán 6A»")));
}

// On a 1024×640 screen the slot rows' buttons and the fields of both cards
// are shown whole: a card scrolls down but never cuts its content at the side.
// On a 1024×640 laptop the slot buttons and the class fields are whole,
// and no choice of the class card's combos (a teacher's full name, the way
// the end is worked out) is cut in its field, at either screen size.
TEST_F(ClassDialogTest, SlotButtonsAndFieldsAreWholeOnASmallScreen) {
    // Set before the dialog is built, so that its size is worked out for this screen rather than
    // for the real one.
    set_available_screen_area(QRect(0, 0, 1024, 640));
    std::vector<Document> long_names = teachers();
    long_names.push_back(Document{{"_id", new_id()}, {"full_name", "Nguyễn Thị Minh Khai"}});
    ClassDialog dialog(std::nullopt, long_names, {});
    // The application's style changes paddings and fonts, so widths measured without it would not
    // be those the user sees.
    dialog.setStyleSheet(global_style());
    // A second row with a longer room name and another day gives each row different texts to fit.
    Document sunday = monday("Phòng Lab");
    sunday.set(QStringLiteral("day_of_week"), 6);
    class_dialog_child<ClassScheduleDraftWidget>(dialog, "scheduleEditor")->load_slots({monday(), sunday});
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_LE(dialog.width(), 1024);
    QList<QWidget*> checked;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->objectName() == u"addSlotButton" || button->objectName() == u"removeSlotButton")
            checked << button;
    // Two slot rows have a remove button each, and there is one button to add a slot. The count
    // also catches a renamed button, which the loop above would pass over.
    EXPECT_EQ(checked.size(), 3);
    for (const char* name : {"endModeCombo", "endDateEdit"})
        checked << class_dialog_child<QWidget>(dialog, name);
    for (QWidget* widget : checked) {
        SCOPED_TRACE(widget->objectName().toStdString());
        // Fields of the class card may be further down its scrolling body.
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(widget);
                break;
            }
        // Lets the scrolling take effect before the visible region is read.
        QCoreApplication::processEvents();
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
        // The visible region leaves out what a parent cuts off, so an equal width means that
        // nothing is lost at the sides. The height is not compared.
        EXPECT_EQ(widget->visibleRegion().boundingRect().width(), widget->width());
    }
    expect_choices_whole(dialog);
    dialog.close();
    set_available_screen_area(QRect(0, 0, 1366, 768));
    // The screen area is read for a new dialog, so the wider screen needs its own one.
    ClassDialog wide(std::nullopt, long_names, {});
    wide.setStyleSheet(global_style());
    wide.show();
    QCoreApplication::processEvents();
    expect_choices_whole(wide);
    wide.close();
    // Gives the real screen back, as the setting would otherwise carry over to later tests.
    set_available_screen_area(std::nullopt);
}

// A room named with its campus is longer than its field on a 1024×640
// screen: the field cuts it after a whole letter with "…", never mid letter
// at its edge, the tooltip holds the whole name, the open list shows every
// name whole and typing shows the whole text; the slot keeps the whole name.
TEST_F(ClassDialogTest, ALongRoomNameIsElidedWholeLettersAndKeptWhole) {
    const QString b201 = QStringLiteral("Phòng B201 — Hoàng Quốc Việt");
    const QString lab = QStringLiteral("Phòng Lab Tin học — Cơ sở Cầu Giấy");
    const QString short_room = QStringLiteral("P101");
    std::vector<Document> rooms;
    for (const QString& name : {b201, lab, short_room})
        rooms.push_back(Document{{"name", name}});
    // Both screens get a new dialog with the same two slots, one with a long room name and one
    // with a short one.
    for (const QRect screen : {QRect(0, 0, 1024, 640), QRect(0, 0, 1366, 768)}) {
        SCOPED_TRACE(screen.width());
        set_available_screen_area(screen);
        ClassDialog dialog(std::nullopt, teachers(), {.rooms = rooms});
        dialog.setStyleSheet(global_style());
        auto* editor = class_dialog_child<ClassScheduleDraftWidget>(dialog, "scheduleEditor");
        editor->load_slots({monday("Phòng B201 — Hoàng Quốc Việt"), monday("P101")});
        dialog.show();
        QCoreApplication::processEvents();
        // Counts the fields whose text was shortened on this screen; the exact number is checked
        // after the loop, on the small screen only.
        int elided = 0;
        const QList<QComboBox*> fields = editor->findChildren<QComboBox*>(QStringLiteral("slotRoom"));
        ASSERT_EQ(fields.size(), 2);
        for (QComboBox* combo : fields) {
            const QString whole = combo->currentText();
            SCOPED_TRACE(whole.toStdString());
            // The combo must use this kind of line edit. It keeps the whole text and can tell
            // which part it shows, and a plain QLineEdit would leave nothing to check.
            auto* edit = qobject_cast<ElidingComboEdit*>(combo->lineEdit());
            ASSERT_NE(edit, nullptr);
            const QString shown = edit->shown_text();
            if (shown != whole) {
                ++elided;
                ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
                // chopped(1) takes off the "…", which is a single character. What is left must be
                // the beginning of the name, so no letters were changed or skipped.
                EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
                EXPECT_LE(edit->fontMetrics().horizontalAdvance(shown), edit->width());
            }
            // The tooltip is checked for the short name too, although that one fits.
            EXPECT_EQ(combo->toolTip(), whole);

            combo->showPopup();
            QCoreApplication::processEvents();
            // The open list is measured with its own font and must be wide enough for both long
            // names, whichever room the row has.
            for (const QString& name : {b201, lab})
                EXPECT_GE(combo->view()->width(), combo->view()->fontMetrics().horizontalAdvance(name))
                    << "the open list shows " << name.toStdString() << " whole";
            combo->hidePopup();

            // A widget gets the keyboard focus only in the active window, so the dialog is made
            // active first.
            QApplication::setActiveWindow(&dialog);
            combo->setFocus();
            QCoreApplication::processEvents();
            // Has to hold before going on, because a field without focus may show the shortened
            // text and the next check would then blame the wrong thing.
            ASSERT_TRUE(edit->hasFocus());
            EXPECT_EQ(edit->shown_text(), whole) << "typed in, the field shows the whole text";
            // Leaves the field before the next row is examined, so that the next one starts
            // without focus in this one.
            edit->clearFocus();
        }
        if (screen.width() == 1024) {
            EXPECT_EQ(elided, 1) << "the long name does not fit a 1024 px screen; the short one does";
        }
        // What is saved must be the full name: a shortened text ending in "…" would no longer
        // match any room in the list.
        const std::vector<Document> saved = editor->get_schedule_slots();
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved[0].value(u"room").text(), b201);
        EXPECT_EQ(saved[1].value(u"room").text(), short_room);
        dialog.close();
    }
    set_available_screen_area(std::nullopt);
}
