/*
 * Writes a center's payload document to a workbook: a facts sheet, the center itself, flat sheets
 * of documents, and detail sheets that unfold the lists and maps nested in them.
 * export_center_backup runs the writers in a fixed order over one ReportWorkbook; they share it
 * and a BackupSheetCounts, to which each adds its sheet's name and row count. Cells mostly pass
 * through cell_of, which blanks or strips the SENSITIVE_KEYS and turns nested values into JSON,
 * while the date columns of the attendance and grade details go through format_backup_detail_date.
 * Column lists serve both as headings and as lookup keys, which keeps the two aligned.
 */
#include "reports/center_backup_excel.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "reports/excel_style.h"

#include <QDateTime>

#include <functional>

// Matched by exact key in two places: cell_of blanks a column of that name, and
// document_without_secrets drops the key at any depth of a nested value. A new secret field has to
// be added here to be kept out of the JSON cells.
const QStringList SENSITIVE_KEYS = {QStringLiteral("password_hash"), QStringLiteral("remember_token_hash"),
                                    QStringLiteral("remember_expires")};

namespace {

// An ObjectId's 24 hex digits and a little room.
const SimpleSheetWidths BACKUP_WIDTHS{2, 42, 27};

// Pairs a key of the payload's counts map with the label shown beside its number; the key is read
// as Latin-1, the label as UTF-16.
struct CountRow {
    const char* key;
    const char16_t* label;
};

// Shown on the info sheet in this order. The numbers come from the payload's counts map and not
// from the rows written, so a key here must match one in that map or its line shows the fallback
// 0.
const CountRow COUNT_ROWS[] = {
    {"branches", u"Chi nhánh"},
    {"users", u"Người dùng"},
    {"students", u"Học viên"},
    {"teacher_profiles", u"Giáo viên"},
    {"staff_profiles", u"Nhân sự"},
    {"classrooms", u"Lớp học"},
    {"curriculum_plans", u"Giáo trình"},
    {"curriculum_sessions", u"Buổi giáo trình"},
    {"schedule_slots", u"Lịch học"},
    {"rooms", u"Phòng học"},
    {"holidays", u"Lịch nghỉ"},
    {"class_transfers", u"Chuyển lớp"},
    {"tuition_bills", u"Bảng học phí"},
    {"tuition_lines", u"Chi tiết học phí"},
    {"tuition_adjustments", u"Phát sinh học phí"},
    {"tuition_notices", u"Thông báo học phí"},
    {"class_proposals", u"Đề xuất mở lớp"},
    {"abnormal_reports", u"Báo cáo bất thường"},
    {"placement_records", u"Biên bản placement"},
    {"attendance_sessions", u"Buổi điểm danh"},
    {"attendance_records", u"Chi tiết điểm danh"},
    {"grade_entries", u"Cột điểm"},
    {"grade_records", u"Chi tiết điểm"},
    {"grade_remarks", u"Nhận xét điểm"},
    {"assessments", u"Đánh giá"},
    {"files", u"Tệp tin"},
    {"settings", u"Cài đặt"},
    {"inventory_products", u"Sản phẩm kho"},
    {"inventory_receipts", u"Nhập kho"},
    {"inventory_issues", u"Xuất kho"},
    {"expenses", u"Chi phí"},
    {"audit_logs", u"Nhật ký hoạt động"},
};

// One flat sheet: its name, the payload list it reads and the fields it shows. Excel limits a
// sheet name to 31 characters and wants it unique in the workbook regardless of case.
struct DocumentSheet {
    QString sheet;
    QString key;
    QStringList columns;
};

// Splits at each single space, so a doubled or trailing space would add a column with an empty
// name. Where a list runs over several literals, the compiler joins them with nothing between:
// without the space that ends a line, "created_at" and "updated_at" would become the one field
// "created_atupdated_at".
QStringList fields(const char* list) {
    return QString::fromLatin1(list).split(u' ');
}

// List order is sheet order. A field of a document that is not named here does not reach its flat
// sheet; nested lists such as the records of a session or the lines of a bill are left out on
// purpose of these columns, since detail sheets carry them. Built on the first call and kept for
// the life of the program, so the returned reference stays valid.
const QList<DocumentSheet>& document_sheets() {
    static const QList<DocumentSheet> sheets = {
        {u"Chi nhánh"_qs, u"branches"_qs,
         fields("_id name code address phone manager_name is_active created_at updated_at")},
        {u"Người dùng"_qs, u"users"_qs,
         fields("_id username full_name role email branch_id permissions is_active last_login created_at "
                "updated_at")},
        {u"Học viên"_qs, u"students"_qs,
         fields("_id full_name date_of_birth school_name school_class address contact_phone contact_email "
                "guardians fee_exemption current_class_id teacher_id tuition_status admission_date notes "
                "is_active branch_id created_at updated_at")},
        {u"Giáo viên"_qs, u"teacher_profiles"_qs,
         fields("_id full_name user_id phone email address specialty work_unit salary qualifications "
                "certificates professional_notes class_ids schedule_notes document_checklist is_active "
                "branch_id created_at updated_at")},
        {u"Nhân sự"_qs, u"staff_profiles"_qs,
         fields("_id full_name position user_id phone email salary assignments work_tracking work_reports "
                "document_checklist is_active branch_id created_at updated_at")},
        {u"Lớp học"_qs, u"classrooms"_qs,
         fields("_id name class_month class_year school_year semester expected_start_date expected_end_date "
                "course_level monthly_fee teacher_id teacher_ids student_ids student_joined_at "
                "curriculum_plan_id notes is_active branch_id created_at updated_at")},
        {u"Giáo trình"_qs, u"curriculum_plans"_qs,
         fields(
             "_id name description teacher_profile_id is_active branch_id created_by created_at updated_at")},
        {u"Buổi giáo trình"_qs, u"curriculum_sessions"_qs,
         fields("_id class_id plan_id session_number label content hours file_id file_ids branch_id "
                "created_at updated_at")},
        {u"Lịch học"_qs, u"schedule_slots"_qs,
         fields("_id class_id day_of_week start_time end_time subject room notes is_active branch_id "
                "created_at updated_at")},
        {u"Phòng học"_qs, u"rooms"_qs,
         fields("_id name capacity location notes is_active branch_id created_at updated_at")},
        {u"Lịch nghỉ"_qs, u"holidays"_qs,
         fields("_id title start_date end_date holiday_date year notes is_active branch_id created_at "
                "updated_at")},
        {u"Chuyển lớp"_qs, u"class_transfers"_qs,
         fields("_id student_id student_name from_class_id from_class_name to_class_id to_class_name "
                "transfer_date reason notes transferred_by branch_id created_at updated_at")},
        {u"Bảng học phí"_qs, u"tuition_bills"_qs,
         fields(
             "_id class_id class_name year month calc_mode monthly_fee total_sessions school_year semester "
             "notes created_by branch_id created_at updated_at")},
        {u"Phát sinh HP"_qs, u"tuition_adjustments"_qs,
         fields("_id student_id student_name class_id class_name year month adjustment_type mode "
                "deduct_amount exempt_sessions notes status is_active created_by branch_id created_at "
                "updated_at")},
        {u"Thông báo HP"_qs, u"tuition_notices"_qs,
         fields("_id bill_id student_id student_name class_name year month study_period tuition_amount "
                "material_fee fee_start_date total_amount payment_deadline account_holder bank_name "
                "bank_branch account_number transfer_content support_contact image_path created_by "
                "branch_id created_at updated_at")},
        {u"Đề xuất mở lớp"_qs, u"class_proposals"_qs,
         fields("_id class_name opening_date teacher_id teacher_name room_id room_name schedule_text "
                "preparation notes status admin_note created_class_id proposer_user_id proposer_name "
                "branch_id created_at updated_at")},
        {u"Báo cáo bất thường"_qs, u"abnormal_reports"_qs,
         fields("_id class_id student_id report_date title content reporter_name is_active branch_id "
                "created_at updated_at")},
        {u"Placement"_qs, u"placement_records"_qs,
         fields("_id student_id student_name class_id class_name placement_type placement_date reason notes "
                "outcome branch_id created_at updated_at")},
        {u"Buổi điểm danh"_qs, u"attendance_sessions"_qs,
         fields("_id class_id session_date session_label notes teacher_user_id curriculum_session_id "
                "branch_id created_at updated_at")},
        {u"Cột điểm"_qs, u"grade_entries"_qs,
         fields("_id class_id grade_name grade_date notes teacher_user_id branch_id created_at updated_at")},
        {u"Đánh giá"_qs, u"assessments"_qs,
         fields("_id student_id assessment_type title score level content reviewer_id assessment_date "
                "progress_notes branch_id created_at updated_at")},
        {u"Tệp tin"_qs, u"files"_qs,
         fields("_id file_name file_path file_type file_size module related_id uploaded_by is_local "
                "upload_date created_at updated_at")},
        {u"Cài đặt"_qs, u"settings"_qs, fields("_id key value created_at updated_at")},
        {u"Chi phí"_qs, u"expenses"_qs,
         fields("_id expense_date year month title amount category party notes payroll_items is_active "
                "branch_id created_by created_by_name created_at updated_at")},
        {u"Nhật ký"_qs, u"audit_logs"_qs, fields("_id user_id user_name action module data created_at")},
    };
    return sheets;
}

// The stock records and the class leaves, written after the detail sheets
// so that the sheets before them keep their places; the lines of receipts
// and issues follow as detail sheets of their own.
const QList<DocumentSheet>& later_document_sheets() {
    static const QList<DocumentSheet> sheets = {
        {u"Sản phẩm kho"_qs, u"inventory_products"_qs,
         fields("_id name unit quantity unit_price notes is_active branch_id created_at updated_at")},
        {u"Nhập kho"_qs, u"inventory_receipts"_qs,
         fields(
             "_id receipt_date supplier total_amount notes status is_active created_by branch_id created_at "
             "updated_at")},
        {u"Xuất kho"_qs, u"inventory_issues"_qs,
         fields("_id issue_date recipient total_amount payment_method payment_method_label issue_code "
                "payment_evidence notes status is_active created_by branch_id created_at updated_at")},
        {u"Nghỉ học"_qs, u"class_leaves"_qs,
         fields(
             "_id student_id student_name class_id class_name leave_date reason notes event_type is_active "
             "recorded_by branch_id created_at updated_at")},
    };
    return sheets;
}

// Shared by the receipt and the issue lines, so a change here alters both detail sheets.
const QStringList STOCK_LINE_COLUMNS = fields("product_id product_name unit quantity unit_price line_total");

// Used for the heading and for the lookup in write_center_sheet; a center field outside this list
// is not written there.
const QStringList CENTER_COLUMNS = fields(
    "_id name code address phone email website representative tax_code tax_authority bank_info "
    "bank_account_number bank_name bank_bin bank_account_holder report_info last_receipt_number "
    "is_locked created_at updated_at");

// Declared ahead because the two functions call each other: a map cleans its values, and a value
// that is a map goes back to the map version.
Value without_secrets(const Value& value);

// Copies the map in its own order without the sensitive keys. The keys come from one existing
// document, so the unchecked append adds no duplicate that the source did not already have.
Document document_without_secrets(const Document& doc) {
    Document out;
    out.reserve(doc.size());
    for (const auto& [key, value] : doc)
        if (!SENSITIVE_KEYS.contains(key))
            out.append_unchecked(key, without_secrets(value));
    return out;
}

// Walks maps and lists to any depth and copies other values unchanged. For example {"a":
// [{"password_hash": "x", "b": 1}]} becomes {"a": [{"b": 1}]}: the key goes, the map around it
// stays.
Value without_secrets(const Value& value) {
    if (value.is_document())
        return document_without_secrets(value.as_document());
    if (value.is_array()) {
        Array out;
        out.reserve(value.as_array().size());
        for (const Value& item : value.as_array())
            out.push_back(without_secrets(item));
        return out;
    }
    return value;
}

// A field as its cell: maps and lists as their JSON text (secrets left out),
// absent and null as empty text, everything else as it is.
Value cell_of(const Document& doc, const QString& field) {
    // Tested before the value is read, so a sensitive name gives an empty cell even if someone
    // lists it as a column.
    if (SENSITIVE_KEYS.contains(field))
        return QString();
    const Value value = doc.value(field);
    // A cell holds a single value, so nested data becomes text. The cleaning has to come before
    // the dump, because afterwards the keys are only characters in a string.
    if (value.is_document() || value.is_array())
        return QString::fromUtf8(dump_json_value(without_secrets(value)));
    if (value.is_null())
        return QString();
    // Keeps the value's own type, so a number is handed to the sheet as a number and not as text.
    return value;
}

// Gives exactly one cell per column, an empty one for an absent field, so a sparse document cannot
// shift later values under the wrong heading.
QList<Value> cells_of(const Document& doc, const QStringList& columns) {
    QList<Value> row;
    row.reserve(columns.size());
    for (const QString& column : columns)
        row << cell_of(doc, column);
    return row;
}

// The payload's list as serialized documents; elements that are no map are skipped.
template <typename Fn>
void for_each_serialized(const Document& payload, QStringView key, Fn fn) {
    // Held in a local so that the list outlives the loop; a range-for directly over a temporary's
    // as_array() could run on a destroyed value.
    const Value items = payload.value(key);
    for (const Value& item : items.as_array())
        if (item.is_document())
            fn(serialize_doc(item.as_document()));
}

// Hands over the entries of a list nested in a parent, skipping those that are no map. Unlike
// for_each_serialized it does not call serialize_doc: write_detail_sheet passes a parent that has
// already been through it.
template <typename Fn>
void for_each_entry(const Document& parent, QStringView list, Fn fn) {
    const Value items = parent.value(list);
    for (const Value& item : items.as_array())
        if (item.is_document())
            fn(item.as_document());
}

// The parent's fields first (under their own names unless renamed), then the entry's.
struct DetailColumn {
    // The heading in the sheet, for instance session_id.
    QString header;
    // The key read from the parent, for instance _id; renaming tells the parent's id apart from
    // the other ids in the row.
    QString field;
};

// Must keep the order in which write_detail_sheet fills a row: parent cells, then entry cells.
QStringList headers_of(const QList<DetailColumn>& parent, const QStringList& entry) {
    QStringList headers;
    for (const DetailColumn& column : parent)
        headers << column.header;
    return headers + entry;
}

// Puts two small tables on one sheet: four facts about the backup, then, after an empty row and a
// second heading row, one line per entry of COUNT_ROWS. The first pair of headings belongs to the
// sheet itself.
void write_info_sheet(ReportWorkbook& book, const Document& payload, BackupSheetCounts& counts) {
    SimpleSheet sheet(book, QStringLiteral("Thông tin"), {QStringLiteral("Mục"), QStringLiteral("Giá trị")},
                      BACKUP_WIDTHS);
    // Read without serialize_doc, unlike in write_center_sheet; only the name and the code are
    // taken from it.
    const Document center = payload.value(u"center").as_document();
    const Document record_counts = payload.value(u"counts").as_document();
    sheet.add_row({QStringLiteral("Trung tâm"), cell_of(center, QStringLiteral("name"))});
    sheet.add_row({QStringLiteral("Mã trung tâm"), cell_of(center, QStringLiteral("code"))});
    sheet.add_row({QStringLiteral("Thời gian sao lưu"), cell_of(payload, QStringLiteral("backup_time"))});
    sheet.add_row({QStringLiteral("Người thực hiện"), cell_of(payload, QStringLiteral("actor_name"))});
    sheet.add_row({QString(), QString()});
    sheet.add_row({QStringLiteral("Mục"), QStringLiteral("Số bản ghi")});
    // The fallback of 0 keeps a line for a collection that the counts map does not mention, so the
    // table has the same length in each backup.
    for (const CountRow& row : COUNT_ROWS)
        sheet.add_row(
            {QString::fromUtf16(row.label), record_counts.value(QString::fromLatin1(row.key)).as_int(0)});
    counts.append({QStringLiteral("Thông tin"), sheet.rows()});
}

// Holds a single data row, since a payload carries one center and not a list.
void write_center_sheet(ReportWorkbook& book, const Document& payload, BackupSheetCounts& counts) {
    SimpleSheet sheet(book, QStringLiteral("Trung tâm"), CENTER_COLUMNS, BACKUP_WIDTHS);
    sheet.add_row(cells_of(serialize_doc(payload.value(u"center").as_document()), CENTER_COLUMNS));
    counts.append({QStringLiteral("Trung tâm"), sheet.rows()});
}

// Unfolds a nested list into rows: each entry gets one row that repeats its parent's cells in
// front, so the sheet can be filtered without looking up the parent. A session with 3 records
// gives 3 rows with the same session_id, and one with no records gives none. The two callbacks
// decide how a parent's and an entry's field become cells.
void write_detail_sheet(ReportWorkbook& book, BackupSheetCounts& counts, const QString& name,
                        const Document& payload, const QString& parent_key, const QString& list,
                        const QList<DetailColumn>& parent_columns, const QStringList& entry_columns,
                        const std::function<Value(const Document&, const QString&)>& parent_cell,
                        const std::function<Value(const Document&, const QString&)>& entry_cell) {
    SimpleSheet sheet(book, name, headers_of(parent_columns, entry_columns), BACKUP_WIDTHS);
    for_each_serialized(payload, parent_key, [&](const Document& parent) {
        // Worked out once per parent and copied for each entry, so date formatting is not repeated
        // for every row.
        QList<Value> head;
        for (const DetailColumn& column : parent_columns)
            head << parent_cell(parent, column.field);
        for_each_entry(parent, list, [&](const Document& entry) {
            QList<Value> row = head;
            for (const QString& column : entry_columns)
                row << entry_cell(entry, column);
            sheet.add_row(row);
        });
    });
    // Recorded even if no row was written, so an empty sheet still appears in the result.
    counts.append({name, sheet.rows()});
}

// Formats the one named date field for reading and leaves the others to cell_of. The date branch
// bypasses cell_of, so date_field must name a plain date and not a nested or sensitive value.
Value dated_cell(const Document& doc, const QString& field, const QString& date_field) {
    if (field == date_field)
        return format_backup_detail_date(doc.value(field));
    return cell_of(doc, field);
}

// Has its own writer because remarks are a map from student id to remark, not a list of maps as
// write_detail_sheet expects. The classrooms sheet has no column for that map, so this is where it
// is shown.
void write_remarks_sheet(ReportWorkbook& book, const Document& payload, BackupSheetCounts& counts) {
    const QString name = QStringLiteral("Nhận xét điểm");
    SimpleSheet sheet(book, name, fields("class_id class_name student_id remark"), BACKUP_WIDTHS);
    for_each_serialized(payload, u"classrooms", [&](const Document& klass) {
        const Value remarks = klass.value(u"grade_report_remarks");
        // Leaves only this class's callback; the remaining classes are still visited.
        if (!remarks.is_document())
            return;
        for (const auto& [student, remark] : remarks.as_document()) {
            // A remark of blanks alone counts as none and gets no row. Trimming serves this test
            // only: the cell below receives the remark with its spaces.
            if (remark.text().trimmed().isEmpty())
                continue;
            sheet.add_row({cell_of(klass, QStringLiteral("_id")), cell_of(klass, QStringLiteral("name")),
                           student, cell_of(remarks.as_document(), student)});
        }
    });
    counts.append({name, sheet.rows()});
}

}  // namespace

// Turns a date into "dd/MM/yyyy HH:mm" and falls back to the value's own text where it is no
// readable date, so unusual data is shown and not lost. Null gives an empty string.
QString format_backup_detail_date(const Value& value) {
    if (value.is_null())
        return QString();
    // Read and printed in UTC, so the machine's time zone does not alter the cell: 0 milliseconds
    // gives "01/01/1970 00:00".
    if (value.is_date_time())
        return QDateTime::fromMSecsSinceEpoch(value.as_date_time().msecs(), Qt::UTC)
            .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    const QString text = value.text();
    // Only a string with a T between date and time is worth parsing. "2024-03-05" is returned as
    // it stands, which avoids adding a midnight that was never recorded.
    if (!value.is_string() || !text.contains(u'T'))
        return text;
    // A T may also occur in ordinary text, such as "Tuesday"; when parsing fails, that text is
    // returned unchanged.
    const std::optional<IsoParts> parts = parse_iso8601(text);
    if (!parts)
        return text;
    // UTC is used here to print the parsed wall time without shifting it: "2024-03-05T18:30:00"
    // becomes "05/03/2024 18:30" on any machine.
    return QDateTime::fromMSecsSinceEpoch(parts->wall_ms, Qt::UTC)
        .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

BackupSheetCounts export_center_backup(const Document& payload, const QString& output_path) {
    // Rows go to disk as they are written: a center of any size costs the
    // writer one row of memory per sheet.
    ReportWorkbook book(output_path, true);
    // Filled in the order in which the sheets are written, so its entries follow the tabs of the
    // workbook.
    BackupSheetCounts counts;
    write_info_sheet(book, payload, counts);
    write_center_sheet(book, payload, counts);

    // Used twice, for the sheets before the detail sheets and for those after them. The same
    // spec.columns goes to the heading and to cells_of, and an empty list still leaves a sheet
    // with its heading.
    const auto write_document_sheets = [&](const QList<DocumentSheet>& specs) {
        for (const DocumentSheet& spec : specs) {
            SimpleSheet sheet(book, spec.sheet, spec.columns, BACKUP_WIDTHS);
            for_each_serialized(payload, spec.key,
                                [&](const Document& doc) { sheet.add_row(cells_of(doc, spec.columns)); });
            counts.append({spec.sheet, sheet.rows()});
        }
    };
    write_document_sheets(document_sheets());

    // The default for detail cells; nested values and secrets are treated as on the flat sheets.
    const auto plain = [](const Document& doc, const QString& field) { return cell_of(doc, field); };
    // Given for the parent cells only, so that session_date is formatted while the entry's fields
    // go through attendance_entry.
    const auto session_cell = [](const Document& doc, const QString& field) {
        return dated_cell(doc, field, QStringLiteral("session_date"));
    };
    const auto grade_cell = [](const Document& doc, const QString& field) {
        return dated_cell(doc, field, QStringLiteral("grade_date"));
    };
    // Older sessions keep a student's note under `notes`.
    const auto attendance_entry = [](const Document& entry, const QString& field) {
        // An empty note counts like an absent one, so the older field is also used when both exist
        // and note is blank. The heading stays note in either case.
        if (field == u"note" && entry.value(u"note").text().isEmpty())
            return cell_of(entry, QStringLiteral("notes"));
        return cell_of(entry, field);
    };
    // Keeps the link back to the flat sheet: session_id here equals _id on the sheet of attendance
    // sessions.
    const DetailColumn id_as_session{QStringLiteral("session_id"), QStringLiteral("_id")};
    // For parent fields that keep their own name as heading.
    const auto same = [](const char* name) {
        return DetailColumn{QString::fromLatin1(name), QString::fromLatin1(name)};
    };

    write_detail_sheet(book, counts, QStringLiteral("Chi tiết điểm danh"), payload,
                       QStringLiteral("attendance_sessions"), QStringLiteral("records"),
                       {id_as_session, same("class_id"), same("session_date"), same("session_label")},
                       fields("student_id status note"), session_cell, attendance_entry);
    // Scores by student, each row carrying the column's name and date; entry_id leads back to _id
    // on the sheet of grade entries.
    write_detail_sheet(book, counts, QStringLiteral("Chi tiết điểm"), payload,
                       QStringLiteral("grade_entries"), QStringLiteral("records"),
                       {{QStringLiteral("entry_id"), QStringLiteral("_id")},
                        same("class_id"),
                        same("grade_name"),
                        same("grade_date")},
                       fields("student_id score note"), grade_cell, plain);
    write_remarks_sheet(book, payload, counts);
    // The year, month and calc_mode come from the bill, the amounts from its line. total_sessions
    // is read from the line here, while the flat sheet of bills shows the bill's own.
    write_detail_sheet(
        book, counts, QStringLiteral("Chi tiết học phí"), payload, QStringLiteral("tuition_bills"),
        QStringLiteral("lines"),
        {{QStringLiteral("bill_id"), QStringLiteral("_id")},
         same("class_id"),
         same("class_name"),
         same("year"),
         same("month"),
         same("calc_mode")},
        fields("student_id student_name base_amount present_sessions total_sessions amount_due "
               "amount_paid line_status payment_method receipt_number payment_evidence "
               "adjustment_note"),
        plain, plain);
    // Shared by the next two sheets: a proposal nests both students and schedule slots, and each
    // list gets a sheet of its own. Putting them in one would mix rows with different columns.
    const DetailColumn proposal_id{QStringLiteral("proposal_id"), QStringLiteral("_id")};
    write_detail_sheet(
        book, counts, QStringLiteral("ĐX HV đề xuất"), payload, QStringLiteral("class_proposals"),
        QStringLiteral("students"), {proposal_id, same("class_name"), same("status")},
        fields("student_id full_name school_class registered_by tuition_status"), plain, plain);
    write_detail_sheet(book, counts, QStringLiteral("ĐX lịch đề xuất"), payload,
                       QStringLiteral("class_proposals"), QStringLiteral("schedule_slots"),
                       {proposal_id, same("class_name")}, fields("day_of_week start_time end_time room"),
                       plain, plain);

    // Must stay after the detail sheets above, and the stock lines after this; moving either call
    // changes the positions of the sheets.
    write_document_sheets(later_document_sheets());
    // The plain callback leaves receipt_date in the form it has on the flat receipts sheet, unlike
    // the session and grade dates above.
    write_detail_sheet(
        book, counts, QStringLiteral("Chi tiết nhập kho"), payload, QStringLiteral("inventory_receipts"),
        QStringLiteral("lines"),
        {{QStringLiteral("receipt_id"), QStringLiteral("_id")}, same("receipt_date"), same("supplier")},
        STOCK_LINE_COLUMNS, plain, plain);
    write_detail_sheet(
        book, counts, QStringLiteral("Chi tiết xuất kho"), payload, QStringLiteral("inventory_issues"),
        QStringLiteral("lines"),
        {{QStringLiteral("issue_id"), QStringLiteral("_id")}, same("issue_date"), same("recipient")},
        STOCK_LINE_COLUMNS, plain, plain);
    // Comes after the last sheet and before the return, so a caller gets the counts only if saving
    // did not throw.
    book.save();
    return counts;
}
