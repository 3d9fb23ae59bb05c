/*
 * Prepares plans, files and attendance for the curriculum tests and gives them helpers to read and
 * press the buttons of a table row. Files come first: linked_file returns the id that session_row
 * puts into a row, and make_plan stores the rows. Plans and file records go through the services,
 * so the usual checks apply. A builder that is refused records a failure and returns an empty id,
 * and the test carries on.
 */
#pragma once

// Shared by the curriculum screen tests: the classes page's center (an
// owner, a staff member, a teacher with a profile and two more profiles),
// plans written through the service, lecture files on disk, and the
// attendance sessions whose loss attaching a plan asks about.

#include "files/file_manager.h"
#include "models/attendance.h"
#include "repositories/attendance_repository.h"
#include "repositories/curriculum_repositories.h"
#include "services/curriculum_service.h"
#include "services/file_service.h"
#include "views/classes_view_fixture.h"
#include "views/personnel_view_fixture.h"
#include "widgets/file_picker.h"

#include <QTableWidget>

#include <vector>

class CurriculumFixture : public ClassesFixture {
protected:
    void SetUp() override {
        ClassesFixture::SetUp();
        FileChooserSeam::reset();
        // The FileManager instance is shared by the whole process, so its data folder is set
        // afresh for every test, after the base class has run its own setup.
        const FileResult configured =
            FileManager::instance().set_data_folder(root() + QStringLiteral("/data"));
        ASSERT_TRUE(configured.ok) << configured.message.toStdString();
    }
    void TearDown() override {
        // Drops answers a test did not use, so they cannot reach a later chooser.
        FileChooserSeam::reset();
        ClassesFixture::TearDown();
    }

    // Built by hand from the role and the center, so services can be called without anyone signed
    // in.
    ActorScope owner_scope() const { return ActorScope{UserRole::CENTER_OWNER, center, {}, {}}; }

    // File ids are stored as the strings given. The defaults make a session without files and with
    // 0 hours.
    static Document session_row(int number, const QString& content, const QStringList& files = {},
                                double hours = 0) {
        Array ids;
        for (const QString& id : files)
            ids.push_back(id);
        return Document{{QStringLiteral("session_number"), number},
                        {QStringLiteral("content"), content},
                        {QStringLiteral("hours"), hours},
                        {QStringLiteral("file_ids"), ids}};
    }

    // A plan written by the owner; `owner` makes it a teacher's private plan.
    QString make_plan(const QString& name, const std::vector<Document>& rows, const QString& owner = {},
                      const QString& description = {}) {
        const ServiceResult made =
            CurriculumService().create_plan(owner_scope(), name, description, rows, owner);
        // An ASSERT would not compile here, as it needs a function that returns void.
        EXPECT_TRUE(made.ok) << made.message.toStdString();
        return made.id.value_or(QString());
    }

    // A lecture file on disk.
    QString lecture_file(const QString& name) const {
        // The name decides the path, so using a name twice writes to the same file.
        return write_file(QStringLiteral("lectures/") + name, QByteArrayLiteral("bài giảng"));
    }
    // A lecture file on disk with its record of the center.
    QString linked_file(const QString& name, const QString& center_id = {}) {
        // An empty center_id means the fixture's center. The record gets the module "class" and no
        // related id.
        const ServiceResult linked = FileService().register_local_file(
            lecture_file(name), center_id.isEmpty() ? center : center_id, QStringLiteral("class"), {});
        EXPECT_TRUE(linked.ok) << linked.message.toStdString();
        return linked.id.value_or(QString());
    }

    void add_attendance(const QString& class_id, int count) {
        AttendanceRepository sessions;
        for (int i = 0; i < count; ++i) {
            // The day is i + 1 padded to two digits, so i = 0 gives 2026-06-01 and i = 11 gives
            // 2026-06-12. June has 30 days, so count should not go above 30.
            Document doc = build_attendance_session_doc(
                center, class_id, Value(QStringLiteral("2026-06-%1").arg(i + 1, 2, 10, QChar(u'0'))),
                QStringLiteral("Buổi %1").arg(i + 1), {});
            sessions.insert(doc);
        }
    }
    static qint64 attendance_count(const QString& class_id) {
        return AttendanceRepository().count_by_class(class_id);
    }

    // Lists the recorded boxes in the order shown, each as title and text, such as "Lỗi: Không tìm
    // thấy file.".
    static QStringList box_texts() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            texts << shown.title + u": " + shown.text;
        return texts;
    }
};

// The visible buttons of a row's action cell, then its drop-down's entries.
inline QStringList row_actions(const QTableWidget* table, int row) {
    QStringList texts;
    // The actions sit in the last column. A row with no widget there gives an empty list and no
    // failure.
    QWidget* cell = table->cellWidget(row, table->columnCount() - 1);
    if (!cell)
        return texts;
    // isHidden() is true only for a button that was itself hidden, so the buttons of a page that
    // was never shown still count.
    for (QPushButton* button : cell->findChildren<QPushButton*>())
        if (!button->isHidden())
            texts << button->text();
    // The drop-down is a QToolButton, which the search for QPushButton does not find, so only its
    // entries are listed and not its own text.
    if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME))
        for (QAction* action : drop->menu()->actions())
            texts << action->text();
    return texts;
}

// Searches in the order row_actions lists and presses the first match. Dialogs opened by the
// action run inside this call, so their script has to be declared before it. A text the row does
// not offer fails the test.
inline void act_on_row(const QTableWidget* table, int row, const QString& text) {
    QWidget* cell = table->cellWidget(row, table->columnCount() - 1);
    ASSERT_NE(cell, nullptr);
    for (QPushButton* button : cell->findChildren<QPushButton*>())
        if (!button->isHidden() && button->text() == text)
            return button->click();
    if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME))
        for (QAction* action : drop->menu()->actions())
            if (action->text() == text)
                return action->trigger();
    ADD_FAILURE() << "row " << row << " offers no " << text.toStdString();
}
