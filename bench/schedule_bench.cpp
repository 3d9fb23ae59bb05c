// Times the schedule reads that the timetable and the class dialogs make, on
// the local store in local mode: the timetable feed over 200 classes with
// 2,000 weekly slots, and the clash check of a 30-slot class's schedule
// against them.
// Usage: tesmora_schedule_bench

#include "access/actor_scope.h"
#include "access/session.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"
#include "local_bench.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "repositories/classroom_repository.h"
#include "repositories/schedule_repository.h"
#include "services/room_service.h"
#include "services/schedule_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Gives minutes since midnight as zero-padded hours and minutes, so 450 becomes 07:30. Nothing
// wraps at 24 hours, so callers must stay below 1,440; the latest value used here is 1,260, which
// is 21:00.
QString hhmm(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LocalStoreRun run;
    if (!run.ready())
        return 1;
    const QString& center = run.center;
    const ActorScope& owner = run.owner;

    ClassroomRepository classes;
    ScheduleRepository slot_repo;
    QStringList class_ids;
    for (int c = 0; c < 200; ++c) {
        // The returned ids are kept in the order of c, because the slot loop below finds a slot's
        // class by index.
        Document doc =
            build_classroom_doc(center, QStringLiteral("Lớp %1").arg(c, 3, 10, QLatin1Char('0')), 9, 2026);
        class_ids << classes.insert(doc);
    }
    // 2,000 slots: ten per class, spread over the week, 20 rooms and the day.
    for (int i = 0; i < 2000; ++i) {
        // The 26 half-hour steps put the starts between 07:00 and 19:30; with 90 minutes added,
        // the last slot ends at 21:00.
        const int start = 7 * 60 + (i % 26) * 30;
        ScheduleSlotFields fields;
        fields.room = QStringLiteral("P%1").arg(100 + i % 20);
        // Since i % 200 picks the class, class 0 gets slots 0, 200, 400 and so on up to 1,800. 200
        // is a multiple of 20, so a class keeps one room, while its weekday moves on by four from
        // slot to slot.
        Document doc =
            build_schedule_slot_doc(center, class_ids[i % 200], i % 7, hhmm(start), hhmm(start + 90), fields);
        slot_repo.insert(doc);
    }
    Document target_doc = build_classroom_doc(center, QStringLiteral("Lớp mới"), 9, 2026);
    const QString target = classes.insert(target_doc);
    // The form is built to be free of clashes. Its rooms P200 to P229 lie outside the stored P100
    // to P119, and two of its slots could share both weekday and start only if they were 70 apart.
    // Starts are an hour apart and last 45 minutes, so different starts on one day don't overlap.
    std::vector<Document> form;
    for (int i = 0; i < 30; ++i)
        form.push_back(Document{{QStringLiteral("day_of_week"), i % 7},
                                {QStringLiteral("start_time"), hhmm(6 * 60 + (i % 10) * 60)},
                                {QStringLiteral("end_time"), hhmm(6 * 60 + (i % 10) * 60 + 45)},
                                {QStringLiteral("room"), QStringLiteral("P%1").arg(200 + i)}});

    ScheduleService schedule;
    size_t entries = 0;
    bool valid = false;
    // The entry count is taken before more classes are added below, so the 2,000 expected at the
    // end stays right.
    const double timetable_ms = median_ms(9, [&] { entries = schedule.list_timetable(owner).size(); });
    const double clash_ms = median_ms(9, [&] { valid = validate_schedule_slots(owner, form, target).ok; });

    std::printf("\nSchedule on the local store: 200 classes, 2,000 weekly slots (median of 9)\n");
    std::printf("  %-44s ours %9.2f ms   (%zu entries)\n", "timetable feed", timetable_ms, entries);
    std::printf("  %-44s ours %9.2f ms   (%s)\n", "clash check of a 30-slot class", clash_ms,
                valid ? "no clash" : "clashes");
    // The clash check as the center grows: 500 and then 2,000 classes with
    // ten weekly slots each, the same 30-slot form.
    std::printf(
        "\nClash check of a 30-slot class as the center grows (ten weekly slots a class, median of 9)\n");
    // The comparison: one plain read of the rows the check must look at,
    // the active slots of the form's weekdays in the actor's scope.
    const auto plain_read = [&] {
        // The form's i % 7 reaches all seven weekdays, so the comparison reads days 0 to 6 and
        // adds up their slots.
        ScheduleRepository weekly;
        const Document scope = build_scope_filter(owner);
        size_t read = 0;
        for (int day = 0; day < 7; ++day)
            read += weekly.find_on_day(scope, day).size();
        return read;
    };
    double at_size[2] = {0, 0};
    double plain_at_size[2] = {0, 0};
    const int sizes[2] = {500, 2000};
    // Counts the numbered classes stored so far, so each round adds only the difference: 300
    // classes, then 1,500.
    int seeded = 200;
    for (int s = 0; s < 2; ++s) {
        std::vector<Document> more_classes, more_slots;
        for (int c = seeded; c < sizes[s]; ++c) {
            Document doc = build_classroom_doc(
                center, QStringLiteral("Lớp %1").arg(c, 4, 10, QLatin1Char('0')), 9, 2026);
            // The id is made before the insert so that the slots can name their class while both
            // lists are still being filled.
            const ObjectId id = new_id();
            doc.set(QStringLiteral("_id"), id);
            more_classes.push_back(std::move(doc));
            for (int k = 0; k < 10; ++k) {
                // Same ranges as the first seeding, so the new slots also stay out of the form's
                // rooms. For c = 200 and k = 0 the start is 420 + 18 * 30 = 960, or 16:00.
                const int start = 7 * 60 + ((c + k) % 26) * 30;
                ScheduleSlotFields fields;
                fields.room = QStringLiteral("P%1").arg(100 + (c + k) % 20);
                more_slots.push_back(build_schedule_slot_doc(center, id.hex(), (c + k) % 7, hhmm(start),
                                                             hhmm(start + 90), fields));
            }
        }
        get_database()->collection(QStringLiteral("classrooms"))->insert_many(more_classes, true);
        get_database()->collection(QStringLiteral("schedule_slots"))->insert_many(more_slots, true);
        seeded = sizes[s];
        at_size[s] = median_ms(9, [&] { valid = validate_schedule_slots(owner, form, target).ok; });
        size_t slots_read = 0;
        plain_at_size[s] = median_ms(9, [&] { slots_read = plain_read(); });
        std::printf(
            "  %-44s ours %9.2f ms   plain read of its %zu slots %8.2f ms   ours/plain %5.2f   (%s)\n",
            qPrintable(QStringLiteral("clash check, %1 classes").arg(sizes[s])), at_size[s], slots_read,
            plain_at_size[s], at_size[s] / plain_at_size[s], valid ? "no clash" : "clashes");
    }
    const double growth = std::log(double(sizes[1]) / sizes[0]);
    // Solves time = a * size^x for x from two points. With four times the classes, four times the
    // time gives 1 and sixteen times gives 2.
    const double exponent = std::log(at_size[1] / at_size[0]) / growth;
    const double plain_exponent = std::log(plain_at_size[1] / plain_at_size[0]) / growth;
    std::printf("  %-44s %.2f (goal: linear, <= 1.1: %s)   the plain read's own: %.2f\n",
                "growth exponent, 500 -> 2,000 classes", exponent, exponent <= 1.1 ? "met" : "NOT met",
                plain_exponent);
    Session::install(nullptr);
    // Only the answers decide between 0 and 2: the timetable's entry count and the last clash
    // check, made at 2,000 classes. The growth exponent is printed but doesn't change the exit
    // code.
    return entries == 2000 && valid ? 0 : 2;
}
