/*
 * Writes a center's snapshot as a tree of workbooks under one year folder. Most rows come straight
 * from the payload lists, serialised one document at a time, while refunds and grades are read
 * through their services with the actor's role. The helpers at the top turn stored values into
 * cells, totals and file names that stay unique within a folder. Failures of the student form, the
 * journal and the grade report are caught so that the later parts still run; other errors leave
 * the export. The whole-snapshot workbook comes near the end and `_meta.json` after it, so that
 * file is refreshed once the other parts have been gone through.
 */
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "diagnostics/logging.h"
#include "reports/center_backup_excel.h"
#include "reports/education_journal.h"
#include "reports/excel_style.h"
#include "reports/grade_report_excel.h"
#include "reports/student_list_excel.h"
#include "services/backup_service.h"
#include "services/classroom_service.h"
#include "services/grade_service.h"
#include "services/tuition_adjustment_service.h"
#include "utils/money_arithmetic.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <cstring>

TESMORA_LOGGING_CATEGORY(lc_year_tree, "tesmora.services.backup")

namespace {

// The bytes are read as UTF-8 explicitly, since the headings hold accented Vietnamese letters.
QStringList heads(std::initializer_list<const char*> utf8) {
    QStringList out;
    for (const char* text : utf8)
        out << QString::fromUtf8(text);
    return out;
}

// The documents of a payload list, in place: a center's students are read
// one at a time as their rows are written, never copied into a second list.
std::vector<const Document*> documents_of(const Array& items) {
    // The pointers lead into `items`, so the array must outlive the result and stay unchanged
    // while they are used. Entries that are not documents are left out, so the result can be
    // shorter than the list.
    std::vector<const Document*> docs;
    docs.reserve(size_t(items.size()));
    for (const Value& item : items)
        if (item.is_document())
            docs.push_back(&item.as_document());
    return docs;
}

// Unlike documents_of this returns serialised copies that own their data, for the journal builder
// that takes a vector of documents.
std::vector<Document> serialized_list(const BackupPayload& payload, QStringView key) {
    std::vector<Document> docs;
    // Kept in a local so that the array the loop walks stays alive until the loop ends.
    const Value items = payload.value(key);
    for (const Value& item : items.as_array())
        if (item.is_document())
            docs.push_back(serialize_doc(item.as_document()));
    return docs;
}

// A null value becomes empty text and so a blank cell; zero and false are not null and pass
// through unchanged.
Value field(const Document& doc, QStringView key) {
    const Value value = doc.value(key);
    return value.is_null() ? Value(QString()) : value;
}

QString active_label(const Document& doc) {
    // Null counts as active, so a document without a stored flag is listed as "Hoạt động"; a
    // stored false gives "Vô hiệu".
    const Value active = doc.value(u"is_active");
    return active.is_null() || active.as_bool(false) ? QStringLiteral("Hoạt động")
                                                     : QStringLiteral("Vô hiệu");
}

// A name that is already taken in the same folder gets the end of the
// document's id, so two classes or bills never overwrite each other.
QString unique_name(const QString& name, const Document& doc, QSet<QString>& used) {
    // Names are compared case-folded because "Toan" and "toan" are one entry on a file system that
    // ignores case. The caller keeps one `used` set per folder. With "Toan" taken, a second "toan"
    // whose id ends in "a1b2c3" becomes "toan_a1b2c3".
    QString result = name;
    if (used.contains(result.toCaseFolded()))
        result = name + u'_' + doc.value(u"_id").text().right(6);
    // The final name is recorded, suffix included, so later names are checked against what is
    // really on disk.
    used.insert(result.toCaseFolded());
    return result;
}

// What unique_name may add: "_" and the last six characters of an id.
constexpr qsizetype UNIQUE_SUFFIX_BYTES = 7;
// What the workbook writer adds to a file's name while it writes it
// (".name.XXXXXX.tmp").
constexpr qsizetype WRITER_TEMPORARY_BYTES = 12;
// The list of a class folder's classes, written beside their folders: no
// class folder may take its name.
const QString CLASS_LIST_FILE = QStringLiteral("danh_sach_lop.xlsx");

// Amounts are whole đồng; an empty amount counts 0, an unreadable one nothing.
std::optional<qint64> read_amount(const Value& value) {
    // Null and blank text give 0, which is kept apart from the nullopt of an unreadable value: the
    // tuition totals skip a line whose amount due is unreadable but still count one that is empty.
    if (value.is_null() || (value.is_string() && value.as_string().trimmed().isEmpty()))
        return 0;
    const std::optional<double> number = read_finite_number(value);
    if (!number)
        return std::nullopt;
    // The fraction is dropped towards zero, so 1500.9 gives 1500 and -1500.9 gives -1500.
    return qint64(std::trunc(*number));
}

void write_json(const QString& path, const Document& doc) {
    // QSaveFile writes to a temporary file and replaces the target in commit(). When a step fails
    // the throw destroys `file` uncommitted, and an earlier file at the path stays as it was.
    QSaveFile file(path);
    JsonWriteOptions options;
    options.indent = 2;
    if (!file.open(QIODevice::WriteOnly) || file.write(dump_json(doc, options)) < 0 || !file.commit())
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(path));
}

QString make_dir(const QString& path) {
    // mkpath also creates the parent folders and succeeds when the folder already exists, so a
    // second export in the same year passes. The path is returned so that a call can stand inside
    // a longer path expression.
    if (!QDir().mkpath(path))
        throw FileError(QStringLiteral("Không thể tạo thư mục: %1").arg(path));
    return path;
}

// A copy of a finished file, in place only once it is whole.
void copy_replacing(const QString& source, const QString& target) {
    // The target changes only at commit(), so any throw before it leaves the earlier workbook in
    // place.
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(target));
    while (!in.atEnd()) {
        // Blocks of 1 MiB keep memory use small for a large workbook.
        const QByteArray block = in.read(1 << 20);
        // An empty block before the end of the file means the read failed, and a short write means
        // the target is incomplete. Both must throw, or a cut-off copy would be committed as
        // whole.
        if (block.isEmpty() || out.write(block) != block.size())
            throw FileError(QStringLiteral("Không thể ghi file: %1").arg(target));
    }
    if (!out.commit())
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(target));
}

// The status is lower-cased and must then equal one of the listed forms, with or without
// Vietnamese accents, so "Present" and "CÓ MẶT" both count.
bool is_present(const Value& status) {
    static const QStringList PRESENT = {QStringLiteral("present"), QStringLiteral("có mặt"),
                                        QStringLiteral("co mat"), QStringLiteral("đi học"),
                                        QStringLiteral("di hoc")};
    return PRESENT.contains(status.text().toLower());
}

// The year a session belongs to: the first "20" and two digits of its date text.
std::optional<int> session_year(const QString& date_text) {
    // The pattern finds the year wherever it stands: "2025-03-20" and "20/03/2025" both give 2025,
    // since the leading "20/0" of the second is not four digits. Text with no such year gives
    // nullopt, which the caller treats differently from another year.
    static const QRegularExpression pattern(QStringLiteral("20\\d\\d"));
    const QRegularExpressionMatch match = pattern.match(date_text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured().toInt();
}

}  // namespace

// The order matters: forbidden characters and double dots are replaced first, blanks are then
// joined, the ends are trimmed, and only then is the length cut. For example "Toán 9: ôn..thi "
// becomes "Toán 9_ ôn_thi".
QString backup_folder_name(const QString& name, qsizetype max_bytes) {
    QString out = name;
    out.remove(QChar(u'\0'));
    for (const QChar ch : QStringLiteral("<>:\"/\\|?*"))
        out.replace(ch, u'_');
    // Without this a name could hold a parent-folder step. Pairs are replaced from the left, so
    // "a...b" becomes "a_.b", and a name of just ".." becomes "_".
    out.replace(QStringLiteral(".."), QStringLiteral("_"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    out.replace(spaces, QStringLiteral(" "));
    qsizetype start = 0;
    qsizetype end = out.size();
    // Blanks and dots go from both ends because Windows drops them at the end of a name, so the
    // folder created would differ from the name asked for.
    while (start < end && (out[start] == u' ' || out[start] == u'.'))
        ++start;
    while (end > start && (out[end - 1] == u' ' || out[end - 1] == u'.'))
        --end;
    // Both limits are needed: an accented Vietnamese letter can take three bytes in UTF-8, so 80
    // characters may need 240 bytes and go past a smaller `max_bytes`.
    out = cut_to_utf8_bytes(cut_text(out.mid(start, end - start), 80), max_bytes);
    // A cut may leave blanks or dots at the end again.
    while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'.'))
        out.chop(1);
    // A name made only of blanks, or a single dot, ends up empty here; the fallback keeps the path
    // from pointing at the parent folder.
    return out.isEmpty() ? QStringLiteral("Muc") : out;
}

// An error that leaves this method does so before `_meta.json` is rewritten, so a failed export
// does not count as a fresh backup. Parts already written stay in the folder, and the next run
// writes over those with the same name.
QString BackupService::export_year_tree(const ActorScope& actor, const BackupPayload& payload,
                                        const ExportYearTreeOptions& options) {
    const int year = options.year;
    const QString year_dir = make_dir(get_year_backup_dir(options.center_code, year));
    const Document center = serialize_doc(payload.value(u"center").as_document());
    const QString center_name = center.value(u"name").text();
    // This and the other list values stay local until the method returns, because the vectors
    // built from them hold pointers into their arrays. Passing a temporary to documents_of instead
    // would leave those pointers dangling.
    const Value student_list = payload.value(u"students");
    const std::vector<const Document*> students = documents_of(student_list.as_array());
    // Lists are read in place and each document serialised when its row is
    // written; only the small sets the journal takes are copied.
    const Value teacher_list = payload.value(u"teacher_profiles");
    const Value staff_list = payload.value(u"staff_profiles");
    const Value class_list = payload.value(u"classrooms");
    const Value bill_list = payload.value(u"tuition_bills");
    const Value session_list = payload.value(u"attendance_sessions");
    const std::vector<const Document*> teachers = documents_of(teacher_list.as_array());
    const std::vector<const Document*> staff = documents_of(staff_list.as_array());
    const std::vector<const Document*> classes = documents_of(class_list.as_array());
    const std::vector<Document> issues = serialized_list(payload, u"inventory_issues");

    // Keys come from the stored documents, while lookups use ids from serialised classes. Both
    // sides go through text(), and an id must give the same text in both forms for a class to find
    // its students and teacher.
    QHash<QString, const Document*> student_by_id;
    for (const Document* student : students)
        student_by_id.insert(student->value(u"_id").text(), student);
    QHash<QString, QString> teacher_name_by_id;
    for (const Document* teacher : teachers)
        teacher_name_by_id.insert(teacher->value(u"_id").text(), teacher->value(u"full_name").text());

    // 1. Students: the shipped form, else a plain table.
    const QString students_path =
        make_dir(year_dir + QStringLiteral("/01_Hoc_sinh")) + QStringLiteral("/danh_sach_hoc_vien.xlsx");
    // The form gets a row count and a function that serialises the k-th student on demand, so the
    // serialised students are not all held at once.
    try {
        StudentListOptions list_options;
        list_options.center_name = center_name;
        export_student_list(
            students_path, qsizetype(students.size()),
            [&students](qsizetype k) { return serialize_doc(*students[size_t(k)]); }, list_options);
    } catch (...) {
        // The fallback writes to the same path as the form, so readers find the student list under
        // one name whichever of the two succeeded. An error in the fallback itself is not caught
        // here and ends the export.
        qCWarning(lc_year_tree(), "Student template export failed, fallback table: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
        // Rows go to the writer as they are made, as write_simple_workbook writes them.
        ReportWorkbook book(students_path);
        SimpleSheet sheet(book, QStringLiteral("Học viên"),
                          heads({"Họ tên", "Ngày sinh", "Ngày ghi danh", "Trường", "Lớp trường", "SĐT",
                                 "Email", "Trạng thái", "Ghi chú"}));
        // The keys must stay in the order of the headings above, since cells are placed by
        // position; a new column needs an entry in both lists.
        const QStringList keys =
            heads({"full_name", "date_of_birth", "admission_date", "school_name", "school_class",
                   "contact_phone", "contact_email", "pipeline_status", "notes"});
        for (const Document* student : students) {
            const Document s = serialize_doc(*student);
            QList<Value> row;
            for (const QString& key : keys)
                row << field(s, key);
            sheet.add_row(row);
        }
        book.save();
    }

    // 2. Teachers and 3. staff.
    {
        // Each row carries seven values matched to the seven headings by position. The sheet is
        // written even when the center has no teachers, and then holds just its headings.
        QList<QList<Value>> rows;
        for (const Document* teacher : teachers) {
            const Document t = serialize_doc(*teacher);
            rows << QList<Value>{field(t, u"full_name"), field(t, u"specialty"), field(t, u"phone"),
                                 field(t, u"email"),     field(t, u"work_unit"), active_label(t),
                                 field(t, u"notes")};
        }
        write_simple_workbook(
            year_dir + QStringLiteral("/02_Giao_vien/danh_sach_giao_vien.xlsx"), QStringLiteral("Giáo viên"),
            heads({"Họ tên", "Chuyên môn", "SĐT", "Email", "Đơn vị công tác", "Trạng thái", "Ghi chú"}),
            rows);
    }
    {
        // Staff have no work unit column, so their rows have six values, again in the order of the
        // headings.
        QList<QList<Value>> rows;
        for (const Document* member : staff) {
            const Document s = serialize_doc(*member);
            rows << QList<Value>{field(s, u"full_name"), field(s, u"position"), field(s, u"phone"),
                                 field(s, u"email"),     active_label(s),       field(s, u"notes")};
        }
        write_simple_workbook(year_dir + QStringLiteral("/03_Nhan_su/danh_sach_nhan_su.xlsx"),
                              QStringLiteral("Nhân sự"),
                              heads({"Họ tên", "Vị trí", "SĐT", "Email", "Trạng thái", "Ghi chú"}), rows);
    }

    // 4. Classes, running ones first.
    for (const bool finished : {false, true}) {
        // The class list is walked once for each of the two folders, and the status test below
        // puts each class in exactly one of them.
        const QString folder = year_dir + (finished ? QStringLiteral("/04_Lop_hoc/Da_ket_thuc")
                                                    : QStringLiteral("/04_Lop_hoc/Dang_hoat_dong"));
        QList<QList<Value>> list_rows;
        // A fresh set for each folder, so a running and a finished class may share a name. It
        // starts with the list file's name, so a class called "danh_sach_lop.xlsx" gets a suffix.
        QSet<QString> used{CLASS_LIST_FILE.toCaseFolded()};
        for (const Document* klass : classes) {
            const Document c = serialize_doc(*klass);
            // Only the exact text "finished" counts as finished; an empty or unknown status puts
            // the class among the running ones.
            if ((c.value(u"class_status").text() == u"finished") != finished)
                continue;
            // An id with no teacher in the snapshot gives an empty name and so a blank cell.
            const QString teacher = teacher_name_by_id.value(c.value(u"teacher_id").text());
            const Array roster = c.value(u"student_ids").as_array();
            list_rows << QList<Value>{field(c, u"name"),        field(c, u"class_month"),
                                      field(c, u"class_year"),  teacher,
                                      qint64(roster.size()),    field(c, u"monthly_fee"),
                                      field(c, u"finish_note"), field(c, u"finished_at")};
            // An unnamed class becomes "Lop". The name is cut short enough to leave room for the
            // seven bytes unique_name may add, so the suffix cannot push it past the limit.
            const QString name = c.value(u"name").text();
            const QString class_dir =
                folder + u'/' +
                unique_name(backup_folder_name(name.isEmpty() ? QStringLiteral("Lop") : name,
                                               MAX_FILE_NAME_BYTES - UNIQUE_SUFFIX_BYTES),
                            c, used);
            write_simple_workbook(
                class_dir + QStringLiteral("/thong_tin_lop.xlsx"), QStringLiteral("Thông tin"),
                heads({"Trường", "Giá trị"}),
                QList<QList<Value>>{
                    {QStringLiteral("Tên lớp"), field(c, u"name")},
                    {QStringLiteral("Tháng/Năm"),
                     QString(c.value(u"class_month").text() + u'/' + c.value(u"class_year").text())},
                    {QStringLiteral("Giáo viên"), teacher},
                    {QStringLiteral("Học phí tháng"), field(c, u"monthly_fee")},
                    {QStringLiteral("Số HV"), qint64(roster.size())},
                    {QStringLiteral("Ghi chú"), field(c, u"notes")}});
            QList<QList<Value>> roster_rows;
            for (const Value& id : roster) {
                // A roster id with no student in the snapshot still gets a row, with the id in
                // place of the name, so the row count agrees with the "Số HV" figure taken from
                // the same roster.
                if (const Document* student = student_by_id.value(id.text())) {
                    const Document s = serialize_doc(*student);
                    roster_rows << QList<Value>{field(s, u"full_name"), field(s, u"contact_phone"),
                                                field(s, u"date_of_birth"), field(s, u"school_name")};
                } else
                    roster_rows << QList<Value>{id.text(), QString(), QString(), QString()};
            }
            write_simple_workbook(class_dir + QStringLiteral("/danh_sach_hoc_vien.xlsx"),
                                  QStringLiteral("Học viên"), heads({"Họ tên", "SĐT", "Ngày sinh", "Trường"}),
                                  roster_rows);
        }
        write_simple_workbook(folder + u'/' + CLASS_LIST_FILE, QStringLiteral("Lớp"),
                              heads({"Tên lớp", "Tháng", "Năm", "Giáo viên", "Số HV", "Học phí tháng",
                                     "Ghi chú KT", "Ngày kết thúc"}),
                              list_rows);
    }

    // 5. Tuition of the year.
    const QString by_class = make_dir(year_dir + QStringLiteral("/05_Hoc_phi/Theo_lop"));
    // The journal folder is made now although its workbook comes later and only when there are
    // entries; a year without any leaves the folder empty.
    const QString journal_dir = make_dir(year_dir + QStringLiteral("/05_Hoc_phi/So_nhat_ky_kinh_doanh"));
    // A bill whose year is missing or unreadable reads as 0 and so stays out of a normal year's
    // tree. The same bills serve the workbooks here and the journal below.
    std::vector<Document> year_bills;
    for (const Document* bill : documents_of(bill_list.as_array()))
        if (read_whole_number(bill->value(u"year")).value_or(0) == year)
            year_bills.push_back(serialize_doc(*bill));
    {
        QList<QList<Value>> summary;
        QSet<QString> used;
        for (const Document& bill : year_bills) {
            const QString class_name = bill.value(u"class_name").text();
            const qint64 month = read_whole_number(bill.value(u"month")).value_or(0);
            // Month 3 of 2025 gives "_T03_2025"; the two-digit month keeps files of one class in
            // month order.
            const QString period = QStringLiteral("_T%1_%2").arg(month, 2, 10, QChar(u'0')).arg(year);
            // The class name alone is cut, so the period is kept whole. For "_T03_2025" the bytes
            // set aside are 7 for the suffix, 12 for the writer's temporary name, 5 for ".xlsx"
            // and 9 for the period, 33 in all.
            const QString base =
                backup_folder_name(class_name.isEmpty() ? QStringLiteral("Lop") : class_name,
                                   MAX_FILE_NAME_BYTES - UNIQUE_SUFFIX_BYTES - WRITER_TEMPORARY_BYTES -
                                       qsizetype(std::strlen(".xlsx")) - period.toUtf8().size()) +
                period;
            QList<QList<Value>> rows;
            qint64 due = 0;
            qint64 paid = 0;
            const Array lines = bill.value(u"lines").as_array();
            for (const Value& item : lines) {
                if (!item.is_document())
                    continue;
                const Document& line = item.as_document();
                // The row is added before the amounts are read, so a line with an unreadable
                // amount still shows in the workbook even though it is left out of the totals.
                rows << QList<Value>{field(line, u"student_name"),   field(line, u"amount_due"),
                                     field(line, u"amount_paid"),    field(line, u"line_status"),
                                     field(line, u"payment_method"), field(line, u"adjustment_note")};
                // An unreadable amount due drops the whole line from both totals, its payment
                // included. An unreadable payment counts as 0 while the amount due is kept.
                const std::optional<qint64> line_due = read_amount(line.value(u"amount_due"));
                if (!line_due)
                    continue;
                due = add_money(due, *line_due);
                paid = add_money(paid, read_amount(line.value(u"amount_paid")).value_or(0));
            }
            write_simple_workbook(
                by_class + u'/' + unique_name(base, bill, used) + QStringLiteral(".xlsx"),
                QStringLiteral("Học phí"),
                heads({"Học viên", "Phải thu", "Đã thu", "Trạng thái", "Hình thức", "Ghi chú"}), rows);
            // The remainder is taken from the bill's totals and stops at 0: 500000 due with 300000
            // paid leaves 200000, and 600000 paid leaves 0 rather than -100000.
            summary << QList<Value>{class_name,
                                    field(bill, u"month"),
                                    field(bill, u"year"),
                                    field(bill, u"calc_mode"),
                                    qint64(lines.size()),
                                    due,
                                    paid,
                                    std::max<qint64>(0, due - paid)};
        }
        write_simple_workbook(
            by_class + QStringLiteral("/tong_hop_hoc_phi_%1.xlsx").arg(year), QStringLiteral("Tổng hợp"),
            heads({"Lớp", "Tháng", "Năm", "Cách tính", "Số HV", "Phải thu", "Đã thu", "Còn lại"}), summary);
    }
    // The journal depends on a service read as well as on the payload, so a failure is logged and
    // the grades, attendance and snapshot are still written.
    try {
        AdjustmentFilter filter;
        filter.year = year;
        filter.limit = 0;
        const std::vector<Document> refunds = TuitionAdjustmentService().list_adjustments(actor, filter);
        IssueEntryOptions issue_options;
        issue_options.year = year;
        RefundEntryOptions refund_options;
        refund_options.year = year;
        // The bills were already narrowed to the year above, while issues and refunds are given
        // the year through their options.
        const std::vector<JournalEntry> entries =
            merge_journal_entries({build_journal_entries_from_bills(year_bills),
                                   build_journal_entries_from_issues(issues, issue_options),
                                   build_journal_entries_from_refunds(refunds, refund_options)});
        if (!entries.empty()) {
            JournalExportOptions journal;
            journal.rows = entries;
            journal.center = center;
            journal.year = year;
            export_education_journal_combined(journal_dir + QStringLiteral("/so_nhat_ky_%1.xlsx").arg(year),
                                              journal);
        }
    } catch (...) {
        qCWarning(lc_year_tree(), "Journal backup export failed: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
    }

    // 6. Grades, read afresh in the center's scope.
    const QString grades_path = make_dir(year_dir + QStringLiteral("/06_Diem_so")) +
                                QStringLiteral("/bao_cao_diem_theo_lop_%1.xlsx").arg(year);
    // Notes go to the same path as the report, so the grade folder holds a workbook that explains
    // itself when there are no grades or the report failed.
    const auto grade_note = [&grades_path](const QString& text) {
        write_simple_workbook(grades_path, QStringLiteral("Điểm"), heads({"Ghi chú"}), {{text}});
    };
    try {
        ListClassesOptions all;
        all.class_status = std::nullopt;
        std::vector<ClassGradeReport> reports;
        const GradeService grades;
        for (const Document& c : ClassroomService().list_classes(actor, all)) {
            // A class without a readable year reads as 0 and is kept, since it cannot be ruled
            // out; only a class with a different year is skipped.
            const qint64 class_year = read_whole_number(c.value(u"class_year")).value_or(0);
            if (class_year != 0 && class_year != year)
                continue;
            std::optional<ClassGradeReport> report =
                grades.build_class_grade_report(actor, c.value(u"_id").text());
            // Classes with neither entries nor rows are left out, so `reports` stays empty when no
            // class has grades and the note is written instead.
            if (report && (!report->entries.empty() || !report->rows.empty()))
                reports.push_back(std::move(*report));
        }
        if (reports.empty())
            grade_note(QStringLiteral("Chưa có dữ liệu điểm trong năm."));
        else
            export_reports_by_class(grades_path, reports, QString());
    } catch (...) {
        // The message is kept because it is used twice, in the log and in the note. An error while
        // writing that note is not caught and ends the export.
        const QString text = exception_text(std::current_exception());
        qCWarning(lc_year_tree(), "Grade backup export failed: %s", qUtf8Printable(text));
        grade_note(QStringLiteral("Không xuất được báo cáo điểm: ") + text);
    }

    // 7. Attendance of the year.
    {
        ReportWorkbook book(year_dir + QStringLiteral("/07_Diem_danh/tong_hop_diem_danh_%1.xlsx").arg(year));
        SimpleSheet sheet(book, QStringLiteral("Điểm danh"),
                          heads({"Mã lớp", "Buổi", "Ngày", "Số HV", "Đi học", "Ghi chú"}));
        for (const Document* stored : documents_of(session_list.as_array())) {
            const Document session = serialize_doc(*stored);
            const QString date = session.value(u"session_date").text();
            // A session is skipped only when its date names another year; one whose date holds no
            // year is kept rather than lost from the backup.
            const std::optional<int> session_in = session_year(date);
            if (session_in && *session_in != year)
                continue;
            const Array records = session.value(u"records").as_array();
            qint64 present = 0;
            for (const Value& record : records)
                if (record.is_document() && is_present(record.as_document().value(u"status")))
                    ++present;
            // Sessions the program writes keep their note in `notes`; the
            // older fields come first where a session still has them.
            QString remark;
            // The loop stops at the first key with text, so `remark` holds that text, or is empty
            // when all three keys are.
            for (const QStringView key : {u"teacher_remark", u"remarks", u"notes"})
                if (remark = session.value(key).text(); !remark.isEmpty())
                    break;
            sheet.add_row({field(session, u"class_id"), field(session, u"session_label"), date,
                           qint64(records.size()), present, remark});
        }
        book.save();
    }

    // 8. The whole snapshot, latest and time-stamped: written once, copied.
    const QString summary_dir = make_dir(year_dir + QStringLiteral("/00_Tong_hop"));
    const QString latest = summary_dir + QStringLiteral("/sao_luu_moi_nhat.xlsx");
    if (options.snapshot_workbook.isEmpty()) {
        export_center_backup(payload, latest);
    } else {
        // This call must come before the copy: it waits until the shared workbook is whole, and
        // its exception keeps a failed snapshot from being copied.
        if (options.snapshot_written)
            options.snapshot_written();
        copy_replacing(options.snapshot_workbook, latest);
    }
    // Year first and seconds last, so the stamped names sort by time; "20250320_141500" is 14:15
    // on 20 March 2025.
    const QString stamped = summary_dir + QStringLiteral("/sao_luu_") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                            QStringLiteral(".xlsx");
    // QFile::copy does not overwrite, so it returns false when a file with the same second exists.
    // The result is not treated as an error, because the latest workbook is already in place.
    if (QFile::copy(latest, stamped)) {
        QFile copy(stamped);
        // Qt sets a file time only on an open file. The stamped copy takes the modification time
        // of the latest workbook, so both show the same age.
        if (copy.open(QIODevice::ReadWrite))
            copy.setFileTime(QFileInfo(latest).lastModified(), QFileDevice::FileModificationTime);
    }

    // 9. Written last: its age says when the next automatic backup is due.
    write_json(year_dir + QStringLiteral("/_meta.json"),
               Document{{QStringLiteral("year"), year},
                        {QStringLiteral("center_code"), options.center_code},
                        {QStringLiteral("center_name"), center_name},
                        {QStringLiteral("backup_time"), payload.value(u"backup_time").text()},
                        {QStringLiteral("actor_name"), payload.value(u"actor_name").text()},
                        {QStringLiteral("counts"), payload.value(u"counts").as_document()},
                        {QStringLiteral("path"), year_dir}});
    return year_dir;
}
