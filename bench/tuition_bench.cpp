// Times the monthly bill run on the local store in local mode: create_bills
// for 100 classes of 30 students (two weekly slots each, one holiday in the
// month), against inserting the same 100 finished bill documents, which is
// the floor any generator pays.
// Usage: tesmora_tuition_bench

#include "local_bench.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"
#include "models/classroom.h"
#include "models/holiday.h"
#include "models/schedule_slot.h"
#include "models/student.h"
#include "models/tuition.h"
#include "repositories/classroom_repository.h"
#include "repositories/holiday_repository.h"
#include "repositories/schedule_repository.h"
#include "repositories/student_repository.h"
#include "repositories/tuition_repository.h"
#include "services/tuition_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Fills the local store with classes, rosters, weekly slots and a holiday through the
// repositories, then times two ways of writing the same month's bills. That setup stays outside
// both timings. The generator runs first because the bills left by its last run are read back as
// the input of the plain inserts. Each timed run begins by deleting the center's bills, so both
// figures carry that cost as well.
constexpr int CLASSES = 100;
constexpr int STUDENTS_PER_CLASS = 30;
constexpr int RUNS = 5;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LocalStoreRun run;
    if (!run.ready())
        return 1;
    // Both names are references into run, which must outlive every use of them.
    const QString& center = run.center;
    const ActorScope& owner = run.owner;

    StudentRepository students;
    ClassroomRepository classes;
    ScheduleRepository slot_repo;
    QStringList class_ids;
    for (int c = 0; c < CLASSES; ++c) {
        Array roster;
        for (int s = 0; s < STUDENTS_PER_CLASS; ++s) {
            Document student = build_student_doc(center, QStringLiteral("Học viên %1-%2").arg(c).arg(s));
            // The insert returns the new id as text, while the roster holds ObjectIds, so it is
            // converted here.
            roster.push_back(*to_object_id(QStringView(students.insert(student))));
        }
        ClassroomFields fields;
        fields.student_ids = roster;
        fields.monthly_fee = 1'200'000;
        Document classroom = build_classroom_doc(
            center, QStringLiteral("Lớp %1").arg(c, 3, 10, QLatin1Char('0')), 9, 2025, fields);
        const QString id = classes.insert(classroom);
        class_ids << id;
        // Two days apart modulo 7 can never coincide, so each class gets two distinct days: class
        // 6 gets 6 and 1.
        for (int day : {c % 7, (c + 2) % 7}) {
            Document slot =
                build_schedule_slot_doc(center, id, day, QStringLiteral("18:00"), QStringLiteral("19:30"));
            slot_repo.insert(slot);
        }
    }
    // The holiday has to fall inside the month billed below, or the generator would have no
    // holiday to take into account.
    HolidayFields holiday;
    holiday.start_date = QStringLiteral("02/09/2025");
    holiday.end_date = QStringLiteral("03/09/2025");
    Document holiday_doc = build_holiday_doc(center, holiday);
    HolidayRepository().insert(holiday_doc);

    // This document is not inserted here; it reaches the generator only through the options.
    Document center_doc{{QStringLiteral("_id"), *to_object_id(QStringView(center))},
                        {QStringLiteral("bank_accounts"),
                         Array{Document{{QStringLiteral("id"), QStringLiteral("acc1")},
                                        {QStringLiteral("account_number"), QStringLiteral("0123456789")},
                                        {QStringLiteral("bank_bin"), QStringLiteral("970436")},
                                        {QStringLiteral("account_holder"), QStringLiteral("TRUNG TAM")}}}}};
    CreateBillsOptions options;
    options.class_ids = class_ids;
    options.year = 2025;
    options.month = 9;
    options.calc_mode = CALC_MODE_FULL_MONTH;
    options.center = center_doc;

    TuitionService tuition;
    TuitionRepository bills;
    const Document all_bills{{QStringLiteral("center_id"), *to_object_id(QStringView(center))}};
    qint64 created = 0;
    const double ours_ms = median_ms(RUNS, [&] {
        // Emptying first gives every run the same start, with no bills left from the run before.
        bills.delete_many(all_bills, center);
        // A result without a count becomes 0, which the exit code then reports as a failure. Each
        // run overwrites the last, so only the final count is checked.
        created = tuition.create_bills(owner, options).count.value_or(0);
    });
    // The same documents inserted as they are, without any look-up or computation.
    const std::vector<Document> made = bills.find_all(all_bills, 0, 0);
    const double plain_ms = median_ms(RUNS, [&] {
        bills.delete_many(all_bills, center);
        // The loop takes a copy, so removing the _id leaves the read-back bills unchanged for the
        // next run.
        for (Document bill : made) {
            bill.remove(u"_id");
            bills.insert(bill);
        }
    });
    std::printf("\nTuition bills on the local store: %d classes of %d students (median of %d)\n", CLASSES,
                STUDENTS_PER_CLASS, RUNS);
    std::printf("  %-44s ours %9.2f ms   inserts only %9.2f ms   ours/inserts %6.2f\n",
                "create_bills, full month", ours_ms, plain_ms, ours_ms / plain_ms);
    Session::install(nullptr);
    // One bill per class is expected, 100 in all; any other count exits with 2, though the timings
    // are already printed.
    return created == CLASSES ? 0 : 2;
}
