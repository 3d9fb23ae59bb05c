/*
 * Writes attendance workbooks in two ways: a history table built from nothing, and class sheets
 * made by filling copies of a template. The second way runs from the public export calls through
 * export_attendance_classes, which chooses one sheet per class or one per month. Both choices open
 * a WorkbookEditor and hand it to a SheetSequence, which supplies a fresh template sheet for each
 * title and has fill_attendance_sheet write into it. Its finish call must come last, since it
 * drops the spare sheet and saves. Missing templates and empty selections are reported by
 * throwing; the class exports return a count of students.
 */
#include "reports/attendance_excel.h"

#include "config/resources.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/attendance.h"
#include "models/classroom.h"
#include "reports/excel_style.h"
#include "reports/student_contact.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "utils/display_dates.h"

#include <QDate>
#include <QFileInfo>
#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>

namespace {

const QString HISTORY_SHEET = QStringLiteral("DiemDanh");
const QString SOURCE_SHEET = QStringLiteral("Điểm danh");
// Title of the untouched template copy that SheetSequence keeps while it works; finish removes it
// before saving.
const QString SPARE_SHEET = QStringLiteral("_blank");
const QString BLANK_TEXT = QStringLiteral("………………");
const QString WHOLE_PERIOD = QStringLiteral("TOÀN BỘ");
const QString NO_SESSIONS = QStringLiteral("Không có buổi điểm danh trong phạm vi đã chọn.");
const QString NO_CLASSES = QStringLiteral("Không có lớp trong phạm vi đã chọn.");
// Pattern handed to unique_sheet_name for telling apart titles that would otherwise be equal.
const QString SUFFIX = QStringLiteral("_%1");

// ---- history table ---------------------------------------------------------

void write_history(ReportWorkbook& book, const std::vector<AttendanceHistoryLine>& rows) {
    const auto fonts = report_fonts();
    const auto fills = report_fills();
    const auto align = report_alignments();
    const ReportBorder border = report_border();
    const ReportAlignment center = align.value(QStringLiteral("center"));
    const ReportAlignment left = align.value(QStringLiteral("left"));
    constexpr int COLUMNS = 8;
    // The title and the export date take rows 1 and 2, so data starts at row 4. The freeze point
    // "A4" and the repeated rows "1:3" further down depend on this number.
    constexpr int HEADER_ROW = 3;

    ReportSheet sheet(book.add_sheet(HISTORY_SHEET), book.formats());
    sheet.put_merged(
        1, 1, COLUMNS,
        styled_cell(QStringLiteral("BẢNG TỔNG HỢP ĐIỂM DANH"), fonts.value(QStringLiteral("title")),
                    fills.value(QStringLiteral("title")), center));
    sheet.set_height(1, 28);
    sheet.put_merged(2, 1, COLUMNS,
                     styled_cell(QString(QStringLiteral("Ngày xuất: ") + today_display_date()),
                                 fonts.value(QStringLiteral("meta")), std::nullopt, left));
    sheet.set_height(2, 20);

    const QStringList headers{QStringLiteral("Lớp"),         QStringLiteral("Ngày"),
                              QStringLiteral("Buổi"),        QStringLiteral("Tổng HV"),
                              QStringLiteral("Có học (X)"),  QStringLiteral("Nghỉ phép (P)"),
                              QStringLiteral("Học thử (T)"), QStringLiteral("Nghỉ không phép")};
    for (int c = 0; c < COLUMNS; ++c)
        sheet.put(HEADER_ROW, c + 1,
                  styled_cell(headers[c], fonts.value(QStringLiteral("header")),
                              fills.value(QStringLiteral("header")), center, border));
    sheet.set_height(HEADER_ROW, 24);

    const ReportFont body = fonts.value(QStringLiteral("body"));
    int row = HEADER_ROW;
    for (const AttendanceHistoryLine& line : rows) {
        ++row;
        // The first data row is plain and the second shaded: row 4 gives (4 - 3) % 2 = 1, row 5
        // gives 0.
        const std::optional<ReportFill> alt =
            (row - HEADER_ROW) % 2 == 0 ? std::optional<ReportFill>(fills.value(QStringLiteral("alt")))
                                        : std::nullopt;
        CellStyle text_style{body, alt, left, border, {}};
        sheet.put_text(row, 1, line.class_name, text_style);
        sheet.put_text(row, 2, line.session_date, text_style);
        sheet.put_text(row, 3, line.session_label, text_style);
        // Must stay in the order of the last five headers, from the class total to absence without
        // leave, because the column is worked out from the position alone.
        const qint64 counts[] = {line.total, line.present, line.excused, line.trial, line.absent};
        for (int c = 0; c < 5; ++c)
            sheet.put(row, 4 + c, styled_cell(counts[c], body, alt, center, border));
        sheet.set_height(row, 22);
    }
    // Still the header row when there are no lines, which is why the total row and the filter
    // below are both skipped then.
    const int last_data_row = row;

    if (!rows.empty()) {
        const int total_row = last_data_row + 1;
        const ReportFont bold = fonts.value(QStringLiteral("body_bold"));
        const ReportFill title_fill = fills.value(QStringLiteral("title"));
        sheet.put_merged(total_row, 1, 3,
                         styled_cell(QStringLiteral("Tổng"), bold, title_fill, left, border));
        lxw_format* format = book.formats().format_for(CellStyle{bold, title_fill, center, border, {}});
        for (int c = 4; c <= COLUMNS; ++c) {
            const QString letters = column_letters(c);
            // Each arg call fills the lowest-numbered place left, and "%1" stands twice, so the
            // letters go to both ends. Two data rows give =SUM(D4:D5) for column D, written in row
            // 6.
            const QByteArray formula = QStringLiteral("=SUM(%1%2:%1%3)")
                                           .arg(letters)
                                           .arg(HEADER_ROW + 1)
                                           .arg(last_data_row)
                                           .toUtf8();
            // libxlsxwriter counts rows and columns from 0, while this function's own numbers
            // count from 1; hence the two subtractions.
            worksheet_write_formula(sheet.handle(), lxw_row_t(total_row - 1), lxw_col_t(c - 1),
                                    formula.constData(), format);
        }
        sheet.set_height(total_row, 22);
    }

    const double widths[] = {26, 14, 20, 12, 12, 12, 12, 14};
    for (int c = 0; c < COLUMNS; ++c)
        worksheet_set_column(sheet.handle(), lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    apply_print_setup(sheet.handle(), {.landscape = true,
                                       .freeze = QStringLiteral("A4"),
                                       .title_rows = QStringLiteral("1:3"),
                                       .fit_width = true});
    // The filter runs from the header to the last data row and leaves the total row out, so that
    // filtering or sorting does not treat the total as one more class.
    if (!rows.empty())
        worksheet_autofilter(sheet.handle(), lxw_row_t(HEADER_ROW - 1), 0, lxw_row_t(last_data_row - 1),
                             lxw_col_t(COLUMNS - 1));
}

// ---- sheet names -----------------------------------------------------------

QString clean_class_name(const QString& name) {
    // Letters of any script and digits are kept, so Vietnamese names stay readable, while "6A/1"
    // becomes "6A_1". Only a name that is empty or all blanks falls back to "Lop"; one made of
    // symbols turns into underscores.
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar ch : name)
        cleaned += (ch.isLetterOrNumber() || ch == u' ' || ch == u'_' || ch == u'-') ? ch : QChar(u'_');
    cleaned = cleaned.trimmed();
    return cleaned.isEmpty() ? QStringLiteral("Lop") : cleaned;
}

// `used` holds every title already given; a workbook cannot hold two names
// that differ only in letter case, so "6a" and "6A" must not share one.
QString safe_class_sheet_name(const QString& class_name, QStringList& used) {
    // Cleaning and cutting come before the uniqueness check. Two long names may become equal once
    // cut, and a check on the full names would not notice.
    return unique_sheet_name(cut_text(clean_class_name(class_name), MAX_SHEET_NAME_LENGTH), used, SUFFIX);
}

QString month_sheet_title(int month, int year, const QString& class_name, bool with_class,
                          QStringList& used) {
    const QString base = QStringLiteral("T") + two_digits(month) + u'_' + QString::number(year);
    QString title = base;
    if (with_class) {
        // The class name is shortened to make room, so the month and year stay whole. Under
        // Excel's limit of 31 characters, a base such as T03_2025 takes 8 and the underscore 1,
        // leaving 22 for the class.
        const qsizetype room = std::max<qsizetype>(1, MAX_SHEET_NAME_LENGTH - base.size() - 1);
        title = cut_text(cut_text(clean_class_name(class_name), room) + u'_' + base, MAX_SHEET_NAME_LENGTH);
    }
    return unique_sheet_name(title, used, SUFFIX);
}

// ---- filling a sheet -------------------------------------------------------

QString report_title(const QString& class_name, const QString& period, const QString& schedule,
                     const QString& curriculum, const QString& teacher) {
    // Dots stand in for a schedule, curriculum or teacher that is missing or blank, leaving a
    // place to fill in by hand. Class name and period are used as given.
    const auto or_blank = [](const QString& text) { return text.trimmed().isEmpty() ? BLANK_TEXT : text; };
    return QStringLiteral("DANH SÁCH ĐIỂM DANH LỚP ") + class_name + QStringLiteral(" | ") + period + u'\n' +
           QStringLiteral("Ca học/Giờ học: ") + or_blank(schedule) + QStringLiteral(" | Chương trình: ") +
           or_blank(curriculum) + u'\n' + QStringLiteral("Giáo viên phụ trách: ") + or_blank(teacher);
}

QString month_period(int month, int year) {
    return QStringLiteral("THÁNG ") + two_digits(month) + u' ' + QString::number(year);
}

QString cell_ref(int row, int column) {
    return column_letters(column) + QString::number(row);
}

QString hex_color(const QString& color) {
    QString hex = color;
    hex.remove(u'#');
    return hex;
}

// What one sheet shows. The name is held apart from the source because export_per_class may
// replace an empty one, and the sessions because a month's sheet takes only part of the class's
// list.
struct SheetContent {
    QString class_name;
    QString period;
    // Borrowed, and read without a null test: it must point to an export that lives until the
    // sheet is filled.
    const AttendanceClassExport* source = nullptr;
    std::vector<Document> sessions;
};

// Opens the heading area so the session band and the absence column can
// move right of column T.
void widen_heading(WorkbookEditor& editor, const QString& sheet, int absence_col) {
    // Excel does not accept overlapping merged ranges, so the old ones must go before wider ones
    // are made. Those that start in row 1, or start in the first four rows and reach the session
    // columns, are undone; a range that cannot be parsed is left alone.
    for (const QString& range : editor.merged_ranges(sheet)) {
        const QStringList corners = range.split(u':');
        const auto first = parse_cell_reference(corners.value(0));
        const auto last = parse_cell_reference(corners.value(corners.size() > 1 ? 1 : 0));
        if (!first || !last)
            continue;
        if ((first->first <= 4 && last->second >= attendance_report::SESSION_COL_START) || first->first == 1)
            editor.unmerge_range(sheet, range);
    }
    editor.merge_range(sheet, QStringLiteral("A1:") + cell_ref(1, absence_col));
    // The template's absence heading stands where a session column will now be, so its text is
    // cleared before the band is merged across it.
    editor.clear_cell(sheet, 2, attendance_report::ABSENCE_COL);
    editor.set_value(sheet, 2, attendance_report::SESSION_COL_START,
                     QStringLiteral("Điểm danh theo từng buổi học"));
    editor.merge_range(
        sheet, cell_ref(2, attendance_report::SESSION_COL_START) + u':' + cell_ref(2, absence_col - 1));
    // The new columns take the look of the template's last session and absence columns.
    for (int row = 2; row <= 4; ++row) {
        for (int column = attendance_report::ABSENCE_COL; column < absence_col; ++column)
            editor.copy_cell_style(sheet, cell_ref(row, attendance_report::ABSENCE_COL - 1),
                                   cell_ref(row, column));
        editor.copy_cell_style(sheet, cell_ref(row, attendance_report::ABSENCE_COL),
                               cell_ref(row, absence_col));
    }
    editor.set_value(sheet, 2, absence_col, QStringLiteral("Số buổi vắng"));
    editor.merge_range(sheet, cell_ref(2, absence_col) + u':' + cell_ref(4, absence_col));
}

// Times New Roman at the size, vertically centred and wrapped.
StyleChange text_look(double size, bool bold, const QString& horizontal) {
    // Holds no colours or borders; callers take the returned change and add their own.
    StyleChange change;
    change.font_name = FONT_NAME;
    change.font_size = size;
    change.bold = bold;
    change.horizontal = horizontal;
    change.vertical = QStringLiteral("center");
    change.wrap = true;
    return change;
}

void style_cell(WorkbookEditor& editor, const QString& sheet, int row, int column,
                const StyleChange& change) {
    // The new style is derived from the one the cell already has, so the order of calls on a cell
    // matters: each builds on the result of the one before.
    const int base = editor.style_index(sheet, cell_ref(row, column));
    editor.set_style_index(sheet, row, column, editor.derive_style(base, change));
}

void fill_attendance_sheet(WorkbookEditor& editor, const QString& sheet, const SheetContent& content) {
    const AttendanceClassExport& cls = *content.source;
    const int session_count = int(content.sessions.size());
    // The template's number of session columns is a minimum, so a short list leaves spare columns.
    // Three sessions more than MAX_SESSION_COLUMNS put the absence column three places further
    // right than a short list does.
    const int columns = std::max(session_count, attendance_report::MAX_SESSION_COLUMNS);
    const int absence_col = attendance_report::SESSION_COL_START + columns;
    const QString border = report_border().color;

    // Has to run before the headings are styled: it copies cell styles into rows 2 to 4 and would
    // overwrite what the loops below set.
    if (session_count > attendance_report::MAX_SESSION_COLUMNS)
        widen_heading(editor, sheet, absence_col);

    editor.set_value(sheet, 1, 1,
                     report_title(content.class_name, content.period, cls.schedule_text, cls.curriculum_name,
                                  cls.teacher_name));
    const QString center = QStringLiteral("center");
    style_cell(editor, sheet, 1, 1, text_look(14, true, center));
    for (int row : {2, 4})
        for (int column = 1; column <= absence_col; ++column)
            style_cell(editor, sheet, row, column, text_look(10, true, center));

    StyleChange heading = text_look(9, true, center);
    heading.border_color = border;
    // Goes through the spare columns as well, which get the plain word "Ngày" in place of a date
    // and the same border as the used ones.
    for (int k = 0; k < columns; ++k) {
        const int column = attendance_report::SESSION_COL_START + k;
        editor.set_value(
            sheet, attendance_report::SESSION_HEADER_ROW, column,
            k < session_count ? session_day_label(content.sessions[size_t(k)]) : QStringLiteral("Ngày"));
        style_cell(editor, sheet, attendance_report::SESSION_HEADER_ROW, column, heading);
    }

    StyleChange plain = text_look(11, false, center);
    plain.font_color = QString();
    plain.border_color = border;
    int row = attendance_report::DATA_START_ROW;
    for (const Document& student : cls.students) {
        const QString student_id = field_text(student, u"_id");
        const auto [family, given] = split_vietnamese_name(field_text(student, u"full_name"));
        // One value for each of columns 1 to 7, in sheet order. The first is a running number
        // worked out from the row, so the student in the first data row gets 1.
        const QList<Value> personal{qint64(row - attendance_report::DATA_START_ROW + 1),
                                    family,
                                    given,
                                    extract_birth_year(field_text(student, u"date_of_birth")),
                                    field_text(primary_guardian(student), u"name").trimmed(),
                                    student_phone(student),
                                    student_admission_date(student)};
        for (int column = 1; column <= personal.size(); ++column) {
            editor.set_value(sheet, row, column, personal[column - 1]);
            StyleChange change = plain;
            // Columns 2 and 5 hold the family name and the guardian's name; the other personal
            // columns are centred.
            change.horizontal =
                (column == 2 || column == 5) ? QStringLiteral("left") : QStringLiteral("center");
            style_cell(editor, sheet, row, column, change);
        }

        // Stays empty when the export has no classroom or no joining date is found. It is looked
        // up once per student and given to status_for_student for each session.
        Value joined;
        if (cls.classroom)
            if (const std::optional<QDate> day =
                    student_class_join_as_date(*cls.classroom, student_id, &student))
                joined = day->toString(QStringLiteral("dd/MM/yyyy"));
        qint64 absences = 0;
        for (int k = 0; k < columns; ++k) {
            const int column = attendance_report::SESSION_COL_START + k;
            StyleChange change = plain;
            change.horizontal = QStringLiteral("center");
            if (k < session_count) {
                // A session that yields no status for the student is shown and counted as absent.
                // One session marked absent and one without a status therefore make two absences,
                // while other statuses add nothing.
                const QString status = status_for_student(content.sessions[size_t(k)], student_id, joined)
                                           .value_or(ATTENDANCE_ABSENT);
                if (status == ATTENDANCE_ABSENT)
                    ++absences;
                editor.set_value(sheet, row, column, attendance_mark(status));
                change.bold = true;
                // Both colours come from the status and override the plain look in this copy only,
                // so the next cell starts from plain again.
                change.font_color = hex_color(attendance_mark_color(status));
                change.fill_color = hex_color(attendance_mark_bg_color(status));
            } else {
                // Written even though there is nothing to show, so that text the template may hold
                // in a spare column does not remain.
                editor.set_value(sheet, row, column, QString());
            }
            style_cell(editor, sheet, row, column, change);
        }
        // A plain number, not a formula: changing a mark in the finished workbook does not change
        // it.
        editor.set_value(sheet, row, absence_col, absences);
        StyleChange absence_style = plain;
        absence_style.bold = true;
        absence_style.horizontal = QStringLiteral("center");
        style_cell(editor, sheet, row, absence_col, absence_style);
        editor.set_row_height(sheet, row, 22);
        ++row;
    }

    // Rows 1 to 4; the first is tall because report_title puts three lines of text in it.
    const double heights[] = {78, 22, 42, 20};
    for (int r = 0; r < 4; ++r)
        editor.set_row_height(sheet, r + 1, heights[r]);
    const double widths[] = {6, 18, 14, 8, 20, 14, 13};
    for (int c = 0; c < 7; ++c)
        editor.set_column_width(sheet, c + 1, c + 1, widths[c]);
    // One width for the whole session band, spare columns included, up to the column before the
    // absences.
    editor.set_column_width(sheet, attendance_report::SESSION_COL_START, absence_col - 1, 11);
    editor.set_column_width(sheet, absence_col, absence_col, 12);
    editor.freeze_panes(sheet, attendance_report::DATA_START_ROW, 1);
    editor.set_print_titles(sheet, 1, 4);
    editor.remove_data_validations(sheet);
}

QString attendance_template_for(const std::optional<QString>& given) {
    // Only an absent option selects the default template. A path that was given but is not a file
    // throws, so the caller never gets a different template without being told.
    if (!given)
        return resolve_attendance_report_template();
    if (!QFileInfo(*given).isFile())
        throw FileError(QStringLiteral("Không tìm thấy mẫu Excel: ") + *given);
    return *given;
}

// The template's attendance sheet alone, plus a spare copy of it that every
// further sheet is copied from.
QString prepare_template(WorkbookEditor& editor) {
    // Looks for the sheet by its title and otherwise takes the one that was active when the
    // template was last saved.
    QString source = editor.find_sheet(SOURCE_SHEET);
    if (source.isEmpty())
        source = editor.active_sheet();
    for (const QString& name : editor.sheet_names())
        if (name != source)
            editor.remove_sheet(name);
    // The copy has to be made now, while the sheet is unfilled: the first class or month is
    // written into the source sheet itself, and later copies would carry its students along.
    editor.copy_sheet(source, SPARE_SHEET);
    return source;
}

// Fills sheet after sheet: the template's own sheet first, then copies.
class SheetSequence {
public:
    explicit SheetSequence(WorkbookEditor& editor) : _editor(editor), _source(prepare_template(editor)) {
        // Reserved so that no class or month title can collide with the spare.
        _used << SPARE_SHEET;
    }

    // Shared by reference with the title functions, so that titles of one workbook are checked
    // against the same list.
    QStringList& used() { return _used; }

    // Expects a title obtained with used(), which keeps it apart from earlier ones. The sheet is
    // filled at once, so the content need not outlive the call.
    void add(const QString& title, const SheetContent& content) {
        if (_filled.isEmpty()) {
            // Renaming is skipped when the title already belongs to the source sheet.
            if (_editor.find_sheet(title) != _source)
                _editor.rename_sheet(_source, title);
        } else {
            _editor.copy_sheet(SPARE_SHEET, title);
        }
        _filled << _editor.find_sheet(title);
        fill_attendance_sheet(_editor, _filled.last(), content);
    }

    bool empty() const { return _filled.isEmpty(); }

    // At least one sheet must have been added, because everything not in _filled is removed.
    // export_per_class ensures this by refusing an empty list, export_per_month by testing
    // empty().
    void finish(const QString& output_path) {
        _editor.remove_sheet(SPARE_SHEET);
        for (const QString& name : _editor.sheet_names())
            if (!_filled.contains(name))
                _editor.remove_sheet(name);
        _editor.save(output_path);
    }

private:
    // A reference, so the editor must outlive the sequence; both exporters declare it first.
    WorkbookEditor& _editor;
    QString _source;
    QStringList _used;
    QStringList _filled;
};

std::vector<Document> sorted_sessions(const std::vector<Document>& sessions) {
    // The date of each session is worked out once here instead of at every comparison. The
    // pointers lead into the caller's vector, and documents are copied only after sorting.
    std::vector<std::pair<std::optional<DateTime>, const Document*>> keyed;
    keyed.reserve(sessions.size());
    for (const Document& session : sessions)
        keyed.emplace_back(normalize_session_date(session.value(u"session_date")), &session);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Sessions without a readable date come first, then the others from oldest to newest.
        // Equal dates, or two missing ones, are decided by label, and equal labels keep the order
        // they came in.
        if (a.first.has_value() != b.first.has_value())
            return !a.first.has_value();
        if (a.first && *a.first != *b.first)
            return *a.first < *b.first;
        return field_text(*a.second, u"session_label") < field_text(*b.second, u"session_label");
    });
    std::vector<Document> result;
    result.reserve(keyed.size());
    for (const auto& [day, session] : keyed)
        result.push_back(*session);
    return result;
}

int export_per_class(const QString& output_path, const std::vector<AttendanceClassExport>& exports,
                     const QString& template_path) {
    // Tested before the template is opened. A class without sessions is not refused: it gets a
    // sheet with its students and empty session columns.
    if (exports.empty())
        throw ValidationError(NO_CLASSES);
    WorkbookEditor editor(template_path);
    SheetSequence sheets(editor);
    int students = 0;
    for (size_t i = 0; i < exports.size(); ++i) {
        const AttendanceClassExport& cls = exports[i];
        // An unnamed class is called after its place in the list, counted from 1: the third
        // becomes Lop_3, both on the tab and in the heading.
        const QString name = cls.class_name.isEmpty()
                                 ? QStringLiteral("Lop_") + QString::number(qsizetype(i) + 1)
                                 : cls.class_name;
        const QString title = safe_class_sheet_name(name, sheets.used());
        sheets.add(title, {name, WHOLE_PERIOD, &cls, sorted_sessions(cls.sessions)});
        students += int(cls.students.size());
    }
    sheets.finish(output_path);
    return students;
}

int export_per_month(const QString& output_path, const std::vector<AttendanceClassExport>& exports,
                     const std::optional<QString>& given_template) {
    std::vector<std::pair<const AttendanceClassExport*, std::vector<MonthYear>>> kept;
    for (const AttendanceClassExport& cls : exports) {
        // Months asked for explicitly win; with none given, those that have dated sessions are
        // used. A class left with no month at all is dropped here.
        std::vector<MonthYear> months =
            cls.months && !cls.months->empty() ? *cls.months : months_from_sessions(cls.sessions);
        if (!months.empty())
            kept.emplace_back(&cls, std::move(months));
    }
    if (kept.empty())
        throw ValidationError(NO_SESSIONS);
    // Counts the classes that remain, not those passed in. It decides both whether tabs carry the
    // class name and whether empty months are left out.
    const bool several = kept.size() > 1;

    WorkbookEditor editor(attendance_template_for(given_template));
    SheetSequence sheets(editor);
    int students = 0;
    for (const auto& [cls, months] : kept) {
        bool got_sheet = false;
        for (const auto& [month, year] : months) {
            std::vector<Document> sessions = filter_sessions_by_month(cls->sessions, month, year);
            // With one class asked for January to March and sessions only in February, three
            // sheets are made. With two such classes, each gets only its February sheet.
            if (several && sessions.empty())
                continue;
            const QString title = month_sheet_title(month, year, cls->class_name, several, sheets.used());
            sheets.add(title, {cls->class_name, month_period(month, year), cls, std::move(sessions)});
            got_sheet = true;
        }
        // Added once per class however many months it fills, and not at all for a class whose
        // months were all skipped.
        if (got_sheet)
            students += int(cls->students.size());
    }
    // Possible when several classes remain but none has a session in its months. Throwing here
    // keeps finish from removing the last sheets and saving.
    if (sheets.empty())
        throw ValidationError(NO_SESSIONS);
    sheets.finish(output_path);
    return students;
}

AttendanceClassExport export_of(const AttendanceRangeExport& range, std::vector<MonthYear> months) {
    // Filled by position, so this order must follow the fields of AttendanceClassExport.
    return {range.class_name,      range.students,      range.sessions,  range.teacher_name,
            range.curriculum_name, range.schedule_text, range.classroom, std::move(months)};
}

}  // namespace

void export_attendance_history(const QString& output_path, const std::vector<AttendanceHistoryLine>& rows) {
    // An empty list still gives a workbook, with title and headings but no total row.
    ReportWorkbook book(output_path);
    write_history(book, rows);
    book.save();
}

QString resolve_attendance_report_template() {
    if (const std::optional<QString> found = resolve_mau_file(attendance_report::TEMPLATE_FILENAME))
        return *found;
    throw FileError(QStringLiteral("Không tìm thấy mẫu Excel '") + attendance_report::TEMPLATE_FILENAME +
                    QStringLiteral("'. Vui lòng đặt file trong thư mục mau/ của ứng dụng."));
}

int export_attendance_classes(const QString& output_path,
                              const std::vector<AttendanceClassExport>& class_exports,
                              const AttendanceExportOptions& options) {
    // The template is looked up before the list is tested, so here a missing template is reported
    // ahead of an empty selection. The monthly export tests its months first and looks for the
    // template afterwards.
    if (options.one_sheet_per_class)
        return export_per_class(output_path, class_exports, attendance_template_for(options.template_path));
    return export_per_month(output_path, class_exports, options.template_path);
}

int export_class_attendance_report_range(const QString& output_path, const AttendanceRangeExport& range) {
    // The range becomes a list with a single export, so the monthly path sees one class: its tabs
    // omit the class name and months without sessions keep their sheet.
    const std::vector<AttendanceClassExport> exports{export_of(
        range, iter_months_in_range(range.from_month, range.from_year, range.to_month, range.to_year))};
    return export_attendance_classes(output_path, exports, {.template_path = range.template_path});
}

int export_class_attendance_report(const QString& output_path, const AttendanceRangeExport& range, int month,
                                   int year) {
    // The same path as a range, with a list of just one month.
    const std::vector<AttendanceClassExport> exports{export_of(range, {{month, year}})};
    return export_attendance_classes(output_path, exports, {.template_path = range.template_path});
}

std::vector<MonthYear> iter_months_in_range(int from_month, int from_year, int to_month, int to_year) {
    // A month becomes a single count, year * 12 + month - 1, so a span across New Year needs no
    // special case. November 2024 is 24298 and February 2025 is 24301, which makes four months,
    // both ends included.
    int first = from_year * 12 + (from_month - 1);
    int last = to_year * 12 + (to_month - 1);
    // Ends given in the wrong order are exchanged, so the result has at least one month.
    if (first > last)
        std::swap(first, last);
    std::vector<MonthYear> months;
    months.reserve(size_t(last - first + 1));
    // Undoes the count: 24298 % 12 + 1 is 11 and 24298 / 12 is 2024.
    for (int index = first; index <= last; ++index)
        months.emplace_back(index % 12 + 1, index / 12);
    return months;
}

std::vector<MonthYear> months_from_sessions(const std::vector<Document>& sessions) {
    std::vector<MonthYear> months;
    // Sessions whose date cannot be read add no month, so a class with only such sessions gets an
    // empty list.
    for (const Document& session : sessions)
        if (const std::optional<DateTime> day = normalize_session_date(session.value(u"session_date"))) {
            const QDate date = day->to_qdatetime().date();
            months.emplace_back(date.month(), date.year());
        }
    // MonthYear holds the month first, so plain pair order would put January 2025 before December
    // 2024; the year is compared first instead.
    std::sort(months.begin(), months.end(), [](const MonthYear& a, const MonthYear& b) {
        return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    // unique removes only neighbouring duplicates and so depends on the sort above.
    months.erase(std::unique(months.begin(), months.end()), months.end());
    return months;
}
