#pragma once

// Shared by the classes page and class history tests: one center at a fixed
// day (15/06/2026), its owner, a staff member, a teacher with a profile and
// the group administrator, with classes, students and slots written straight
// into the store.

#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "repositories/classroom_repository.h"
#include "repositories/schedule_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "support/seams.h"
#include "support/server_fixture.h"

#include <QStringList>

class ClassesFixture : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Hoa Mai"));
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("nv"), UserRole::STAFF, center, {}, {QStringLiteral("classes")});
        add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
        const QString account = add_user(QStringLiteral("gv.an"), UserRole::TEACHER, center);
        an = profile(QStringLiteral("Nguyễn Văn An"), account);
        binh = profile(QStringLiteral("Trần Thị Bình"));
        cuong = profile(QStringLiteral("Lê Văn Cường"));
    }

    static ObjectId oid(const QString& hex) { return *to_object_id(QStringView(hex)); }

    QString profile(const QString& name, const QString& account = {}) {
        Document doc = build_teacher_profile_doc(center, name);
        if (!account.isEmpty())
            doc.set(QStringLiteral("user_id"), oid(account));
        return TeacherProfileRepository().insert(doc);
    }

    // A running class of June 2026 unless `extra` says otherwise; `extra`
    // is set over the built document as it is.
    QString add_class(const QString& name, const Document& extra = {}) {
        Document doc = build_classroom_doc(center, name, 6, 2026);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return ClassroomRepository().insert(doc);
    }

    QString add_student(const QString& name, bool active = true) {
        Document doc = build_student_doc(center, name);
        doc.set(QStringLiteral("is_active"), active);
        return StudentRepository().insert(doc);
    }

    QString add_slot(const QString& class_id, int day, const QString& room,
                     const QString& start = QStringLiteral("08:00"),
                     const QString& end = QStringLiteral("09:30")) {
        ScheduleSlotFields fields;
        fields.room = room;
        Document doc = build_schedule_slot_doc(center, class_id, day, start, end, fields);
        return ScheduleRepository().insert(doc);
    }

    static Array ids(const QStringList& hex) {
        Array out;
        for (const QString& id : hex)
            out.push_back(oid(id));
        return out;
    }

    const ScopedClock clock{[] { return DateTime::from_civil(2026, 6, 15, 9).msecs(); }};
    QString center;
    QString an, binh, cuong;
};
