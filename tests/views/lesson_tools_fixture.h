#pragma once

// Shared by the lesson tool dialogs' tests: the center of ClassesFixture
// (15/06/2026) seen by its owner, with attendance sessions and students
// written straight into the store.

#include "models/attendance.h"
#include "repositories/attendance_repository.h"
#include "services/classroom_service.h"
#include "support/automatic_dialogs.h"
#include "views/classes_view_fixture.h"
#include "views/personnel_view_fixture.h"

#include <QLabel>
#include <QTableWidget>

class LessonToolsTest : public ClassesFixture {
protected:
    void SetUp() override {
        ClassesFixture::SetUp();
        sign_in(QStringLiteral("chu"));
        actor = ActorScope::from_user(auth.current_user());
    }

    QString student(const QString& name, const StudentFields& fields = {}) {
        Document doc = build_student_doc(center, name, fields);
        return StudentRepository().insert(doc);
    }

    // A session of the class on the day with raw records (student id, stored status).
    QString session(const QString& class_id, const DateTime& day, const QString& label,
                    const std::vector<std::pair<QString, QString>>& records, const QString& notes = {}) {
        Document doc = build_attendance_session_doc(center, class_id, day, label, {});
        Array stored;
        for (const auto& [id, status] : records)
            stored.push_back(Document{{"student_id", oid(id)}, {"status", status}, {"note", ""}});
        doc.set(QStringLiteral("records"), stored);
        doc.set(QStringLiteral("notes"), notes);
        return AttendanceRepository().insert(doc);
    }

    // The text of the label a cell widget shows.
    static QString cell_label(const QTableWidget* table, int row, int column) {
        const QWidget* cell = table->cellWidget(row, column);
        const QLabel* label = cell ? cell->findChild<QLabel*>() : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    static QStringList row_texts(const QTableWidget* table, int row) {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            texts << (item ? item->text() : QString());
        }
        return texts;
    }

    ClassroomService classes;
    ActorScope actor;
};
