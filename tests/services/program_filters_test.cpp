// Every filter that the program's repositories and services send must get
// the same answer from the server and from the local copy. The program runs
// here against both at once: every read is answered by both stores (the
// server's answer is returned), every write goes to both, and each filter is
// recorded beside the call that built it, with the documents each store
// matched.
#include "core/center_id.h"
#include "core/date_time.h"
#include "core/json_codec.h"
#include "db/local/sqlite_database.h"
#include "db/local/sqlite_store.h"
#include "models/student.h"
#include "repositories/attendance_repository.h"
#include "repositories/classroom_repository.h"
#include "repositories/expense_repository.h"
#include "repositories/inventory_repositories.h"
#include "services/classroom_fixture.h"
#include "services/curriculum_service.h"
#include "services/dashboard_service.h"
#include "services/student_service.h"
#include "services/tuition_service.h"
#include "support/object_ids.h"
#include "support/seams.h"

#include <map>

namespace {

// One filter as it was sent, with what the two stores matched for it. The lists hold the text of
// the ids, so two stores that match the same documents with different field contents still compare
// equal.
struct Answer {
    QString call;
    QString collection;
    QString filter;
    QStringList server;
    QStringList local;
};

// What the calls sent, under the name of the call that was running.
struct FilterLog {
    // An empty name switches recording off; the test sets it before running a call and clears it
    // after the last one.
    QString call;
    std::vector<Answer> answers;
    // Picks the server documents that count in a comparison. It has to be set before the first
    // recorded call, or the server side would be filtered against the wrong center.
    QString center;
};

// Stands in for a server collection and mirrors its writes to the local one. Callers see only the
// server's results, so a local store that behaves differently shows up in the recorded answers and
// not in what the program receives.
class TwinCollection : public Collection {
public:
    TwinCollection(std::shared_ptr<Collection> server, std::shared_ptr<Collection> local, FilterLog& log)
        : _server(std::move(server)), _local(std::move(local)), _log(log) {}

    QString name() const override { return _server->name(); }
    std::vector<Document> find(const Document& filter, const FindOptions& options) override {
        // The filter is compared without the options, so limits, sorting and projections play no
        // part in the recorded answer.
        answer(filter);
        return _server->find(filter, options);
    }
    std::optional<Document> find_one(const Document& filter, const FindOptions& options) override {
        // Records the full set of matches and not the single document returned. Two stores may
        // pick different first documents out of the same set, and that is not counted as a
        // difference.
        answer(filter);
        return _server->find_one(filter, options);
    }
    qint64 count_documents(const Document& filter) override {
        answer(filter);
        return _server->count_documents(filter);
    }
    InsertOneResult insert_one(const Document& doc) override {
        // The server goes first because its result supplies the id. The copy is stored under that
        // same id, since answers are compared by id and an id made separately would make equal
        // documents look different.
        const InsertOneResult result = _server->insert_one(doc);
        Document stored = doc;
        stored.set(QStringLiteral("_id"), result.inserted_id);
        _local->insert_one(stored);
        return result;
    }
    InsertManyResult insert_many(const std::vector<Document>& docs, bool ordered) override {
        const InsertManyResult result = _server->insert_many(docs, ordered);
        // Pairs each document with the id at the same position and stops at the shorter list: with
        // three documents and two returned ids, two are written locally.
        for (size_t i = 0; i < docs.size() && i < result.inserted_ids.size(); ++i) {
            Document stored = docs[i];
            stored.set(QStringLiteral("_id"), result.inserted_ids[i]);
            _local->insert_one(stored);
        }
        return result;
    }
    UpdateResult update_one(const Document& f, const Document& u, const UpdateOptions& o) override {
        // Must run before the write. An update can change the very fields its filter tests, so
        // asking afterwards would record what is left over and not what the update matched.
        answer(f);
        const UpdateResult result = _server->update_one(f, u, o);
        // The local result is dropped. If the copy was changed differently, that appears when a
        // later filter matches different ids in the two stores.
        _local->update_one(f, u, o);
        return result;
    }
    UpdateResult update_many(const Document& f, const Document& u, const UpdateOptions& o) override {
        answer(f);
        const UpdateResult result = _server->update_many(f, u, o);
        _local->update_many(f, u, o);
        return result;
    }
    UpdateResult replace_one(const Document& f, const Document& r, const UpdateOptions& o) override {
        answer(f);
        const UpdateResult result = _server->replace_one(f, r, o);
        _local->replace_one(f, r, o);
        return result;
    }
    DeleteResult delete_one(const Document& f) override {
        // Asked before deleting; afterwards the matched documents would be gone from both stores
        // and two empty lists would agree whatever the filter was.
        answer(f);
        const DeleteResult result = _server->delete_one(f);
        _local->delete_one(f);
        return result;
    }
    DeleteResult delete_many(const Document& f) override {
        answer(f);
        const DeleteResult result = _server->delete_many(f);
        _local->delete_many(f);
        return result;
    }
    // Index calls go to the server alone; the local collection is not told of them.
    QString create_index(const IndexModel& index) override { return _server->create_index(index); }
    void drop_index(const QString& name) override { _server->drop_index(name); }
    std::vector<Document> list_indexes() override { return _server->list_indexes(); }

private:
    // The ids each store matches. The copy holds one center, so the server's
    // documents of other centers are left out, and none of the server's own
    // records (the centers, their data versions).
    void answer(const Document& filter) {
        if (_log.call.isEmpty() || name() == u"centers" || name() == u"center_sync_state")
            return;
        // The filter is kept as JSON text, so a failed comparison can print exactly what was sent.
        Answer a{_log.call, name(), QString::fromUtf8(dump_json(filter)), {}, {}};
        // This reads the server directly and not through the twin, so recording a filter does not
        // record itself again. The empty options leave the match unlimited.
        for (const Document& doc : _server->find(filter, {}))
            if (sqlite_center_id(name(), doc) == _log.center)
                a.server << doc.value(u"_id").text();
        // No center check is needed here, because the copy holds a single center.
        for (const Document& doc : _local->find(filter, {}))
            a.local << doc.value(u"_id").text();
        // The two stores may return the same documents in different orders. Sorting makes the
        // lists comparable as sets.
        a.server.sort();
        a.local.sort();
        _log.answers.push_back(std::move(a));
    }

    std::shared_ptr<Collection> _server;
    std::shared_ptr<Collection> _local;
    FilterLog& _log;
};

// Hands out twin collections, which is how the recording reaches code that asks a database for a
// collection by name.
class TwinDatabase : public Database {
public:
    TwinDatabase(std::shared_ptr<Database> server, FilterLog& log) : _server(std::move(server)), _log(log) {}
    QString name() const override { return _server->name(); }
    std::shared_ptr<Collection> collection(const QString& name) override {
        // Both halves are looked up under the same name on each request. The new twin shares the
        // one log, so records from separately fetched collections end up in a single list.
        return std::make_shared<TwinCollection>(_server->collection(name),
                                                get_sqlite_database()->collection(name), _log);
    }
    QStringList list_collection_names() override { return _server->list_collection_names(); }

private:
    std::shared_ptr<Database> _server;
    FilterLog& _log;
};

// The entry point of the recording: the test's client factory returns it in place of a plain
// client. It keeps a reference to the log, which must therefore outlive the client.
class TwinClient : public DatabaseClient {
public:
    TwinClient(const QString& uri, FilterLog& log) : _inner(uri), _log(log) {}
    std::shared_ptr<Database> database(const QString& name) override {
        return std::make_shared<TwinDatabase>(_inner.database(name), _log);
    }
    void ping() override { _inner.ping(); }
    QStringList list_database_names() override { return _inner.list_database_names(); }
    // Drops the server's database only; the local copy keeps its documents.
    void drop_database(const QString& name) override { _inner.drop_database(name); }

private:
    FileServerClient _inner;
    FilterLog& _log;
};

}  // namespace

class ProgramFiltersTest : public ClassroomServiceTest {
protected:
    // Documents in the forms the stores meet: ids as ObjectIds and as text,
    // dates as datetimes, as ISO text and as typed text.
    void seed() {
        const ObjectId center_id = oid(center);
        const QString center_text = center;
        // Inserts a document and returns its id as hex text. The document is taken by value so
        // that an id can be added when the caller gave none; an id given by the caller has to be
        // an ObjectId.
        auto in = [&](const QString& collection, Document doc) {
            if (!doc.contains(u"_id"))
                doc.set(QStringLiteral("_id"), new_id());
            store(collection)->insert_one(doc);
            return doc.value(u"_id").as_object_id().hex();
        };
        auto student = [&](const QString& name, const Value& center_form, const Value& campus,
                           const Document& extra) {
            Document doc = build_student_doc(center, name, StudentFields{});
            doc.set(QStringLiteral("center_id"), center_form);
            doc.set(QStringLiteral("branch_id"), campus);
            // The extra fields are applied last, so they replace defaults as well as add to them.
            for (const auto& [key, value] : extra)
                doc.set(key, value);
            return in(QStringLiteral("students"), doc);
        };
        // The four students mix the forms: an has ObjectIds for center and campus, binh has text
        // for both, chi is inactive and in the other campus, and dung has no campus value. Three
        // were admitted in 2024 and chi in 2023.
        an = student(QStringLiteral("Nguyễn An"), center_id, oid(campus_a),
                     {{"admission_date", "15/09/2024"}, {"contact_phone", "0901234567"}});
        binh = student(QStringLiteral("Trần Bình"), center_text, campus_a,
                       {{"admission_date", DateTime::from_civil(2024, 3, 1)}});
        chi = student(QStringLiteral("Lê Chi"), center_id, oid(campus_b),
                      {{"admission_date", "2023-05-01"}, {"is_active", false}});
        dung = student(QStringLiteral("Lê (A) Dũng"), center_text, Value(),
                       {{"admission_date", "01-06-2024"}, {"school_name", "THCS An Phú"}});

        // The student an is already on the roster with an empty join-day entry, which the first
        // add_student call relies on. The teacher list holds one ObjectId and one text id.
        class_a = add_class(QStringLiteral("Toán A"), campus_a,
                            Document{{"teacher_id", oid(teacher_profile)},
                                     {"teacher_ids", Array{oid(teacher_profile), assistant_profile}},
                                     {"student_ids", Array{oid(an)}},
                                     {"student_joined_at", Document{{an, QString()}}}});
        // The counterpart of class_a, with center, campus and teacher ids as text, so a filter
        // that knows one form finds just one of the teacher's two classes.
        class_b = add_class(QStringLiteral("Văn B"), campus_b,
                            Document{{"center_id", center_text},
                                     {"branch_id", campus_b},
                                     {"teacher_id", teacher_profile},
                                     {"student_ids", Array{chi}}});
        store(QStringLiteral("students"))
            ->update_one(Document{{"_id", oid(binh)}},
                         Document{{"$set", Document{{"current_class_id", class_a}}}});

        // One bill a class and month, as the server's unique index holds
        // them; a class named by its text is another key.
        for (const auto& [center_form, campus, class_form, year, month, status] :
             {std::tuple{Value(center_id), Value(oid(campus_a)), Value(oid(class_a)), 2025, 9, "unpaid"},
              std::tuple{Value(center_text), Value(campus_a), Value(class_a), 2025, 9, "partial"},
              std::tuple{Value(center_id), Value(oid(campus_b)), Value(oid(class_b)), 2025, 9, "completed"},
              std::tuple{Value(center_text), Value(campus_b), Value(oid(class_a)), 2024, 12, "unpaid"}})
            in(QStringLiteral("tuition_bills"),
               Document{{"center_id", center_form},
                        {"branch_id", campus},
                        {"class_id", class_form},
                        {"year", year},
                        {"month", month},
                        {"status", status},
                        {"calc_mode", year == 2024 ? "full_course" : "full_month"},
                        {"lines", Array{}}});

        // For the range 2024 to 2025 the test expects two of these: the inactive 2025 expense and
        // the one of 2023 stay out.
        for (const auto& [center_form, year, active] :
             {std::tuple{Value(center_id), 2024, true}, std::tuple{Value(center_text), 2025, true},
              std::tuple{Value(center_id), 2025, false}, std::tuple{Value(center_text), 2023, true}})
            in(QStringLiteral("expenses"), Document{{"center_id", center_form},
                                                    {"year", year},
                                                    {"month", 5},
                                                    {"amount", 100'000},
                                                    {"is_active", active}});

        product =
            in(QStringLiteral("inventory_products"),
               Document{{"center_id", center_id}, {"name", "Vở"}, {"quantity", 5}, {"is_active", true}});

        // All four sessions belong to class_a, under both id forms. Two fall on 10 September, once
        // as a datetime and once as ISO text, and the last is on 1 October, just past the end of
        // the month.
        for (const auto& [class_form, day] :
             {std::pair{Value(oid(class_a)), Value(DateTime::from_civil(2025, 9, 10, 8))},
              std::pair{Value(class_a), Value("2025-09-10T10:00:00")},
              std::pair{Value(oid(class_a)), Value(DateTime::from_civil(2025, 9, 11, 8))},
              std::pair{Value(class_a), Value("2025-10-01T08:00:00")}})
            in(QStringLiteral("attendance_sessions"), Document{{"center_id", center_id},
                                                               {"class_id", class_form},
                                                               {"session_date", day},
                                                               {"session_label", "Buổi học"},
                                                               {"records", Array{}}});

        for (const auto& [teacher, name] :
             {std::pair{Value(), "Chung"}, std::pair{Value(teacher_profile), "Riêng"}})
            in(QStringLiteral("curriculum_plans"),
               Document{{"center_id", center_id}, {"name", name}, {"teacher_profile_id", teacher}});
        // This plan lacks the teacher field altogether, while the shared one above has it with an
        // empty value. The teacher's list is expected to hold both, plus the teacher's own plan,
        // which makes three.
        in(QStringLiteral("curriculum_plans"), Document{{"center_id", center_text}, {"name", "Không ghi"}});
    }

    // The local copy of the center holds what the server holds.
    void copy_to_local() {
        seed_copy(center, 1, false);
        auto server = server_db();
        for (const QString& name : server->list_collection_names()) {
            auto local = local_db()->collection(name);
            // Documents are copied with their ids and value forms as they are, so a text date or
            // text id stays text in the copy as well.
            for (const Document& doc : server->collection(name)->find({}, {}))
                local->insert_one(doc);
        }
    }

    // Ids of the seeded documents as hex text, filled by seed(). The test's calls read them when
    // they run, so seeding has to come first.
    QString an, binh, chi, dung, class_a, class_b, product;
};

TEST_F(ProgramFiltersTest, EveryFilterTheProgramBuildsGetsOneAnswerFromBothStores) {
    // Fixes the time at noon on 20 September 2025, inside the month of the seeded bills and
    // sessions, so filters built from the current date do not depend on the day the test runs.
    const ScopedClock clock([] { return DateTime::from_civil(2025, 9, 20, 12).msecs(); });
    seed();
    // Has to follow seed(), since it copies what the server holds at this moment. Later changes
    // reach the copy through the twins.
    copy_to_local();
    FilterLog log;
    log.center = center;
    set_database_client_factory(
        [&log](const QString& uri) { return std::make_unique<TwinClient>(uri, log); });
    // Makes the calls below connect through the factory just set.
    reset_connection_state();

    const ActorScope manager_a{UserRole::BRANCH_MANAGER, center, campus_a, user_id};
    StudentService students;
    TuitionService tuition;
    // The calls run later, in this order, against the same data, so earlier writes are visible to
    // later ones: binh is added to class_a and then removed again. The names also serve as keys
    // for counting, so they must be distinct.
    const std::vector<std::pair<QString, std::function<void()>>> calls{
        {"ClassroomService::add_student: roster and join-day guards (an empty entry)",
         [&] { EXPECT_TRUE(service.add_student(owner(), class_a, an, QStringLiteral("01/09/2025")).ok); }},
        {"ClassroomService::add_student: roster and join-day guards (a new student)",
         [&] { EXPECT_TRUE(service.add_student(owner(), class_a, binh, QStringLiteral("02/09/2025")).ok); }},
        {"ClassroomService::remove_student: roster removal",
         [&] { EXPECT_TRUE(service.remove_student(owner(), class_a, binh).ok); }},
        {"ClassroomRepository::find_by_teacher: center and teacher ids in either form",
         [&] {
             // The teacher is in class_a as an ObjectId and in class_b as text, hence two. The
             // assistant is listed in class_a alone, as text, hence one.
             ClassroomRepository classes;
             EXPECT_EQ(classes.find_by_teacher(center, teacher_profile).size(), 2u);
             EXPECT_EQ(classes.find_by_teacher(center, assistant_profile).size(), 1u);
         }},
        {"StudentService::list_students: the center scope",
         [&] { EXPECT_EQ(students.list_students(owner()).size(), 4u); }},
        {"StudentService::list_students: a campus manager's scope",
         [&] { EXPECT_EQ(students.list_students(manager_a).size(), 2u); }},
        {"StudentService::list_students: a chosen campus",
         [&] {
             StudentListFilter filter;
             // Given as text, yet expected to find both an, stored with an ObjectId campus, and
             // binh, stored with a text one.
             filter.branch_id = campus_a;
             EXPECT_EQ(students.list_students(owner(), {}, filter).size(), 2u);
         }},
        {"StudentService::list_students: the search keyword",
         [&] {
             EXPECT_EQ(students.list_students(owner(), QStringLiteral("nguyễn")).size(), 1u);
             // The brackets must be matched as plain characters. Read as a pattern they would be a
             // group around one letter, which would also match the name of an.
             EXPECT_EQ(students.list_students(owner(), QStringLiteral("(a)")).size(), 1u);
             EXPECT_EQ(students.list_students(owner(), QStringLiteral("0901")).size(), 1u);
         }},
        {"StudentService::list_students: admission years",
         [&] {
             StudentListFilter filter;
             filter.year_from = 2024;
             filter.year_to = 2024;
             EXPECT_EQ(students.list_students(owner(), {}, filter).size(), 3u);
         }},
        {"StudentService::list_students: active students of a class",
         [&] {
             StudentListFilter filter;
             filter.class_id = class_a;
             filter.active_only = true;
             // No count is expected here; the call is made for its filters, which the loop at the
             // end compares between the stores.
             students.list_students(owner(), {}, filter);
         }},
        {"TuitionService::list_bills: the bills of a month",
         [&] {
             ListBillsOptions options;
             options.year = 2025;
             options.month = 9;
             tuition.list_bills(owner(), options);
             tuition.list_bills(manager_a, options);
             options.include_completed = true;
             tuition.list_bills(owner(), options);
         }},
        {"TuitionService::count_attendance_for_month: the sessions of a month",
         [&] { tuition.count_attendance_for_month(owner(), class_a, 2025, 9); }},
        {"ExpenseRepository::find_by_center: a range of years",
         [&] {
             ExpenseFindOptions options;
             options.from_year = 2024;
             options.to_year = 2025;
             EXPECT_EQ(ExpenseRepository().find_by_center(center, options).size(), 2u);
         }},
        {"InventoryProductRepository::take_stock: the stock guard",
         [&] {
             InventoryProductRepository products;
             // The product starts with 5, so taking 2 succeeds and leaves 3, and the request for
             // 10 must then be refused.
             EXPECT_TRUE(products.take_stock(oid(product), 2));
             EXPECT_FALSE(products.take_stock(oid(product), 10));
         }},
        {"AttendanceRepository: the sessions of a class and of a day",
         [&] {
             AttendanceRepository sessions;
             EXPECT_EQ(sessions.find_by_class(class_a).size(), 4u);
             // The day is passed as midnight, while the sessions of that day are at 8:00 and
             // 10:00, so the search has to cover the day and not the exact instant.
             EXPECT_TRUE(sessions.find_by_class_and_session(class_a, DateTime::from_civil(2025, 9, 10), {}));
         }},
        {"DashboardService::get_overview: the center and a campus",
         [&] {
             DashboardService dashboard;
             dashboard.get_overview(owner());
             dashboard.get_overview(manager_a);
         }},
        {"CurriculumService::list_plans: a teacher's and the shared plans",
         [&] { EXPECT_EQ(CurriculumService().list_plans(teacher()).size(), 3u); }},
    };
    for (const auto& [call, run] : calls) {
        SCOPED_TRACE(call.toStdString());
        log.call = call;
        run();
    }
    // Stops the recording before the comparisons. The factory is removed next because it holds a
    // reference to log, which ends with this test.
    log.call.clear();
    set_database_client_factory({});
    reset_connection_state();

    std::map<QString, int> filters_of;
    for (const Answer& a : log.answers) {
        ++filters_of[a.call];
        // Compared after all calls have run, and without stopping at a failure, so one run reports
        // each filter on which the stores disagree.
        EXPECT_EQ(a.server, a.local) << a.call.toStdString() << "\n  " << a.collection.toStdString() << " "
                                     << a.filter.toStdString();
    }
    for (const auto& [call, run] : calls)
        EXPECT_GT(filters_of[call], 0) << call.toStdString();
}
