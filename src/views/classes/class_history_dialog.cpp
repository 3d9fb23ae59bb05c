/*
 * Lists the classes handed to a modal dialog as finished, narrowed by a search text and by month
 * and year. The constructor builds the widgets, fills the year choices from the classes themselves
 * and ends with a first reload. Each later change of a filter or of the search text runs reload
 * again, which works from the full list in _classes and replaces _shown, the table rows and the
 * summary line. class_finish_date turns the stored finish value into a day for the year choices,
 * the sort order and the finish column alike.
 */
#include "views/classes/class_history_dialog.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "services/classroom_service.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/search_text.h"
#include "views/classes/column_widths.h"
#include "views/view_helpers.h"
#include "widgets/dialog_utils.h"
#include "widgets/list_page_shell.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace {

// "03/2026" when the class names both its month and its year, else its period label.
QString month_year_text(const Document& classroom) {
    const std::optional<qint64> month = read_whole_number(classroom["class_month"]);
    const std::optional<qint64> year = read_whole_number(classroom["class_year"]);
    // A zero counts as not set, just like a missing number. Month 3 with year 2026 gives
    // "03/2026", the month padded to two digits; month 0 with year 2026 falls through to the
    // period label.
    if (month && year && *month != 0 && *year != 0)
        return QStringLiteral("%1/%2").arg(*month, 2, 10, QLatin1Char('0')).arg(*year);
    return format_class_period(classroom);
}

}  // namespace

std::optional<QDate> class_finish_date(const Document& classroom) {
    const Value& value = classroom["finished_at"];
    if (value.is_date_time())
        return value.as_date_time().to_qdatetime().date();
    // A missing, null or numeric value ends here, so the parsing below only ever sees text.
    if (!value.is_string())
        return std::nullopt;
    const QString text = value.as_string().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The Vietnamese form is tried first and ISO 8601 is the fallback; text that fits neither
    // gives no date, and the class is then listed as undated.
    if (const std::optional<QDate> date = parse_vn_date(Value(text)))
        return date;
    // The date part as written: an offset, or Z, does not move the day.
    const QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (stamp.isValid())
        return stamp.date();
    return std::nullopt;
}

// The order of steps matters: reload reads both combos, the search field, the binder, the table
// and the summary label, so it may run only once all of them exist.
ClassHistoryDialog::ClassHistoryDialog(std::vector<Document> classes, QHash<QString, QString> teacher_names,
                                       QWidget* parent)
    : QDialog(parent), _classes(std::move(classes)), _teacher_names(std::move(teacher_names)) {
    const QString title = QStringLiteral("Lịch sử lớp đã kết thúc");
    setWindowTitle(title);
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    style_dialog(this);
    const Palette& palette = Palette::current();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    root->addWidget(heading);
    auto* hint =
        new QLabel(QStringLiteral("Các lớp đã đánh dấu kết thúc. Lọc theo tháng / năm ngày kết thúc, "
                                  "hoặc tìm theo tên lớp, giáo viên, ghi chú."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_MUTED));
    root->addWidget(hint);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(8);
    _search = style_search_field(new QLineEdit(this), 260);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên lớp, giáo viên, ghi chú…"));
    filters->addWidget(_search, 1);
    _month = new QComboBox(this);
    _month->addItem(QStringLiteral("Tất cả tháng"));
    // The number is kept as item data, apart from the label: March shows MONTH_LABELS[2] and
    // carries 3. The "all" entry above carries no data.
    for (int month = 1; month <= 12; ++month)
        _month->addItem(MONTH_LABELS[month - 1], month);
    filters->addWidget(_month);

    // The set drops duplicates and puts the newest year first. Starting it with the current year
    // means there is a year to pick even when no class supplies one.
    std::set<int, std::greater<>> years{today_year()};
    for (const Document& classroom : _classes) {
        if (const std::optional<QDate> finished = class_finish_date(classroom))
            years.insert(finished->year());
        // The class's own year is offered beside its finish year: a class of 2025 finished on
        // 02/01/2026 adds both 2025 and 2026.
        if (const std::optional<qint64> year = read_whole_number(classroom["class_year"]))
            years.insert(int(*year));
    }
    _year = new QComboBox(this);
    _year->addItem(QStringLiteral("Tất cả năm"));
    for (const int year : years)
        _year->addItem(QString::number(year), year);
    filters->addWidget(_year);
    for (QComboBox* combo : {_month, _year}) {
        combo->setMinimumHeight(36);
        style_combo_box(combo);
    }
    root->addLayout(filters);

    _summary = new QLabel(this);
    _summary->setStyleSheet(QStringLiteral("font-weight: 700;"));
    root->addWidget(_summary);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("classHistoryTable"));
    _table->setColumnCount(6);
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên lớp"), QStringLiteral("Tháng/Năm"),
                                       QStringLiteral("GV"), QStringLiteral("Kết thúc"),
                                       QStringLiteral("Ghi chú"), QStringLiteral("HV")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The name and the note stretch over what the four fixed columns leave.
    const std::vector<ColumnSpec> specs{{0, QHeaderView::Stretch, {}}, {1, QHeaderView::Fixed, 100},
                                        {2, QHeaderView::Fixed, 140},  {3, QHeaderView::Fixed, 110},
                                        {4, QHeaderView::Stretch, {}}, {5, QHeaderView::Fixed, 50}};
    configure_balanced_table(_table, specs);
    widen_to_headers(_table, specs);
    _table->setTextElideMode(Qt::ElideRight);
    root->addWidget(_table, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    // Buttons in a QDialog are auto-default unless told otherwise, so without this Enter in the
    // search field would press this button and close the dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    root->addLayout(footer);

    _binder = new PeriodFilterBinder(
        _month, _year, [this] { reload(); }, this);
    // Every key reloads at once: the list is in memory.
    connect(_search, &QLineEdit::textChanged, this, [this] { reload(); });

    apply_responsive_minimum(this, parent, {.preferred_width = 1100, .preferred_height = 680});
    fit_dialog_to_window(this, parent);
    reload();
}

// An unknown teacher id adds an empty string. The fields are joined by spaces into one text, so a
// keyword can also match across the end of one field and the start of the next.
QString ClassHistoryDialog::_search_text(const Document& classroom) const {
    return QStringList{classroom["name"].text(), _teacher_names.value(classroom["teacher_id"].text()),
                       classroom["finish_note"].text(), format_class_period(classroom)}
        .join(u' ');
}

void ClassHistoryDialog::reload() {
    _binder->ensure();
    ClassPeriodFilter period;
    period.year = combo_number(_year);
    period.month = combo_number(_month);
    // A search of blanks only becomes empty here and filters nothing. Keyword and class text both
    // go through fold_case, which must stay the same on both sides for a match.
    const QString keyword = fold_case(_search->text().trimmed());

    std::vector<Document> shown;
    for (const Document& classroom : _classes) {
        if (!class_operating_in_period(classroom, period))
            continue;
        if (!keyword.isEmpty() && !fold_case(_search_text(classroom)).contains(keyword))
            continue;
        shown.push_back(classroom);
    }
    // Latest finish first, the same day by name from Z to A, undated last.
    std::stable_sort(shown.begin(), shown.end(), [](const Document& a, const Document& b) {
        const std::optional<QDate> da = class_finish_date(a);
        const std::optional<QDate> db = class_finish_date(b);
        // When just one of the two has a date, that one goes first. Past this line both are dated
        // or neither is, so testing da alone is enough before both are dereferenced.
        if (da.has_value() != db.has_value())
            return da.has_value();
        if (da && *da != *db)
            return *da > *db;
        // Also reached by two undated classes. Classes with equal names keep the order they were
        // handed in, because the sort is stable.
        return a["name"].text() > b["name"].text();
    });
    // Stored before the table is filled: row i is drawn from _shown[i], and shown() relies on that
    // match.
    _shown = std::move(shown);

    // One call covers all the shown classes, and the result is looked up by class id text below. A
    // class absent from it shows 0.
    const std::map<QString, qint64> counts = ClassroomService().roster_student_counts(_shown, false);
    // Going through zero rows discards the old items before the new rows are made.
    _table->setRowCount(0);
    _table->setRowCount(int(_shown.size()));
    for (int row = 0; row < int(_shown.size()); ++row) {
        const Document& classroom = _shown[size_t(row)];
        const std::optional<QDate> finished = class_finish_date(classroom);
        const auto count = counts.find(classroom["_id"].text());
        _table->setItem(row, 0, make_table_item(classroom["name"].text()));
        _table->setItem(row, 1, make_table_item(month_year_text(classroom)));
        _table->setItem(row, 2,
                        make_table_item(dash_if_empty(_teacher_names.value(classroom["teacher_id"].text()))));
        _table->setItem(row, 3, make_table_item(finished ? format_vn_date(*finished) : DASH));
        _table->setItem(row, 4, make_table_item(dash_if_empty(classroom["finish_note"].text())));
        _table->setItem(row, 5, make_table_item(QString::number(count == counts.end() ? 0 : count->second)));
    }

    // The total counts all classes handed in, not those that pass the filters. With 12 classes and
    // 5 matches the line reads "Hiển thị 5/12 lớp"; with no match it reads 0/12, while the "none
    // yet" text is kept for an empty list.
    const qsizetype total = qsizetype(_classes.size());
    if (total == 0)
        _summary->setText(QStringLiteral("Chưa có lớp nào được đánh dấu kết thúc."));
    else if (qsizetype(_shown.size()) == total)
        _summary->setText(QStringLiteral("%1 lớp đã kết thúc").arg(total));
    else
        _summary->setText(QStringLiteral("Hiển thị %1/%2 lớp").arg(_shown.size()).arg(total));
}
