/*
 * Adds several students to one class in a single batch. Choosing a class loads a pool of active
 * students who are not yet members, and the year range and search text narrow that pool in memory
 * to the rows on show. The ticks live only in the check boxes of the table rows, so an add reads
 * them back from the table and passes the students to the class service one by one. Classes must
 * be loaded before the pool, because the pool depends on the selected class. After an add both are
 * loaded again, so counts and membership follow.
 */
#include "views/students/assign_class_dialog.h"

#include "services/classroom_service.h"
#include "services/student_service.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/search_text.h"
#include "views/classes/column_widths.h"
#include "views/join_day_field.h"
#include "views/view_helpers.h"
#include "widgets/dialog_utils.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/wrap_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

const QString ASSIGN_CLASS_TITLE = QStringLiteral("Thêm học viên vào lớp");

// Column positions in the table. The header labels are given as a plain list in this same order,
// so a column added or moved here must be added or moved there too.
enum AssignColumn {
    ASSIGN_TICK = 0,
    ASSIGN_NAME,
    ASSIGN_PHONE,
    ASSIGN_SCHOOL,
    ASSIGN_SCHOOL_CLASS,
    ASSIGN_ADMISSION,
    ASSIGN_COLUMN_COUNT
};

// Builds the combo text from name, period and head count. A class "A1" with school year
// "2024-2025", semester "HK1" and 12 students reads "A1 (2024-2025 — HK1) [12 HV]"; with a blank
// semester the brackets hold just the year, and with both blank they are left out.
QString class_label(const Document& classroom, qint64 count) {
    QString label = classroom["name"].text();
    QStringList period;
    for (const QString& part : {classroom["school_year"].text(), classroom["semester"].text()})
        if (!part.trimmed().isEmpty())
            period << part;
    if (!period.isEmpty())
        label += QStringLiteral(" (%1)").arg(period.join(QStringLiteral(" — ")));
    return label + QStringLiteral(" [%1 HV]").arg(count);
}

// The raw values behind the five text columns, joined by spaces into one string, so a search can
// hit any of them. Case is not folded here; _apply_filter folds both this text and the keyword.
QString student_search_text(const Document& student) {
    return QStringList{student["full_name"].text(), student["contact_phone"].text(),
                       student["school_name"].text(), student["school_class"].text(),
                       student_admission_date(student)}
        .join(u' ');
}

// The check box sits inside a holder widget that centres it, so it has to be looked up as a child
// of the cell widget. The result is null when the cell has no widget, and callers test for that.
QCheckBox* assign_row_box(const QTableWidget* table, int row) {
    const QWidget* cell = table->cellWidget(row, ASSIGN_TICK);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

}  // namespace

AssignStudentsToClassDialog::AssignStudentsToClassDialog(ClassroomService& classes, StudentService& students,
                                                         const ActorScope& actor, QWidget* parent,
                                                         const QStringList& ticked)
    : QDialog(parent),
      _classes(classes),
      _students(students),
      _actor(actor),
      // Students carried from the page are shown whatever their year.
      _years_defaulted(!ticked.isEmpty()),
      _carried(ticked) {
    setWindowTitle(ASSIGN_CLASS_TITLE);
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    style_dialog(this);
    const Palette& palette = Palette::current();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    auto* heading = new QLabel(ASSIGN_CLASS_TITLE, this);
    heading->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: 800; color: %1;").arg(palette.PRIMARY_DARK));
    root->addWidget(heading);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("assignClassToolbar"));
    toolbar->setStyleSheet(
        QStringLiteral(
            "QFrame#assignClassToolbar { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR));
    // The filters and the buttons wrap onto more lines in a narrow dialog
    // instead of being drawn over one another.
    auto* toolbar_box = new QVBoxLayout(toolbar);
    toolbar_box->setContentsMargins(12, 8, 12, 8);
    auto* bar = new WrapRow(8);
    toolbar_box->addLayout(bar);
    QHBoxLayout* class_group = add_wrap_group(bar, toolbar, false, 8);
    class_group->addWidget(new QLabel(QStringLiteral("Lớp"), toolbar));
    _class_combo = new QComboBox(toolbar);
    _class_combo->setMinimumSize(220, 34);
    style_combo_box(_class_combo);
    class_group->addWidget(_class_combo);
    QHBoxLayout* join_group = add_wrap_group(bar, toolbar, false, 8);
    join_group->addWidget(new QLabel(QStringLiteral("Ngày vào lớp"), toolbar));
    // One join day serves the whole batch; it is read when the add button is pressed.
    _join_day = make_join_day_edit(toolbar);
    join_group->addWidget(_join_day);
    QHBoxLayout* year_group = add_wrap_group(bar, toolbar, false, 8);
    year_group->addWidget(new QLabel(QStringLiteral("Năm ghi danh"), toolbar));
    _year_from = new QComboBox(toolbar);
    year_group->addWidget(_year_from);
    year_group->addWidget(new QLabel(QStringLiteral("→"), toolbar));
    _year_to = new QComboBox(toolbar);
    year_group->addWidget(_year_to);
    for (QComboBox* combo : {_year_from, _year_to}) {
        combo->setMinimumSize(88, 34);
        style_combo_box(combo);
    }
    _search = style_search_field(new QLineEdit(toolbar), 180);
    _search->setPlaceholderText(QStringLiteral("Tìm tên, SĐT, trường…"));
    add_wrap_group(bar, toolbar, true, 8)->addWidget(_search, 1);

    _select_all = make_icon_tool_button(
        QStringLiteral("check"), QStringLiteral("Chọn tất cả"), [this] { _set_all_ticked(true); },
        {.tone = QStringLiteral("success"), .label = QStringLiteral("Chọn tất cả")});
    _clear = make_icon_tool_button(QStringLiteral("uncheck"), QStringLiteral("Bỏ chọn"),
                                   [this] { _set_all_ticked(false); },
                                   {.tone = QStringLiteral("outline"), .label = QStringLiteral("Bỏ chọn")});
    _add = make_icon_tool_button(
        QStringLiteral("plus"), QStringLiteral("Thêm vào lớp"), [this] { _add_ticked(); },
        {.tone = QStringLiteral("primary"), .label = QStringLiteral("Thêm vào lớp")});
    // Closing by this button accepts the dialog even if nobody was added, so the dialog result
    // says nothing about changes; _added_count does.
    _close = make_icon_tool_button(QStringLiteral("close"), QStringLiteral("Đóng"), [this] { accept(); },
                                   {.tone = QStringLiteral("danger"), .label = QStringLiteral("Đóng")});
    QHBoxLayout* button_group = add_wrap_group(bar, toolbar, false, 8);
    // The buttons are created without a parent being named, so they are placed under the toolbar
    // here, which then owns them.
    for (QToolButton* button : {_select_all, _clear, _add, _close}) {
        button->setParent(toolbar);
        button_group->addWidget(button);
    }
    root->addWidget(toolbar);

    auto* info = new QHBoxLayout();
    const QString small = QStringLiteral("font-size: 12px; color: %1;").arg(palette.TEXT_SECONDARY);
    _count = new QLabel(QStringLiteral("0 học viên"), this);
    _count->setStyleSheet(small);
    info->addWidget(_count);
    info->addStretch(1);
    auto* hint = new QLabel(QStringLiteral("Tick nhiều dòng, rồi bấm nút ＋ để thêm vào lớp đã chọn."), this);
    hint->setStyleSheet(small);
    info->addWidget(hint);
    root->addLayout(info);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("assignClassTable"));
    _table->setColumnCount(ASSIGN_COLUMN_COUNT);
    _table->setHorizontalHeaderLabels({QString(), QStringLiteral("Họ tên"), QStringLiteral("SĐT"),
                                       QStringLiteral("Trường"), QStringLiteral("Lớp trường"),
                                       QStringLiteral("Ngày ghi danh")});
    const std::vector<ColumnSpec> specs{{ASSIGN_TICK, QHeaderView::Fixed, 44},
                                        {ASSIGN_NAME, QHeaderView::Stretch, 200},
                                        {ASSIGN_PHONE, QHeaderView::Fixed, 120},
                                        {ASSIGN_SCHOOL, QHeaderView::Stretch, 180, ColumnText::Free},
                                        {ASSIGN_SCHOOL_CLASS, QHeaderView::Fixed, 110},
                                        {ASSIGN_ADMISSION, QHeaderView::Fixed, 120}};
    configure_balanced_table(_table, specs);
    // The bold "Ngày ghi danh" header needs a little more than its dates.
    widen_to_headers(_table, specs);
    // Selected rows are only a visual aid: adding looks at the check boxes and ignores the
    // selection.
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setAlternatingRowColors(false);
    root->addWidget(_table, 1);

    // A click on any other cell of a row flips its box, which gives a larger target; the tick
    // column is left to the check box itself.
    connect(_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != ASSIGN_TICK)
            _toggle_row(row);
    });
    // Another class has other members, so the pool is fetched again; the year and search signals
    // below only filter what is already loaded.
    connect(_class_combo, &QComboBox::currentIndexChanged, this, [this] { _load_pool(); });
    for (QComboBox* combo : {_year_from, _year_to})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { _apply_filter(); });
    // The pool is in memory, so every key filters at once.
    connect(_search, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _apply_filter(); });

    fit_dialog_to_window(this, parent, {.maximize = true});
    // Filling the class combo blocks its signal, so the pool does not load by itself and is loaded
    // explicitly once a class is selected.
    _load_classes();
    _load_pool();
}

// Empty when there is no class to choose, since the placeholder entry carries no id. _load_pool
// and _add_ticked both check for that.
QString AssignStudentsToClassDialog::_selected_class_id() const {
    return _class_combo->currentData().toString();
}

void AssignStudentsToClassDialog::_load_classes() {
    // Rebuilt after every add so the counts follow; the chosen class stays
    // chosen, as the next batch usually goes to the same class.
    const QString previous = _selected_class_id();
    const std::vector<Document> classes = _classes.list_classes(_actor);
    const std::map<QString, qint64> counts = _classes.roster_student_counts(classes);
    // Clearing and refilling would otherwise emit index changes and load the pool for a half-built
    // list. Callers load the pool themselves afterwards.
    const QSignalBlocker blocker(_class_combo);
    _class_combo->clear();
    if (classes.empty()) {
        _class_combo->addItem(QStringLiteral("— Không có lớp —"));
        return;
    }
    for (const Document& classroom : classes) {
        const QString id = classroom["_id"].text();
        // A class that is absent from the counts is shown with 0 students.
        const auto count = counts.find(id);
        _class_combo->addItem(class_label(classroom, count == counts.end() ? 0 : count->second), id);
    }
    // On the first fill nothing was chosen, and later the chosen class may have left the list;
    // both give -1 and fall back to the first entry. If the previous class is now at index 3,
    // index 3 is selected again.
    const int kept = previous.isEmpty() ? -1 : _class_combo->findData(previous);
    _class_combo->setCurrentIndex(kept >= 0 ? kept : 0);
}

// Fetches the current members of the selected class and the active students, and keeps the
// students whose id is not among the members. With no class selected nobody is excluded.
void AssignStudentsToClassDialog::_load_pool() {
    QSet<QString> excluded;
    const QString class_id = _selected_class_id();
    if (!class_id.isEmpty())
        for (const Document& member : _classes.get_class_students(_actor, class_id))
            excluded.insert(member["_id"].text());

    StudentListFilter filter;
    filter.active_only = true;
    const std::vector<Document> students = _students.list_students(_actor, {}, filter);
    // The years come from the full list and not from the reduced pool, so a year stays on offer
    // even when its students are all in the class already. This must run before _apply_filter,
    // which reads both combos.
    _fill_year_combos(students);
    _pool.clear();
    for (const Document& student : students)
        if (!excluded.contains(student["_id"].text()))
            _pool.push_back(student);
    // The year combos were refilled with their signals blocked, so the table has to be refreshed
    // by hand.
    _apply_filter();
}

// Rebuilds both year lists while keeping each one's choice. The first entry, "Tất cả", carries no
// year.
void AssignStudentsToClassDialog::_fill_year_combos(const std::vector<Document>& students) {
    std::vector<int> years = collect_admission_years(students);
    const int current = today_year();
    // The current year is offered even if nobody was admitted in it, so that it can be
    // preselected. With 2024 and 2022 found and 2025 as the current year, the list becomes 2025,
    // 2024, 2022.
    if (std::find(years.begin(), years.end(), current) == years.end()) {
        years.push_back(current);
        std::sort(years.begin(), years.end(), std::greater<>());
    }
    for (QComboBox* combo : {_year_from, _year_to}) {
        // Read before the combo is cleared, as clearing drops the current entry and its data.
        const QVariant remembered = combo->currentData();
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItem(QStringLiteral("Tất cả"));
        for (const int year : years)
            combo->addItem(QString::number(year), year);
        // A remembered year that is no longer listed gives a negative index, which is raised to 0,
        // the "Tất cả" entry.
        combo->setCurrentIndex(std::max(0, find_combo_data_index(combo, remembered)));
        // The current year is preselected on the first fill only; later fills respect what the
        // user picked. With students carried in, the flag is set from the start and this is
        // skipped.
        if (!_years_defaulted)
            select_current_year(combo);
    }
    // Set after the loop, so that both combos get their default in the same first fill.
    _years_defaulted = true;
}

// Rebuilds the table from the pool: first the admission year range, then the keyword. An empty
// keyword lets every student in the range through.
void AssignStudentsToClassDialog::_apply_filter() {
    const QString keyword = fold_case(_search->text().trimmed());
    _shown.clear();
    for (const Document& student :
         filter_students_by_admission_year(_pool, combo_number(_year_from), combo_number(_year_to)))
        if (keyword.isEmpty() || fold_case(student_search_text(student)).contains(keyword))
            _shown.push_back(student);

    _table->clearSelection();
    // Dropping to zero rows first discards the old items and check boxes, so each row below starts
    // from fresh cells.
    _table->setRowCount(0);
    _table->setRowCount(int(_shown.size()));
    for (int row = 0; row < int(_shown.size()); ++row) {
        const Document& student = _shown[size_t(row)];
        auto* cell = new QWidget(_table);
        // The global "QWidget" background would paint the holder over the
        // row's selection colour.
        cell->setAttribute(Qt::WA_TranslucentBackground);
        auto* centre = new QHBoxLayout(cell);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->setAlignment(Qt::AlignCenter);
        auto* box = new QCheckBox(cell);
        box->setAccessibleName(student["full_name"].text());
        // The starting tick depends only on the ids carried in when the dialog was opened, each
        // time the rows are rebuilt.
        box->setChecked(_carried.contains(student["_id"].text()));
        centre->addWidget(box);
        _table->setCellWidget(row, ASSIGN_TICK, cell);

        QTableWidgetItem* name = make_table_item(student["full_name"].text());
        // The student id travels on the name item; ticked_ids and _add_ticked read it from there,
        // so this role and column must stay in step with them.
        name->setData(Qt::UserRole, student["_id"].text());
        _table->setItem(row, ASSIGN_NAME, name);
        _table->setItem(row, ASSIGN_PHONE, make_table_item(blank_as_dash(student["contact_phone"].text())));
        _table->setItem(row, ASSIGN_SCHOOL, make_table_item(blank_as_dash(student["school_name"].text())));
        _table->setItem(row, ASSIGN_SCHOOL_CLASS,
                        make_table_item(blank_as_dash(student["school_class"].text())));
        QTableWidgetItem* admitted = make_table_item(blank_as_dash(student_admission_date(student)));
        admitted->setTextAlignment(Qt::AlignCenter);
        _table->setItem(row, ASSIGN_ADMISSION, admitted);
    }
    // Counts the rows left after filtering, not the ticked ones.
    _count->setText(QStringLiteral("%1 học viên").arg(_shown.size()));
}

// Reaches just the rows in the table, so students filtered out by year or search are not affected.
void AssignStudentsToClassDialog::_set_all_ticked(bool ticked) {
    for (int row = 0; row < _table->rowCount(); ++row)
        if (QCheckBox* box = assign_row_box(_table, row))
            box->setChecked(ticked);
}

void AssignStudentsToClassDialog::_toggle_row(int row) {
    if (QCheckBox* box = assign_row_box(_table, row))
        box->toggle();
}

// Ids of the ticked rows in table order; a student hidden by the filters has no row and so is not
// included.
QStringList AssignStudentsToClassDialog::ticked_ids() const {
    QStringList ids;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QCheckBox* box = assign_row_box(_table, row);
        if (box && box->isChecked())
            ids << _table->item(row, ASSIGN_NAME)->data(Qt::UserRole).toString();
    }
    return ids;
}

// Collects the ticked students, adds each one to the selected class, reports the outcome and
// reloads. Without a class or without a tick it warns and changes nothing.
void AssignStudentsToClassDialog::_add_ticked() {
    const QString class_id = _selected_class_id();
    if (class_id.isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu lớp"), QStringLiteral("Chưa có lớp để thêm học viên."));
        return;
    }
    // Two parallel lists: names[i] belongs to ids[i], so a refusal can be reported by name.
    QStringList names;
    QStringList ids;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QCheckBox* box = assign_row_box(_table, row);
        if (!box || !box->isChecked())
            continue;
        const QTableWidgetItem* name = _table->item(row, ASSIGN_NAME);
        ids << name->data(Qt::UserRole).toString();
        names << name->text();
    }
    if (ids.isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu lựa chọn"), QStringLiteral("Tick ít nhất một học viên."));
        return;
    }

    // Counts this batch for the message, while _added_count keeps growing across batches.
    int added = 0;
    QStringList refused;
    const QString join_day = join_day_text(_join_day);
    for (int i = 0; i < ids.size(); ++i) {
        // Each student is a separate call: a refusal is noted and the loop goes on, and students
        // added before it stay added. With 5 ticked and 2 refused, the message reports 3 added and
        // lists the 2 with their reasons.
        const ServiceResult result = _classes.add_student(_actor, class_id, ids[i], join_day);
        if (result.ok) {
            ++added;
            // Counted at once, so the page still reloads if a later call throws.
            ++_added_count;
        } else {
            // Both values go into one arg call, so a percent sign followed by a digit in a name is
            // not taken for a placeholder.
            refused << QStringLiteral("- %1: %2").arg(names[i], result.message);
        }
    }

    const QString added_text = QStringLiteral("Đã thêm %1 học viên vào lớp.").arg(added);
    if (refused.isEmpty()) {
        show_info(this, QStringLiteral("Thành công"), added_text);
    } else {
        // Every refusal is named: the user has to know which ticks did not take.
        const QString failed_text =
            QStringLiteral("Không thêm được %1 học viên:\n%2").arg(refused.size()).arg(refused.join(u'\n'));
        // Some successes give a partial-failure warning with both texts; none at all gives a plain
        // error listing the refusals.
        if (added > 0)
            show_warning(this, QStringLiteral("Một phần thất bại"), added_text + u"\n\n" + failed_text);
        else
            show_warning(this, QStringLiteral("Lỗi"), failed_text);
    }

    // The class list comes first because it restores the chosen class that the pool is built for.
    // Students just added then drop out of the table as members, while refused ones can still be
    // listed.
    _load_classes();
    _load_pool();
}
