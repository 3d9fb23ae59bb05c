/*
 * Runs HolidayService against stored documents: tests either insert holidays directly through the
 * repository or create them through the service, then check the returned messages and read the
 * documents back. Actors differ by role, center and campus, and these three decide what a call may
 * see or change. The fixture builds two campus ids on top of the centers and user that ServerTest
 * supplies. Several tests count the whole holidays collection, so they depend on starting with it
 * empty.
 */
#include "services/holiday_service.h"

#include "core/document_helpers.h"
#include "models/holiday.h"
#include "support/server_fixture.h"
#include "utils/display_dates.h"

#include <gtest/gtest.h>

namespace {

const QString HOLIDAYS = QStringLiteral("holidays");

// Omitted arguments are sent as empty strings, not left out of the document. A blank end therefore
// reaches the service as a one-day holiday, and a blank title as an untitled one.
Document form(const char* start, const char* end = "", const char* title = "") {
    return Document{{"start_date", start}, {"end_date", end}, {"title", title}};
}

}  // namespace

class HolidayServiceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Only ids are made here; no campus document is inserted. They are kept as hex text
        // because the actor scopes and the builder's fields take strings.
        campus_a = new_id().hex();
        campus_b = new_id().hex();
    }

    // A stored holiday as the builder makes it.
    QString add(const char* start, const char* end, const QString& campus = {}, const char* title = "",
                const QString& center = {}) {
        // Going straight to the builder and repository skips the service's role, date and span
        // checks, which is how a later test can store an unreadable date.
        HolidayFields fields;
        fields.start_date = QString::fromUtf8(start);
        fields.end_date = QString::fromUtf8(end);
        fields.title = QString::fromUtf8(title);
        // Leaving branch_id unset is what makes a holiday center-wide, so an empty campus must not
        // be copied into the field.
        if (!campus.isEmpty())
            fields.branch_id = campus;
        Document doc = build_holiday_doc(center.isEmpty() ? center_a : center, fields);
        return HolidayRepository().insert(doc);
    }

    // The empty campus is what lets this actor reach the whole center; manager_of differs by being
    // bound to one campus.
    ActorScope owner() const { return {UserRole::CENTER_OWNER, center_a, {}, user_id}; }
    ActorScope manager_of(const QString& campus) const {
        return {UserRole::BRANCH_MANAGER, center_a, campus, user_id};
    }

    HolidayService service;
    QString campus_a;
    QString campus_b;
};

TEST_F(HolidayServiceTest, CreatingChecksTheDatesAndTheSpan) {
    // The span is the difference between the two dates, not the number of days covered. From
    // 01/01/2026 to 01/01/2027 is 365, so 02/01/2027 gives 366 and passes, while 03/01/2027 gives
    // 367 and is refused.
    const struct {
        const char* label;
        Document data;
        QString message;
    } rows[] = {
        {"a span of 366 days", form("01/01/2026", "02/01/2027"), QStringLiteral("Đã thêm kỳ nghỉ.")},
        {"a span of 367 days", form("01/01/2026", "03/01/2027"),
         QStringLiteral("Kỳ nghỉ không được dài quá 366 ngày. Kiểm tra lại năm của ngày kết thúc.")},
        {"end before start", form("10/01/2027", "12/01/2026"),
         QStringLiteral("Ngày kết thúc phải sau hoặc bằng ngày bắt đầu.")},
        {"unreadable start", form("31/02/2026"), QStringLiteral("Ngày bắt đầu không hợp lệ (dd/MM/yyyy).")},
        {"unreadable end", form("01/02/2026", "x"),
         QStringLiteral("Ngày kết thúc không hợp lệ (dd/MM/yyyy).")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(service.create_holiday(owner(), row.data).message, row.message);
    }
    // The form is valid, so the role alone causes this refusal.
    EXPECT_EQ(
        service.create_holiday({UserRole::GROUP_ADMIN, center_a, {}, user_id}, form("01/03/2026")).message,
        QStringLiteral("Quản trị tổng chỉ được xem, không được thêm kỳ nghỉ."));
    EXPECT_EQ(service.create_holiday({UserRole::CENTER_OWNER, {}, {}, user_id}, form("01/03/2026")).message,
              QStringLiteral("Không xác định được cơ sở."));

    // Typed forms are stored as dd/mm/yyyy, on the actor's campus, with the audit entry as typed.
    const ServiceResult made =
        service.create_holiday(manager_of(campus_a), form("2026-09-02", "", " Quốc khánh "));
    // Stops the test on failure, because the next line dereferences made.id.
    ASSERT_TRUE(made.ok);
    const Document stored = *HolidayRepository().find_by_id(*made.id);
    EXPECT_EQ(stored.value(u"start_date"), Value("02/09/2026"));
    // The blank end was filled with the start day, after the typed 2026-09-02 was turned into
    // 02/09/2026.
    EXPECT_EQ(stored.value(u"end_date"), Value("02/09/2026"));
    EXPECT_EQ(stored.value(u"title"), Value("Quốc khánh"));
    EXPECT_EQ(stored.value(u"year"), Value(2026));
    // The form names no campus, so this value comes from the actor. It is stored as an object id,
    // not as the hex text.
    EXPECT_EQ(stored.value(u"branch_id"), Value(*to_object_id(QStringView(campus_a))));
    EXPECT_EQ(server_collection(QStringLiteral("audit_logs"))
                  ->count_documents(
                      Document{{"action", "Thêm kỳ nghỉ: 2026-09-02 → 2026-09-02"}, {"module", "holidays"}}),
              1);
    // Just the 366-day row and the manager's holiday were stored; the refused calls left nothing
    // behind.
    EXPECT_EQ(server_collection(HOLIDAYS)->count_documents({}), 2);
}

TEST_F(HolidayServiceTest, CampusesSeeTheirOwnAndTheCenterWideHolidays) {
    add("30/04/2026", "01/05/2026", {}, "Lễ");
    add("10/05/2026", "10/05/2026", campus_a, "Cơ sở A nghỉ");
    add("12/05/2026", "12/05/2026", campus_b, "Cơ sở B nghỉ");
    add("15/05/2026", "15/05/2026", {}, "Trung tâm khác", center_b);

    const auto days = [&](const ActorScope& actor) {
        // Sorting gives the set's days a fixed order, so they can be compared with a literal list.
        QList<QDate> list = service.holiday_date_set(actor, 2026).values();
        std::sort(list.begin(), list.end());
        return list;
    };
    // The range 30/04 to 01/05 is expanded into its single days. The other center's 15/05 does not
    // appear.
    EXPECT_EQ(days(owner()),
              (QList<QDate>{QDate(2026, 4, 30), QDate(2026, 5, 1), QDate(2026, 5, 10), QDate(2026, 5, 12)}));
    // The center-wide holiday counts for a campus-bound manager too.
    EXPECT_EQ(days(manager_of(campus_a)),
              (QList<QDate>{QDate(2026, 4, 30), QDate(2026, 5, 1), QDate(2026, 5, 10)}));
    // An actor without a center gets an empty list, not the holidays of all centers.
    EXPECT_TRUE(service.list_holidays({UserRole::CENTER_OWNER, {}, {}, user_id}).empty());
}

TEST_F(HolidayServiceTest, YearsAndTitlesFollowTheStartDay) {
    // A holiday belongs wholly to the year of its start. This one counts as 2025, so 01/01/2026 is
    // found when asking for 2025 but not for 2026.
    add("29/12/2025", "02/01/2026", {}, "Tết dương lịch");
    // Later by date but earlier as dd/mm/yyyy text: the date order decides.
    add("02/01/2026", "02/01/2026", {}, "Nghỉ bù");
    add("01/02/2026", "01/02/2026", {}, "");

    EXPECT_FALSE(service.holiday_date_set(owner(), 2026).contains(QDate(2026, 1, 1)));
    EXPECT_TRUE(service.holiday_date_set(owner(), 2025).contains(QDate(2026, 1, 1)));

    const QList<int> years{2025, 2026};
    const QMap<QDate, QString> titles = service.holiday_title_map(owner(), years);
    // Two holidays cover this day, and the one that starts earlier gives the title.
    EXPECT_EQ(titles.value(QDate(2026, 1, 2)), QStringLiteral("Tết dương lịch"));
    // The holiday was added with a blank title, so the default one is shown.
    EXPECT_EQ(titles.value(QDate(2026, 2, 1)), QStringLiteral("Kỳ nghỉ"));
    // With no years given the map spans all of them, which here are just 2025 and 2026.
    EXPECT_EQ(service.holiday_title_map(owner()), titles);

    QStringList order;
    for (const Document& holiday : service.list_holidays(owner()))
        order << holiday.value(u"start_date").text();
    // Sorting the stored text would give exactly the reverse: 01/02/2026, 02/01/2026, 29/12/2025.
    EXPECT_EQ(order, (QStringList{"29/12/2025", "02/01/2026", "01/02/2026"}));
}

TEST_F(HolidayServiceTest, TheAllYearsListKeepsTheNewestFourHundred) {
    // 400 one-day holidays of past years, then this year's.
    std::vector<Document> old;
    // The days run from 01/01/2020 to 03/02/2021, since 2020 has 366 days.
    for (int day = 0; day < 400; ++day) {
        HolidayFields fields;
        fields.start_date = format_vn_date(QDate(2020, 1, 1).addDays(day));
        old.push_back(build_holiday_doc(center_a, fields));
    }
    server_collection(HOLIDAYS)->insert_many(old, true);
    add("30/04/2026", "01/05/2026", {}, "Giải phóng");
    add("xx/yy", "", {}, "Không đọc được");

    const std::vector<Document> listed = service.list_holidays(owner());
    // 402 documents are stored and 400 come back: 399 of the old ones and this year's. The assert
    // also guards front() and back() below.
    ASSERT_EQ(listed.size(), 400u);
    // The oldest and the unreadable one go; the order stays by day.
    EXPECT_EQ(listed.front().value(u"start_date"), Value("02/01/2020"));
    EXPECT_EQ(listed.back().value(u"title"), Value("Giải phóng"));
    // The day set and title map, asked without years, must still include the newest holiday once
    // the list is cut.
    EXPECT_TRUE(service.holiday_date_set(owner()).contains(QDate(2026, 5, 1)));
    EXPECT_EQ(service.holiday_title_map(owner()).value(QDate(2026, 4, 30)), QStringLiteral("Giải phóng"));
}

TEST_F(HolidayServiceTest, EditingAndDeletingStayInTheCenter) {
    const QString own = add("01/06/2026", "01/06/2026");
    const QString foreign = add("01/06/2026", "01/06/2026", {}, "", center_b);

    // A holiday of another center gets the same answer as the malformed id "abc" below, so the
    // reply does not reveal that it exists.
    EXPECT_EQ(service.update_holiday(owner(), foreign, form("02/06/2026")).message,
              QStringLiteral("Không tìm thấy kỳ nghỉ."));
    EXPECT_EQ(service.delete_holiday(owner(), foreign).message, QStringLiteral("Không tìm thấy kỳ nghỉ."));
    EXPECT_EQ(service.update_holiday(owner(), QStringLiteral("abc"), form("02/06/2026")).message,
              QStringLiteral("Không tìm thấy kỳ nghỉ."));
    EXPECT_EQ(service.update_holiday({UserRole::GROUP_ADMIN, center_a, {}, user_id}, own, form("02/06/2026"))
                  .message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được sửa kỳ nghỉ."));
    EXPECT_EQ(service.update_holiday(owner(), own, form("05/06/2026", "01/06/2026")).message,
              QStringLiteral("Ngày kết thúc phải sau hoặc bằng ngày bắt đầu."));

    // The two dates may be typed in different forms within one request.
    EXPECT_EQ(service.update_holiday(owner(), own, form("2027-01-03", "04/01/2027", "")).message,
              QStringLiteral("Đã cập nhật kỳ nghỉ."));
    const Document updated = *HolidayRepository().find_by_id(own);
    EXPECT_EQ(updated.value(u"start_date"), Value("03/01/2027"));
    // An edit has to rewrite the fields derived from the start day as well: holiday_date repeats
    // it, and year moves from 2026 to 2027.
    EXPECT_EQ(updated.value(u"holiday_date"), Value("03/01/2027"));
    EXPECT_EQ(updated.value(u"title"), Value("Kỳ nghỉ"));
    EXPECT_EQ(updated.value(u"year"), Value(2027));

    EXPECT_EQ(service.delete_holiday({UserRole::GROUP_ADMIN, center_a, {}, user_id}, own).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được xóa kỳ nghỉ."));
    EXPECT_EQ(service.delete_holiday(owner(), own).message, QStringLiteral("Đã xóa kỳ nghỉ."));
    EXPECT_TRUE(service.list_holidays(owner()).empty());
    // The count still includes the deleted holiday and the other center's, although the owner's
    // list is now empty.
    EXPECT_EQ(server_collection(HOLIDAYS)->count_documents({}), 2) << "deleting keeps the document";
}

TEST_F(HolidayServiceTest, EditingAndDeletingFollowTheCampusScope) {
    const QString of_a = add("10/05/2026", "10/05/2026", campus_a, "Cơ sở A nghỉ");
    const QString of_b = add("12/05/2026", "12/05/2026", campus_b, "Cơ sở B nghỉ");
    const QString center_wide = add("30/04/2026", "01/05/2026", {}, "Lễ");
    const QString not_found = QStringLiteral("Không tìm thấy kỳ nghỉ.");

    // The manager of campus A reaches neither campus B's holiday nor, for a
    // change, the holiday that every campus shares.
    EXPECT_EQ(service.delete_holiday(manager_of(campus_a), of_b).message, not_found);
    EXPECT_EQ(service.update_holiday(manager_of(campus_a), of_b, form("13/05/2026")).message, not_found);
    // A center admin bound to a campus is limited like a branch manager: the campus in the scope
    // matters here, not just the role.
    const ActorScope bound_admin{UserRole::CENTER_ADMIN, center_a, campus_a, user_id};
    const ServiceResult edit = service.update_holiday(bound_admin, center_wide, form("29/04/2026"));
    const ServiceResult removal = service.delete_holiday(manager_of(campus_a), center_wide);
    for (const ServiceResult& refused : {edit, removal}) {
        EXPECT_FALSE(refused.ok);
        // Campus-bound actors can see the shared holiday, so the refusal gives the reason instead
        // of "not found". Only the start of the message is compared.
        EXPECT_TRUE(refused.message.startsWith(u"Kỳ nghỉ áp dụng cho toàn trung tâm"))
            << refused.message.toStdString();
    }
    ASSERT_EQ(service.list_holidays(owner()).size(), 3u) << "nothing was deleted";
    EXPECT_EQ(HolidayRepository().find_by_id(center_wide)->value(u"start_date"), Value("30/04/2026"));

    // Within its campus the manager edits and deletes; the owner of the whole
    // center changes every holiday.
    EXPECT_TRUE(service.update_holiday(manager_of(campus_a), of_a, form("11/05/2026")).ok);
    EXPECT_TRUE(service.delete_holiday(manager_of(campus_a), of_a).ok);
    EXPECT_TRUE(service.update_holiday(owner(), center_wide, form("29/04/2026", "01/05/2026")).ok);
    EXPECT_TRUE(service.delete_holiday(owner(), of_b).ok);
}
