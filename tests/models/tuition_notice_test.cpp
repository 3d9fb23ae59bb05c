/*
 * Checks how loosely typed notice input becomes a payload and then a document for the notice
 * history. build_notice_payload trims texts and turns amounts into whole numbers.
 * build_tuition_notice_doc takes that payload with the bill and student ids and normalises it once
 * more, so a payload changed in between still gives a consistent document. Bad optional ids are
 * dropped, while a bad bill or student id raises ValidationError.
 */
#include "models/tuition_notice.h"
#include "core/errors.h"
#include "support/object_ids.h"

#include <gtest/gtest.h>

namespace {

const ObjectId NOTICE_BILL = *ObjectId::from_hex(QStringLiteral("65a0000000000000000000b1"));
const ObjectId NOTICE_STUDENT = *ObjectId::from_hex(QStringLiteral("65a0000000000000000000c1"));
}  // namespace

TEST(TuitionNoticeModel, PayloadIsTrimmedAndPricedFromItsTwoAmounts) {
    // Amounts come in as text or with a fraction and end as whole numbers: "1500000" and 200,000.5
    // give 1,500,000 + 200,000 = 1,700,000. The bank_bin loses its inner hyphen as well as the
    // outer blanks.
    const NoticePayload payload = build_notice_payload({.center_name = QStringLiteral("  Sao Mai "),
                                                        .tuition_amount = QStringLiteral("1500000"),
                                                        .material_fee = 200'000.5,
                                                        .bank_bin = QStringLiteral(" 970-436 ")});
    EXPECT_EQ(payload.center_name, QStringLiteral("Sao Mai"));
    EXPECT_EQ(payload.tuition_amount, 1'500'000);
    EXPECT_EQ(payload.material_fee, 200'000);
    EXPECT_EQ(payload.total_amount, 1'700'000);
    EXPECT_EQ(payload.bank_bin, QStringLiteral("970436"));
    // Neither amount is usable: -5 is raised to 0 and the grouped text "1,000" counts as 0, not
    // 1000, so nothing is owed.
    EXPECT_EQ(build_notice_payload({.tuition_amount = -5, .material_fee = QStringLiteral("1,000")}).total(),
              0);

    EXPECT_EQ(format_study_period(2025, 3), QStringLiteral("Tháng 03/2025"));
}

TEST(TuitionNoticeModel, HistoryDocumentRecomputesItsTotalAndMarksExemption) {
    NoticePayload payload =
        build_notice_payload({.student_name = QStringLiteral("An"), .tuition_amount = 900'000});
    // A payload edited after building: the stored total follows the stored amounts.
    payload.total_amount = 5;
    payload.bank_bin = QStringLiteral("970 436");
    const Document doc = build_tuition_notice_doc(CENTER_A, NOTICE_BILL, NOTICE_STUDENT.hex(), payload,
                                                  {.branch_id = QStringLiteral("not an id"),
                                                   .class_id = {},
                                                   .year = 2025,
                                                   .month = 3,
                                                   .image_path = QStringLiteral(" /tmp/a.png "),
                                                   .created_by = QStringLiteral("65a0000000000000000000d1")});
    EXPECT_EQ(doc.value(u"bill_id"), Value(NOTICE_BILL));
    EXPECT_EQ(doc.value(u"student_id"), Value(NOTICE_STUDENT));
    // Text that is no id and an empty value both leave the key out, so readers must test for the
    // key.
    EXPECT_FALSE(doc.contains(u"branch_id"));
    EXPECT_FALSE(doc.contains(u"class_id"));
    EXPECT_EQ(doc.value(u"total_amount"), Value(900'000));
    EXPECT_EQ(doc.value(u"bank_bin"), Value(QStringLiteral("970436")));
    EXPECT_EQ(doc.value(u"image_path"), Value(QStringLiteral("/tmp/a.png")));
    EXPECT_EQ(doc.value(u"is_active"), Value(true));
    EXPECT_FALSE(doc.contains(u"is_exempt"));
    EXPECT_FALSE(doc.contains(u"fee_note"));
    EXPECT_TRUE(doc.value(u"created_by").is_object_id());

    // An empty payload totals 0, which is enough to mark the document exempt and add the note; the
    // 900,000 notice above has neither key.
    const Document exempt =
        build_tuition_notice_doc(CENTER_A, NOTICE_BILL, NOTICE_STUDENT, build_notice_payload({}));
    EXPECT_EQ(exempt.value(u"is_exempt"), Value(true));
    EXPECT_EQ(exempt.value(u"fee_note"), Value(QStringLiteral("Được miễn")));

    // Each pair has one bad id, first the bill and then the student, to show that both are
    // checked. Without ADD_FAILURE a call that returned normally would pass unnoticed.
    for (const auto& [bill, student] :
         {std::pair<Value, Value>{Value(QStringLiteral("x")), Value(NOTICE_STUDENT)},
          std::pair<Value, Value>{Value(NOTICE_BILL), Value()}}) {
        try {
            build_tuition_notice_doc(CENTER_A, bill, student, payload);
            ADD_FAILURE() << "no error";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid bill_id or student_id"));
        }
    }
}
