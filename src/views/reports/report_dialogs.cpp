/*
 * Builds the modal dialogs in which a user narrows a report before it is exported, and turns the
 * choices into plain filter values. Combo items carry a visible label and a separate data value;
 * the getters read the data, where an empty string or 0 means no restriction. In the two class
 * dialogs, a change of school year or semester refills the class combo through classes_matching,
 * which get_scope also uses for its result. No dialog writes a file: the caller runs it, checks
 * that it was accepted and then calls the getter.
 */
#include "views/reports/report_dialogs.h"

#include "core/document_helpers.h"
#include "services/school_terms.h"
#include "utils/display_dates.h"
#include "widgets/inputs.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/term_combos.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Label for the first fill of the student list dialog. Once a term changes, _rebuild_classes
// replaces it with a label that carries the number of matching classes.
const QString ALL_CLASSES = QStringLiteral("Tất cả lớp");

// The dialog constructors call this first, since the returned layout is already installed on the
// dialog: widgets added to it later become children of the dialog and are freed with it.
QVBoxLayout* dialog_layout(QDialog* dialog, const QString& title, int min_width) {
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(min_width);
    dialog->setModal(true);
    style_dialog(dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    return layout;
}

void add_hint(QVBoxLayout* layout, const QString& text) {
    auto* hint = new QLabel(text);
    // Without wrapping, a long hint would stretch the dialog far past its minimum width.
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    layout->addWidget(hint);
}

// The stretch placed first pushes both buttons to the right edge. They only end the dialog as
// rejected or accepted. Nothing is validated here, so a caller has to test the result before it
// reads the choices.
void add_buttons(QDialog* dialog, QVBoxLayout* layout, const QString& confirm_text, int confirm_width) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"));
    style_outline_button(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm = new QPushButton(confirm_text);
    style_primary_button(confirm, confirm_width);
    // The default button answers Enter, so the dialog can be confirmed from the keyboard.
    confirm->setDefault(true);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
}

QComboBox* term_combo(const QStringList& terms, const QString& all_label) {
    auto* combo = new QComboBox;
    populate_term_combo(combo, terms, {.current = {}, .include_all = true, .all_label = all_label});
    return combo;
}

// Refills a class combo, keeping a selection that is still listed.
void refill_classes(QComboBox* combo, const QString& all_label, const std::vector<Document>& classes,
                    const std::function<QString(const Document&)>& label) {
    // The id has to be read before clear(), which drops the items together with their data.
    const QString selected = combo->currentData().toString();
    // Clearing and refilling moves the current index several times; the blocker keeps those steps
    // from the listeners of currentIndexChanged.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(all_label, QString());
    for (const Document& classroom : classes)
        combo->addItem(label(classroom), field_text(classroom, u"_id"));
    // With no class selected, or one that is no longer listed, the index is -1 and becomes 0, the
    // row for all classes. A selected class that now stands third among the matches is found at 3,
    // because row 0 is taken.
    const int index = selected.isEmpty() ? -1 : combo->findData(selected);
    combo->setCurrentIndex(std::max(0, index));
}

// A combo without a current item has invalid data, which reads as an empty string and so means no
// restriction.
QString combo_text_data(const QComboBox* combo) {
    return combo->currentData().toString().trimmed();
}

// The first whole number inside a term's text ("Tháng 03" gives 3), for ordering months and terms.
int term_number(const QString& term) {
    // Static so that the pattern is built once; the sort comparator in class_terms comes here
    // twice per comparison.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch match = digits.match(term);
    // A term without digits gives 0 and so sorts ahead of the terms numbered from 1.
    return match.hasMatch() ? match.captured().toInt() : 0;
}

// The school years or terms the classes themselves carry, as the class form
// stored them ("2026", "Tháng 12", or the older "2024-2025", "Học kỳ 1"):
// every choice then finds its classes. Years newest first; terms in
// calendar order.
QStringList class_terms(const std::vector<Document>& classes, QStringView field) {
    QStringList terms;
    // Blank terms are left out, and a repeated one is kept once, compared after trimming.
    for (const Document& classroom : classes)
        if (const QString term = field_text(classroom, field).trimmed();
            !term.isEmpty() && !terms.contains(term))
            terms << term;
    // Years are compared as text, which works because they begin with four digits: "2026" comes
    // before "2024-2025", since 6 is greater than 4 in the fourth place.
    if (field == u"school_year")
        std::sort(terms.begin(), terms.end(), std::greater<>());
    else
        std::stable_sort(terms.begin(), terms.end(), [](const QString& a, const QString& b) {
            // The number decides first, so "Tháng 2" comes before "Tháng 12", which plain text
            // order would reverse. With equal numbers, as in "Học kỳ 1" and "Tháng 01", the text
            // decides.
            const int left = term_number(a);
            const int right = term_number(b);
            return left != right ? left < right : a < b;
        });
    return terms;
}

// Works on its own copy. std::unique removes only neighbouring repeats, so the sort has to come
// first: {2023, 2025, 2023} becomes {2025, 2023, 2023} and then {2025, 2023}.
std::vector<int> newest_first(std::vector<int> years) {
    std::sort(years.begin(), years.end(), std::greater<>());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

}  // namespace

// A class has to pass all the criteria that are given, and each is compared for exact equality
// with the stored text. With all three empty, the result is a copy of the whole list.
std::vector<Document> classes_matching(const std::vector<Document>& classes, const QString& school_year,
                                       const QString& semester, const QString& class_id) {
    std::vector<Document> out;
    for (const Document& classroom : classes) {
        if (!class_id.isEmpty() && field_text(classroom, u"_id") != class_id)
            continue;
        if (!school_year.isEmpty() && field_text(classroom, u"school_year") != school_year)
            continue;
        if (!semester.isEmpty() && field_text(classroom, u"semester") != semester)
            continue;
        out.push_back(classroom);
    }
    return out;
}

// The body has to read _classes, not the parameter classes, which has been moved from by then.
ReportScopeDialog::ReportScopeDialog(const QString& title, const QString& center_id,
                                     std::vector<Document> classes, const QString& hint, QWidget* parent)
    : QDialog(parent), _classes(std::move(classes)) {
    QVBoxLayout* layout = dialog_layout(this, title, 480);
    if (!hint.isEmpty())
        add_hint(layout, hint);
    auto* form = new QFormLayout;
    // The choices come from the classes, not from the center's term lists:
    // the class form stores a year and a month, which those lists never name.
    Q_UNUSED(center_id);
    _school_year = term_combo(class_terms(_classes, u"school_year"), QStringLiteral("Tất cả năm học"));
    _semester = term_combo(class_terms(_classes, u"semester"), QStringLiteral("Tất cả học kỳ"));
    _class = new QComboBox;
    form->addRow(QStringLiteral("Năm học"), _school_year);
    form->addRow(QStringLiteral("Học kỳ"), _semester);
    form->addRow(QStringLiteral("Lớp"), _class);
    layout->addLayout(form);
    add_buttons(this, layout, QStringLiteral("Xuất"), 110);
    // Connected after the term combos are filled, so filling them triggers nothing here. The
    // direct call below then does the first fill of the class combo.
    connect(_school_year, &QComboBox::currentIndexChanged, this, [this] { _rebuild_classes(); });
    connect(_semester, &QComboBox::currentIndexChanged, this, [this] { _rebuild_classes(); });
    _rebuild_classes();
}

// Narrows by school year and semester but not by class, since the class combo is the one being
// refilled. The number of matches goes into its first row, so four classes give "Tất cả lớp (4)".
void ReportScopeDialog::_rebuild_classes() {
    const std::vector<Document> matching =
        classes_matching(_classes, combo_text_data(_school_year), combo_text_data(_semester));
    refill_classes(_class, QStringLiteral("Tất cả lớp (%1)").arg(matching.size()), matching,
                   [](const Document& classroom) -> QString {
                       QString label = field_text(classroom, u"name") + QStringLiteral(" — ") +
                                       field_text(classroom, u"school_year") + QStringLiteral(" / ") +
                                       field_text(classroom, u"semester");
                       // A class without its period would end in a bare separator.
                       static const QString trim_chars = QStringLiteral(" —");
                       while (!label.isEmpty() && trim_chars.contains(label.back()))
                           label.chop(1);
                       // A class without a name begins with the separator: " — 2026 / Tháng 03"
                       // loses its leading characters one by one until "2026 / Tháng 03" is left.
                       while (!label.isEmpty() && trim_chars.contains(label.front()))
                           label.remove(0, 1);
                       return label;
                   });
}

// Runs the filter again over the full list, now with the class id added. If a class was picked,
// only that one is returned; otherwise all that match the two terms are. The list is empty if the
// dialog was given no classes.
ReportScope ReportScopeDialog::get_scope() const {
    ReportScope scope;
    scope.school_year = combo_text_data(_school_year);
    scope.semester = combo_text_data(_semester);
    scope.class_id = combo_text_data(_class);
    scope.classes = classes_matching(_classes, scope.school_year, scope.semester, scope.class_id);
    return scope;
}

StudentListExportDialog::StudentListExportDialog(const std::vector<int>& admission_years,
                                                 const QString& center_id, std::vector<Document> classes,
                                                 QWidget* parent)
    : QDialog(parent), _classes(std::move(classes)) {
    QVBoxLayout* layout = dialog_layout(this, QStringLiteral("Xuất danh sách học viên"), 460);
    add_hint(layout, QStringLiteral("Chọn toàn bộ học viên hoặc lọc theo ngày/năm nhập học. Có thể giới hạn "
                                    "theo lớp / học kỳ."));
    auto* form = new QFormLayout;
    _school_year = term_combo(get_school_years(center_id), QStringLiteral("Tất cả năm học"));
    _semester = term_combo(get_semesters(center_id), QStringLiteral("Tất cả học kỳ"));
    _class = new QComboBox;
    form->addRow(QStringLiteral("Năm học (lớp)"), _school_year);
    form->addRow(QStringLiteral("Học kỳ (lớp)"), _semester);
    form->addRow(QStringLiteral("Lớp"), _class);
    layout->addLayout(form);
    // The first fill lists the classes unfiltered and comes before the connections below.
    refill_classes(_class, ALL_CLASSES, _classes, [](const Document& classroom) -> QString {
        return field_text(classroom, u"name") + QStringLiteral(" — ") +
               field_text(classroom, u"school_year") + u'/' + field_text(classroom, u"semester");
    });
    connect(_school_year, &QComboBox::currentIndexChanged, this, [this] { _rebuild_classes(); });
    connect(_semester, &QComboBox::currentIndexChanged, this, [this] { _rebuild_classes(); });

    _all = new QRadioButton(QStringLiteral("Toàn bộ học viên (theo phạm vi lớp trên)"));
    _by_year = new QRadioButton(QStringLiteral("Theo năm nhập học"));
    _by_date = new QRadioButton(QStringLiteral("Theo khoảng ngày nhập học"));
    // The group makes the three modes exclusive, so checking one unchecks the one before it.
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* mode : {_all, _by_year, _by_date}) {
        modes->addButton(mode);
        layout->addWidget(mode);
        // Switching modes fires this twice, once for the button going off and once for the one
        // going on. _sync_modes only copies the current states, so the repeat changes nothing.
        connect(mode, &QRadioButton::toggled, this, [this] { _sync_modes(); });
    }
    _all->setChecked(true);

    std::vector<int> years = newest_first(admission_years);
    // With no admission years known, the current year is offered, so that neither combo is empty
    // and both have a number to return.
    if (years.empty())
        years.push_back(today_year());
    // Both combos start on their first item, the newest year. With 2025, 2024 and 2023 listed, an
    // untouched range therefore runs from 2025 to 2025.
    _year_from = new QComboBox;
    _year_to = new QComboBox;
    for (int year : years) {
        _year_from->addItem(QString::number(year), year);
        _year_to->addItem(QString::number(year), year);
    }
    auto* year_row = new QHBoxLayout;
    year_row->addWidget(new QLabel(QStringLiteral("Từ năm")));
    year_row->addWidget(_year_from, 1);
    year_row->addWidget(new QLabel(QStringLiteral("đến")));
    year_row->addWidget(_year_to, 1);
    layout->addLayout(year_row);

    _date_from = make_date_line_edit();
    _date_to = make_date_line_edit();
    auto* date_row = new QHBoxLayout;
    date_row->addWidget(new QLabel(QStringLiteral("Từ ngày")));
    date_row->addWidget(_date_from, 1);
    date_row->addWidget(new QLabel(QStringLiteral("đến")));
    date_row->addWidget(_date_to, 1);
    layout->addLayout(date_row);

    add_buttons(this, layout, QStringLiteral("Xuất"), 110);
    // Needed because the call made when _all was checked returned before the inputs existed.
    // Without it, the year and date inputs would all start enabled.
    _sync_modes();
}

// Runs when either term combo changes. A chosen class stays chosen while it still matches;
// otherwise the choice falls back to all classes.
void StudentListExportDialog::_rebuild_classes() {
    const std::vector<Document> matching =
        classes_matching(_classes, combo_text_data(_school_year), combo_text_data(_semester));
    refill_classes(_class, QStringLiteral("Tất cả lớp (%1)").arg(matching.size()), matching,
                   [](const Document& classroom) -> QString {
                       return field_text(classroom, u"name") + QStringLiteral(" — ") +
                              field_text(classroom, u"school_year") + u'/' +
                              field_text(classroom, u"semester");
                   });
}

// Enables just the inputs of the checked mode. Testing the first and the last input is enough,
// since the constructor makes them in that order and the pointers start as null.
void StudentListExportDialog::_sync_modes() {
    // The first mode is checked while the inputs are still being made.
    if (!_year_from || !_date_to)
        return;
    _year_from->setEnabled(_by_year->isChecked());
    _year_to->setEnabled(_by_year->isChecked());
    _date_from->setEnabled(_by_date->isChecked());
    _date_to->setEnabled(_by_date->isChecked());
}

// Reads a range only when its mode is checked, so dates typed before a switch to another mode are
// not carried along and their optionals stay empty. The class scope is read in every mode.
StudentListFilters StudentListExportDialog::get_filters() const {
    StudentListFilters filters;
    filters.mode = _by_year->isChecked()   ? QStringLiteral("year")
                   : _by_date->isChecked() ? QStringLiteral("date")
                                           : QStringLiteral("all");
    if (_by_year->isChecked()) {
        filters.year_from = _year_from->currentData().toInt();
        filters.year_to = _year_to->currentData().toInt();
    }
    if (_by_date->isChecked()) {
        filters.date_from = parse_vn_date(Value(date_line_edit_text(_date_from)));
        filters.date_to = parse_vn_date(Value(date_line_edit_text(_date_to)));
    }
    filters.school_year = combo_text_data(_school_year);
    filters.semester = combo_text_data(_semester);
    filters.class_id = combo_text_data(_class);
    return filters;
}

// The case with both parts has to be tested first, then each part alone; 0 or less counts as not
// set. Month 0 with year 2025 fails the first test and takes the second, which names just the
// year.
QString teacher_students_period_label(int month, int year) {
    const QString mm = QStringLiteral("%1").arg(month, 2, 10, QChar(u'0'));
    if (month > 0 && year > 0)
        return QStringLiteral("Tháng %1/%2").arg(mm).arg(year);
    if (year > 0)
        return QStringLiteral("Năm %1").arg(year);
    if (month > 0)
        return QStringLiteral("Tháng %1 (mọi năm)").arg(mm);
    return QStringLiteral("Toàn bộ thời gian");
}

TeacherStudentsExportDialog::TeacherStudentsExportDialog(const std::vector<Document>& teachers,
                                                         std::vector<int> available_years, QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* layout = dialog_layout(this, QStringLiteral("Xuất học viên theo giáo viên"), 460);
    auto* form = new QFormLayout;
    form->setSpacing(12);
    // Read once, so that the month and the year preselected below belong to the same day.
    const QDate today = QDate::currentDate();
    _month = new QComboBox;
    _month->addItem(QStringLiteral("Tất cả tháng"), 0);
    for (int month = 1; month <= 12; ++month)
        _month->addItem(QStringLiteral("Tháng %1").arg(month, 2, 10, QChar(u'0')), month);
    // The row for all months is item 0, so month 3 is item 3 and the current month is always
    // found.
    _month->setCurrentIndex(_month->findData(today.month()));

    // Without years from the caller, six are offered: in 2025 they run from 2025 back to 2020.
    if (available_years.empty())
        for (int back = 0; back <= 5; ++back)
            available_years.push_back(today.year() - back);
    // Added even when the caller's list lacks it, so that findData below succeeds. If it was there
    // already, newest_first removes the repeat.
    available_years.push_back(today.year());
    _year = new QComboBox;
    _year->addItem(QStringLiteral("Tất cả năm"), 0);
    for (int year : newest_first(available_years))
        _year->addItem(QString::number(year), year);
    _year->setCurrentIndex(_year->findData(today.year()));

    _teacher = new QComboBox;
    _teacher->addItem(QStringLiteral("Tất cả giáo viên (mỗi GV 1 sheet)"), QString());
    for (const Document& teacher : teachers)
        _teacher->addItem(field_text(teacher, u"full_name"), field_text(teacher, u"_id"));

    form->addRow(QStringLiteral("Tháng"), _month);
    form->addRow(QStringLiteral("Năm"), _year);
    form->addRow(QStringLiteral("Giáo viên"), _teacher);
    layout->addLayout(form);
    add_buttons(this, layout, QStringLiteral("Xuất"), 110);
}

// The label is built from the same month and year that go into the filters, so the heading and the
// selection agree.
TeacherStudentsFilters TeacherStudentsExportDialog::get_filters() const {
    TeacherStudentsFilters filters;
    filters.month = _month->currentData().toInt();
    filters.year = _year->currentData().toInt();
    filters.teacher_id = combo_text_data(_teacher);
    filters.period_label = teacher_students_period_label(filters.month, filters.year);
    return filters;
}

ProfitReportYearDialog::ProfitReportYearDialog(std::vector<int> available_years, QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* layout = dialog_layout(this, QStringLiteral("Xuất BC thu – chi – lợi nhuận"), 380);
    add_hint(layout,
             QStringLiteral("Xuất Excel 3 sheet: Tổng hợp (theo mẫu quý/tháng), Chi (lương + nhập hàng), "
                            "Thu (học phí + xuất hàng). Dữ liệu tính từ đầu năm đến thời điểm hiện tại."));
    const int current = today_year();
    // Without years from the caller, eight are offered: in 2025 they run from 2025 back to 2018.
    // Years that are given are neither sorted nor completed, so the user sees them in the caller's
    // order.
    if (available_years.empty())
        for (int back = 0; back <= 7; ++back)
            available_years.push_back(current - back);
    _year = new QComboBox;
    for (int year : available_years)
        _year->addItem(QString::number(year), year);
    // If the current year is not listed, the combo stays on its first item.
    if (const int index = _year->findData(current); index >= 0)
        _year->setCurrentIndex(index);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Năm báo cáo"), _year);
    layout->addLayout(form);
    add_buttons(this, layout, QStringLiteral("Xuất Excel"), 130);
}

int ProfitReportYearDialog::get_year() const {
    return _year->count() > 0 ? _year->currentData().toInt() : today_year();
}
