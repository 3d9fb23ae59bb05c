/*
 * Shows a class's scores as a table of students against grade columns, with an average at the end
 * of each row. The constructor builds empty widgets and _reload fills them from the service, so
 * the widgets must exist before it first runs. The add, edit, formula and import actions pass the
 * actor and class to a dialog or helper, then call _reload when it reports success; a cancelled
 * action leaves the table as it was. The edit buttons are rebuilt together with the table, so both
 * show the same set of columns.
 */
#include "views/learning/grade_board_dialog.h"

#include "models/grade_formula.h"
#include "reports/grade_templates.h"
#include "services/grade_service.h"
#include "views/learning/grade_entry_dialogs.h"
#include "views/learning/grade_file_actions.h"
#include "views/learning/grade_formula_dialog.h"
#include "widgets/colored_item_delegate.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The item has no owner until setItem hands it to the table, so each result must be placed in a
// cell.
QTableWidgetItem* centred_grade_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QPushButton* grade_outline_button(QWidget* parent, const QString& text, int min_width) {
    auto* button = new QPushButton(text, parent);
    style_outline_button(button, min_width);
    return button;
}

}  // namespace

GradeBoardDialog::GradeBoardDialog(GradeService& service, const ActorScope& actor, const QString& class_id,
                                   const QString& class_name, QWidget* parent)
    : QDialog(parent), _service(service), _actor(actor), _class_id(class_id), _class_name(class_name) {
    setWindowTitle(QStringLiteral("Bảng điểm — ") + class_name);
    setModal(true);
    style_dialog(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 900, .preferred_height = 560});
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);

    auto* tools = new QHBoxLayout();
    tools->addWidget(new QLabel(QStringLiteral("Bảng điểm theo từng cột (tên điểm + ngày)"), this));
    tools->addStretch(1);
    QPushButton* template_button = grade_outline_button(this, QStringLiteral("Tải mẫu Excel"), 130);
    QPushButton* import_button = grade_outline_button(this, QStringLiteral("Import Excel"), 120);
    QPushButton* formula_button = grade_outline_button(this, QStringLiteral("Công thức TB"), 120);
    QPushButton* add_button = grade_outline_button(this, QStringLiteral("+ Thêm cột điểm"), 130);
    for (QPushButton* button : {template_button, import_button, formula_button, add_button})
        tools->addWidget(button);
    keep_off_return(template_button);
    keep_off_return(import_button);
    root->addLayout(tools);
    connect(template_button, &QPushButton::clicked, this, [this] { download_template(); });
    connect(import_button, &QPushButton::clicked, this, [this] { import_excel(); });
    connect(formula_button, &QPushButton::clicked, this, [this] { edit_formula(); });
    connect(add_button, &QPushButton::clicked, this, [this] { add_column(); });

    _formula = new QLabel(this);
    _formula->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    root->addWidget(_formula);

    // Stays empty here; _reload puts one edit button per grade column in it.
    _column_row = new QHBoxLayout();
    root->addLayout(_column_row);

    _matrix = new QTableWidget(this);
    _matrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // freed with the table.
    _matrix->setItemDelegate(new ColoredItemDelegate(_matrix));
    _matrix->setAlternatingRowColors(false);
    _matrix->verticalHeader()->setVisible(true);
    _matrix->verticalHeader()->setDefaultSectionSize(40);
    _matrix->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Column headers can hold a line break, so the header is taller than one line of text needs.
    _matrix->horizontalHeader()->setFixedHeight(56);
    _matrix->horizontalHeader()->setStretchLastSection(false);
    root->addWidget(_matrix, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    _close = grade_outline_button(this, QStringLiteral("Đóng"), 100);
    bottom->addWidget(_close);
    root->addLayout(bottom);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);

    // Needs _formula, _column_row and _matrix, which it fills without checking them for null.
    _reload();
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// Rebuilds the edit buttons, formula line and table from one fresh read. It can run any number of
// times, because it empties the button row and the table before filling them again.
void GradeBoardDialog::_reload() {
    // takeAt hands over the layout item but not the widget inside it, so each is deleted on its
    // own. The trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _column_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The list held pointers to the buttons just deleted, so it is emptied before new ones are
    // added.
    _column_buttons.clear();

    const GradeService::ScoreMatrix data = _service.build_score_matrix(_actor, _class_id);
    _formula->setText(QStringLiteral("Công thức: ") +
                      formula_summary(_service.get_grade_formula(_actor, _class_id)));

    const int grade_count = int(data.columns.size());
    // Two fixed columns come first, then the grades, then the average: with 3 grade columns the
    // grades take 2 to 4 and the average takes 5.
    const int average_col = 2 + grade_count;
    QStringList headers{QStringLiteral("Họ tên"), QStringLiteral("Liên hệ")};
    for (const Document& column : data.columns)
        headers << GradeService::short_column_header(column);
    headers << QStringLiteral("ĐTB");
    // clear also removes the header items, so the labels are set after it and after the new column
    // count.
    _matrix->clear();
    _matrix->setRowCount(0);
    _matrix->setColumnCount(int(headers.size()));
    _matrix->setHorizontalHeaderLabels(headers);

    // Uses the same students and columns as the table, so the averages match the scores on show.
    // The map is keyed by student id.
    const std::map<QString, std::optional<double>> averages =
        _service.compute_averages(_actor, _class_id, data.students, data.columns);

    for (const Document& column : data.columns) {
        const QString id = column.value(u"_id").text();
        QString name = column.value(u"grade_name").text().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Cột điểm");
        // The id is captured by value because the column data is local to this method and gone by
        // the time the button is clicked.
        QPushButton* button = make_outline_action(
            QStringLiteral("Sửa: ") + name, [this, id] { edit_column(id); }, 140);
        button->setParent(this);
        // The header text may break over lines; the tooltip shows it on one.
        button->setToolTip(GradeService::short_column_header(column).replace(u'\n', u' '));
        _column_row->addWidget(button);
        _column_buttons << button;
    }
    // Goes in after the buttons to keep them to the left; it was removed with them when the row
    // was emptied.
    _column_row->addStretch(1);

    _matrix->setRowCount(int(data.students.size()));
    for (int row = 0; row < int(data.students.size()); ++row) {
        const Document& student = data.students[size_t(row)];
        const QString id = student.value(u"_id").text();
        _matrix->setItem(row, 0, new QTableWidgetItem(student.value(u"full_name").text()));
        _matrix->setItem(row, 1, new QTableWidgetItem(student.value(u"contact_phone").text()));
        for (int i = 0; i < grade_count; ++i) {
            const QString score = GradeService::score_for_student(data.columns[size_t(i)], id);
            // A student without a score in this column gets a dash, so the gap does not look like
            // a failed load.
            _matrix->setItem(row, 2 + i, centred_grade_item(score.isEmpty() ? QStringLiteral("—") : score));
        }
        // A student missing from the map and one whose average is empty are treated alike: both
        // give format_average an empty value.
        const auto found = averages.find(id);
        QTableWidgetItem* average =
            centred_grade_item(format_average(found == averages.end() ? std::nullopt : found->second));
        average->setForeground(QColor(QStringLiteral("#000080")));
        _matrix->setItem(row, average_col, average);
    }

    QHeaderView* header = _matrix->horizontalHeader();
    // Without grade columns nothing else would take up the spare width, so the name column
    // stretches. Otherwise the grade columns share it and the name starts at 200 pixels, which the
    // user can change.
    if (grade_count == 0) {
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    } else {
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        _matrix->setColumnWidth(0, 200);
    }
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    _matrix->setColumnWidth(1, 130);
    // The modes are set again on each load because a position can change its role: going from 2 to
    // 3 grade columns turns column 4 from the fixed average into a stretching grade.
    for (int i = 0; i < grade_count; ++i)
        header->setSectionResizeMode(2 + i, QHeaderView::Stretch);
    header->setSectionResizeMode(average_col, QHeaderView::Fixed);
    _matrix->setColumnWidth(average_col, 90);
}

// The empty entry id opens the dialog for a new column.
void GradeBoardDialog::add_column() {
    GradeEntryDialog dialog(_service, _actor, _class_id, _class_name, {}, this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        _reload();
}

void GradeBoardDialog::edit_column(const QString& entry_id) {
    GradeEntryDialog dialog(_service, _actor, _class_id, _class_name, entry_id, this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        _reload();
}

// A new formula changes the averages as well as the formula line, so the whole board is loaded
// again.
void GradeBoardDialog::edit_formula() {
    GradeFormulaDialog dialog(_service, _actor, _class_id, _class_name, this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        _reload();
}

void GradeBoardDialog::import_excel() {
    if (import_grade_workbook(this, _service, _actor, _class_id, GradeImportLayout::ANY,
                              QStringLiteral("Kết quả")))
        _reload();
}

// Passes a builder that receives the path, class name and students from the helper. No column
// names are given here, unlike in the dialog that enters several columns, and the board needs no
// reload.
void GradeBoardDialog::download_template() {
    save_grade_template(
        this, _service, _actor, _class_id, _class_name,
        [](const QString& path, const QString& class_name, const std::vector<Document>& students) {
            build_grade_template_multi(path, class_name, students);
        });
}
