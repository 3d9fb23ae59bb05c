/*
 * Exercises the dialog that adds students to a class, from the lists it opens with to the roster
 * it leaves in storage. Most tests store students and classes, open the dialog, choose a class,
 * tick rows and click add, then check the message box, the dialog's own state and the roster read
 * back through ClassroomService. The visible students depend on the chosen class, the admission
 * years and the search text together. Data is stored before the dialog is built, because its lists
 * are already filled by then. Two further tests look at the drawn result: the colour of a selected
 * row and the wrapping of the toolbar.
 */
#include "views/students/assign_class_dialog.h"

#include "services/classroom_service.h"
#include "services/student_service.h"
#include "support/automatic_dialogs.h"
#include "views/classes_view_fixture.h"
#include "views/personnel_view_fixture.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The center of ClassesFixture on 15/06/2026, seen by its owner.
class AssignClassDialogTest : public ClassesFixture {
protected:
    void SetUp() override {
        // The order matters: the base prepares the center and its accounts, and the actor can be
        // taken from the current user only after signing in.
        ClassesFixture::SetUp();
        sign_in(QStringLiteral("chu"));
        actor = ActorScope::from_user(auth.current_user());
    }

    // The default admission date lies in the fixture's current year, so such a student passes the
    // year filter the dialog opens with. The document goes straight to the repository, and its id
    // is returned as text.
    QString student(const QString& name, const QString& admitted = QStringLiteral("02/03/2026"),
                    bool active = true, const QString& phone = {}) {
        StudentFields fields;
        fields.admission_date = admitted;
        fields.contact_phone = phone;
        fields.is_active = active;
        Document doc = build_student_doc(center, name, fields);
        return StudentRepository().insert(doc);
    }

    std::unique_ptr<AssignStudentsToClassDialog> open() {
        return std::make_unique<AssignStudentsToClassDialog>(classes, students, actor);
    }

    // Column 1 holds the name and column 0 the tick box. Positions in this list are therefore
    // table rows, which tick() relies on.
    static QStringList names(const AssignStudentsToClassDialog& dialog) {
        return table_column(dialog.table(), 1);
    }
    // Students made in one test share their creation time, so their order is not asserted.
    static QStringList sorted(QStringList texts) {
        texts.sort();
        return texts;
    }
    static QStringList combo_texts(const QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
    // Looks the class up by id because its label contains a member count that changes. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    static void select_class(AssignStudentsToClassDialog& dialog, const QString& class_id) {
        const int index = dialog.class_combo()->findData(class_id);
        ASSERT_GE(index, 0);
        dialog.class_combo()->setCurrentIndex(index);
    }
    static void all_years(AssignStudentsToClassDialog& dialog) {
        dialog.year_from_combo()->setCurrentIndex(0);
        dialog.year_to_combo()->setCurrentIndex(0);
    }
    // Ticks the rows of these names by clicking their name cells.
    static void tick(AssignStudentsToClassDialog& dialog, const QStringList& wanted) {
        // The table has to be shown and laid out before its cells have usable positions; the short
        // wait lets the event loop do that.
        dialog.show();
        QTest::qWait(10);
        QTableWidget* table = dialog.table();
        for (const QString& name : wanted) {
            // The row is looked up by name each time, since the order of students made together is
            // not fixed.
            const int row = names(dialog).indexOf(name);
            ASSERT_GE(row, 0) << name.toStdString();
            // visualRect() answers in viewport coordinates, so the click must go to the viewport
            // and not to the table itself.
            const QRect cell = table->visualRect(table->model()->index(row, 1));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        }
    }
    // Asks the service instead of the dialog, so it shows what was really stored.
    QStringList roster(const QString& class_id) const {
        QStringList ids;
        for (const Document& member : classes.get_class_students(actor, class_id))
            ids << member["_id"].text();
        return ids;
    }

    ClassroomService classes;
    StudentService students;
    // Empty until SetUp has signed in, so dialogs are opened from test bodies only.
    ActorScope actor;
};

TEST_F(AssignClassDialogTest, OffersOnlyActiveStudentsMissingFromTheChosenClassRoster) {
    const QString lan = student(QStringLiteral("Lê Thị Lan"));
    const QString minh = student(QStringLiteral("Phạm Minh"));
    student(QStringLiteral("Đỗ Hà"));
    const QString nghi = student(QStringLiteral("Vũ Nghỉ"), QStringLiteral("02/03/2026"), false);
    // An inactive member still belongs to the roster: it must not come back as a new pick.
    const QString toan =
        add_class(QStringLiteral("Toán 6"), {{QStringLiteral("school_year"), QStringLiteral("2025-2026")},
                                             {QStringLiteral("semester"), QStringLiteral("HK2")},
                                             {QStringLiteral("student_ids"), ids({lan, nghi})}});
    // Given no school year or semester, this class is labelled by year and month instead, 2026 and
    // Tháng 06.
    const QString van = add_class(QStringLiteral("Văn 7"), {{QStringLiteral("student_ids"), ids({minh})}});

    auto dialog = open();
    const QStringList labels = combo_texts(dialog->class_combo());
    // Two ids are stored in this class, yet the label says 1: the inactive member is not counted,
    // although the roster keeps him.
    EXPECT_TRUE(labels.contains(QStringLiteral("Toán 6 (2025-2026 — HK2) [1 HV]")))
        << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Văn 7 (2026 — Tháng 06) [1 HV]")))
        << labels.join(u'|').toStdString();

    select_class(*dialog, toan);
    // Of four students one is an active member and one an inactive member, which leaves two to
    // offer.
    EXPECT_EQ(sorted(names(*dialog)), sorted({QStringLiteral("Đỗ Hà"), QStringLiteral("Phạm Minh")}));
    EXPECT_EQ(dialog->count_label()->text(), QStringLiteral("2 học viên"));
    select_class(*dialog, van);
    // The inactive student is not in this class, so here it is the inactive state alone that keeps
    // him off the list. Lan returns because she is a member of the other class only.
    EXPECT_EQ(sorted(names(*dialog)), sorted({QStringLiteral("Đỗ Hà"), QStringLiteral("Lê Thị Lan")}));
}

TEST_F(AssignClassDialogTest, TheChosenJoinDayIsStoredForEveryStudentAdded) {
    // Admission in January keeps the three dates apart: a stored 01/06/2026 can come neither from
    // the admission date nor from today's 15/06/2026.
    const QString an = student(QStringLiteral("Nguyễn An"), QStringLiteral("10/01/2026"));
    const QString binh = student(QStringLiteral("Trần Bình"), QStringLiteral("10/01/2026"));
    const QString toan = add_class(QStringLiteral("Toán 6"));

    auto dialog = open();
    select_class(*dialog, toan);
    ASSERT_TRUE(dialog->join_day_edit());
    EXPECT_EQ(dialog->join_day_edit()->date(), QDate(2026, 6, 15)) << "today by default";
    // One date field serves the whole batch, so both students ticked below must get this day.
    dialog->join_day_edit()->setDate(QDate(2026, 6, 1));
    tick(*dialog, {QStringLiteral("Nguyễn An"), QStringLiteral("Trần Bình")});
    dialog->add_button()->click();

    // Maps student ids to join days kept as day/month/year text, so QDate(2026, 6, 1) is stored as
    // "01/06/2026".
    const Document joined = classes.get_class(actor, toan)->value(u"student_joined_at").as_document();
    EXPECT_EQ(joined.value(an).text(), QStringLiteral("01/06/2026"));
    EXPECT_EQ(joined.value(binh).text(), QStringLiteral("01/06/2026"));
}

TEST_F(AssignClassDialogTest, OpensOnThisYearsAdmissionsAndFiltersByYearAndKeyword) {
    student(QStringLiteral("Nguyễn An"), QStringLiteral("10/01/2026"), true, QStringLiteral("0901234567"));
    student(QStringLiteral("Trần Bình"), QStringLiteral("05/09/2023"));
    student(QStringLiteral("Lý Cường"), QStringLiteral("20/12/2023"));
    student(QStringLiteral("Hồ Dũng"), QStringLiteral("01/02/2024"));
    add_class(QStringLiteral("Toán 6"));

    auto dialog = open();
    // Years come from the stored admissions, newest first after the "all" entry. 2023 is listed
    // once for its two students, and 2025 is missing because nobody was admitted then.
    EXPECT_EQ(combo_texts(dialog->year_from_combo()),
              (QStringList{QStringLiteral("Tất cả"), QStringLiteral("2026"), QStringLiteral("2024"),
                           QStringLiteral("2023")}));
    EXPECT_EQ(dialog->year_from_combo()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(dialog->year_to_combo()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(names(*dialog), QStringList{QStringLiteral("Nguyễn An")});

    struct Case {
        const char* what;
        QString from, to, keyword;
        QStringList shown;
    };
    const QString all = QStringLiteral("Tất cả");
    // From 2024 to 2023 is read as 2023 to 2024 and shows three students. A lone 2023 means that
    // year and not "2023 onwards", which would also let in the students of 2024 and 2026. The
    // keyword is trimmed before it is compared.
    const Case cases[] = {
        {"reversed bounds are swapped",
         QStringLiteral("2024"),
         QStringLiteral("2023"),
         {},
         {QStringLiteral("Hồ Dũng"), QStringLiteral("Lý Cường"), QStringLiteral("Trần Bình")}},
        {"one bound is that year",
         QStringLiteral("2023"),
         all,
         {},
         {QStringLiteral("Lý Cường"), QStringLiteral("Trần Bình")}},
        {"the admission date text matches",
         all,
         all,
         QStringLiteral("/2023"),
         {QStringLiteral("Lý Cường"), QStringLiteral("Trần Bình")}},
        {"letter case does not count", all, all, QStringLiteral("  NGUYỄN "), {QStringLiteral("Nguyễn An")}},
        {"diacritics count", all, all, QStringLiteral("nguyen"), {}},
        {"the phone matches", all, all, QStringLiteral("0901"), {QStringLiteral("Nguyễn An")}},
    };
    // Each row sets all three filters, so one dialog can serve them all with nothing left over
    // from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->year_from_combo()->setCurrentText(c.from);
        dialog->year_to_combo()->setCurrentText(c.to);
        dialog->search_field()->setText(c.keyword);
        EXPECT_EQ(sorted(names(*dialog)), sorted(c.shown));
        EXPECT_EQ(dialog->count_label()->text(), QStringLiteral("%1 học viên").arg(c.shown.size()));
    }
}

TEST_F(AssignClassDialogTest, AddsEveryTickedStudentAndOffersThemNoMore) {
    const QString lan = student(QStringLiteral("Lê Thị Lan"));
    const QString minh = student(QStringLiteral("Phạm Minh"));
    student(QStringLiteral("Đỗ Hà"));
    // A second class makes the later check on the kept choice meaningful: with a single class the
    // selection could not move elsewhere.
    add_class(QStringLiteral("Anh văn"));
    const QString toan = add_class(QStringLiteral("Toán 6"));

    auto dialog = open();
    select_class(*dialog, toan);
    tick(*dialog, {QStringLiteral("Lê Thị Lan"), QStringLiteral("Phạm Minh")});
    EXPECT_EQ(sorted(dialog->ticked_ids()), sorted({lan, minh}));
    dialog->add_button()->click();

    // One box sums up the whole batch instead of one per student. The assertion also guards the
    // reads of element 0 below.
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].kind, MessageBoxSeam::Kind::Information);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Thành công"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, QStringLiteral("Đã thêm 2 học viên vào lớp."));
    EXPECT_EQ(dialog->added_count(), 2);
    EXPECT_EQ(sorted(roster(toan)), sorted({lan, minh}));
    // The chosen class stays chosen, with its new count, and offers only who is left.
    EXPECT_EQ(dialog->class_combo()->currentData().toString(), toan);
    EXPECT_EQ(dialog->class_combo()->currentText(), QStringLiteral("Toán 6 (2026 — Tháng 06) [2 HV]"));
    EXPECT_EQ(names(*dialog), QStringList{QStringLiteral("Đỗ Hà")});
    EXPECT_TRUE(dialog->ticked_ids().isEmpty());
}

// A selected row is one colour from edge to edge: the holder of its tick box
// does not paint the page background over the selection.
TEST_F(AssignClassDialogTest, TheTickCellOfASelectedRowShowsTheSelection) {
    student(QStringLiteral("Vũ Khánh Linh"));
    add_class(QStringLiteral("Toán 6"));
    auto dialog = open();
    // The style sheet is set by the test, as the page background that could cover the selection
    // comes from it.
    dialog->setStyleSheet(global_style());
    // The click on the name cell both ticks the student and selects the row.
    tick(*dialog, {QStringLiteral("Vũ Khánh Linh")});
    QApplication::processEvents();
    QTableWidget* table = dialog->table();
    ASSERT_TRUE(table->selectionModel()->isRowSelected(0, {}));
    // Grabbing the viewport makes picture positions equal to visualRect() positions, provided that
    // one logical pixel is one image pixel.
    const QImage picture = table->viewport()->grab().toImage();
    const QRect name = table->visualRect(table->model()->index(0, 1));
    const QRect tick_cell = table->visualRect(table->model()->index(0, 0));
    // Sampled near the right edge of the name cell, where a short name leaves plain background.
    const QRgb selection = picture.pixel(name.right() - 2, name.center().y());
    // Rules out a white sample, with which the final comparison could pass although no selection
    // was drawn.
    EXPECT_NE(selection, qRgb(255, 255, 255));
    // Just beside the box, inside the holder's own rectangle.
    const QWidget* box = table->cellWidget(0, 0)->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    // Two pixels in from the right edge of the check box and two down from its top, translated to
    // viewport coordinates to match the picture.
    const QPoint beside = box->mapTo(table->viewport(), QPoint(box->width() - 2, 2));
    ASSERT_TRUE(tick_cell.contains(beside));
    EXPECT_EQ(picture.pixel(beside), selection);
}

TEST_F(AssignClassDialogTest, RefusalsAreNamedAndAPartialAddIsNeverASuccess) {
    struct Case {
        const char* what;
        int removed;  // ticked students deleted elsewhere before the add
        QString title;
        int added;
    };
    // Three students are ticked in both rows. Deleting two leaves one to add and a partial
    // failure; deleting all three leaves none and a plain error.
    const Case cases[] = {
        {"one of three added", 2, QStringLiteral("Một phần thất bại"), 1},
        {"none of three added", 3, QStringLiteral("Lỗi"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the box of the previous row, so that exactly one is expected again.
        AutomaticDialogs::reset();
        const QStringList people{QStringLiteral("Học viên Một"), QStringLiteral("Học viên Hai"),
                                 QStringLiteral("Học viên Ba")};
        QStringList ids;
        for (const QString& name : people)
            ids << student(name);
        // A new class for each row, named by its number of removals, so the roster starts empty
        // and its size equals the number added.
        const QString class_id = add_class(QStringLiteral("Lớp %1").arg(c.removed));

        auto dialog = open();
        select_class(*dialog, class_id);
        dialog->select_all_button()->click();
        ASSERT_EQ(dialog->ticked_ids().size(), 3);
        // The students vanish after being ticked, so the dialog still holds their ids and meets
        // the missing ones only while adding.
        for (int i = 0; i < c.removed; ++i)
            ASSERT_TRUE(StudentRepository().remove(oid(ids[i])));
        dialog->add_button()->click();

        ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
        const MessageBoxSeam::Shown& box = MessageBoxSeam::shown()[0];
        EXPECT_EQ(box.kind, MessageBoxSeam::Kind::Warning);
        EXPECT_EQ(box.title, c.title);
        // Compares two truth values: the success sentence must be there when one was added and
        // absent when none was.
        EXPECT_EQ(box.text.contains(QStringLiteral("Đã thêm 1 học viên vào lớp.")), c.added == 1);
        EXPECT_TRUE(box.text.contains(QStringLiteral("Không thêm được %1 học viên:").arg(c.removed)));
        // The first removed people must be named and the others not: with two removals Một and Hai
        // appear, Ba does not.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(box.text.contains(QStringLiteral("- %1: Không tìm thấy học viên.").arg(people[i])),
                      i < c.removed)
                << people[i].toStdString();
        EXPECT_EQ(dialog->added_count(), c.added);
        EXPECT_EQ(roster(class_id).size(), c.added);
        // Deletes whoever is left, since the next row ticks everyone on offer and expects exactly
        // three; after the first row that is Ba.
        for (const QString& id : ids) {
            if (StudentRepository().find_by_id(oid(id))) {
                ASSERT_TRUE(StudentRepository().remove(oid(id)));
            }
        }
    }
}

TEST_F(AssignClassDialogTest, WarnsWithoutAClassOrWithoutATick) {
    student(QStringLiteral("Lê Thị Lan"));
    student(QStringLiteral("Phạm Minh"), QStringLiteral("02/03/2026"), false);
    // A finished class is not offered, so the combo shows its placeholder although a class is
    // stored.
    add_class(QStringLiteral("Đã xong"), {{QStringLiteral("class_status"), CLASS_STATUS_FINISHED}});
    {
        auto dialog = open();
        EXPECT_EQ(combo_texts(dialog->class_combo()), QStringList{QStringLiteral("— Không có lớp —")});
        // Active students are listed even without a class to put them in.
        EXPECT_EQ(names(*dialog), QStringList{QStringLiteral("Lê Thị Lan")});
        // With a student ticked, the missing class is the one thing left to refuse.
        dialog->select_all_button()->click();
        dialog->add_button()->click();
        EXPECT_EQ(last_shown_text(QStringLiteral("Thiếu lớp")),
                  QStringLiteral("Chưa có lớp để thêm học viên."));
    }
    add_class(QStringLiteral("Toán 6"));
    // A new dialog, because the class just stored has to be among those it loads on opening.
    auto dialog = open();
    tick(*dialog, {QStringLiteral("Lê Thị Lan")});
    // Clearing after a real tick shows that the button empties the selection, so the add is
    // refused despite the earlier click.
    dialog->clear_button()->click();
    dialog->add_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Thiếu lựa chọn")),
              QStringLiteral("Tick ít nhất một học viên."));
    EXPECT_EQ(dialog->added_count(), 0);
    dialog->close_button()->click();
    // Closing counts as accepted even when nothing was added, so a caller has to read
    // added_count() to know whether anything changed.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

}  // namespace

// In the dialog's smallest size the toolbar wraps onto more lines: no
// control is drawn over another, and each keeps the width it asks for.
TEST_F(AssignClassDialogTest, ToolbarWrapsInsteadOfOverlapping) {
    // The long class name gives the class combo a wide entry, which makes the row harder to fit.
    add_class(QStringLiteral("Tiếng Anh A2 — Giao tiếp buổi tối"));
    auto dialog = open();
    dialog->resize(dialog->minimumSize());
    dialog->show();
    QCoreApplication::processEvents();
    auto* toolbar = dialog->findChild<QWidget*>(QStringLiteral("assignClassToolbar"));
    ASSERT_NE(toolbar, nullptr);
    QList<QWidget*> controls;
    // Collects the visible controls at any depth, but skips the inner parts of combos and line
    // edits, such as an embedded field or clear button. Those lie on top of their parent and would
    // count as overlaps.
    for (QWidget* widget : toolbar->findChildren<QWidget*>())
        if (widget->isVisible() &&
            (qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
             qobject_cast<QToolButton*>(widget) || qobject_cast<QLabel*>(widget)) &&
            !qobject_cast<QComboBox*>(widget->parentWidget()) &&
            !qobject_cast<QLineEdit*>(widget->parentWidget()))
            controls << widget;
    // Without a minimum number, a search that matched nothing would let the loops below pass
    // unrun.
    ASSERT_GE(controls.size(), 10);
    // Controls may sit in nested holders, so their rectangles are converted to toolbar coordinates
    // before being compared.
    const auto box = [toolbar](const QWidget* widget) {
        return QRect(widget->mapTo(toolbar, QPoint(0, 0)), widget->size());
    };
    for (qsizetype i = 0; i < controls.size(); ++i) {
        EXPECT_GE(controls[i]->width(), controls[i]->minimumSizeHint().width())
            << controls[i]->metaObject()->className();
        EXPECT_TRUE(toolbar->rect().contains(box(controls[i])));
        // Starting at i + 1 compares each pair once and no control with itself. Neighbours that
        // merely touch pass: a control covering pixels 0 to 99 does not intersect one starting at
        // 100.
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(box(controls[i]).intersects(box(controls[j])))
                << controls[i]->metaObject()->className() << " / " << controls[j]->metaObject()->className();
    }
}

namespace {

// The students ticked on the students page arrive ticked, whatever year
// they were admitted in, and the toolbar's buttons read what they do.
TEST_F(AssignClassDialogTest, StudentsTickedOnThePageArriveTickedUnderEveryYear) {
    const QString an = student(QStringLiteral("Nguyễn An"), QStringLiteral("10/01/2026"));
    // Admitted in 2023, so the usual opening range of 2026 to 2026 would hide this ticked student.
    const QString binh = student(QStringLiteral("Trần Bình"), QStringLiteral("05/09/2023"));
    student(QStringLiteral("Lý Cường"), QStringLiteral("20/12/2023"));
    add_class(QStringLiteral("Toán 6"));

    // Built directly because open() passes no ticked ids; the last argument is the list brought
    // from the page.
    AssignStudentsToClassDialog dialog(classes, students, actor, nullptr, {an, binh});
    EXPECT_EQ(dialog.year_from_combo()->currentText(), QStringLiteral("Tất cả"));
    EXPECT_EQ(sorted(names(dialog)),
              sorted({QStringLiteral("Nguyễn An"), QStringLiteral("Trần Bình"), QStringLiteral("Lý Cường")}));
    // The third student is listed but stays unticked: opening under all years adds rows, not
    // ticks.
    EXPECT_EQ(sorted(dialog.ticked_ids()), sorted({an, binh}));
    for (const QToolButton* button :
         {dialog.select_all_button(), dialog.clear_button(), dialog.add_button(), dialog.close_button()}) {
        EXPECT_FALSE(button->text().isEmpty());
        EXPECT_EQ(button->toolTip(), button->text());
    }
}

}  // namespace
