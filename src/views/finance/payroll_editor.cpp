/*
 * Collects the people a month's payroll starts from and lets their pay be edited in a table that
 * yields payable items. _load_payroll_people gives the starting list; the constructor turns each
 * person into a row through _add_row, and free bonus lines later take the same route. _rows runs
 * parallel to the table, entry i describing table row i, so adding or removing a line has to
 * change both. The amounts live in the fields themselves: an edit to a salary or bonus runs
 * _recalculate to redraw the labels, while total() and items() read the fields afresh.
 */
#include "views/finance/payroll_editor.h"

#include "models/staff_profile.h"
#include "models/teacher_profile.h"
#include "services/staff_profile_service.h"
#include "services/teacher_profile_service.h"
#include "utils/formatting.h"
#include "widgets/inputs.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"
#include "widgets/table_kit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

const QString TEACHER_ROLE = QStringLiteral("Giáo viên");
const QString STAFF_ROLE = QStringLiteral("Nhân viên");
const QString BONUS_ROLE = QStringLiteral("Thưởng");

// The order here is the order of the header labels set in the constructor, so the two must change
// together. PAY_COLUMN_COUNT stays last because its value is used as the number of columns.
enum PayrollColumn { PAY_NAME, ROLE, SALARY, BONUS, PAY_NOTE, PAY_TOTAL, REMOVE, PAY_COLUMN_COUNT };

// Amounts typed by hand can be as large as the field lets them be; the
// service refuses a payroll that does not fit, the editor only must not wrap.
qint64 saturating_sum(qint64 a, qint64 b) {
    qint64 sum = 0;
    // The builtin returns true when the sum does not fit. The result is then the largest value
    // whichever way it overflowed, which suits amounts that are not negative: the maximum plus 1
    // stays at the maximum, and so does adding the next row to that.
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

QTableWidgetItem* read_only_pay_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Setting this one flag drops the default ones, so the cell can be neither edited nor
    // selected. The tooltip gives the whole text when the column cuts it.
    item->setFlags(Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

// The height of a row's fields; the row holds them inside the cell padding,
// so they sit on the same middle line as the names beside them.
constexpr int PAY_FIELD_HEIGHT = 32;
constexpr int PAY_ROW_HEIGHT = PAY_FIELD_HEIGHT + 2 * table_kit::CELL_PADDING_V;

MoneyLineEdit* money_field(qint64 amount) {
    // Created without a parent: _add_row puts the field in a cell with setCellWidget, and the
    // table owns it from then on.
    auto* field = new MoneyLineEdit(amount);
    field->setPlaceholderText(QStringLiteral("0"));
    field->setMinimumHeight(PAY_FIELD_HEIGHT);
    return field;
}

// The width the field needs to show its text, or its placeholder when
// empty, whole. A line edit's own width hint is room for 17 letters "x" in
// its padding and frame: the hint less those letters is what the text is
// framed in.
int whole_text_width(QLineEdit* field) {
    // Applies the style sheet before measuring. The table's sheet changes the font size and
    // padding of its line edits, so the field has to be in its cell already for the figures to
    // match what is drawn.
    field->ensurePolished();
    const QFontMetrics metrics = field->fontMetrics();
    // With a hint of 150 px and an "x" 7 px wide, the frame is 150 - 17 * 7 = 31 px, and a text of
    // 90 px needs 121 px.
    const int frame = field->sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
    return frame +
           metrics.horizontalAdvance(field->text().isEmpty() ? field->placeholderText() : field->text());
}

// QString's < compares character codes, not the rules of a language, so "Yến" comes before "Ánh".
bool by_name(const PayrollPerson& a, const PayrollPerson& b) {
    return a.full_name < b.full_name;
}

}  // namespace

std::vector<PayrollPerson> _load_payroll_people(const ActorScope& actor) {
    std::vector<PayrollPerson> teachers;
    for (const Document& profile : TeacherProfileService().list_teachers(actor, {.active_only = true})) {
        teachers.push_back({.person_id = profile.value(u"_id").text(),
                            .kind = QStringLiteral("teacher"),
                            .full_name = profile.value(u"full_name").text(),
                            .role = TEACHER_ROLE,
                            .salary = salary_for_teacher(profile.value(u"salary"))});
    }
    std::vector<PayrollPerson> staff;
    for (const Document& profile : StaffProfileService().list_staff(actor)) {
        // Only a stored boolean false leaves a person out; a profile with no flag, or with a flag
        // of another type, counts as active.
        const Value* active = profile.find(u"is_active");
        if (active && active->is_bool() && !active->as_bool())
            continue;
        // A position of nothing but spaces is treated as missing. The role settled here is also
        // what salary_for_position receives, so the fallback role takes part in the default salary
        // as well.
        QString role = profile.value(u"position").text().trimmed();
        if (role.isEmpty())
            role = STAFF_ROLE;
        staff.push_back({.person_id = profile.value(u"_id").text(),
                         .kind = QStringLiteral("staff"),
                         .full_name = profile.value(u"full_name").text(),
                         .role = role,
                         .salary = salary_for_position(role, profile.value(u"salary"))});
    }
    // The groups are sorted apart and joined afterwards, which keeps teachers ahead of staff
    // whatever their names. The stable sort leaves people with equal names in the order their
    // service returned them.
    std::stable_sort(teachers.begin(), teachers.end(), by_name);
    std::stable_sort(staff.begin(), staff.end(), by_name);
    teachers.insert(teachers.end(), staff.begin(), staff.end());
    return teachers;
}

PayrollEditor::PayrollEditor(const std::vector<PayrollPerson>& people, QWidget* parent) : QWidget(parent) {
    const Palette& palette = Palette::current();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);

    auto* hint = new QLabel(QStringLiteral("Giáo viên xếp trước, nhân viên sau. Lương lấy từ hồ sơ nhân sự — "
                                           "có thể sửa trước khi lưu. Tổng các dòng = chi phí lương."),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette.TEXT_SECONDARY));
    root->addWidget(hint);

    _table = new QTableWidget(0, PAY_COLUMN_COUNT, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("Họ tên"), QStringLiteral("Vai trò"),
                                       QStringLiteral("Lương"), QStringLiteral("Thưởng"),
                                       QStringLiteral("Ghi chú thưởng"), QStringLiteral("Thành tiền"),
                                       QString()});
    _table->verticalHeader()->setVisible(false);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows scroll inside the table: a taller floor would push the form past
    // a 640 px screen and draw its footer over the table.
    _table->setMinimumHeight(200);
    // This concerns the table alone; the fields in its cells keep their own focus policy and can
    // still be typed in.
    _table->setFocusPolicy(Qt::NoFocus);
    // The program's inputs are drawn for forms; inside 42 px rows they need
    // less padding, or their text is cut.
    _table->setStyleSheet(
        QStringLiteral("QLineEdit { padding: 2px 8px; font-size: 13px; border-radius: 6px; }"));
    QHeaderView* header = _table->horizontalHeader();
    // The name column takes what its names and the bonus lines' name fields
    // need; the optional note takes the rest.
    header->setSectionResizeMode(PAY_NAME, QHeaderView::Interactive);
    header->setSectionResizeMode(PAY_NOTE, QHeaderView::Stretch);
    // The widths of the columns that hold short, predictable content. The last one adds the cell
    // padding on both sides so that 72 px remain for the remove button, which is styled with a
    // width of 64.
    for (const auto& [column, width] : {std::pair{ROLE, 140},
                                        {SALARY, 130},
                                        {BONUS, 130},
                                        {PAY_TOTAL, 130},
                                        {REMOVE, 72 + 2 * table_kit::CELL_PADDING_H}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        _table->setColumnWidth(column, width);
    }
    root->addWidget(_table, 1);

    auto* footer = new QHBoxLayout();
    _add_bonus = new QPushButton(QStringLiteral("+ Thêm mục thưởng"), this);
    style_outline_button(_add_bonus, 160);
    connect(_add_bonus, &QPushButton::clicked, this, [this] { add_bonus_row(); });
    footer->addWidget(_add_bonus);
    footer->addStretch(1);
    _total_label = new QLabel(this);
    _total_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: 800;").arg(palette.PRIMARY_DARK));
    footer->addWidget(_total_label);
    root->addLayout(footer);

    // All rows go in first; fitting the column and summing each walk the whole table, so they run
    // once at the end instead of once per person.
    for (const PayrollPerson& person : people)
        _add_row(person, false);
    _fit_name_column();
    _recalculate();
}

void PayrollEditor::add_bonus_row() {
    // The empty person leaves the kind, role and amounts to the defaults that _add_row chooses for
    // a bonus line.
    _add_row({}, true);
    _fit_name_column();
    _recalculate();
}

void PayrollEditor::_fit_name_column() {
    // A cell widget sits inside the cell's padding and left of its grid line.
    const int around_field = 2 * table_kit::CELL_PADDING_H + (_table->showGrid() ? 1 : 0);
    // Starts from the header's own need, so the title stays readable with no rows. The width is
    // then the largest need found among the rows, and it is worked out when lines are added, not
    // while a name is being typed.
    int width = _table->horizontalHeader()->sectionSizeHint(PAY_NAME);
    for (int index = 0; index < _table->rowCount(); ++index) {
        // A row with a name field is a bonus line and is measured by its text or placeholder; the
        // other rows have a plain item whose size hint already covers the cell.
        const Row& row = _rows.at(size_t(index));
        if (row.name)
            width = std::max(width, whole_text_width(row.name) + around_field);
        else
            width =
                std::max(width, _table->sizeHintForIndex(_table->model()->index(index, PAY_NAME)).width());
    }
    _table->setColumnWidth(PAY_NAME, width);
}

// Builds the cells of one line and records them in _rows. The total label stays blank until
// _recalculate runs, so the callers do that, and fit the name column, once they have added their
// rows.
void PayrollEditor::_add_row(const PayrollPerson& person, bool bonus_line) {
    const int index = _table->rowCount();
    _table->insertRow(index);
    _table->setRowHeight(index, PAY_ROW_HEIGHT);

    Row row;
    row.person_id = person.person_id;
    row.kind = person.kind.isEmpty() ? PAYROLL_KIND_BONUS : person.kind;
    row.full_name = person.full_name;
    // A role that was given wins; without one a bonus line is called "Thưởng" and a person's role
    // stays empty.
    row.role = !person.role.isEmpty() ? person.role : bonus_line ? BONUS_ROLE : QString();
    if (bonus_line) {
        row.name = new QLineEdit();
        row.name->setPlaceholderText(QStringLiteral("Tên khoản thưởng"));
        row.name->setMinimumHeight(PAY_FIELD_HEIGHT);
        _table->setCellWidget(index, PAY_NAME, row.name);
    } else {
        _table->setItem(index, PAY_NAME, read_only_pay_item(row.full_name));
    }
    _table->setItem(index, ROLE, read_only_pay_item(row.role));

    row.salary = money_field(bonus_line ? 0 : person.salary);
    // The disabled state is more than looks: _row_total and items() read it as "this line has no
    // salary".
    row.salary->setEnabled(!bonus_line);
    row.bonus = money_field(person.bonus);
    row.note = new QLineEdit(person.note);
    row.note->setPlaceholderText(QStringLiteral("Lý do thưởng (tuỳ chọn)"));
    row.note->setMinimumHeight(PAY_FIELD_HEIGHT);
    row.total = new QLabel();
    row.total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.total->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 13px; padding-right: 6px;"));
    _table->setCellWidget(index, SALARY, row.salary);
    _table->setCellWidget(index, BONUS, row.bonus);
    _table->setCellWidget(index, PAY_NOTE, row.note);
    _table->setCellWidget(index, PAY_TOTAL, row.total);
    // Connected after the starting amounts are set, so building a row does not start a sum over a
    // line that is not yet in _rows.
    connect(row.salary, &QLineEdit::textChanged, this, [this] { _recalculate(); });
    connect(row.bonus, &QLineEdit::textChanged, this, [this] { _recalculate(); });

    if (bonus_line) {
        row.remove = new QPushButton(QStringLiteral("Xóa"));
        style_table_action_button(row.remove, QStringLiteral("secondary"), 64);
        QPushButton* button = row.remove;
        connect(button, &QPushButton::clicked, this, [this, button] { _remove_row(button); });
        _table->setCellWidget(index, REMOVE, row.remove);
    } else {
        // A cell without an item counts as editable by default; the empty read-only item prevents
        // typing there.
        _table->setItem(index, REMOVE, read_only_pay_item(QString()));
    }
    _rows.push_back(row);
}

void PayrollEditor::_remove_row(QPushButton* button) {
    // Rows move up as others go, so the button finds its row when clicked.
    const auto it =
        std::find_if(_rows.begin(), _rows.end(), [button](const Row& row) { return row.remove == button; });
    if (it == _rows.end())
        return;
    // The index is taken before erase, which invalidates the iterator. Entry and table row then go
    // together: with row 5 removed, the former row 6 becomes 5 in both.
    const int index = int(it - _rows.begin());
    _rows.erase(it);
    _table->removeRow(index);
    _recalculate();
}

qint64 PayrollEditor::_row_total(const Row& row) {
    const qint64 salary = row.salary->isEnabled() ? row.salary->value() : 0;
    return saturating_sum(salary, row.bonus->value());
}

// Rewrites each line's label and the grand total from the fields. It changes labels only, so it
// cannot set off textChanged and call itself again.
void PayrollEditor::_recalculate() {
    qint64 grand = 0;
    for (const Row& row : _rows) {
        const qint64 line = _row_total(row);
        row.total->setText(format_money_vnd(line));
        grand = saturating_sum(grand, line);
    }
    _total_label->setText(u"Tổng: " + format_money_vnd(grand));
}

// The same sum as the label below the table, taken from the fields and not parsed back from
// formatted text.
qint64 PayrollEditor::total() const {
    qint64 grand = 0;
    for (const Row& row : _rows)
        grand = saturating_sum(grand, _row_total(row));
    return grand;
}

std::vector<PayrollItem> PayrollEditor::items() const {
    std::vector<PayrollItem> out;
    for (const Row& row : _rows) {
        const qint64 salary = row.salary->isEnabled() ? row.salary->value() : 0;
        const qint64 bonus = row.bonus->value();
        const qint64 line = saturating_sum(salary, bonus);
        // Lines that pay nothing are left out, along with any name or note typed in them. As they
        // add 0, the items still sum to total().
        if (line == 0)
            continue;
        PayrollItem item;
        // The name field decides the kind. A bonus line takes its name from that field at this
        // moment, since row.full_name was filled when the row was made and does not follow the
        // typing.
        const bool bonus_line = row.name != nullptr;
        item.person_id = row.person_id;
        item.kind = bonus_line ? PAYROLL_KIND_BONUS : row.kind;
        item.role = bonus_line ? BONUS_ROLE : row.role;
        item.full_name = bonus_line ? row.name->text().trimmed() : row.full_name;
        // A line left unnamed is listed under its role, so a bonus of 500,000 with no name becomes
        // "Thưởng" with salary 0, bonus 500,000 and total 500,000.
        if (item.full_name.isEmpty())
            item.full_name = item.role;
        item.salary = salary;
        item.bonus = bonus;
        item.total = line;
        item.note = row.note->text().trimmed();
        out.push_back(item);
    }
    return out;
}
