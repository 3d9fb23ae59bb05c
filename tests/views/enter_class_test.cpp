/*
 * Checks what happens between pressing "Vào lớp" on the classes page and the class screen. The
 * page comes from the program's own factory and the button is clicked in the table row of a class.
 * Some tests read the titles of the dialogs in the order they appeared; others let the dialogs
 * open and inspect the class screen from a hook before it is closed. The path depends on whether
 * the class has a curriculum and on the role of the user.
 */
#include "views/lessons/enter_class.h"

#include "views/classes/classes_view.h"
#include "views/lesson_fixture.h"
#include "views/lessons/select_session_dialog.h"
#include "views/page_factory.h"
#include "views/personnel_view_fixture.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// "Vào lớp" on the classes page as the program wires it; every dialog runs
// through the message-box seam, so the picker and the class screen are seen
// without blocking.
class EnterClassTest : public LessonFixture {
protected:
    void TearDown() override {
        page.reset();
        LessonFixture::TearDown();
    }

    void open_page(const QString& username) {
        auth.logout();
        sign_in(username);
        // The factory hands over a plain widget that this fixture owns; the cast below gives
        // access to the page's own methods.
        page.reset(make_page_factories().at(QStringLiteral("classes"))(auth, PageHooks{}).widget);
        view = qobject_cast<ClassesView*>(page.get());
        ASSERT_NE(view, nullptr);
        reload();
    }
    void reload() {
        const int before = view->reload_count();
        view->refresh();
        // Waiting for the counter ensures that the table has its rows before a test looks for a
        // class in it.
        ASSERT_TRUE(wait_until([&] { return view->reload_count() > before; }));
    }
    // Finds the row by the name in column 1 and the button in the widget of the last column. The
    // click returns only after the dialogs it opened are closed.
    void enter(const QString& class_name) {
        QTableWidget* table = view->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 1)->text() != class_name)
                continue;
            for (QPushButton* button :
                 table->cellWidget(row, table->columnCount() - 1)->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Vào lớp"))
                    return button->click();
        }
        // Reached when the class is not listed, and also when its row has no such button.
        ADD_FAILURE() << "no row " << class_name.toStdString();
    }
    static QStringList titles() {
        QStringList out;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            out << shown.title;
        return out;
    }

    std::unique_ptr<QWidget> page;
    // Not an owner: it points into page and is valid only until page is reset.
    ClassesView* view = nullptr;
};

TEST_F(EnterClassTest, PickerComesFirstAndItsChoiceReachesTheClassScreen) {
    add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
    add_curriculum(cls, 2);
    open_page(QStringLiteral("chu"));

    // Cancelled picker: no class screen and no reload.
    int before = view->reload_count();
    // No answer was prepared, so the picker closes without a choice.
    enter(QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Chọn buổi học — Tiếng Anh A1")});
    EXPECT_EQ(view->reload_count(), before);

    // Empties the record, so titles() below lists the dialogs of the second attempt alone.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    MessageBoxSeam::set_next_answer(QStringLiteral("Vào lớp"));
    before = view->reload_count();
    enter(QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Chọn buổi học — Tiếng Anh A1"),
                                     QStringLiteral("Lớp Tiếng Anh A1 — Buổi 1")}));
    // After the class screen closes the page reloads, which the cancelled picker above must not
    // cause.
    EXPECT_TRUE(wait_until([&] { return view->reload_count() > before; }));
}

TEST_F(EnterClassTest, ClassWithoutCurriculumAsksFirstExceptTheGroupAdministrator) {
    open_page(QStringLiteral("chu"));
    enter(QStringLiteral("Tiếng Anh A1"));
    // With the question left unanswered the path ends there, and no class screen follows.
    ASSERT_EQ(titles(), QStringList{QStringLiteral("Vào lớp")});
    EXPECT_EQ(
        MessageBoxSeam::shown()[0].text,
        QStringLiteral("Lớp chưa gắn khung chương trình.\nBạn vẫn có thể vào lớp và điểm danh theo ngày.\n\n"
                       "Tiếp tục?"));

    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    enter(QStringLiteral("Tiếng Anh A1"));
    // Without a curriculum there is no session number, so the screen is titled with the day
    // instead.
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("Vào lớp"), QStringLiteral("Lớp Tiếng Anh A1 — Buổi 15/06/2026")}));

    // The group administrator goes straight in, and only looks.
    page.reset();
    MessageBoxSeam::reset();
    open_page(QStringLiteral("tong"));
    // Stays empty if the class screen never opens, so the last check can tell that apart from a
    // screen that opened with editing allowed.
    std::optional<bool> read_only;
    MessageBoxSeam::set_automatic(false);
    MessageBoxSeam::set_open_hook([&](QDialog& dialog) {
        if (auto* detail = qobject_cast<ClassDetailDialog*>(&dialog))
            read_only = detail->is_read_only() && detail->is_read_only_students();
        // A zero timer fires once the dialog's event loop is running; rejecting inside the hook
        // would come before there is a loop to end. With the dialog as its context, the timer is
        // dropped if the dialog goes first.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
    });
    enter(QStringLiteral("Tiếng Anh A1"));
    // The hook refers to local variables of this test and has to be gone before they are.
    MessageBoxSeam::set_open_hook({});
    MessageBoxSeam::set_automatic(true);
    // Neither the question nor a picker may appear for this role, although the class has no
    // curriculum.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Lớp Tiếng Anh A1 — Buổi 15/06/2026")});
    EXPECT_EQ(read_only, std::optional<bool>(true));
}

TEST_F(EnterClassTest, TeacherEntersWithAReadOnlyRoster) {
    open_page(QStringLiteral("gv.an"));
    std::optional<bool> roster_read_only;
    std::optional<bool> read_only;
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    MessageBoxSeam::set_automatic(false);
    MessageBoxSeam::set_open_hook([&](QDialog& dialog) {
        if (auto* detail = qobject_cast<ClassDetailDialog*>(&dialog)) {
            roster_read_only = detail->is_read_only_students();
            read_only = detail->is_read_only();
        }
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
    });
    enter(QStringLiteral("Tiếng Anh A1"));
    MessageBoxSeam::set_open_hook({});
    MessageBoxSeam::set_automatic(true);
    // A teacher may work in the class but not change its list of students, so the two flags must
    // differ, while for the group administrator both are set.
    EXPECT_EQ(roster_read_only, std::optional<bool>(true));
    EXPECT_EQ(read_only, std::optional<bool>(false));
}

}  // namespace
