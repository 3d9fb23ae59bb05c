#pragma once

// The classes, students and center of the tuition service tests, for the
// tuition dialogs: the center's two receiving accounts are also stored, since
// the dialogs read the center again.

#include "services/tuition_fixture.h"
#include "support/automatic_dialogs.h"

class TuitionDialogsTest : public TuitionTest {
protected:
    void SetUp() override {
        TuitionTest::SetUp();
        store(QStringLiteral("centers"))
            ->update_one(
                Document{{QStringLiteral("_id"), oid(center)}},
                Document{{QStringLiteral("$set"), Document{{QStringLiteral("bank_accounts"),
                                                            center_doc().value(u"bank_accounts")}}}});
    }

    // A stored bill of September 2025 for the class, one line per (student, amount due).
    Document stored_bill(const QString& class_id, const std::vector<std::pair<QString, qint64>>& dues) {
        Array lines;
        for (const auto& [student, due] : dues) {
            const std::optional<Document> doc =
                store(QStringLiteral("students"))->find_one(Document{{QStringLiteral("_id"), oid(student)}});
            lines.push_back(
                build_tuition_line(student, {.student_name = doc ? doc->string(u"full_name") : QString(),
                                             .base_amount = due,
                                             .amount_due = due})
                    .to_document());
        }
        Document bill = build_tuition_bill_doc(center, class_id, 2025, 9, CALC_MODE_FULL_MONTH, 1000000,
                                               lines, {.class_name = QStringLiteral("Toán 10")});
        const ObjectId id = new_id();
        bill.set(QStringLiteral("_id"), id);
        store(TUITION_BILLS)->insert_one(bill);
        return bill;
    }
};
