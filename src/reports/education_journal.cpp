/*
 * Turns tuition bills, stock issues and refund adjustments into dated income entries and writes
 * them into an Excel journal made from a template. The builders each read stored documents, drop
 * what has no usable amount or date, and return sorted entries; merging and grouping then arrange
 * those entries for one sheet or for one sheet per class. The two exporters open the template, cut
 * it down to its journal sheet, fill header, rows, total and signature, and save. They write rows
 * in the order given, so sorting has to happen before export. Refunds travel as negative amounts,
 * which both the time sort and the sheet's total rely on.
 */
#include "reports/education_journal.h"

#include "config/resources.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "reports/excel_style.h"
#include "reports/stock_reports.h"
#include "reports/workbook_editor.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

// Thrown by open_journal for an empty export, so the user reads this text as it stands.
const QString NO_DATA = QStringLiteral("Không có dữ liệu thu học phí để xuất.");
// A dotted gap for a missing header field, to be filled in by hand on paper.
const QString PLACEHOLDER = QStringLiteral("………………");
// Bounds the clearing of rows, the per-column arrays in fill_entries and the column the signature
// goes in.
constexpr int LAST_COLUMN = 9;  // I

QString period_text(qint64 year, qint64 month) {
    return QStringLiteral("Tháng %1/%2").arg(two_digits(month)).arg(year);
}

// Anything that does not read as a whole number becomes 0. Callers use that as "missing": a year
// or month of 0 fails their period checks.
qint64 whole(const Value& value) {
    return read_whole_number(value).value_or(0);
}

// The UTC label marks a wall-clock time that needs no conversion. Times built this way give the
// same milliseconds on machines in different zones, so they compare correctly with each other in
// sort_journal_entries.
QDateTime midnight(const QDate& date) {
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

// The first of the fields that reads as a time.
std::optional<QDateTime> first_time(const Document& doc, std::initializer_list<QStringView> keys) {
    // The order of the keys is their priority; a field that holds something unreadable is passed
    // over like an absent one.
    for (QStringView key : keys)
        if (auto time = read_journal_time(doc.value(key)))
            return time;
    return std::nullopt;
}

// An unset bound lets everything through. `month_to` is inclusive and is tested apart from the
// year: with month_to 3 and no year, January to March of every year pass.
bool in_window(const QDate& date, const std::optional<int>& year, const std::optional<int>& month_to) {
    if (year && date.year() != *year)
        return false;
    return !month_to || date.month() <= *month_to;
}

// A stored id as text: the hex of a valid id, else the trimmed text.
QString id_text(const Value& value) {
    if (const std::optional<ObjectId> id = to_object_id(value))
        return id->hex();
    return value.is_null() ? QString() : value.text().trimmed();
}

// Being stable, the sort leaves two payments by one student on one day in the order their bill
// listed them. Names compare by character code, not by the rules of a language.
void sort_by_class_date_student(std::vector<JournalEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        return std::tie(a.class_name, a.date, a.student_name) <
               std::tie(b.class_name, b.date, b.student_name);
    });
}

// ---- the sheet ----

QString journal_or_placeholder(const QString& text) {
    return text.isEmpty() ? PLACEHOLDER : text;
}

void clear_rows(WorkbookEditor& editor, const QString& sheet, int first, int last) {
    for (int row = first; row <= last; ++row)
        for (int column = 1; column <= LAST_COLUMN; ++column)
            editor.clear_cell(sheet, row, column);
}

// Fills the four header cells A1, A5, A6 and A7, whose places are fixed by the template. With a
// class name the period line also names the class; the combined export passes none.
void fill_journal_header(WorkbookEditor& editor, const QString& sheet, const Document& center,
                         const std::optional<int>& year, const std::optional<QString>& class_name) {
    // The center's own name stands in for a missing representative, and the dotted placeholder
    // appears only when both are blank.
    QString representative = trimmed_field(center, u"representative");
    if (representative.isEmpty())
        representative = trimmed_field(center, u"name");
    const QString address = journal_or_placeholder(trimmed_field(center, u"address"));
    editor.set_value(sheet, QStringLiteral("A1"),
                     QString(QStringLiteral("HỘ, CÁ NHÂN KINH DOANH: ") +
                             journal_or_placeholder(representative) + QStringLiteral("\nMã số thuế: ") +
                             journal_or_placeholder(trimmed_field(center, u"tax_code")) +
                             QStringLiteral("\nĐịa chỉ: ") + address));
    editor.set_value(sheet, QStringLiteral("A5"),
                     QString(QStringLiteral("SỔ NHẬT KÝ KINH DOANH GIÁO DỤC NĂM ") +
                             (year ? QString::number(*year) : QStringLiteral("…."))));
    editor.set_value(sheet, QStringLiteral("A6"), QString(QStringLiteral("Địa điểm kinh doanh: ") + address));
    // With year 2024 and class "A1" this gives "Cả năm 2024 — Lớp A1"; without a year it starts
    // with "Toàn bộ".
    QString period = year ? QStringLiteral("Cả năm %1").arg(*year) : QStringLiteral("Toàn bộ");
    if (class_name)
        period += QStringLiteral(" — Lớp ") + *class_name;
    editor.set_value(sheet, QStringLiteral("A7"), QString(QStringLiteral("Kỳ kê khai: ") + period));
}

double width_or(const WorkbookEditor& editor, const QString& sheet, int column, double fallback) {
    return editor.column_width(sheet, column).value_or(fallback);
}

// Only ever makes a column wider. `unset` is the width assumed where the sheet states none, so a
// column the template already set to `least` or more is left alone.
void widen(WorkbookEditor& editor, const QString& sheet, int column, double unset, double least) {
    if (width_or(editor, sheet, column, unset) < least)
        editor.set_column_width(sheet, column, column, least);
}

// Writes one sheet from top to bottom: rows, total, gap, signature. The template's looks are read
// first by fixed address, because clearing and inserting rows below moves or empties the cells
// they come from. An empty `rows` still gives a complete sheet with a total of 0. The sheet must
// be a fresh copy of the template, since those addresses no longer fit once rows have been
// inserted.
void fill_entries(WorkbookEditor& editor, const QString& sheet, const std::vector<JournalEntry>& rows) {
    // What the template says before anything moves.
    const CellFormat amount_look = editor.cell_format(sheet, QStringLiteral("H11"));
    // A template cell without a number format falls back to grouped thousands.
    const QString amount_format =
        amount_look.number_format_code.isEmpty() ? QStringLiteral("#,##0") : amount_look.number_format_code;
    const int total_label_style = editor.style_index(sheet, QStringLiteral("A26"));
    const int total_amount_style = editor.style_index(sheet, QStringLiteral("H26"));
    const int signature_base = editor.style_index(sheet, QStringLiteral("I28"));
    const CellFormat signature_look = editor.cell_format(sheet, QStringLiteral("I28"));

    widen(editor, sheet, 6, 14, 18);
    widen(editor, sheet, 9, 23, 32);

    const int n = int(rows.size());
    // Empties the template's sample rows, total and signature while they are still at their
    // original places; after the insertion below they would sit further down.
    clear_rows(editor, sheet, JOURNAL_DATA_START, 31);
    // Rows are added only when the entries outnumber the template's data rows, and only as many as
    // are short. They go in at the total row, so what stands from there on is pushed down.
    const int extra = std::max(0, n - JOURNAL_TEMPLATE_DATA_ROWS);
    if (extra > 0)
        editor.insert_rows(sheet, JOURNAL_TOTAL_ROW_TEMPLATE, extra);
    // With fewer entries than the template has room for, the total stays at its usual place and
    // the unused rows above it remain blank. The gap row and the four signature rows are counted
    // from here.
    const int total_row = JOURNAL_DATA_START + std::max(n, JOURNAL_TEMPLATE_DATA_ROWS);
    const int gap_row = total_row + 1;
    const int signature_first = gap_row + 1;
    const int signature_last = signature_first + 3;
    // Clears all that is left below the last entry, including texts the insertion pushed down. The
    // total and signature are written afterwards, so this must stay ahead of them.
    clear_rows(editor, sheet, JOURNAL_DATA_START + n, std::max(signature_last, editor.last_row(sheet)) + 2);

    // The first data row is the pattern for the others; with one entry or none there is no row to
    // copy to.
    if (n > 1)
        editor.copy_row_style(sheet, JOURNAL_DATA_START, JOURNAL_DATA_START + 1, JOURNAL_DATA_START + n - 1);
    // One style per column, made from the pattern row's.
    static const char* const ALIGN[LAST_COLUMN] = {"center", "center", "left",   "center", "left",
                                                   "center", "center", "center", "left"};
    // Styles and font sizes are settled once per column and reused for each entry, so the number
    // of derived styles does not grow with the rows.
    int styles[LAST_COLUMN];
    double font_sizes[LAST_COLUMN];
    for (int c = 0; c < LAST_COLUMN; ++c) {
        const QString ref = column_letters(c + 1) + QString::number(JOURNAL_DATA_START);
        StyleChange change;
        change.horizontal = QString::fromLatin1(ALIGN[c]);
        change.vertical = QStringLiteral("top");
        change.wrap = true;
        // Indexes count from 0 here: 1 is column B, the date, and 7 is column H, the amount.
        if (c == 1)
            change.number_format = JOURNAL_DATE_FORMAT;
        if (c == 7)
            change.number_format = amount_format;
        styles[c] = editor.derive_style(editor.style_index(sheet, ref), change);
        font_sizes[c] = editor.cell_format(sheet, ref).font_size;
    }
    const double widths[LAST_COLUMN] = {0,
                                        0,
                                        width_or(editor, sheet, 3, 14),
                                        0,
                                        width_or(editor, sheet, 5, 28),
                                        width_or(editor, sheet, 6, 18),
                                        0,
                                        0,
                                        width_or(editor, sheet, 9, 32)};

    for (int k = 0; k < n; ++k) {
        const JournalEntry& entry = rows[size_t(k)];
        const int row = JOURNAL_DATA_START + k;
        const QDate& day = entry.date;
        // The order must match columns A to I, and with them ALIGN, `styles` and `widths`. An
        // invalid date leaves its cell empty, and an entry without a category counts as teaching.
        const Value values[LAST_COLUMN] = {
            qint64(k + 1),
            day.isValid() ? Value(DateTime::from_civil(day.year(), day.month(), day.day())) : Value(),
            entry.student_name,
            entry.class_name,
            entry.description,
            entry.evidence,
            entry.category.isEmpty() ? JOURNAL_CATEGORY_TEACHING : entry.category,
            entry.amount,
            entry.note};
        // Collects just the non-empty texts in measured columns; with none, the height is that of
        // a single line.
        std::vector<JournalRowCell> measured;
        for (int c = 0; c < LAST_COLUMN; ++c) {
            editor.set_value(sheet, row, c + 1, values[c]);
            editor.set_style_index(sheet, row, c + 1, styles[c]);
            if (widths[c] > 0 && !values[c].text().isEmpty())
                measured.push_back({values[c].text(), widths[c], font_sizes[c]});
        }
        // The height is set explicitly from an estimate, because the wrapped texts can need
        // several lines.
        editor.set_row_height(sheet, row, journal_row_height(measured));
    }

    editor.set_value(sheet, total_row, 1, QStringLiteral("Tổng cộng"));
    editor.set_style_index(sheet, total_row, 1, total_label_style);
    const QString total_prefix = QStringLiteral("A%1").arg(total_row);
    // The template's own merge may already cover the total row, and merging the same cells again
    // would make overlapping ranges. A merge counts when it starts at column A of this row and
    // reaches at least column 7, which is G.
    const QStringList merges = editor.merged_ranges(sheet);
    const bool merged = std::any_of(merges.begin(), merges.end(), [&](const QString& range) {
        const QStringList ends = range.split(u':');
        const auto last = parse_cell_reference(ends.value(1));
        return ends.value(0).compare(total_prefix, Qt::CaseInsensitive) == 0 && last && last->second >= 7;
    });
    if (!merged)
        editor.merge_range(sheet, QStringLiteral("A%1:G%1").arg(total_row));
    // SUBTOTAL with function 9 is a sum that leaves out rows hidden by a filter, so the total
    // follows what the reader filters. Three entries give H11:H13. The 10 assumes that data starts
    // at row 11, as the H11 lookup above does. Without entries the range would run backwards, so a
    // plain 0 is written.
    if (n > 0)
        editor.set_formula(sheet, total_row, 8,
                           QStringLiteral("SUBTOTAL(9,H%1:H%2)").arg(JOURNAL_DATA_START).arg(10 + n));
    else
        editor.set_value(sheet, total_row, 8, qint64(0));
    // Only the alignment changes; the rest of the look comes from the template's total cell, read
    // before the rows moved.
    StyleChange centred;
    centred.horizontal = QStringLiteral("center");
    centred.vertical = QStringLiteral("center");
    editor.set_style_index(sheet, total_row, 8, editor.derive_style(total_amount_style, centred));

    clear_rows(editor, sheet, gap_row, gap_row);
    // Font name and size follow the template's signature cell, with Times New Roman 12 where it
    // states none. Wrapping is off so that each line stays on its own row of fixed height.
    StyleChange signature;
    signature.font_name =
        signature_look.font_name.isEmpty() ? QStringLiteral("Times New Roman") : signature_look.font_name;
    signature.font_size = signature_look.font_size > 0 ? signature_look.font_size : 12;
    signature.bold = true;
    signature.horizontal = QStringLiteral("center");
    signature.vertical = QStringLiteral("center");
    signature.wrap = false;
    const int signature_style = editor.derive_style(signature_base, signature);
    const QString lines[4] = {QStringLiteral("Ngày ... tháng ... năm ..."),
                              QStringLiteral("NGƯỜI ĐẠI DIỆN HỘ KINH DOANH/"),
                              QStringLiteral("CÁ NHÂN KINH DOANH"), QStringLiteral("(Ký, họ tên, đóng dấu)")};
    // Four lines for the four rows from `signature_first` to `signature_last`; a change in their
    // number must be made in both places.
    for (int i = 0; i < 4; ++i) {
        const int row = signature_first + i;
        clear_rows(editor, sheet, row, row);
        editor.set_value(sheet, row, LAST_COLUMN, lines[i]);
        editor.set_style_index(sheet, row, LAST_COLUMN, signature_style);
        editor.set_row_height(sheet, row, 18);
    }
}

// The journal sheet of the template: "SỔ S1a", else the first whose title
// names the journal, else the first; every other sheet goes.
QString keep_journal_sheet(WorkbookEditor& editor) {
    // The names are taken before any sheet goes, so the removal loop at the end walks a list that
    // does not change under it.
    const QStringList names = editor.sheet_names();
    QString chosen = editor.find_sheet(JOURNAL_SHEET_NAME);
    if (chosen.isEmpty()) {
        for (const QString& name : names) {
            // A5 is the cell fill_journal_header later writes the title to, so a renamed template
            // sheet can still be recognised by it.
            if (editor.value(name, QStringLiteral("A5")).text().contains(u"KINH DOANH GIÁO DỤC")) {
                chosen = name;
                break;
            }
        }
    }
    if (chosen.isEmpty())
        chosen = names.value(0);
    for (const QString& name : names)
        if (name != chosen)
            editor.remove_sheet(name);
    return chosen;
}

// The template with its journal sheet alone, and that sheet's name; an
// empty journal is refused before the template is read.
std::pair<WorkbookEditor, QString> open_journal(bool empty, const std::optional<QString>& template_path) {
    if (empty)
        throw ValidationError(NO_DATA);
    WorkbookEditor editor(template_path ? *template_path : resolve_education_journal_template());
    QString sheet = keep_journal_sheet(editor);
    return {std::move(editor), std::move(sheet)};
}

// Makes the target folder first, so an export may name one that does not exist yet.
void save_journal(const WorkbookEditor& editor, const QString& output_path) {
    QDir().mkpath(QFileInfo(output_path).absolutePath());
    editor.save(output_path);
}

// A blank class name becomes "Lop_" and its position, so the third class gives "Lop_3". Characters
// other than letters, digits, "_", "-" and spaces turn into "_": "A/B" becomes "A_B".
QString journal_sheet_base(const QString& class_name, int position) {
    QString name = class_name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Lop_%1").arg(position);
    QString safe;
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u' ') ? c : QChar(u'_');
    // Excel allows 31 characters in a sheet name. Cutting at 28 leaves three for the suffix that
    // keeps names apart, up to "_99".
    safe = cut_text(safe, 28);
    return safe.isEmpty() ? QStringLiteral("Lop") : safe;
}

}  // namespace

// Reads a stored instant, an ISO text or a typed day into the local wall-clock time the journal
// dates by. Anything else, blank text included, gives nothing, and callers then try their next
// source.
std::optional<QDateTime> read_journal_time(const Value& value) {
    if (value.is_date_time())
        return local_wall_time(value.as_date_time());
    if (!value.is_string())
        return std::nullopt;
    QString text = value.as_string().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Drops the zero offset, because the pattern below accepts only a bare time or one ending in
    // Z.
    text.remove(QStringLiteral("+00:00"));
    // The time part is required. "2024-03-05T08:00:00Z" is an instant and gets converted, while
    // "2024-03-05" alone does not match and is read further down as a calendar day, which no zone
    // conversion can move.
    static const QRegularExpression STORED(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?Z?| \\d{2}:\\d{2}:\\d{2})$"));
    if (STORED.match(text).hasMatch()) {
        if (const auto instant = DateTime::from_iso(text))
            return local_wall_time(*instant);
        // A text shaped like an instant but with impossible numbers ends here and is not retried
        // as a typed day.
        return std::nullopt;
    }
    // Typed day texts name the center's own days and times.
    const QDateTime typed = QDateTime::fromString(text, QStringLiteral("d/M/yyyy H:mm"));
    // Kept as typed, without conversion: "5/3/2024 8:30" stays 8:30 on 5 March.
    if (typed.isValid())
        return QDateTime(typed.date(), typed.time(), Qt::UTC);
    // A day without a time counts as its midnight, so it sorts ahead of payments timed later that
    // day.
    for (const QString& form : {QStringLiteral("d/M/yyyy"), QStringLiteral("yyyy-M-d")}) {
        const QDate day = QDate::fromString(text, form);
        if (day.isValid())
            return midnight(day);
    }
    return std::nullopt;
}

// Takes the first letter of up to six words: "Nguyễn Văn An" gives "NVA". A blank name gives "HV",
// so the proof codes built from it have no empty part.
QString name_initials(const QString& name) {
    QString initials;
    for (const QString& word : name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (initials.size() >= 6)
            break;
        initials += word.left(1).toUpper();
    }
    return initials.isEmpty() ? QStringLiteral("HV") : initials;
}

// Walks a bill's payments and hands each to `visit` with the moment it belongs to. A bill without
// a valid year and month is skipped whole. No order is promised beyond that of the stored lists,
// so the builder sorts afterwards.
void for_each_journal_payment(const Document& bill, const std::function<void(const JournalPayment&)>& visit) {
    const qint64 year = whole(bill.value(u"year"));
    const qint64 month = whole(bill.value(u"month"));
    if (year <= 0 || month < 1 || month > 12)
        return;
    // Read only when a payment carries no time of its own.
    std::optional<std::optional<QDateTime>> bill_time;
    // Settles the moment for payments without a readable time: the bill's last update, then its
    // creation, then the last day of its month, such as 29 February for 2/2024.
    const auto fallback = [&]() -> QDateTime {
        // The outer optional says whether the bill has been looked at, the inner one whether it
        // had a time. A bill without times is therefore searched once, not for each payment.
        if (!bill_time)
            bill_time = first_time(bill, {u"updated_at", u"created_at"});
        if (*bill_time)
            return **bill_time;
        return midnight(QDate(int(year), int(month), QDate(int(year), int(month), 1).daysInMonth()));
    };
    // Lines removed from the bill keep the money they took in.
    for (const QString& list : {QStringLiteral("lines"), REMOVED_LINES_FIELD}) {
        // A list that is absent or no array is passed over, so a bill with no removed lines needs
        // no special case.
        const Value* items = bill.find(list);
        if (!items || !items->is_array())
            continue;
        for (const Value& item : items->as_array()) {
            if (!item.is_document())
                continue;
            const Document& line = item.as_document();
            // Each payment in on the day it came; refunds are the adjustments'.
            for_each_line_movement(line, [&](const LineMovementView& movement) {
                if (movement.refund || movement.amount == 0)
                    return;
                const std::optional<QDateTime> at = read_journal_time(*movement.at);
                const QDateTime moment = at ? *at : fallback();
                visit(JournalPayment{line, movement, moment});
            });
        }
    }
}

// Makes one entry per payment, not per line: a line paid in two parts gives two entries with their
// own dates and amounts but the same note. `sort_by_time` false orders by class, date and student
// instead.
std::vector<JournalEntry> build_journal_entries_from_bills(const std::vector<Document>& bills,
                                                           bool sort_by_time) {
    std::vector<JournalEntry> entries;
    for (const Document& bill : bills) {
        const qint64 year = whole(bill.value(u"year"));
        const qint64 month = whole(bill.value(u"month"));
        // for_each_journal_payment rejects the same invalid periods, so the empty text does not
        // end up in an entry.
        const QString period = year > 0 && month >= 1 && month <= 12 ? period_text(year, month) : QString();
        const QString class_name = field_text(bill, u"class_name").trimmed();
        for_each_journal_payment(bill, [&](const JournalPayment& payment) {
            const Document& line = payment.line;
            JournalEntry entry;
            entry.student_name = trimmed_field(line, u"student_name");
            entry.class_name = class_name;
            entry.description = QStringLiteral("Thu học phí ") + period + QStringLiteral(" — ") + class_name;
            entry.note = trimmed_field(line, u"adjustment_note");
            // Without an adjustment note, the line's status decides between "paid" and "partly
            // paid". It is the status of the line as it stands now, so an early part payment reads
            // as paid once the rest has come in.
            if (entry.note.isEmpty())
                entry.note = field_text(line, u"line_status") == LINE_STATUS_PAID
                                 ? QStringLiteral("Đã nộp tiền")
                                 : QStringLiteral("Đóng một phần");
            // A recorded payment carries its own proof; the line's stored proof
            // is that of its latest payment.
            if (payment.movement.doc)
                entry.evidence =
                    payment_evidence_value(trimmed_field(*payment.movement.doc, u"payment_method"),
                                           trimmed_field(*payment.movement.doc, u"receipt_number"));
            else
                entry.evidence = trimmed_field(line, u"payment_evidence");
            // Next in line are the method and receipt number kept on the line itself.
            if (entry.evidence.isEmpty())
                entry.evidence = payment_evidence_value(field_text(line, u"payment_method"),
                                                        field_text(line, u"receipt_number"));
            // The last resort is a code made from initials and period: "Nguyễn Văn An" in 12/2024
            // gives "HP-NVA-122024". It is not unique, since two payments of that month share it.
            if (entry.evidence.isEmpty())
                entry.evidence = QStringLiteral("HP-%1-%2%3")
                                     .arg(name_initials(entry.student_name), two_digits(month))
                                     .arg(year);
            entry.sort_ts = payment.moment;
            entry.date = payment.moment.date();
            entry.category = JOURNAL_CATEGORY_TEACHING;
            entry.amount = payment.movement.amount;
            entries.push_back(std::move(entry));
        });
    }
    if (sort_by_time)
        sort_journal_entries(entries);
    else
        sort_by_class_date_student(entries);
    return entries;
}

// Makes one entry per stock issue, with its lines folded into the note. Inactive issues, totals of
// 0 or less, and issues without a date or outside the window give no entry.
std::vector<JournalEntry> build_journal_entries_from_issues(const std::vector<Document>& issues,
                                                            const IssueEntryOptions& options) {
    std::vector<JournalEntry> entries;
    for (const Document& issue : issues) {
        if (issue.value(u"is_active") == Value(false))
            continue;
        const qint64 total = parse_money(issue.value(u"total_amount"));
        if (total <= 0)
            continue;
        // The issue date comes first; the local day of creation stands in only when that is
        // missing or unreadable.
        std::optional<QDate> date = parse_stock_date(field_text(issue, u"issue_date"));
        if (!date && issue.value(u"created_at").is_date_time())
            date = local_day(issue.value(u"created_at").as_date_time());
        if (!date || !in_window(*date, options.year, options.month_to))
            continue;
        JournalEntry entry;
        entry.date = *date;
        entry.sort_ts = midnight(*date);
        entry.student_name = trimmed_field(issue, u"recipient");
        if (entry.student_name.isEmpty())
            entry.student_name = QStringLiteral("Khách hàng");
        // A sale belongs to no class, so the dash fills the column and later serves as the group
        // name in group_entries_by_class.
        entry.class_name = DASH;
        entry.description = QStringLiteral("Bán hàng — ") + entry.student_name;
        entry.category = JOURNAL_CATEGORY_SALES;
        entry.amount = total;
        // Proof is sought in order: the stored text, one made from the payment method and issue
        // code, the bare issue code, and last a code such as "PX-NVA-122024".
        entry.evidence = trimmed_field(issue, u"payment_evidence");
        if (entry.evidence.isEmpty())
            entry.evidence = payment_evidence_value(field_text(issue, u"payment_method"),
                                                    field_text(issue, u"issue_code"));
        if (entry.evidence.isEmpty())
            entry.evidence = trimmed_field(issue, u"issue_code");
        if (entry.evidence.isEmpty())
            entry.evidence = QStringLiteral("PX-%1-%2%3")
                                 .arg(name_initials(entry.student_name), two_digits(date->month()))
                                 .arg(date->year());
        // Each line reads name, quantity and unit, such as "Sách × 2 quyển", with "SP" for a
        // nameless product.
        QStringList parts;
        const Value lines = issue.value(u"lines");
        for (const Value& item : lines.as_array()) {
            const Document& line = item.as_document();
            QString name = trimmed_field(line, u"product_name");
            QString part = (name.isEmpty() ? QStringLiteral("SP") : name) + QStringLiteral(" × ") +
                           QString::number(whole(line.value(u"quantity")));
            const QString unit = trimmed_field(line, u"unit");
            if (!unit.isEmpty())
                part += u' ' + unit;
            parts << part;
        }
        // One product stays on the "Bán:" line; two or more become a bulleted list with a line
        // each. journal_row_height counts those line breaks.
        if (parts.isEmpty())
            entry.note = QStringLiteral("Bán hàng");
        else if (parts.size() == 1)
            entry.note = QStringLiteral("Bán: ") + parts.first();
        else
            entry.note = QStringLiteral("Bán:\n• ") + parts.join(QStringLiteral("\n• "));
        entries.push_back(std::move(entry));
    }
    if (options.sort_by_time) {
        sort_journal_entries(entries);
    } else {
        // The class is the same dash throughout, so the order goes by buyer and then date.
        std::stable_sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
            return std::tie(a.student_name, a.date) < std::tie(b.student_name, b.date);
        });
    }
    return entries;
}

// Decides whether an adjustment is money really handed back, and when. It must be active, not
// cancelled and marked as done, with an amount above 0 and some usable date; otherwise there is no
// refund.
std::optional<JournalRefund> journal_refund(const Document& adjustment) {
    if (adjustment.value(u"is_active") == Value(false) ||
        field_text(adjustment, u"status") == ADJUSTMENT_STATUS_CANCELLED ||
        field_text(adjustment, u"refund_status") != REFUND_STATUS_DONE)
        return std::nullopt;
    JournalRefund refund;
    // The refund amount wins, and the deducted amount is used only when it is 0. The result stays
    // positive here; build_journal_entries_from_refunds turns the sign.
    refund.amount = parse_signed_money(adjustment.value(u"refund_amount"));
    if (refund.amount == 0)
        refund.amount = parse_signed_money(adjustment.value(u"deduct_amount"));
    if (refund.amount <= 0)
        return std::nullopt;
    // The period only names the month refunded; the refund belongs to the
    // year and month it was handed back in, as every payment does, so a
    // December refund confirmed in January is not lost between two years.
    refund.year = whole(adjustment.value(u"year"));
    refund.month = whole(adjustment.value(u"month"));
    refund.has_period = refund.year > 0 && refund.month >= 1 && refund.month <= 12;
    std::optional<QDateTime> moment = first_time(adjustment, {u"refunded_at", u"updated_at", u"created_at"});
    // Day 28 exists in each month, so the fallback date is valid without working out the month's
    // length.
    if (!moment && refund.has_period)
        moment = midnight(QDate(int(refund.year), int(refund.month), 28));
    if (!moment)
        return std::nullopt;
    refund.moment = *moment;
    return refund;
}

// Filters by the moment the money went back, not by the month it was paid for, and makes one entry
// with a negative amount per refund.
std::vector<JournalEntry> build_journal_entries_from_refunds(const std::vector<Document>& adjustments,
                                                             const RefundEntryOptions& options) {
    std::vector<JournalEntry> entries;
    for (const Document& adjustment : adjustments) {
        const std::optional<JournalRefund> refund = journal_refund(adjustment);
        if (!refund || !in_window(refund->moment.date(), options.year, options.month_to))
            continue;
        const QString class_id = id_text(adjustment.value(u"class_id"));
        // A refund without a class id passes the class filter, so it still shows in an export
        // limited to certain classes.
        if (options.class_ids && !class_id.isEmpty() && !options.class_ids->contains(class_id))
            continue;
        QString student = trimmed_field(adjustment, u"student_name");
        if (student.isEmpty())
            student = QStringLiteral("Học viên");
        QString class_name = trimmed_field(adjustment, u"class_name");
        if (class_name.isEmpty())
            class_name = DASH;
        const QString type = field_text(adjustment, u"adjustment_type");
        QString reason = adjustment_type_label(type).trimmed();
        if (reason.isEmpty())
            reason = QStringLiteral("Phát sinh");
        // The leading space belongs to the period, so the texts below join cleanly with or without
        // one.
        const QString period =
            refund->has_period ? QString(u' ' + period_text(refund->year, refund->month)) : QString();
        JournalEntry entry;
        entry.date = refund->moment.date();
        entry.sort_ts = refund->moment;
        entry.student_name = student;
        entry.class_name = class_name;
        entry.evidence = QStringLiteral("Hoàn tiền") + period + QStringLiteral(" — ") + student;
        entry.description = QStringLiteral("Hoàn học phí") + period + QStringLiteral(" — ") + class_name;
        QStringList note{QStringLiteral("Hoàn tiền cho học viên: ") + student,
                         QStringLiteral("Lý do phát sinh: ") + reason};
        const QString notes = trimmed_field(adjustment, u"notes");
        if (!notes.isEmpty())
            note << notes;
        note << QStringLiteral("Số tiền hoàn: -") + format_money(refund->amount) + QStringLiteral("đ");
        entry.note = note.join(u'\n');
        entry.category = JOURNAL_CATEGORY_TEACHING;
        // The minus sign makes the sheet's total net of refunds and lets sort_journal_entries tell
        // a refund from a payment.
        entry.amount = -refund->amount;
        entries.push_back(std::move(entry));
    }
    if (options.sort_by_time)
        sort_journal_entries(entries);
    else
        sort_by_class_date_student(entries);
    return entries;
}

// Orders by moment. At the same moment payments come before refunds, then category, class, student
// and description decide: a payment of 500000 and a refund of -200000 at one instant appear in
// that order.
void sort_journal_entries(std::vector<JournalEntry>& entries) {
    const auto moment = [](const JournalEntry& entry) -> qint64 {
        // The exact time is preferred, then midnight of the entry's day. An entry with neither
        // gets the smallest key and goes to the top.
        if (entry.sort_ts && entry.sort_ts->isValid())
            return entry.sort_ts->toMSecsSinceEpoch();
        if (entry.date.isValid())
            return midnight(entry.date).toMSecsSinceEpoch();
        return std::numeric_limits<qint64>::min();
    };
    // The moments once, not at every comparison.
    std::vector<std::pair<qint64, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(moment(entries[i]), i);
    // Sorts indexes instead of entries. The comparison still reads `entries`, so nothing may be
    // moved out of it until the sort is done.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const JournalEntry& x = entries[a.second];
        const JournalEntry& y = entries[b.second];
        const int x_refund = x.amount < 0 ? 1 : 0;
        const int y_refund = y.amount < 0 ? 1 : 0;
        return std::tie(a.first, x_refund, x.category, x.class_name, x.student_name, x.description) <
               std::tie(b.first, y_refund, y.category, y.class_name, y.student_name, y.description);
    });
    std::vector<JournalEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in `keys`, so no entry is moved from twice.
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    entries = std::move(sorted);
}

// Joins the builders' results. Without the time sort the groups stay one after the other, each in
// its own order.
std::vector<JournalEntry> merge_journal_entries(const std::vector<std::vector<JournalEntry>>& groups,
                                                bool sort_by_time) {
    std::vector<JournalEntry> merged;
    for (const std::vector<JournalEntry>& group : groups)
        merged.insert(merged.end(), group.begin(), group.end());
    if (sort_by_time)
        sort_journal_entries(merged);
    return merged;
}

// Gathers entries by class name while keeping their order within each class, so they should be
// sorted before this. Entries without a class share the group "Lớp".
std::vector<JournalClassExport> group_entries_by_class(const std::vector<JournalEntry>& entries,
                                                       const std::optional<QStringList>& class_order) {
    std::vector<JournalClassExport> buckets;
    // Maps a name to a position in `buckets`, not to an address, because the vector may move its
    // contents as it grows.
    QMap<QString, size_t> index;
    for (const JournalEntry& entry : entries) {
        const QString name = entry.class_name.isEmpty() ? QStringLiteral("Lớp") : entry.class_name;
        auto found = index.constFind(name);
        if (found == index.constEnd()) {
            // The size before the push is the position the new bucket is about to take, so the two
            // lines must stay in this order.
            found = index.insert(name, buckets.size());
            buckets.push_back({name, {}});
        }
        buckets[*found].rows.push_back(entry);
    }
    if (!class_order) {
        std::stable_sort(buckets.begin(), buckets.end(),
                         [](const auto& a, const auto& b) { return a.class_name < b.class_name; });
        return buckets;
    }
    // Classes absent from the given order all rank after the listed ones, and the stable sort
    // keeps them in the order they first appeared.
    const auto rank = [&](const QString& name) {
        const qsizetype at = class_order->indexOf(name);
        return at < 0 ? class_order->size() : at;
    };
    std::stable_sort(buckets.begin(), buckets.end(),
                     [&](const auto& a, const auto& b) { return rank(a.class_name) < rank(b.class_name); });
    return buckets;
}

// Oldest first, by class year, class month, expected start, creation time and lower-case name.
// Missing numbers and dates count as 0 and so come ahead of known ones.
std::vector<Document> sort_classes_by_time(const std::vector<Document>& classes) {
    using Key = std::tuple<qint64, qint64, std::tuple<int, int, int>, qint64, QString>;
    const auto key_of = [](const Document& cls) -> Key {
        // Stored as year, month, day so that tuples compare in calendar order. A text that is not
        // three numbers keeps the zeros.
        std::tuple<int, int, int> start{0, 0, 0};
        const QStringList parts =
            field_text(cls, u"expected_start_date").trimmed().replace(u'-', u'/').split(u'/');
        if (parts.size() == 3) {
            bool ok_d = false, ok_m = false, ok_y = false;
            const int day = parts[0].trimmed().toInt(&ok_d);
            const int month = parts[1].trimmed().toInt(&ok_m);
            int year = parts[2].trimmed().toInt(&ok_y);
            if (ok_d && ok_m && ok_y) {
                // A two-digit year is taken as 20xx: "5-3-24" becomes (2024, 3, 5).
                if (year < 100)
                    year += 2000;
                start = {year, month, day};
            }
        }
        const Value created = cls.value(u"created_at");
        return {whole(cls.value(u"class_year")), whole(cls.value(u"class_month")), start,
                created.is_date_time() ? created.as_date_time().msecs() : 0,
                field_text(cls, u"name").toLower()};
    };
    // The keys are worked out once per class, and the index leads back to the document after the
    // sort.
    std::vector<std::pair<Key, size_t>> keys;
    for (size_t i = 0; i < classes.size(); ++i)
        keys.emplace_back(key_of(classes[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Document> sorted;
    for (const auto& key : keys)
        sorted.push_back(classes[key.second]);
    return sorted;
}

// Builds a label such as "Toán — 12/2024 (bắt đầu 5/12/2024)". The school year and its semester
// appear only when the class lacks a month or a year.
QString class_display_label(const Document& cls) {
    QString label = trimmed_field(cls, u"name");
    const qint64 month = whole(cls.value(u"class_month"));
    const qint64 year = whole(cls.value(u"class_year"));
    const QString school_year = trimmed_field(cls, u"school_year");
    if (month != 0 && year != 0) {
        label += QStringLiteral(" — %1/%2").arg(two_digits(month)).arg(year);
    } else if (!school_year.isEmpty()) {
        label += QStringLiteral(" — ") + school_year;
        const QString semester = trimmed_field(cls, u"semester");
        if (!semester.isEmpty())
            label += QStringLiteral(" / ") + semester;
    }
    const QString start = trimmed_field(cls, u"expected_start_date");
    if (!start.isEmpty())
        label += QStringLiteral(" (bắt đầu ") + start + u')';
    // Trims dashes and spaces from both ends. A nameless class would otherwise read " — 12/2024"
    // and now gives "12/2024".
    static const QRegularExpression ENDS(QStringLiteral("^[\\s—]+|[\\s—]+$"));
    return label.remove(ENDS);
}

// Looks the template up by its name pattern. An export that is given its own template path does
// not come here.
QString resolve_education_journal_template() {
    if (auto path = resolve_mau_glob(JOURNAL_TEMPLATE_GLOB))
        return *path;
    throw FileError(QStringLiteral("Không tìm thấy mẫu Excel sổ nhật ký giáo dục trong thư mục mau/."));
}

// Estimates the height a row needs for its wrapped texts. The line count comes from the cell with
// the most lines and the font from the largest one, which need not be the same cell.
double journal_row_height(const std::vector<JournalRowCell>& cells) {
    qint64 lines = 1;
    double font = 12;
    for (const JournalRowCell& cell : cells) {
        if (cell.text.isEmpty())
            continue;
        // Takes nine tenths of the column width as characters per line, and at least 6, which also
        // keeps the division below from dividing by 0.
        const qint64 usable = std::max<qint64>(6, qint64(std::floor(cell.width * 0.9)));
        qint64 need = 0;
        // Each part between line breaks wraps by itself, rounded up, and an empty part still takes
        // a line. At width 32 there are 28 characters per line, so 60 characters need 3 lines.
        for (const QString& part : cell.text.split(u'\n'))
            need += std::max<qint64>(1, (std::max<qint64>(1, part.size()) + usable - 1) / usable);
        lines = std::max(lines, need);
        font = std::max(font, cell.font_size > 0 ? cell.font_size : 12.0);
    }
    const double line_height = std::max(14.0, font * 1.25);
    // Three lines at font 12 give 6 + 3 × 15 = 51. The limits hold a row between 18 and 150, so a
    // very long note, ten lines or more at that font, does not get its full height.
    return std::clamp(6 + double(lines) * line_height, 18.0, 150.0);
}

// Writes all entries to a single sheet and returns how many there were. The sheet is renamed first
// because the later calls address it by the standard name.
int export_education_journal_combined(const QString& output_path, const JournalExportOptions& options) {
    auto [editor, sheet] = open_journal(options.rows.empty(), options.template_path);
    if (sheet != JOURNAL_SHEET_NAME)
        editor.rename_sheet(sheet, JOURNAL_SHEET_NAME);
    fill_journal_header(editor, JOURNAL_SHEET_NAME, options.center, options.year, std::nullopt);
    fill_entries(editor, JOURNAL_SHEET_NAME, options.rows);
    save_journal(editor, output_path);
    return int(options.rows.size());
}

// Writes one sheet per class and returns the number of entries over all of them. A class without
// rows still gets its sheet, with a total of 0.
int export_education_journal(const QString& output_path, const JournalClassExportOptions& options) {
    auto [editor, journal] = open_journal(options.class_exports.empty(), options.template_path);
    // Starts with the template sheet's name, so that a class of the same name does not clash with
    // it while it is still being copied from.
    QStringList used = editor.sheet_names();
    int total = 0;
    int position = 0;
    for (const JournalClassExport& item : options.class_exports) {
        ++position;
        const QString name =
            unique_sheet_name(journal_sheet_base(item.class_name, position), used, QStringLiteral("_%1"));
        // Each class copies the untouched template sheet. Filling `journal` itself would hand one
        // class's rows and shifted layout on to the next.
        editor.copy_sheet(journal, name);
        fill_journal_header(editor, name, options.center, options.year, item.class_name);
        fill_entries(editor, name, item.rows);
        total += int(item.rows.size());
    }
    // The pattern sheet goes only after the last copy. open_journal has refused an empty list, so
    // at least one class sheet remains in the workbook.
    editor.remove_sheet(journal);
    save_journal(editor, output_path);
    return total;
}
