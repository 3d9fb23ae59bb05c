/*
 * Checks the tuition notice service from bill to picture to stored history. Bills are made through
 * the inherited tuition fixture, a bill line becomes a payload through build_defaults, and that
 * payload goes to a single export, a batch or a plain save. Exported pictures are read back with a
 * QR reader, so the expectations cover what a scanner gets and not just what the payload says. The
 * roster, class id and temporary folder are shared fixture state: students must join the roster
 * before the class and its bill are made, and helpers that look up the bill work only after that.
 */
#include "services/tuition_notice_service.h"
#include "models/transfer_note.h"
#include "reports/vietqr.h"
#include "services/tuition_fixture.h"

#include "support/qr_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Collection that the tests read back, and also fill directly when they need documents with set
// times.
const QString NOTICES = QStringLiteral("tuition_notices");
// The refusal expected when an amount is due but the receiving account's bank can't be settled.
// Single exports return it as it is, while batches put the student's name and a colon before it.
const QString NO_BIN = QStringLiteral("Chưa chọn ngân hàng cho tài khoản nhận học phí.");

}  // namespace

// A class of September 2025 on campus A with a fee of 1,000,000, its
// students HV 0, HV 1, … and its bill.
class TuitionNoticeTest : public TuitionTest {
protected:
    // ASSERT_TRUE needs a function returning void, so the class id is handed over through the
    // fixture. A failed assertion leaves only this helper; the calling test goes on.
    void make_bill(int students) {
        for (int i = 0; i < students; ++i)
            roster << add_student(QStringLiteral("HV %1").arg(i));
        class_id = add_fee_class(QStringLiteral("Toán A"), 1'000'000, roster, {}, campus_a);
        const ServiceResult created =
            tuition.create_bills(owner(), bills_for({class_id}, CALC_MODE_FULL_MONTH));
        ASSERT_TRUE(created.ok) << created.message.toStdString();
    }

    // Looks the bill up and returns a copy. The result is dereferenced unchecked, so class_id must
    // already name a class with a bill.
    Document bill() { return *bill_of(class_id); }

    // Passes no student document, so the payload is built from the center, the bill and the line
    // alone. The pointers refer to locals that live until the call returns. The argument is an
    // index into the roster, not an id.
    NoticePayload defaults(int student) {
        const Document current = bill();
        const Document line = line_of(current, roster[student]);
        const Document center = center_doc();
        return notices.build_defaults({.center = &center, .bill = &current, .line = &line});
    }

    // Pairs the first students of the roster with their default payloads, in roster order. The
    // count must not exceed the roster's size.
    std::vector<NoticeBatchItem> items(int count) {
        std::vector<NoticeBatchItem> out;
        for (int i = 0; i < count; ++i)
            out.push_back({roster[i], defaults(i)});
        return out;
    }

    // The empty filter also counts inactive notices, so a zero here means that nothing at all was
    // written.
    qint64 stored_notices() { return store(NOTICES)->count_documents({}); }

    // The directory and its contents are removed when the fixture is destroyed. Each test gets its
    // own fixture object, so file names can be reused between tests.
    QTemporaryDir folder;
    QStringList roster;
    QString class_id;
    TuitionNoticeService notices;
};

TEST_F(TuitionNoticeTest, DefaultsComeFromTheBillLine) {
    // Both a guardian's phone, padded and spaced, and a contact phone are given. The transfer note
    // expected below holds 0912345678, so the guardian's number wins and its spaces are dropped.
    roster << add_student(QStringLiteral("Lê An"),
                          Document{{"guardians", Array{Document{{"phone", " 0912 345 678 "}}}},
                                   {"contact_phone", "0987000000"}});
    for (int i = 1; i < 4; ++i)
        roster << add_student(QStringLiteral("HV %1").arg(i));
    class_id = add_fee_class(QStringLiteral("Toán A"), 1'000'000, roster, {}, campus_a);
    ASSERT_TRUE(tuition.create_bills(owner(), bills_for({class_id}, CALC_MODE_FULL_MONTH)).ok);
    const Document current = bill();
    const Document center = center_doc();
    // Overrides fields on a copy of the student's line, so the stored bill stays as created and
    // one case can't affect the next. The student document is read from the store because the
    // phone in the note comes from there.
    const auto defaults_for = [&](int student, const Document& line_fields) {
        Document line = line_of(current, roster[student]);
        for (const auto& [key, value] : line_fields)
            line.set(key, value);
        const std::optional<Document> student_doc =
            store(QStringLiteral("students"))->find_one(Document{{"_id", oid(roster[student])}});
        return notices.build_defaults(
            {.center = &center, .bill = &current, .line = &line, .student = &*student_doc});
    };

    // Paid in part: the notice asks for what remains.
    const NoticePayload partial =
        defaults_for(0, Document{{"amount_paid", 400'000}, {"line_status", LINE_STATUS_PARTIAL}});
    // The line owes 1,000,000 and 400,000 is paid, which leaves 600,000. With no other fee the
    // total is the same.
    EXPECT_EQ(partial.tuition_amount, 600'000);
    EXPECT_EQ(partial.total(), 600'000);
    EXPECT_FALSE(partial.exempt());
    EXPECT_EQ(partial.center_name, QStringLiteral("Trung tâm Sao Mai"));
    EXPECT_EQ(partial.student_name, QStringLiteral("Lê An"));
    EXPECT_EQ(partial.class_name, QStringLiteral("Toán A"));
    EXPECT_EQ(partial.study_period, QStringLiteral("Tháng 09/2025"));
    EXPECT_EQ(partial.payment_deadline, QStringLiteral("30/09/2025"));
    EXPECT_EQ(partial.account_holder, QStringLiteral("TRUNG TAM SAO MAI"));
    EXPECT_EQ(partial.bank_name, QStringLiteral("Vietcombank"));
    EXPECT_EQ(partial.account_number, QStringLiteral("0123456789"));
    EXPECT_EQ(partial.bank_bin, QStringLiteral("970436"));
    EXPECT_EQ(partial.bank_account_id, QStringLiteral("acc1"));
    EXPECT_TRUE(partial.bank_branch.isEmpty());
    // Name, phone, class and month are joined by underscores, with accents and spaces removed. At
    // 24 characters the note stays whole; a longer one is shortened, as a later test shows.
    EXPECT_EQ(partial.transfer_content, QStringLiteral("LeAn_0912345678_ToanA_09"));

    // The exempt status sets the flag, and the line's adjustment note is added to the fee note as
    // the reason.
    const NoticePayload sick =
        defaults_for(1, Document{{"line_status", LINE_STATUS_EXEMPT}, {"adjustment_note", "Nghỉ ốm"}});
    EXPECT_TRUE(sick.is_exempt);
    EXPECT_EQ(sick.fee_note, QStringLiteral("Được miễn — Nghỉ ốm"));
    // A line with nothing due counts as exempt even without the exempt status. Having no
    // adjustment note, it gets the bare text without a dash.
    const NoticePayload nothing_due = defaults_for(2, Document{{"amount_due", 0}});
    EXPECT_TRUE(nothing_due.is_exempt);
    EXPECT_EQ(nothing_due.fee_note, QStringLiteral("Được miễn"));
    EXPECT_FALSE(defaults_for(3, {}).is_exempt);

    // Without a deadline on the bill: the month's last day, none for a month of 0.
    const Document february{{"year", 2024}, {"month", 2}};
    // Neither a line nor a student is given here, so build_defaults must cope with both pointers
    // being null. 2024 is a leap year, hence the 29th.
    EXPECT_EQ(notices.build_defaults({.center = &center, .bill = &february}).payment_deadline,
              QStringLiteral("29/02/2024"));
    const Document no_month{{"year", 2024}, {"month", 0}};
    EXPECT_TRUE(notices.build_defaults({.center = &center, .bill = &no_month}).payment_deadline.isEmpty());
}

// The account number and the bank BIN in a code must belong together, since a mixed pair would
// send the money to the wrong place. Each case changes a fresh copy of one payload and looks at
// the decoded text.
TEST_F(TuitionNoticeTest, TheCodeIsDrawnFromOneAccount) {
    const Document center = center_doc();
    NoticePayload payload = build_notice_payload({.student_name = QStringLiteral("Lê An"),
                                                  .tuition_amount = 700'000,
                                                  .material_fee = 50'000,
                                                  .transfer_content = QStringLiteral("LeAn_ToanA"),
                                                  .bank_account_id = QStringLiteral("acc1")});
    // A failed export yields an empty string instead of dereferencing a missing path, so the
    // checks that follow fail with a readable message.
    const auto code_of = [&](const NoticePayload& given, const QString& name) {
        const ServiceResult result = notices.export_notice_image(center, given, folder.filePath(name));
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.ok ? decode_qr(*result.path) : QString();
    };

    // The chosen account, with the amount of tuition plus material.
    payload.total_amount.reset();
    QString code = code_of(payload, QStringLiteral("a.png"));
    // The code is a run of fields, each a two-digit tag, a two-digit length and the value. 00 06
    // 970436 is the bank and 01 10 0123456789 the account; matching both as one string proves that
    // they stand side by side.
    EXPECT_TRUE(
        code.contains(QStringLiteral("0006970436"
                                     "01100123456789")))
        << code.toStdString();
    // Tag 54 is the amount, with length 06 and value 750000. The stored total was reset, so this
    // sum comes from 700,000 plus 50,000.
    EXPECT_TRUE(code.contains(QStringLiteral("5406750000")));

    // Another account typed in whole: its number goes with its own bank.
    NoticePayload typed = payload;
    // The spaces must not reach the code: the nine digits appear there as 01 09 999888777.
    typed.account_number = QStringLiteral("999 888 777");
    typed.bank_bin = QStringLiteral("970416");
    code = code_of(typed, QStringLiteral("b.png"));
    EXPECT_TRUE(
        code.contains(QStringLiteral("0006970416"
                                     "0109999888777")))
        << code.toStdString();

    // The chosen account's own number without a BIN still finds its bank.
    NoticePayload own_number = payload;
    own_number.account_number = QStringLiteral("0123456789");
    EXPECT_TRUE(code_of(own_number, QStringLiteral("c.png")).contains(QStringLiteral("0006970436")));

    // A number of another account without its bank is never paired with the chosen account's BIN.
    NoticePayload stray = payload;
    stray.account_number = QStringLiteral("999888777");
    const ServiceResult refused =
        notices.export_notice_image(center, stray, folder.filePath(QStringLiteral("d.png")));
    // Both the message and the absence of a file are checked, because a refused notice must not
    // leave a picture that somebody could hand out.
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, NO_BIN);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("d.png"))));

    // An exempt notice carries a code without amount, whatever its amounts say.
    NoticePayload exempt = payload;
    // Tuition of 700,000 and material of 50,000 stay in the payload, so only the flag can account
    // for the missing amount.
    exempt.is_exempt = true;
    // The name ends in .pdf but the picture is written as e.png, so callers must use the returned
    // path and not the one they asked for.
    code = code_of(exempt, QStringLiteral("e.pdf"));
    // After the format field, tag 01 holds 11, which marks a reusable code without a fixed amount.
    EXPECT_TRUE(code.startsWith(QStringLiteral("000201010211"))) << code.toStdString();
    // Tag 53 with 704 is the currency, and the amount field would follow it directly. Searching
    // for 54 alone could match digits inside an account number or another value.
    EXPECT_FALSE(
        code.contains(QStringLiteral("5303704"
                                     "54")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("e.png"))));
}

TEST_F(TuitionNoticeTest, ACenterWithoutABankStillPaintsExemptNotices) {
    // The local variable hides the fixture's member of the same name, even within its own
    // initializer, so this-> is required. The account has a number and a holder but nothing that
    // names its bank.
    const Document center{{"_id", oid(this->center)},
                          {"bank_accounts", Array{Document{{"id", "acc1"},
                                                           {"account_number", "0123456789"},
                                                           {"account_holder", "SAO MAI"},
                                                           {"is_default", true}}}}};
    NoticePayload payload =
        build_notice_payload({.student_name = QStringLiteral("Lê An"), .tuition_amount = 700'000});
    const ServiceResult refused =
        notices.export_notice_image(center, payload, folder.filePath(QStringLiteral("a.png")));
    EXPECT_EQ(refused.message, NO_BIN);

    // An exempt notice asks for no money, so the unknown bank no longer blocks the export. The
    // last check goes further and passes a center document with no fields at all.
    payload.is_exempt = true;
    const ServiceResult exempt =
        notices.export_notice_image(center, payload, folder.filePath(QStringLiteral("b.png")));
    ASSERT_TRUE(exempt.ok) << exempt.message.toStdString();
    EXPECT_EQ(exempt.message, QStringLiteral("Xuất ảnh thành công."));
    EXPECT_EQ(QImage(*exempt.path).width(), 900);
    EXPECT_EQ(notices.export_notice_image(Document{}, payload, folder.filePath(QStringLiteral("c.png"))).ok,
              true);
}

TEST_F(TuitionNoticeTest, SavingHistoryNeedsTheTuitionRightAndTheBill) {
    make_bill(2);
    const Document current = bill();
    const NoticePayload payload = defaults(0);
    // Only the actor, the bill and the student vary between calls; the payload stays the same. The
    // test creates no picture at this path, which is merely passed along as text.
    const auto save = [&](const ActorScope& actor, const Document& which, const QString& student) {
        return notices.save_notice(actor, {.bill = which,
                                           .student_id = student,
                                           .payload = payload,
                                           .image_path = QStringLiteral("/tmp/a.png")});
    };
    const QString GROUP = QStringLiteral("Quản trị tổng chỉ được xem, không được lưu thông báo học phí.");
    const QString NO_RIGHT = QStringLiteral("Không có quyền lưu thông báo học phí.");
    // The first four actors lack the right to save and are told so. The next two belong to another
    // campus or another center and get the bill-not-found answer, which doesn't reveal that the
    // bill exists. The last has no center at all, which is reported as a problem of its own.
    const struct {
        ActorScope actor;
        QString message;
    } refusals[] = {
        {as(UserRole::GROUP_ADMIN), GROUP},
        {as(UserRole::TEACHER), NO_RIGHT},
        {as(UserRole::BRANCH_MANAGER, campus_a), NO_RIGHT},
        {account(QStringLiteral("STAFF"), {QStringLiteral("students")}), NO_RIGHT},
        {as(UserRole::CENTER_OWNER, campus_b), BILL_NOT_FOUND},
        {ActorScope{UserRole::CENTER_ADMIN, other_center, {}, user_id}, BILL_NOT_FOUND},
        {ActorScope{UserRole::CENTER_ADMIN, {}, {}, user_id}, QStringLiteral("Không xác định được cơ sở.")},
    };
    for (const auto& refusal : refusals)
        EXPECT_EQ(save(refusal.actor, current, roster[0]).message, refusal.message);
    // The owner may save, so these two refusals can only come from the ids. The first replaces the
    // bill's id with text that is no object id, the second does the same for the student.
    Document forged = current;
    forged.set(QStringLiteral("_id"), QStringLiteral("not-an-id"));
    EXPECT_EQ(save(owner(), forged, roster[0]).message, QStringLiteral("Invalid bill_id or student_id"));
    EXPECT_EQ(save(owner(), current, QStringLiteral("x")).message,
              QStringLiteral("Invalid bill_id or student_id"));
    // Checked before the successful save, so that it covers each refusal above.
    EXPECT_EQ(stored_notices(), 0);

    // Staff may save on their own campus. The staff account in the table holds only the students
    // right and is refused, so the role by itself isn't enough.
    const ServiceResult saved = save(as(UserRole::STAFF, campus_a), current, roster[0]);
    ASSERT_TRUE(saved.ok) << saved.message.toStdString();
    EXPECT_EQ(saved.message, QStringLiteral("Đã lưu thông báo học phí."));
    // The request has no separate fields for branch, class, year or month, yet the document must
    // carry them, with the ids stored as object ids and not as text.
    const Document doc = *store(NOTICES)->find_one(Document{{"_id", oid(*saved.id)}});
    EXPECT_EQ(doc.value(u"branch_id"), Value(oid(campus_a)));
    EXPECT_EQ(doc.value(u"class_id"), Value(oid(class_id)));
    EXPECT_EQ(doc.value(u"year"), Value(2025));
    EXPECT_EQ(doc.value(u"month"), Value(9));
    EXPECT_EQ(doc.value(u"bank_account_id"), Value(QStringLiteral("acc1")));
    EXPECT_EQ(doc.value(u"total_amount"), Value(1'000'000));
    // The refused attempts named the same student, so a single entry shows that only the completed
    // save is audited.
    EXPECT_EQ(audits(QStringLiteral("Lưu thông báo học phí: HV 0")), 1);

    EXPECT_TRUE(notices.get_notice(owner(), *saved.id).has_value());
    // Another center's administrator gets an empty result even with the right id.
    EXPECT_FALSE(
        notices.get_notice(ActorScope{UserRole::CENTER_ADMIN, other_center, {}, user_id}, *saved.id));
}

TEST_F(TuitionNoticeTest, HistoryListsTheNewestFirstAndSkipsInactiveOnes) {
    make_bill(1);
    const Document current = bill();
    std::vector<Document> docs;
    // Documents go straight into the store with times one minute apart, which gives a strict order
    // that saves made in quick succession might not have. There are 503 of them, and the newest,
    // number 502, is inactive.
    for (int i = 0; i < 503; ++i) {
        Document doc = build_tuition_notice_doc(center, current.value(u"_id"), roster[0], defaults(0),
                                                {.branch_id = campus_a});
        doc.set(QStringLiteral("created_at"),
                DateTime(DateTime::from_civil(2025, 9, 1).msecs() + qint64(i) * 60'000));
        if (i == 502)
            doc.set(QStringLiteral("is_active"), false);
        docs.push_back(doc);
    }
    store(NOTICES)->insert_many(docs);
    const std::vector<Document> listed = notices.list_for_bill(owner(), current.value(u"_id").text());
    // 502 notices are active and the list stops at 500. It therefore runs from number 501 down to
    // number 2, leaving out the two oldest. The size is asserted first because front and back need
    // a list that isn't empty.
    ASSERT_EQ(listed.size(), 500u);
    EXPECT_EQ(listed.front().value(u"created_at"), docs[501].value(u"created_at"));
    EXPECT_EQ(listed.back().value(u"created_at"), docs[2].value(u"created_at"));
    // For an owner of another campus the list is empty; no error is reported.
    EXPECT_TRUE(
        notices.list_for_bill(as(UserRole::CENTER_OWNER, campus_b), current.value(u"_id").text()).empty());
}

TEST_F(TuitionNoticeTest, BatchesExportEachNoticeIntoItsOwnFile) {
    make_bill(4);
    std::vector<NoticeBatchItem> batch = items(4);
    // These two names differ only in case. They must still get different file names, because a
    // file system that ignores case would let the second picture replace the first.
    batch[0].payload.student_name = QStringLiteral("Trần Thị B");
    batch[1].payload.student_name = QStringLiteral("trần thị b");
    // Holds characters that file names can't carry on some systems, plus a tab and outer spaces.
    // All are dropped, which leaves ABCDE, while the slash in the study period becomes a hyphen.
    batch[2].payload.student_name = QStringLiteral(" A/B:C*?<\"D>|\\\tE ");
    // A number of no known account, without its bank: refused.
    batch[3].payload.account_number = QStringLiteral("555");
    batch[3].payload.bank_bin.clear();

    QList<std::pair<int, int>> progress;
    // Neither level of the output folder exists yet, so the export has to create both.
    const NoticeBatchResult result =
        notices.export_batch(owner(), {.center = center_doc(),
                                       .bill = bill(),
                                       .items = batch,
                                       .output_dir = folder.filePath(QStringLiteral("thông báo/tháng 9")),
                                       .progress = [&](int done, int total) {
                                           progress.append({done, total});
                                           return true;
                                       }});
    // One failed notice doesn't fail the batch: it counts as a success as long as something was
    // exported, and the error is added to the message in brackets.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("Đã xuất 3 ảnh. (1 lỗi: HV 3: ") + NO_BIN + u')');
    EXPECT_EQ(result.errors, QStringList{QStringLiteral("HV 3: ") + NO_BIN});
    QStringList names;
    for (const QString& path : result.paths)
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("ThongBaoHocPhi_Trần Thị B_Tháng 09-2025.png"),
                                  QStringLiteral("ThongBaoHocPhi_trần thị b_Tháng 09-2025 (2).png"),
                                  QStringLiteral("ThongBaoHocPhi_ABCDE_Tháng 09-2025.png")}));
    for (const QString& path : result.paths)
        EXPECT_EQ(QImage(path).width(), 900) << path.toStdString();
    // History is written per exported file, so the refused fourth notice leaves no document.
    EXPECT_EQ(stored_notices(), 3);
    // The first call comes before any work, with 0 done, then one follows each item. The refused
    // notice counts as done too, so the bar still reaches 4 of 4.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

// Batches into one folder, as the unpaid list runs one per bill: a student
// on two bills of the month gets two files, a file already there is kept,
// and each history document names its own file.
TEST_F(TuitionNoticeTest, BatchesNeverWriteOverAFileInTheFolder) {
    make_bill(1);
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Takes the very name that the first batch would choose. Its content isn't a picture, so any
    // overwriting would show in the final read.
    QFile earlier(out + QStringLiteral("/ThongBaoHocPhi_HV 0_Tháng 09-2025.png"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept");
    // Closing flushes the text to disk before the batches run and lets the same object be opened
    // again for reading.
    earlier.close();

    QStringList names;
    // The same student is exported twice. The first run finds the plain name taken and uses (2),
    // the second finds both taken and uses (3), so names are checked against the folder and not
    // just within one batch.
    for (int batch = 0; batch < 2; ++batch) {
        const NoticeBatchResult result = notices.export_batch(
            owner(), {.center = center_doc(), .bill = bill(), .items = items(1), .output_dir = out});
        ASSERT_EQ(result.paths.size(), 1);
        names << QFileInfo(result.paths.front()).fileName();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("ThongBaoHocPhi_HV 0_Tháng 09-2025 (2).png"),
                                  QStringLiteral("ThongBaoHocPhi_HV 0_Tháng 09-2025 (3).png")}));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "kept");
    QStringList stored;
    for (const Document& notice : store(NOTICES)->find({}))
        stored << QFileInfo(notice.value(u"image_path").text()).fileName();
    // The query asks for no order, so the names are sorted before comparing. Sorting puts (2)
    // before (3), the order in which the batches ran.
    stored.sort();
    EXPECT_EQ(stored, names);
}

// The note a parent is told is the one the code carries.
TEST_F(TuitionNoticeTest, TheNoticeNamesTheNoteTheCodeCarries) {
    make_bill(1);
    std::vector<NoticeBatchItem> batch = items(1);
    // This note has 36 characters, more than the code carries. Only the first 25 are kept, which
    // cuts the class name down to IE.
    batch[0].payload.transfer_content = QStringLiteral("PhamQuocHuy_0903100003_IELTS60Toi246");
    const NoticeBatchResult result = notices.export_batch(
        owner(), {.center = center_doc(), .bill = bill(), .items = batch, .output_dir = folder.path()});
    ASSERT_EQ(result.paths.size(), 1);
    const std::vector<Document> stored = store(NOTICES)->find({});
    ASSERT_EQ(stored.size(), 1u);
    // History must hold the shortened note, not the one typed in, so that a later search matches
    // what arrives at the bank. In the code, tag 08 with length 25 carries the same text.
    EXPECT_EQ(stored[0].value(u"transfer_content"), Value("PhamQuocHuy_0903100003_IE"));
    EXPECT_TRUE(decode_qr(result.paths.front()).contains(QStringLiteral("0825PhamQuocHuy_0903100003_IE")));
}

// A long Vietnamese name with the default parts: the note that reaches the
// bank keeps every phone digit, the class and the month, in whole parts, and
// the notice, the payment code dialog and the code say the same.
TEST_F(TuitionNoticeTest, ALongNameLeavesTheBankANoteThatStillFindsTheBill) {
    // Written in full, the note would be TranThiMinhChau_0913556677_Toan10A1_09, which is 38
    // characters. Plain cutting at 25 would lose the class and the month.
    roster << add_student(QStringLiteral("Trần Thị Minh Châu"),
                          Document{{"guardians", Array{Document{{"phone", "0913 556 677"}}}}});
    class_id = add_fee_class(QStringLiteral("Toán 10A1"), 1'000'000, roster, {}, campus_a);
    ASSERT_TRUE(tuition.create_bills(owner(), bills_for({class_id}, CALC_MODE_FULL_MONTH)).ok);
    const Document current = bill();
    const Document line = line_of(current, roster[0]);
    const Document center = center_doc();
    const std::optional<Document> student =
        store(QStringLiteral("students"))->find_one(Document{{"_id", oid(roster[0])}});
    const NoticePayload payload =
        notices.build_defaults({.center = &center, .bill = &current, .line = &line, .student = &*student});
    // The name shrinks to initials and the class to T10A1, while phone and month stay whole: 4 +
    // 10 + 5 + 2 characters and three underscores make 24.
    const QString NOTE = QStringLiteral("TTMC_0913556677_T10A1_09");
    EXPECT_EQ(payload.transfer_content, NOTE);
    // Phone and parts are left empty, so the phone must come from the student document and the
    // default parts apply. Both ways of building the note have to agree, or a parent would see two
    // different notes for one bill.
    EXPECT_EQ(default_tuition_transfer_note(QStringLiteral("Trần Thị Minh Châu"),
                                            {.month = 9,
                                             .year = 2025,
                                             .class_name = QStringLiteral("Toán 10A1"),
                                             .phone = {},
                                             .student_code = {},
                                             .parts = {},
                                             .student = &*student}),
              NOTE);
    const NoticeBatchResult result = notices.export_batch(
        owner(),
        {.center = center, .bill = current, .items = {{roster[0], payload}}, .output_dir = folder.path()});
    ASSERT_EQ(result.paths.size(), 1);
    EXPECT_TRUE(decode_qr(result.paths.front()).contains(QStringLiteral("0824") + NOTE));
}

TEST_F(TuitionNoticeTest, BatchesStopWhenAskedAndReportTotalFailure) {
    make_bill(3);
    const QString out = folder.filePath(QStringLiteral("out"));
    // The callback returns true at 0 done and false at 1, so the batch stops after the first of
    // three notices. What was already exported is kept and reported, with no mention of the rest.
    NoticeBatchResult result =
        notices.export_batch(owner(), {.center = center_doc(),
                                       .bill = bill(),
                                       .items = items(3),
                                       .output_dir = out,
                                       .save_history = false,
                                       .progress = [](int done, int) { return done < 1; }});
    EXPECT_EQ(result.message, QStringLiteral("Đã xuất 1 ảnh."));
    EXPECT_EQ(result.paths.size(), 1);
    EXPECT_EQ(stored_notices(), 0);

    // When no notice succeeds the batch fails, and its message is the first error alone, without a
    // count.
    std::vector<NoticeBatchItem> failing = items(2);
    for (NoticeBatchItem& item : failing) {
        item.payload.account_number = QStringLiteral("555");
        item.payload.bank_bin.clear();
    }
    result = notices.export_batch(
        owner(), {.center = center_doc(), .bill = bill(), .items = failing, .output_dir = out});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("HV 0: ") + NO_BIN);
    // An empty batch has no error to show, so it gets a message of its own.
    result = notices.export_batch(owner(),
                                  {.center = center_doc(), .bill = bill(), .items = {}, .output_dir = out});
    EXPECT_EQ(result.message, QStringLiteral("Không xuất được thông báo nào."));

    // Rights are checked for the batch as a whole. The wording speaks of exporting, where the
    // plain save speaks of saving.
    result =
        notices.export_batch(as(UserRole::GROUP_ADMIN),
                             {.center = center_doc(), .bill = bill(), .items = items(1), .output_dir = out});
    EXPECT_EQ(result.message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được xuất thông báo học phí."));
    result =
        notices.export_batch(as(UserRole::CENTER_OWNER, campus_b),
                             {.center = center_doc(), .bill = bill(), .items = items(1), .output_dir = out});
    EXPECT_EQ(result.message, BILL_NOT_FOUND);
    // The stopped batch had history turned off and the later ones exported nothing, so the
    // collection must still be empty.
    EXPECT_EQ(stored_notices(), 0);
}
