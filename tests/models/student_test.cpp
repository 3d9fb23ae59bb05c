/*
 * Checks the student builder at its two extremes: a record with almost nothing given and one with
 * every field given. Both tests compare the full key list in order, because the optional ids must
 * appear at fixed places or not at all. Text fields are mostly trimmed, while nested lists are
 * stored as they come.
 */
#include "models/student.h"

#include "core/document_helpers.h"
#include "support/object_ids.h"

#include <gtest/gtest.h>

namespace {

// Three different ids of 24 hex digits, so that an id written under the wrong key would show up as
// a mismatch.
const QString CAMPUS = QStringLiteral("65b000000000000000000001");
const QString STUDENT_CLASS = QStringLiteral("65c000000000000000000001");
const QString TEACHER = QStringLiteral("65d000000000000000000001");

}  // namespace

// Ids that cannot be read are dropped without a refusal, so a caller gets no signal from the
// builder that the class or branch was not stored.
TEST(StudentBuilder, NewRecordHasDefaultsAndNoOptionalIds) {
    const Document doc = build_student_doc(CENTER_A, QStringLiteral("  Lê Minh "),
                                           {.branch_id = QStringLiteral("not-an-id"),
                                            .current_class_id = QStringLiteral("zz"),
                                            .pipeline_status = QStringLiteral("   ")});
    // These 19 keys exist in a new record even when nothing was given for them.
    EXPECT_EQ(doc.keys(),
              (QStringList{"created_at", "updated_at", "center_id", "student_code", "full_name",
                           "date_of_birth", "school_name", "school_class", "address", "contact_phone",
                           "contact_email", "guardians", "fee_exemption", "learning_history",
                           "tuition_status", "pipeline_status", "admission_date", "notes", "is_active"}))
        << "no branch_id, current_class_id or teacher_id key without valid ids";
    EXPECT_EQ(doc["center_id"], Value(*to_object_id(QStringView(CENTER_A))));
    EXPECT_EQ(doc["full_name"], Value("Lê Minh"));
    // Both stamps must be equal to the last digit. Two separate clock readings could differ and
    // make this fail now and then.
    EXPECT_EQ(doc["created_at"], doc["updated_at"]);
    EXPECT_TRUE(doc["created_at"].is_date_time());
    // Lists that were not given are stored as empty arrays, not as null.
    EXPECT_EQ(doc["guardians"], Value(Array{}));
    EXPECT_EQ(doc["learning_history"], Value(Array{}));
    EXPECT_EQ(doc["tuition_status"], Value("unpaid"));
    // A status made only of spaces counts as not given and takes the default.
    EXPECT_EQ(doc["pipeline_status"], Value("potential")) << "a blank status";
    EXPECT_EQ(doc["is_active"], Value(true));
}

TEST(StudentBuilder, WritesEveryGivenFieldInOrder) {
    // The relation keeps its outer spaces and the email is empty, which shows that guardians are
    // copied through without cleaning.
    const Array guardians{
        Document{{"name", "Lê Bố"}, {"relation", " Bố "}, {"phone", "0912"}, {"email", ""}}};
    // The date stays text and the null author stays in place, so history entries are not converted
    // either.
    const Array history{Document{{"date", "2024-01-01T00:00:00"}, {"note", "Giỏi"}, {"author_id", Value()}}};
    // The name is a null string here, yet the record still gets an empty `full_name` and nothing
    // is refused.
    const Document doc = build_student_doc(CENTER_A, QString(),
                                           {.branch_id = CAMPUS,
                                            .student_code = QStringLiteral(" HV01 "),
                                            .date_of_birth = QStringLiteral(" 12/03/2015 "),
                                            .school_name = QStringLiteral(" THCS A "),
                                            .school_class = QStringLiteral(" 6A "),
                                            .address = QStringLiteral(" Hà Nội "),
                                            .contact_phone = QStringLiteral(" 0912 345 678 "),
                                            .contact_email = QStringLiteral(" a@b.vn "),
                                            .guardians = guardians,
                                            .fee_exemption = QStringLiteral(" Giảm 10% "),
                                            .learning_history = history,
                                            .current_class_id = STUDENT_CLASS,
                                            .teacher_id = TEACHER,
                                            .tuition_status = QStringLiteral(" paid"),
                                            .pipeline_status = QStringLiteral(" Đã tư vấn "),
                                            .admission_date = QStringLiteral(" 05/09/2024 "),
                                            .notes = QStringLiteral(" ghi chú "),
                                            .is_active = false});
    // The three ids bring the count to 22: the branch sits after the center, and the class and
    // teacher sit between the history and the tuition status.
    EXPECT_EQ(doc.keys(),
              (QStringList{"created_at",   "updated_at",     "center_id",        "branch_id",
                           "student_code", "full_name",      "date_of_birth",    "school_name",
                           "school_class", "address",        "contact_phone",    "contact_email",
                           "guardians",    "fee_exemption",  "learning_history", "current_class_id",
                           "teacher_id",   "tuition_status", "pipeline_status",  "admission_date",
                           "notes",        "is_active"}));
    // Holds each key except the two stamps and the center. The tuition status keeps its leading
    // space, unlike the pipeline status, so code that compares it must expect the text exactly as
    // given. The ids change from text to object ids, and the phone keeps its inner spaces.
    const Document expected{
        {"branch_id", *to_object_id(QStringView(CAMPUS))},
        {"student_code", "HV01"},
        {"full_name", ""},
        {"date_of_birth", "12/03/2015"},
        {"school_name", "THCS A"},
        {"school_class", "6A"},
        {"address", "Hà Nội"},
        {"contact_phone", "0912 345 678"},
        {"contact_email", "a@b.vn"},
        {"guardians", guardians},
        {"fee_exemption", "Giảm 10%"},
        {"learning_history", history},
        {"current_class_id", *to_object_id(QStringView(STUDENT_CLASS))},
        {"teacher_id", *to_object_id(QStringView(TEACHER))},
        {"tuition_status", " paid"},
        {"pipeline_status", "Đã tư vấn"},
        {"admission_date", "05/09/2024"},
        {"notes", "ghi chú"},
        {"is_active", false},
    };
    for (const auto& [key, value] : expected) {
        // Names the key in a failure message, since the loop has a single check for all of them.
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(doc[key], value);
    }
}
