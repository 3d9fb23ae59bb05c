#pragma once

#include "core/value.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The education business journal: the money the center's teaching business
// took in over a year (tuition payments, stock sales, and confirmed refunds as
// negative amounts), one row each in time order, filled into the household
// business journal template. The builders are pure; the writers read their
// own copy of the template and write one file.

inline const QString JOURNAL_TEMPLATE_GLOB = QStringLiteral("FILE SỔ NHẬT KÝ GIÁO DỤC*.xlsx");
inline const QString JOURNAL_SHEET_NAME = QStringLiteral("SỔ S1a");
inline constexpr int JOURNAL_DATA_START = 11;
inline constexpr int JOURNAL_TEMPLATE_DATA_ROWS = 15;
inline constexpr int JOURNAL_TOTAL_ROW_TEMPLATE = 26;
inline constexpr int JOURNAL_SIGNATURE_ROW_TEMPLATE = 28;
inline const QString JOURNAL_DATE_FORMAT = QStringLiteral("dd/mm/yyyy");

inline const QString JOURNAL_CATEGORY_TEACHING = QStringLiteral("Dạy Học");
inline const QString JOURNAL_CATEGORY_SALES = QStringLiteral("Bán hàng");

struct JournalEntry {
    QDate date;
    // The local wall-clock moment used for ordering, without a zone.
    std::optional<QDateTime> sort_ts;
    QString student_name;
    QString class_name;
    QString description;
    QString evidence;
    QString category;
    qint64 amount = 0;  // negative for a refund
    QString note;
};

struct JournalClassExport {
    QString class_name;
    std::vector<JournalEntry> rows;
};

// A payment, refund or update time as the local wall-clock time it names:
// a stored instant (a date-time, or ISO or "yyyy-mm-dd hh:mm:ss" text, which
// this system writes in UTC) in the local zone; "dd/mm/yyyy hh:mm" and
// date-only text as written, a date at midnight. Nothing for anything else.
std::optional<QDateTime> read_journal_time(const Value& value);

// The first letter of each word, upper case, at most 6; "HV" for no name.
QString name_initials(const QString& name);

struct LineMovementView;

// A payment on a bill as the books count it, with the line it is on and the
// local moment it came.
struct JournalPayment {
    const Document& line;
    const LineMovementView& movement;
    const QDateTime& moment;
};
// Every payment on the bill: each payment movement of its lines and of the
// lines removed from it, at the moment it came, else the bill's update or
// creation time, else midnight of the last day of the bill's start month.
// A bill without a start year and month holds none. Refunds are the
// adjustments' (journal_refund).
void for_each_journal_payment(const Document& bill, const std::function<void(const JournalPayment&)>& visit);

// A refund handed back as the books count it.
struct JournalRefund {
    qint64 amount = 0;  // above 0
    // The month refunded, when the adjustment names one.
    qint64 year = 0;
    qint64 month = 0;
    bool has_period = false;
    // When it was handed back (else updated or created), as local wall time;
    // without any time, midnight of the 28th of the month refunded.
    QDateTime moment;
};
// Nothing for an adjustment that is inactive, cancelled, not handed back,
// for no money, or without any time or month refunded.
std::optional<JournalRefund> journal_refund(const Document& adjustment);

// One entry per bill line with a paid amount other than 0, dated by the
// line's payment time. Completed bills count like open ones.
std::vector<JournalEntry> build_journal_entries_from_bills(const std::vector<Document>& bills,
                                                           bool sort_by_time = false);

struct IssueEntryOptions {
    std::optional<int> year{};
    std::optional<int> month_to{};
    bool sort_by_time = false;
};
// One entry per active issue with a total above 0, dated by its issue date.
std::vector<JournalEntry> build_journal_entries_from_issues(const std::vector<Document>& issues,
                                                            const IssueEntryOptions& options = {});

struct RefundEntryOptions {
    std::optional<int> year{};
    std::optional<int> month_to{};
    // Adjustments of other classes are left out; those naming no class stay.
    std::optional<QSet<QString>> class_ids{};
    bool sort_by_time = false;
};
// One negative entry per listed, uncancelled adjustment whose refund was handed back.
std::vector<JournalEntry> build_journal_entries_from_refunds(const std::vector<Document>& adjustments,
                                                             const RefundEntryOptions& options = {});

// The journal's order: by moment, money received before money paid back at
// the same moment, then category, class, person and description. Stable.
void sort_journal_entries(std::vector<JournalEntry>& entries);
// The groups one after the other, in time order unless `sort_by_time` is false.
std::vector<JournalEntry> merge_journal_entries(const std::vector<std::vector<JournalEntry>>& groups,
                                                bool sort_by_time = true);

// Entries by class name ("Lớp" for none), each keeping entry order; the
// classes of `class_order` first in its order, the others after them as
// they first appear; without an order, by name.
std::vector<JournalClassExport> group_entries_by_class(
    const std::vector<JournalEntry>& entries, const std::optional<QStringList>& class_order = std::nullopt);

// The classes ordered by (class_year, class_month, expected start date,
// creation time, lower-case name).
std::vector<Document> sort_classes_by_time(const std::vector<Document>& classes);
// "A1 — 09/2025 (bắt đầu 05/09/2025)".
QString class_display_label(const Document& cls);

// The journal template from the "mau" folders. Throws FileError
// "Không tìm thấy mẫu Excel sổ nhật ký giáo dục trong thư mục mau/." without one.
QString resolve_education_journal_template();

// The data rows' height in points for cells of the given texts, widths (in
// characters) and font sizes; see the writer.
struct JournalRowCell {
    QString text;
    double width = 0;
    double font_size = 0;
};
double journal_row_height(const std::vector<JournalRowCell>& cells);

struct JournalExportOptions {
    std::vector<JournalEntry> rows{};
    Document center{};  // `representative`, `name`, `tax_code`, `address`
    std::optional<int> year{};
    // Looked up with resolve_education_journal_template when not given.
    std::optional<QString> template_path{};
};
// Every entry on the one sheet "SỔ S1a"; returns the number of entries.
// Throws ValidationError "Không có dữ liệu thu học phí để xuất." without any.
int export_education_journal_combined(const QString& output_path, const JournalExportOptions& options);

struct JournalClassExportOptions {
    std::vector<JournalClassExport> class_exports{};
    Document center{};
    std::optional<int> year{};
    std::optional<QString> template_path{};
};
// One sheet per class; returns the number of entries over all classes.
int export_education_journal(const QString& output_path, const JournalClassExportOptions& options);
