/*
 * Checks how class sessions are looked up by class, day and label, and in what order they are
 * listed. The test body runs twice, once against the server and once in local mode, where SetUp
 * makes the server refuse connections. Sessions are added through the repository itself, so the
 * insert path of the chosen store is used as well.
 */
#include "repositories/attendance_repository.h"

#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "models/attendance.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

// The same finders on the server stand-in and on the local copy.
class AttendanceRepositoryTest : public ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Connections are refused last, after the copy is seeded and the mode switched, so in the
        // local run a finder cannot get its answer from the server.
        if (GetParam()) {
            seed_copy(center_a, 1, false);
            set_hybrid_session(user_id, center_a);
            set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
            FileServerFaults::refuse_connections();
        }
    }

    QString add(const QString& class_id, const char* when, const char* label) {
        Document doc =
            build_attendance_session_doc(center_a, class_id, Value(when), QString::fromUtf8(label), {});
        return sessions.insert(doc);
    }

    AttendanceRepository sessions;
    const QString math = new_id().hex();
    const QString art = new_id().hex();
};

TEST_P(AttendanceRepositoryTest, FindsTheSessionOfADayAndLabelAndSortsNewestFirst) {
    const QString morning = add(math, "2026-03-10T08:00:00", "Buổi 1");
    add(math, "2026-03-10", "Buổi 2");
    add(math, "2026-03-12", "");
    add(art, "2026-03-10", "Buổi 1");

    const auto found = [&](const char* day, const char* label) {
        const std::optional<Document> session =
            sessions.find_by_class_and_session(math, Value(day), QString::fromUtf8(label));
        return session ? session->value(u"_id").text() : QString();
    };
    // The session stored for 08:00 is found from 21:00 of the same day: the time of day is
    // ignored, and so are spaces around the label.
    EXPECT_EQ(found("2026-03-10T21:00:00", " Buổi 1 "), morning);
    EXPECT_EQ(found("2026-03-10", "buổi 1"), QString()) << "letter case counts";
    EXPECT_EQ(found("2026-03-11", "Buổi 1"), QString());
    EXPECT_FALSE(found("2026-03-12", "").isEmpty()) << "a blank label is the default one";
    EXPECT_EQ(found("10/03/2026", "Buổi 1"), QString());

    QStringList order;
    for (const Document& session : sessions.find_by_class(math))
        order << session.value(u"session_label").text();
    // 12 March comes before 10 March, and its blank label was stored as the default text. The two
    // sessions of the 10th follow as 1, then 2.
    EXPECT_EQ(order, (QStringList{"Buổi học", "Buổi 1", "Buổi 2"}));
    EXPECT_EQ(sessions.find_by_classes({math, art, QStringLiteral("x")}).size(), 4u);
    EXPECT_EQ(sessions.count_by_class(art), 1);
    EXPECT_EQ(sessions.count_by_class(QStringLiteral("x")), 0);
    if (GetParam())
        FileServerFaults::clear();
}

INSTANTIATE_TEST_SUITE_P(Stores, AttendanceRepositoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });
