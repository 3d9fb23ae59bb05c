// The timetable, rooms and holidays screens over a small center with a few
// classes, rooms and holidays seeded on a temporary server stand-in.

#include "app_screen_kit.h"
#include "models/classroom.h"
#include "models/holiday.h"
#include "models/room.h"
#include "models/schedule_slot.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "repositories/classroom_repository.h"
#include "repositories/holiday_repository.h"
#include "repositories/room_repository.h"
#include "repositories/schedule_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "screens.h"
#include "services/schedule_service.h"
#include "support/object_ids.h"
#include "utils/display_dates.h"
#include "views/schedule/class_schedule_dialog.h"
#include "views/schedule/holidays_view.h"
#include "views/schedule/rooms_view.h"
#include "views/schedule/schedule_view.h"
#include "views/schedule/session_detail_dialog.h"
#include "widgets/dialog_utils.h"

#include <QDate>

namespace {

// What a writer needs after the seeding. Both ids are texts, as returned by the run and by the
// repository.
struct ScheduleSample {
    QString center;
    QString english;  // the class whose schedule dialog is shot
};

// A center with five running classes over the week, four rooms and the
// holidays of the current year.
std::optional<ScheduleSample> seed_schedule_sample(SeededRun& run) {
    // Filled step by step and returned only at the end. A run that is not ready or a failed
    // sign-in gives nullopt instead, so callers test the result before using it.
    ScheduleSample sample;
    sample.center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, sample.center);
    // The sign-in belongs to the seeding here, so the writers below can open pages at once as the
    // owner.
    if (!run.ready() || !run.sign_in(QStringLiteral("chu")))
        return std::nullopt;
    const QString& center = sample.center;
    // Year and month follow the current day, so the classes and holidays stay current whenever the
    // pictures are taken.
    const int year = local_today().year();
    const int month = local_today().month();

    // The last room has capacity 0 and an empty location, which shows how the page displays a room
    // with those fields unfilled. It is also the only one with notes.
    for (const auto& [name, capacity, location] : std::initializer_list<std::tuple<QString, int, QString>>{
             {QStringLiteral("P101"), 20, QStringLiteral("Tầng 1, dãy A")},
             {QStringLiteral("P102"), 16, QStringLiteral("Tầng 1, dãy A")},
             {QStringLiteral("P201"), 24, QStringLiteral("Tầng 2")},
             {QStringLiteral("Phòng Lab"), 0, QString()}}) {
        RoomFields fields;
        fields.capacity = capacity;
        fields.location = location;
        if (name == u"Phòng Lab")
            fields.notes = QStringLiteral("Máy chiếu, 12 máy tính");
        store_doc<RoomRepository>(build_room_doc(center, name, fields));
    }

    // Dates are day/month/year texts and both ends are given. A single day repeats its date, while
    // 30/04 to 01/05 is one holiday of two days that crosses a month's end.
    const auto holiday = [&center](const QString& start, const QString& end, const QString& title,
                                   const QString& notes = {}) {
        HolidayFields fields;
        fields.start_date = start;
        fields.end_date = end;
        fields.title = title;
        fields.notes = notes;
        store_doc<HolidayRepository>(build_holiday_doc(center, fields));
    };
    const QString y = QString::number(year);
    holiday(u"01/01/" + y, u"01/01/" + y, QStringLiteral("Tết Dương lịch"));
    holiday(u"30/04/" + y, u"01/05/" + y, QStringLiteral("Giải phóng miền Nam, Quốc tế Lao động"));
    holiday(u"02/09/" + y, u"02/09/" + y, QStringLiteral("Quốc khánh"), QStringLiteral("Nghỉ cả ngày"));
    holiday(u"20/11/" + y, u"20/11/" + y, QStringLiteral("Ngày Nhà giáo Việt Nam"));

    // Returns the id as text; the classes below wrap it with oid() before storing it as a
    // reference.
    const auto teacher = [&center](const QString& name) {
        return store_doc<TeacherProfileRepository>(build_teacher_profile_doc(center, name));
    };
    const QString an = teacher(QStringLiteral("Nguyễn Văn An"));
    const QString binh = teacher(QStringLiteral("Trần Thị Bình"));
    const QString ha = teacher(QStringLiteral("Phạm Thu Hà"));
    // Holds object ids already, so a class can take the whole array or single entries of it
    // without converting them again.
    Array roster;
    for (const QString& name : {QStringLiteral("Lê Minh Anh"), QStringLiteral("Đỗ Gia Bảo"),
                                QStringLiteral("Vũ Khánh Linh"), QStringLiteral("Ngô Thảo My")})
        roster.push_back(oid(store_doc<StudentRepository>(build_student_doc(center, name))));

    // The extra fields are set after the standard document is built, so they add to it or take the
    // place of what it already holds under the same key.
    const auto add_class = [&](const QString& name, const Document& extra) {
        Document doc = build_classroom_doc(center, name, month, year);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return store_doc<ClassroomRepository>(doc);
    };
    // Stores one weekly session. The class is passed by its text id, the room by name, and the day
    // counts from 0 for Monday.
    const auto slot = [&center](const QString& class_id, int day, const QString& start, const QString& end,
                                const QString& room, const QString& subject = {}) {
        ScheduleSlotFields fields;
        fields.room = room;
        fields.subject = subject;
        store_doc<ScheduleRepository>(build_schedule_slot_doc(center, class_id, day, start, end, fields));
    };
    // The fullest of the five classes: a main teacher who is also listed first among its two
    // teachers, all four students, and a planned run from 1 August to 30 November. That makes it
    // the one for the schedule dialog.
    sample.english = add_class(QStringLiteral("Tiếng Anh A2 — Ca tối"),
                               {{QStringLiteral("teacher_id"), oid(an)},
                                {QStringLiteral("teacher_ids"), Array{oid(an), oid(binh)}},
                                {QStringLiteral("student_ids"), roster},
                                {QStringLiteral("expected_start_date"), QString(u"01/08/" + y)},
                                {QStringLiteral("expected_end_date"), QString(u"30/11/" + y)}});
    // Monday and Wednesday have the same hours and room but different subjects, so the two
    // sessions can be told apart in the pictures.
    slot(sample.english, 0, QStringLiteral("18:00"), QStringLiteral("19:30"), QStringLiteral("P201"),
         QStringLiteral("Giao tiếp"));
    slot(sample.english, 2, QStringLiteral("18:00"), QStringLiteral("19:30"), QStringLiteral("P201"),
         QStringLiteral("Ngữ pháp"));
    // Takes the first two students of the roster; the IELTS class below takes the other two.
    const QString math = add_class(QStringLiteral("Toán 6 nâng cao"),
                                   {{QStringLiteral("teacher_id"), oid(ha)},
                                    {QStringLiteral("student_ids"), Array{roster[0], roster[1]}}});
    slot(math, 1, QStringLiteral("08:00"), QStringLiteral("09:30"), QStringLiteral("P102"));
    slot(math, 5, QStringLiteral("08:00"), QStringLiteral("10:00"), QStringLiteral("P102"));
    const QString ielts = add_class(QStringLiteral("IELTS 6.5 cấp tốc"),
                                    {{QStringLiteral("teacher_id"), oid(binh)},
                                     {QStringLiteral("student_ids"), Array{roster[2], roster[3]}}});
    // Monday, Wednesday and Friday. On the first two days it runs beside the English class, 18:00
    // to 20:00 in P101 against 18:00 to 19:30 in P201, so the timetable shows sessions side by
    // side.
    for (const int day : {0, 2, 4})
        slot(ielts, day, QStringLiteral("18:00"), QStringLiteral("20:00"), QStringLiteral("P101"));
    const QString kids =
        add_class(QStringLiteral("Tiếng Anh thiếu nhi Starters"), {{QStringLiteral("teacher_id"), oid(an)}});
    // Together with the next slot this fills the weekend: Saturday afternoon and Sunday morning,
    // days 5 and 6.
    slot(kids, 5, QStringLiteral("14:00"), QStringLiteral("15:30"), QStringLiteral("P101"));
    slot(kids, 6, QStringLiteral("08:00"), QStringLiteral("09:30"), QStringLiteral("P101"));
    const QString coding =
        add_class(QStringLiteral("Lập trình Scratch"), {{QStringLiteral("teacher_id"), oid(ha)}});
    slot(coding, 3, QStringLiteral("17:30"), QStringLiteral("19:00"), QStringLiteral("Phòng Lab"));
    // Guarantees a session today, so the day view has something to show on any date. Qt counts
    // Monday as 1 to Sunday as 7, hence the minus one: a Wednesday gives 3 - 1 = 2. On a Thursday
    // the class simply has two sessions, at 09:00 and 17:30.
    slot(coding, local_today().dayOfWeek() - 1, QStringLiteral("09:00"), QStringLiteral("10:30"),
         QStringLiteral("Phòng Lab"), QStringLiteral("Dự án trò chơi"));
    return sample;
}

// Takes the three timetable pictures from one window by switching its mode, then opens the details
// of one session.
bool write_schedule(const QDir& out) {
    SeededRun run;
    const std::optional<ScheduleSample> sample = seed_schedule_sample(run);
    if (!sample)
        return false;
    WindowPage shot(run.auth, QStringLiteral("schedule"));
    if (!shot.page<ScheduleView>())
        return false;
    ScheduleView& view = *shot.page<ScheduleView>();
    view.refresh();
    let_paint(400);
    bool ok = shot.save(out.filePath(QStringLiteral("schedule_week.png")));
    // Each mode change is followed by a short wait, since saving right away could catch the page
    // before it has repainted.
    view.set_mode(QStringLiteral("day"));
    let_paint(200);
    ok &= shot.save(out.filePath(QStringLiteral("schedule_day.png")));
    view.set_mode(QStringLiteral("room"));
    let_paint(200);
    ok &= shot.save(out.filePath(QStringLiteral("schedule_room.png")));

    // A reference to the page's own list, read after the last mode change. The empty check must
    // stay ahead of back() below, which needs at least one entry.
    const std::vector<TimetableEntry>& entries = view.entries();
    if (entries.empty())
        return false;
    ScheduleService service;
    // Also a reference into that list, so the page should not be refreshed or switched while this
    // entry is in use.
    const TimetableEntry& entry = entries.back();
    // The dialog is declared after the window and the service, so it is destroyed before both.
    // Being a child of the view it must go first, or the view would try to delete an object on the
    // stack.
    SessionDetailDialog detail(entry, ActorScope::from_user(run.auth.current_user()), service,
                               QStringLiteral("ongoing"), format_vn_date(local_today()), &view);
    ok &= shoot_dialog(detail, out.filePath(QStringLiteral("schedule_session_detail.png")));
    return ok;
}

// Only whether the seeding succeeded matters here, so its result is tested and dropped. Both pages
// are then pictured in the session it opened.
bool write_rooms(const QDir& out) {
    SeededRun run;
    if (!seed_schedule_sample(run))
        return false;
    bool ok = shoot_page(run.auth, QStringLiteral("rooms"), out.filePath(QStringLiteral("rooms_page.png")));
    ok &= shoot_page(run.auth, QStringLiteral("holidays"), out.filePath(QStringLiteral("holidays_page.png")));
    return ok;
}

// Needs no page: the dialog is built directly from the service, the signed-in user and the class
// id.
bool write_class_schedule(const QDir& out) {
    SeededRun run;
    const std::optional<ScheduleSample> sample = seed_schedule_sample(run);
    if (!sample)
        return false;
    ScheduleService service;
    // Reads the class back to get the stored document with its name. Dereferencing the result
    // below relies on the seeding having just stored this class.
    const std::optional<Document> row = ClassroomRepository().find_by_id(sample->english);
    ClassScheduleDialog dialog(service, ActorScope::from_user(run.auth.current_user()), sample->english,
                               row->value(u"name").text(), row);
    const bool ok = shoot_dialog(dialog, out.filePath(QStringLiteral("class_schedule_dialog.png")));
    return ok;
}

// Three separate entries, so each can be requested alone. Each writer seeds a run of its own and
// does not depend on the others having run first.
QList<Screen> schedule_screens() {
    return {
        {QStringLiteral("schedule_timetable"),
         QStringLiteral("the timetable by week, day and room, and a slot's details"), write_schedule},
        {QStringLiteral("schedule_rooms"), QStringLiteral("the rooms and holidays pages"), write_rooms},
        {QStringLiteral("schedule_class_dialog"),
         QStringLiteral("a class's weekly slots with the holiday preview"), write_class_schedule},
    };
}

const ScreenListRegistrar schedule_screens_registrar(schedule_screens);

}  // namespace
