/*
 * Builds lesson rows from curriculum, attendance and schedule documents, and fills a workbook
 * template with one sheet per class. The two halves are separate: build_teaching_log_rows returns
 * plain rows, and export_teaching_logs writes whatever rows its items carry. During an export one
 * editor holds the workbook in memory, and a spare copy of the empty template sheet supplies the
 * sheet of each class after the first. That copy has to be taken before any cell is filled and
 * removed before saving. Sheet titles share one set of used names, and the output is written in
 * the last step.
 */
#include "reports/teaching_log_excel.h"

#include "config/resources.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/attendance.h"
#include "models/weekdays.h"
#include "reports/workbook_editor.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Working name of the spare template sheet, which exists in the editor while the class sheets are
// being made.
const QString BLANK_SHEET = QStringLiteral("_blank_tpl");
const QString TEACHER_MARK = QStringLiteral("GIÁO VIÊN");
constexpr int FOOTER_SEARCH_ROWS = 5;
// Three characters below the limit leave room for a suffix such as "_12" without cutting the name
// further.
constexpr int SHEET_NAME_KEPT = 28;
constexpr int SHEET_NAME_MAX = 31;
constexpr double FALLBACK_ROW_HEIGHT = 40;

// A weekday as stored; nothing for a missing or empty value.
std::optional<int> stored_weekday(const Document& slot) {
    const Value day = slot.value(u"day_of_week");
    if (day.is_null() || (day.is_string() && day.as_string().trimmed().isEmpty()))
        return std::nullopt;
    const std::optional<qint64> number = read_whole_number(day);
    // A value that cannot be read as a whole number counts as no weekday. The range is not checked
    // here, so code that indexes WEEKDAY_LABELS with the result must check it.
    if (!number)
        return std::nullopt;
    return int(*number);
}

// Gives "08:00-09:30" for a full slot and the start alone when the end is missing. An end without
// a start gives empty text, which makes slot_for_date fall back to a weekday name.
QString slot_label(const Document& slot) {
    const QString start = trimmed_field(slot, u"start_time");
    const QString end = trimmed_field(slot, u"end_time");
    if (!start.isEmpty() && !end.isEmpty())
        return start + u'-' + end;
    return start;
}

QString weekday_name(std::optional<int> day) {
    return day && *day >= 0 && *day < WEEKDAY_LABELS.size() ? WEEKDAY_LABELS[*day] : QString();
}

// Picks the shift text for one lesson. The earliest slot on the session's weekday wins; when the
// date is unreadable or no slot falls on that weekday, `fallback` (the lesson number less one)
// walks through the sorted slots in turn. The fallback must not be negative.
QString slot_for_date(const Value& session_date, const std::vector<Document>& slot_docs, int fallback) {
    std::vector<Document> kept;
    for (const Document& slot : slot_docs) {
        const Value active = slot.value(u"is_active");
        // A slot is dropped when the flag is an explicit false; a missing or non-boolean flag
        // keeps it.
        if (!(active.is_bool() && !active.as_bool()))
            kept.push_back(slot);
    }
    // Also guards the modulo below, which would otherwise divide by zero.
    if (kept.empty())
        return {};
    std::stable_sort(kept.begin(), kept.end(), [](const Document& a, const Document& b) {
        // Slots without a weekday sort as day 0, which affects the rotation but not the match by
        // date below.
        const int day_a = stored_weekday(a).value_or(0);
        const int day_b = stored_weekday(b).value_or(0);
        if (day_a != day_b)
            return day_a < day_b;
        return field_text(a, u"start_time") < field_text(b, u"start_time");
    });
    if (const std::optional<DateTime> day = normalize_session_date(session_date)) {
        const int weekday = weekday_of(day->to_qdatetime().date());
        const Document* earliest = nullptr;
        for (const Document& slot : kept) {
            // An empty optional differs from every number, so a slot without a weekday is passed
            // over here.
            if (stored_weekday(slot) != weekday)
                continue;
            if (!earliest || field_text(slot, u"start_time") < field_text(*earliest, u"start_time"))
                earliest = &slot;
        }
        if (earliest) {
            const QString label = slot_label(*earliest);
            return label.isEmpty() ? WEEKDAY_LABELS[weekday] : label;
        }
    }
    // With three kept slots, lesson 5 arrives as fallback 4, and 4 % 3 = 1 picks the second slot.
    const Document& slot = kept[size_t(fallback) % kept.size()];
    const QString label = slot_label(slot);
    return label.isEmpty() ? weekday_name(stored_weekday(slot)) : label;
}

// Counts the records marked present or trial. No records at all gives nothing, so the cell stays
// empty, whereas records that are all of another status give 0.
std::optional<qint64> attendance_count(const Document& session) {
    // Kept in a local so that a reference into it stays valid during the loop.
    const Value stored = session.value(u"records");
    const Array& records = stored.as_array();
    if (records.empty())
        return std::nullopt;
    qint64 count = 0;
    for (const Value& record : records) {
        const QString status = field_text(record.as_document(), u"status");
        if (status == u"present" || status == u"trial")
            ++count;
    }
    return count;
}

// Trimming lets ids and labels match despite surrounding blanks; the lookups in
// build_teaching_log_rows trim their side as well.
QString session_key(const Document& doc, QStringView key) {
    return field_text(doc, key).trimmed();
}

StyleChange alignment(const QString& horizontal) {
    StyleChange change;
    change.horizontal = horizontal;
    change.vertical = QStringLiteral("center");
    change.wrap = true;
    return change;
}

// Derives the new style from the one the cell has now, so any style copy onto the cell must come
// first. The column letter is computed as a single character (column 3, row 5 gives "C5"), which
// limits this to columns 1 to 26.
void align_cell(WorkbookEditor& editor, const QString& sheet, int row, int column,
                const QString& horizontal) {
    const QString reference = QStringLiteral("%1%2").arg(QChar(u'A' + column - 1)).arg(row);
    const int style = editor.derive_style(editor.style_index(sheet, reference), alignment(horizontal));
    editor.set_style_index(sheet, row, column, style);
}

// A null value empties the cell instead of storing an empty string in it.
Value text_or_null(const QString& text) {
    return text.isEmpty() ? Value() : Value(text);
}

// Writes one class's lessons and returns their number, not counting the blank numbered lines. The
// template has 48 lines in rows 2 to 49. With 50 lessons, surplus is 2: two rows go in at row 50,
// the lessons fill rows 2 to 51 and the footer moves to row 52.
int fill_log_sheet(WorkbookEditor& editor, const QString& sheet, const std::vector<TeachingLogRow>& rows,
                   const QString& teacher_name) {
    const int row_count = int(rows.size());
    const int lines = std::max(row_count, teaching_log::TEMPLATE_DATA_ROWS);
    const int surplus = std::max(0, row_count - teaching_log::TEMPLATE_DATA_ROWS);
    const int last_template_row = teaching_log::DATA_START_ROW + teaching_log::TEMPLATE_DATA_ROWS - 1;
    if (surplus > 0) {
        const double first_height = editor.row_height(sheet, teaching_log::DATA_START_ROW);
        // Inserting at the footer's first row pushes the footer down, so lessons beyond the 48th
        // do not overwrite it.
        editor.insert_rows(sheet, teaching_log::FOOTER_START_ROW, surplus);
        for (int row = teaching_log::FOOTER_START_ROW; row < teaching_log::FOOTER_START_ROW + surplus;
             ++row) {
            for (int column = 1; column <= teaching_log::COLUMNS; ++column) {
                const QChar letter(u'A' + column - 1);
                // The new rows take their look from the last template line, which lies above the
                // insertion and so has not moved.
                editor.copy_cell_style(sheet, QStringLiteral("%1%2").arg(letter).arg(last_template_row),
                                       QStringLiteral("%1%2").arg(letter).arg(row));
                align_cell(editor, sheet, row, column, QStringLiteral("center"));
            }
            editor.set_row_height(sheet, row, first_height > 0 ? first_height : FALLBACK_ROW_HEIGHT);
        }
    }
    for (int i = 0; i < lines; ++i) {
        const int row = teaching_log::DATA_START_ROW + i;
        std::vector<Value> values(teaching_log::COLUMNS);
        if (i < row_count) {
            const TeachingLogRow& line = rows[size_t(i)];
            // Values stand in column order A to G, and there must be exactly COLUMNS of them
            // because the loop below reads that many.
            values = {Value(line.buoi.value_or(i + 1)), text_or_null(line.ngay),
                      text_or_null(line.ca_day),        line.si_so ? Value(*line.si_so) : Value(),
                      text_or_null(line.noi_dung),      text_or_null(line.nhan_xet),
                      text_or_null(line.ky_ten)};
        } else {
            // Template lines past the last lesson get a running number; their other cells are set
            // to null, clearing anything the template held there.
            values[0] = Value(i + 1);
        }
        for (int column = 1; column <= teaching_log::COLUMNS; ++column) {
            editor.set_value(sheet, row, column, values[size_t(column - 1)]);
            const bool left = column == 5 || column == 6;
            align_cell(editor, sheet, row, column, left ? QStringLiteral("left") : QStringLiteral("center"));
        }
    }
    if (!teacher_name.isEmpty()) {
        // The search starts one row below the footer's first row and covers five rows: 51 to 55
        // without surplus, 53 to 57 with a surplus of 2.
        const int first = teaching_log::FOOTER_START_ROW + surplus + 1;
        for (int row = first; row < first + FOOTER_SEARCH_ROWS; ++row) {
            for (int column = 1; column <= teaching_log::COLUMNS; ++column) {
                if (editor.value(sheet, row, column).text().trimmed().toUpper() != TEACHER_MARK)
                    continue;
                // The name goes three rows below the first mark found, in the same column. Without
                // a mark in the searched rows the name is left out and the sheet is otherwise
                // complete.
                editor.set_value(sheet, row + 3, column, teacher_name);
                align_cell(editor, sheet, row + 3, column, QStringLiteral("center"));
                return row_count;
            }
        }
    }
    return row_count;
}

QString log_template_for(const std::optional<QString>& given) {
    if (!given)
        return resolve_teaching_log_template();
    // A path given by the caller is not replaced by the bundled template when it is missing; the
    // export fails instead.
    if (!QFileInfo(*given).isFile())
        throw FileError(QStringLiteral("Không tìm thấy mẫu Excel: ") + *given);
    return *given;
}

}  // namespace

QString resolve_teaching_log_template() {
    if (const std::optional<QString> found = resolve_mau_file(teaching_log::TEMPLATE_FILENAME))
        return *found;
    throw FileError(QStringLiteral("Không tìm thấy mẫu Excel '") + teaching_log::TEMPLATE_FILENAME +
                    QStringLiteral("'. Vui lòng đặt file trong thư mục mau/ của ứng dụng."));
}

QString teaching_log_date_text(const Value& value) {
    if (value.is_null())
        return {};
    if (value.is_date_time())
        return value.as_date_time().to_qdatetime().date().toString(QStringLiteral("dd/MM/yyyy"));
    const QString text = value.text().trimmed();
    if (text.isEmpty())
        return {};
    // 26 characters is the length of an ISO time with six fraction digits, so an offset after
    // those digits is cut off before matching. The full text is still what comes back when nothing
    // matches.
    const QString head = text.left(26);
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.\\d{1,6})?)?$"));
    static const QRegularExpression display(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    QDate date;
    if (const QRegularExpressionMatch match = iso.match(head); match.hasMatch()) {
        date = QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        const bool timed = !match.captured(4).isEmpty();
        // An impossible time voids the date too, so the stored text is shown unchanged.
        if (timed && (match.captured(4).toInt() > 23 || match.captured(5).toInt() > 59 ||
                      match.captured(6).toInt() > 59))
            date = QDate();
    } else if (const QRegularExpressionMatch shown = display.match(head); shown.hasMatch()) {
        // Goes through QDate so that "5/3/2024" becomes "05/03/2024", while an impossible day such
        // as 31/02/2024 is invalid and returns as typed.
        date = QDate(shown.captured(3).toInt(), shown.captured(2).toInt(), shown.captured(1).toInt());
    }
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : text;
}

std::vector<TeachingLogRow> build_teaching_log_rows(const std::vector<Document>& curriculum_sessions,
                                                    const std::vector<Document>& attendance_sessions,
                                                    const std::vector<Document>& schedule_slots) {
    // Both maps point into attendance_sessions, which must outlive them. When several sessions
    // share a key, the last one wins by curriculum id but the first one wins by label.
    QHash<QString, const Document*> by_curriculum;
    QHash<QString, const Document*> by_label;
    for (const Document& session : attendance_sessions) {
        const QString linked = session_key(session, u"curriculum_session_id");
        if (!linked.isEmpty())
            by_curriculum.insert(linked, &session);
        const QString label = session_key(session, u"session_label");
        if (!label.isEmpty() && !by_label.contains(label))
            by_label.insert(label, &session);
    }

    std::vector<const Document*> ordered;
    ordered.reserve(curriculum_sessions.size());
    for (const Document& session : curriculum_sessions)
        ordered.push_back(&session);
    const auto number_of = [](const Document* session) {
        return read_whole_number(session->value(u"session_number")).value_or(0);
    };
    // Lessons without a readable number count as 0 and come before the positive ones; the stable
    // sort keeps equal numbers in their given order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Document* a, const Document* b) { return number_of(a) < number_of(b); });

    std::vector<TeachingLogRow> rows;
    rows.reserve(ordered.size());
    for (const Document* lesson : ordered) {
        TeachingLogRow row;
        const qint64 stored = number_of(lesson);
        // A lesson stored without a number takes its position in the log: two unnumbered lessons
        // followed by one numbered 5 come out as 1, 2, 5.
        const qint64 number = stored != 0 ? stored : qint64(rows.size()) + 1;
        row.buoi = number;
        const QString label = trimmed_field(*lesson, u"label");
        const QString content = trimmed_field(*lesson, u"content");
        const Document* taught = by_curriculum.value(field_text(*lesson, u"_id").trimmed(), nullptr);
        if (!taught && !label.isEmpty())
            taught = by_label.value(label, nullptr);
        // A lesson with no attendance session keeps its number and content, with the date, shift,
        // count and remarks left empty.
        if (taught) {
            const Value date = taught->value(u"session_date");
            row.ngay = teaching_log_date_text(date);
            row.nhan_xet = trimmed_field(*taught, u"notes");
            // The clamp keeps the rotation index from going below zero when a stored lesson number
            // is negative.
            row.ca_day = slot_for_date(date, schedule_slots, int(std::max<qint64>(0, number - 1)));
            row.si_so = attendance_count(*taught);
        }
        row.noi_dung = content.isEmpty() ? label : content;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString safe_log_sheet_name(const QString& name, QSet<QString>& used) {
    QString base;
    // Combining marks are kept so that accented letters stored in decomposed form survive; "10A/2"
    // becomes "10A_2".
    for (const QChar ch : name.trimmed())
        base +=
            ch.isLetterOrNumber() || ch.isMark() || ch == u' ' || ch == u'_' || ch == u'-' ? ch : QChar(u'_');
    if (base.isEmpty())
        base = QStringLiteral("Lop");
    base = base.left(SHEET_NAME_KEPT);
    // The spreadsheet program refuses two sheets whose names differ only in
    // letter case, so uniqueness is judged case-folded.
    QString title = base;
    for (int suffix = 2; used.contains(title.toCaseFolded()); ++suffix) {
        const QString tail = QStringLiteral("_%1").arg(suffix);
        // The base gives way to the suffix: "_2" leaves all 28 characters, while "_100" cuts the
        // base to 27 so the title stays at 31.
        title = base.left(SHEET_NAME_MAX - int(tail.size())) + tail;
    }
    // The set holds case-folded titles, so a caller that fills it beforehand must fold its entries
    // too.
    used.insert(title.toCaseFolded());
    return title;
}

int export_teaching_logs(const QString& output_path, const TeachingLogExportOptions& options) {
    const QString template_path = log_template_for(options.template_path);
    if (options.logs.empty())
        throw ValidationError(QStringLiteral("Không có dữ liệu sổ theo dõi dạy học."));
    WorkbookEditor editor(template_path);
    const QString source = editor.active_sheet();
    // Taken while the sheet is still empty, because the first class is written into the source
    // sheet itself and later classes need a clean one.
    editor.copy_sheet(source, BLANK_SHEET);

    QSet<QString> used;
    int total = 0;
    for (size_t index = 0; index < options.logs.size(); ++index) {
        const TeachingLogItem& item = options.logs[index];
        const QString wanted =
            item.class_name.trimmed().isEmpty() ? QStringLiteral("Lop_%1").arg(index + 1) : item.class_name;
        const QString title = safe_log_sheet_name(wanted, used);
        if (index == 0) {
            if (title != source)
                editor.rename_sheet(source, title);
        } else {
            editor.copy_sheet(BLANK_SHEET, title);
        }
        total += fill_log_sheet(editor, title, item.rows, item.teacher_name.trimmed());
    }
    editor.remove_sheet(BLANK_SHEET);
    if (!options.center_name.isEmpty()) {
        try {
            editor.set_document_title(QStringLiteral("Sổ theo dõi dạy học — ") + options.center_name);
        } catch (const std::exception&) {
            // The title is a nicety; the log is written without it.
        }
    }
    // Any exception thrown while the sheets are being filled leaves before this point, so the
    // output path is not touched.
    editor.save(output_path);
    return total;
}
