/*
 * Seeds one class with its roster and offers helpers that build documents with the model builders
 * and insert them through the repositories, with no service in between. A derived SetUp has to
 * call this one first, because the student and class ids are empty until then. Message boxes are
 * put in automatic mode around each test, so none waits for a user.
 */
#pragma once

// Shared by the lesson screen tests: the classes fixture's center (today is
// 15/06/2026) with a class of three active students (and one inactive on its
// roster), the class's own curriculum sessions and attendance sessions
// written straight into the store.

#include "models/attendance.h"
#include "models/curriculum.h"
#include "repositories/attendance_repository.h"
#include "repositories/curriculum_repositories.h"
#include "views/classes_view_fixture.h"
#include "widgets/message_box.h"

#include <QDate>

class LessonFixture : public ClassesFixture {
protected:
    void SetUp() override {
        ClassesFixture::SetUp();
        hoa = add_student(QStringLiteral("Phạm Thu Hoa"));
        minh = add_student(QStringLiteral("Đỗ Văn Minh"));
        lan = add_student(QStringLiteral("Vũ Ngọc Lan"));
        gone = add_student(QStringLiteral("Ngô Đã Nghỉ"), false);
        cls = add_class(QStringLiteral("Tiếng Anh A1"),
                        Document{{QStringLiteral("student_ids"), ids({hoa, minh, lan, gone})},
                                 {QStringLiteral("teacher_id"), oid(an)},
                                 {QStringLiteral("teacher_ids"), ids({an, binh})}});
        // Clears what an earlier test left behind, then turns automatic answers on, in that order
        // so the mode holds whatever the reset does.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
    }
    void TearDown() override {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        ClassesFixture::TearDown();
    }

    // Switches the signed-in user and returns that user's scope. The user stays signed in
    // afterwards, so the last call decides whom a view built on auth sees, even if a test still
    // holds an older scope.
    ActorScope actor_of(const QString& username) {
        auth.logout();
        sign_in(username);
        return ActorScope::from_user(auth.current_user());
    }

    // The class's own curriculum session N ("Buổi N" unless a label is given).
    QString add_curriculum(const QString& class_id, int number, const QString& content = {},
                           const QString& label = {}) {
        CurriculumSessionFields fields;
        fields.class_id = class_id;
        fields.content = content;
        fields.label = label;
        Document doc = build_curriculum_session_doc(center, number, fields);
        return CurriculumSessionRepository().insert(doc);
    }

    // One attendance session to store. Day and label are for the test to give; the rest defaults
    // to no curriculum link, no notes, not ended and no records.
    struct Taught {
        QDate day;
        QString label;
        QString curriculum_id{};
        QString notes{};
        bool ended = false;
        std::vector<Document> records{};
    };
    QString add_taught(const QString& class_id, const Taught& taught) {
        AttendanceSessionFields fields;
        fields.notes = taught.notes;
        // Without an id the field keeps its default instead of being set to an empty string.
        if (!taught.curriculum_id.isEmpty())
            fields.curriculum_session_id = taught.curriculum_id;
        Document doc = build_attendance_session_doc(
            center, class_id,
            Value(DateTime::from_civil(taught.day.year(), taught.day.month(), taught.day.day())),
            taught.label, {}, fields);
        // Stored as given, older spellings of a status included.
        Array records;
        // Each entry is a copy, so the caller's records keep their plain text ids while the stored
        // ones get the form oid() makes.
        for (Document entry : taught.records) {
            entry.set(QStringLiteral("student_id"), oid(entry.value(u"student_id").text()));
            records.push_back(entry);
        }
        // The builder was given an empty list, so these records reach the store without passing
        // through it.
        doc.set(QStringLiteral("records"), records);
        // Written only when true; otherwise the document keeps what the builder gave it.
        if (taught.ended)
            doc.set(QStringLiteral("is_ended"), true);
        return AttendanceRepository().insert(doc);
    }

    // Takes the student id as text; add_taught converts it when storing.
    static Document record(const QString& student, const QString& status, const QString& note = {}) {
        return Document{{QStringLiteral("student_id"), student},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("note"), note}};
    }

    std::vector<Document> sessions_of(const QString& class_id) const {
        return AttendanceRepository().find_by_class(class_id);
    }

    // Matches the fixture's clock. It is a constant, so a test that sets another clock does not
    // move it.
    static inline const QDate TODAY{2026, 6, 15};
    QString hoa, minh, lan, gone;
    QString cls;
};
