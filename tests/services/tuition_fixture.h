/*
 * Seeds the data that the tuition tests bill and reads back what the service stored. A test adds
 * students first, because add_fee_class puts their ids on the roster, then hangs slots, sessions
 * and adjustments on the returned class id. bills_for() packs the request for a create_bills call
 * on tuition, and bill_of(), line_of() and audits() look at the result directly in the store, past
 * the service. The inserts written here go through store(), so one test body can run against
 * either kind of storage.
 */
#pragma once

#include "models/attendance.h"
#include "models/holiday.h"
#include "models/schedule_slot.h"
#include "models/student.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "services/classroom_fixture.h"
#include "services/tuition_service.h"

#include <QStringList>

// Classes with fees, rosters, weekly slots, holidays, attendance and
// adjustments, stored where the program writes now (the server stand-in, or
// the local copy when use_local_store()), and a center holding one account.

inline const QString TUITION_BILLS = QStringLiteral("tuition_bills");
inline const QString BILL_NOT_FOUND = QStringLiteral("Không tìm thấy bảng học phí.");

class TuitionTest : public ClassroomServiceTest {
protected:
    // The result is dereferenced unchecked, so the id must be well-formed hex, as add_student
    // returns it. A test of a malformed id passes the string straight to the service instead.
    static ObjectId oid(const QString& id) { return *to_object_id(QStringView(id)); }

    QString add_student(const QString& name, const Document& extra = {}) {
        Document doc = build_student_doc(center, name);
        // Extra fields are set after the defaults and so win over them, which is how a test makes
        // a student inactive. The _id comes last, so the returned hex matches the stored document
        // even if extra holds an _id.
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        store(QStringLiteral("students"))->insert_one(doc);
        return id.hex();
    }

    // A running class of September 2025 with the fee and the students on its roster.
    QString add_fee_class(const QString& name, qint64 fee, const QStringList& students,
                          const Document& extra = {}, const QString& campus = {}) {
        // The roster holds object ids, not the hex strings the tests pass around. An empty student
        // list gives an empty roster, and extra may replace the fee or the roster since it is
        // applied afterwards.
        Array roster;
        for (const QString& student : students)
            roster.push_back(oid(student));
        Document fields{{QStringLiteral("monthly_fee"), fee}, {QStringLiteral("student_ids"), roster}};
        for (const auto& [key, value] : extra)
            fields.set(key, value);
        return add_class(name, campus, fields);
    }

    // Days count from Monday as 0, so 2 is Wednesday and 3 is Thursday. Nothing here stops two
    // slots on the same day.
    void add_slot(const QString& class_id, int day, const QString& start = QStringLiteral("08:00"),
                  const QString& end = QStringLiteral("09:30")) {
        store(QStringLiteral("schedule_slots"))
            ->insert_one(build_schedule_slot_doc(center, class_id, day, start, end));
    }

    // Dates are dd/MM/yyyy text. Without an end the holiday closes its start day alone.
    void add_holiday(const QString& start, const QString& end = {}) {
        HolidayFields fields;
        fields.start_date = start;
        fields.end_date = end;
        store(QStringLiteral("holidays"))->insert_one(build_holiday_doc(center, fields));
    }

    // A session on the day with each student's status.
    void add_session(const QString& class_id, int year, int month, int day,
                     const std::vector<std::pair<QString, QString>>& statuses) {
        // A student left out of statuses gets no record at all, while the session still counts for
        // the class.
        std::vector<Document> records;
        for (const auto& [student, status] : statuses)
            records.push_back(build_record(student, status));
        store(QStringLiteral("attendance_sessions"))
            ->insert_one(build_attendance_session_doc(center, class_id,
                                                      Value(DateTime::from_civil(year, month, day)),
                                                      QStringLiteral("Buổi %1").arg(day), records));
    }

    void add_adjustment(const QString& student, const QString& class_id, int year, int month,
                        const TuitionAdjustmentFields& fields, const Document& extra = {}) {
        Document doc = build_tuition_adjustment_doc(center, student, class_id, year, month,
                                                    QStringLiteral("other"), fields);
        // Laid over the built document, so a test can store another state, such as a cancelled and
        // inactive adjustment.
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        store(QStringLiteral("tuition_adjustments"))->insert_one(doc);
    }

    // The center with one receiving account.
    Document center_doc() const {
        // acc1 is both first and flagged as default, and a bill whose options name no account
        // carries it. acc2 has no flag and serves the test that asks for it by id.
        return Document{
            {QStringLiteral("_id"), oid(center)},
            {QStringLiteral("name"), QStringLiteral("Trung tâm Sao Mai")},
            {QStringLiteral("bank_accounts"),
             Array{Document{{QStringLiteral("id"), QStringLiteral("acc1")},
                            {QStringLiteral("account_number"), QStringLiteral("0123456789")},
                            {QStringLiteral("bank_name"), QStringLiteral("Vietcombank")},
                            {QStringLiteral("bank_bin"), QStringLiteral("970436")},
                            {QStringLiteral("account_holder"), QStringLiteral("TRUNG TAM SAO MAI")},
                            {QStringLiteral("is_default"), true}},
                   Document{{QStringLiteral("id"), QStringLiteral("acc2")},
                            {QStringLiteral("account_number"), QStringLiteral("999888777")},
                            {QStringLiteral("bank_name"), QStringLiteral("ACB")},
                            {QStringLiteral("bank_bin"), QStringLiteral("970416")},
                            {QStringLiteral("account_holder"), QStringLiteral("SAO MAI")}}}}};
    }

    CreateBillsOptions bills_for(const QStringList& class_ids, const QString& mode, int year = 2025,
                                 int month = 9) const {
        // The deadline, the account, the transfer note parts and the course length keep their
        // defaults, so a test sets only what it checks. The center travels inside the options, so
        // replacing it there is enough to act as a center without accounts.
        CreateBillsOptions options;
        options.class_ids = class_ids;
        options.year = year;
        options.month = month;
        options.calc_mode = mode;
        options.center = center_doc();
        return options;
    }

    // Class, year and month identify a bill; the calc mode plays no part. A course bill is found
    // under its first month. Callers dereference the result, so they first assert that creation
    // succeeded.
    std::optional<Document> bill_of(const QString& class_id, int year = 2025, int month = 9) {
        return store(TUITION_BILLS)
            ->find_one(Document{{QStringLiteral("class_id"), oid(class_id)},
                                {QStringLiteral("year"), year},
                                {QStringLiteral("month"), month}});
    }

    // The bill's line of the student.
    static Document line_of(const Document& bill, const QString& student) {
        const Value lines = bill.value(u"lines");
        for (const Value& line : lines.as_array())
            if (line.as_document().value(u"student_id").text() == student)
                return line.as_document();
        // A student without a line yields an empty document, not a failure, so a test that expects
        // no line checks the size of lines instead.
        return {};
    }

    // Matches the whole action text: another month, class count or wording gives 0.
    qint64 audits(const QString& action) {
        return store(QStringLiteral("audit_logs"))
            ->count_documents(Document{{QStringLiteral("action"), action}});
    }

    // A STAFF actor is a stored staff account holding the tuition page: the
    // services confirm that role against the account.
    ActorScope as(UserRole role, const QString& campus = {}) {
        // The other roles need just a scope on this center with user_id. STAFF takes its scope
        // from account() and has the campus put on it afterwards.
        if (role != UserRole::STAFF)
            return {role, center, campus, user_id};
        ActorScope staff = account(QStringLiteral("STAFF"), {QStringLiteral("tuition")});
        staff.branch_id = campus;
        return staff;
    }

    // Who acts is passed with each call, so one test can act in several roles through this object.
    TuitionService tuition;
};
