/*
 * Checks how a center gets a code nobody else uses. The tests fill the server with taken codes,
 * then ask for a new one: a suggestion drawn from the name is tried first, then numbered from 2
 * upwards, and the clock supplies a code when the numbers run out. A typed code is kept if it is
 * valid and free, and otherwise gives way to the same allocation.
 */
#include "services/center_codes.h"

#include "core/date_time.h"
#include "support/collections.h"
#include "support/seams.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

class CenterCodesTest : public ServerTest {
protected:
    // Writes centers directly with the codes as given, so a test can occupy any code without going
    // through allocation. One insert_many carries them all, which matters for the test that takes
    // 999 codes.
    void take(const QStringList& codes) {
        std::vector<Document> docs;
        for (const QString& code : codes)
            docs.push_back(Document{{QStringLiteral("_id"), new_id()},
                                    {QStringLiteral("name"), QString(QStringLiteral("Trung tâm ") + code)},
                                    {QStringLiteral("code"), code}});
        server_collection(CENTERS)->insert_many(docs);
    }

    QString allocate(const char* name, const char* fallback = "") {
        return allocate_unique_code(centers, QString::fromUtf8(name), QString::fromUtf8(fallback));
    }

    CenterRepository centers;
};

TEST_F(CenterCodesTest, AllocationNumbersPastTakenCodes) {
    EXPECT_EQ(allocate("Trung tâm Ngoại ngữ Sao Mai"), QStringLiteral("TTNNSM"))
        << "free: the suggestion itself";

    // The bare suggestion and number 2 are both occupied, so the first free one is 3. Numbering
    // starts at 2 because the bare code counts as the first.
    take({QStringLiteral("TTNNSM"), QStringLiteral("TTNNSM2")});
    EXPECT_EQ(allocate("Trung tâm Ngoại ngữ Sao Mai"), QStringLiteral("TTNNSM3"));

    take({QStringLiteral("TT")});
    EXPECT_EQ(allocate("!!!"), QStringLiteral("TT2")) << "the default code is numbered like any other";
    EXPECT_EQ(allocate("!!!", "admin01"), QStringLiteral("ADMIN01"));

    // A twelve-letter suggestion numbered into the hundreds still fits.
    QStringList long_codes{QStringLiteral("MAMNONTHIENT")};
    for (int n = 2; n <= 120; ++n)
        long_codes.append(QStringLiteral("MAMNONTHIENT") + QString::number(n));
    take(long_codes);
    EXPECT_EQ(allocate("Mầmnonthiênthầnnhỏ"), QStringLiteral("MAMNONTHIENT121"));
}

TEST_F(CenterCodesTest, WhenEveryNumberIsTakenTheCodeComesFromTheClock) {
    QStringList codes{QStringLiteral("HOASEN")};
    for (int n = 2; n <= 999; ++n)
        codes.append(QStringLiteral("HOASEN") + QString::number(n));
    take(codes);
    // The extra 999 milliseconds check that the time is cut to whole seconds, not rounded up. The
    // moment is second 1772353815, whose last eight digits give TT72353815; the name plays no part
    // any more.
    const qint64 now = DateTime::from_civil(2026, 3, 1, 8, 30, 15).msecs() + 999;
    const ScopedClock clock([now] { return now; });
    EXPECT_EQ(allocate("Hoa Sen"), QStringLiteral("TT") + QString::number((now / 1000) % 100000000));
}

TEST_F(CenterCodesTest, ATypedCodeStaysWhenValidAndFree) {
    take({QStringLiteral("SAOMAI"), QStringLiteral("HOASEN")});
    struct Case {
        const char* code;
        const char* name;
        const char* fallback;
        const char* expected;
    };
    // The rows follow the order of choice: the typed code after trimming and upper-casing, then
    // the name, then the cleaned code if there is no name, then the fallback, and TT last.
    // Whatever replaces the typed code is numbered when taken, as HOASEN2 and SAOMAI2 show.
    const Case cases[] = {
        {" sm_hn-1 ", "Sao Mai", "", "SM_HN-1"},                  // free, cleaned
        {"SAOMAI", "Trung tâm Ngoại ngữ Sao Mai", "", "TTNNSM"},  // taken
        {"sao mai", "Hoa Sen", "", "HOASEN2"},                    // a blank inside
        {"SAO.MAI", "", "", "SAOMAI2"},                           // no name: the cleaned code stands in
        {"", "", "admin01", "ADMIN01"},
        {"", "", "", "TT"},
        {"ĐÀ", "", "", "DA"},  // not ASCII: replaced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ensure_unique_code(centers, QString::fromUtf8(c.code), QString::fromUtf8(c.name),
                                     QString::fromUtf8(c.fallback)),
                  QString::fromUtf8(c.expected))
            << c.code << " / " << c.name;
    }
}

}  // namespace
