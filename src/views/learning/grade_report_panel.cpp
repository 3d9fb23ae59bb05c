/*
 * Shows grade reports on screen, takes teacher remarks and exports reports to Excel. The class and
 * period filters decide what the service builds; the result is kept in _reports, from which both
 * table views are drawn, so changing the view or the student needs no new reports. Building runs
 * on another thread while the window stays live, and a serial number makes a reload that was
 * overtaken drop its result. Saved remarks are copied into _reports as well. The exports ask the
 * service for a fresh report instead of using what is on screen.
 */
#include "views/learning/grade_report_panel.h"

#include "models/grade_formula.h"
#include "reports/grade_report_excel.h"
#include "services/auth_service.h"
#include "services/center_service.h"
#include "services/grade_service.h"
#include "utils/formatting.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/colored_item_delegate.h"
#include "widgets/message_box.h"
#include "widgets/off_thread.h"
#include "widgets/stat_card.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/wrap_row.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

namespace {

const QString NO_CLASSES = QStringLiteral("Không có lớp đang hoạt động để xuất.");
const QString NO_REPORT = QStringLiteral("Không có dữ liệu điểm cho lớp đã chọn.");
constexpr int REPORT_ROW_HEIGHT = 52;
// Dynamic property on each remark editor that holds the text taken as saved, to tell a real change
// from a mere loss of focus.
const char* const SAVED_REMARK = "savedRemark";

QTableWidgetItem* text_item(const QString& text, bool centred = false) {
    auto* item = new QTableWidgetItem(text);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QString class_id_of(const Document& classroom) {
    return classroom.value(u"_id").text();
}

// A small modal form for the exports: the hint, the form rows and
// "Hủy" / "Xuất Excel".
struct PickerDialog {
    // The form and the button belong to the dialog. Callers put the dialog in a unique_ptr, so it
    // goes when the export ends and does not stay with the panel.
    QDialog* dialog;
    QFormLayout* form;
    QPushButton* export_button;
};

// Wires the cancel button alone. The export button is left to the caller, because one export
// accepts at once and the other has to check the student first.
PickerDialog make_picker(QWidget* parent, const QString& title, int min_width, const QString& hint_text) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(min_width);
    style_dialog(dialog);
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(24, 24, 24, 24);
    auto* hint = new QLabel(hint_text, dialog);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::current().TEXT_SECONDARY));
    root->addWidget(hint);
    auto* form = new QFormLayout();
    root->addLayout(form);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), dialog);
    style_outline_button(cancel);
    auto* export_button = new QPushButton(QStringLiteral("Xuất Excel"), dialog);
    style_primary_button(export_button, 120);
    buttons->addWidget(cancel);
    buttons->addWidget(export_button);
    root->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {dialog, form, export_button};
}

QComboBox* add_class_row(const PickerDialog& picker, const std::vector<Document>& classes) {
    auto* combo = new QComboBox(picker.dialog);
    // The class id travels as item data, so two classes with the same label stay apart.
    for (const Document& classroom : classes)
        combo->addItem(grade_class_label(classroom), class_id_of(classroom));
    picker.form->addRow(QStringLiteral("Lớp *"), combo);
    return combo;
}

// The style picks the frame by object name, so that its border and background do not spread to
// child frames and labels.
QFrame* card_frame(QWidget* parent, int radius) {
    const Palette& palette = Palette::current();
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("gradeReportCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#gradeReportCard { background: %1; border: 1px solid %2; "
                                        "border-radius: %3px; }")
                             .arg(palette.CARD_BG, palette.BORDER_COLOR)
                             .arg(radius));
    return frame;
}

}  // namespace

// Joins name, year and semester, then strips separators left at either end by empty parts: "A1"
// without year and semester is first "A1 —  / " and ends as "A1". A gap in the middle stays, so a
// missing year alone gives "A1 —  / 2".
QString grade_class_label(const Document& classroom) {
    QString label = classroom.value(u"name").text() + QStringLiteral(" — ") +
                    classroom.value(u"school_year").text() + QStringLiteral(" / ") +
                    classroom.value(u"semester").text();
    const auto trimmed_off = [](QChar c) { return c.isSpace() || c == u'—' || c == u'/'; };
    qsizetype start = 0;
    qsizetype end = label.size();
    // Both loops stop where start and end meet, so a label made of separators alone ends up empty
    // instead of running past its bounds.
    while (start < end && trimmed_off(label.at(start)))
        ++start;
    while (end > start && trimmed_off(label.at(end - 1)))
        --end;
    return label.mid(start, end - start);
}

// Makes a name fit for a file name: letters, numbers, dot, underscore and hyphen stay, everything
// else becomes an underscore, as "An/B 2" becomes "An_B_2".
QString grade_file_stem(const QString& name) {
    QString stem;
    // Walks whole code points, since a character outside the basic plane takes two QChars and
    // would otherwise be judged as two halves.
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'.' || c == U'_' || c == U'-')
            stem += QString::fromUcs4(&c, 1);
        else
            stem += u'_';
    }
    return stem;
}

// Builds the widgets first and wires them last. No report is loaded here; load(), refresh() or a
// change of class does that.
GradeReportPanel::GradeReportPanel(AuthService& auth, GradeService& service, QWidget* parent)
    : QWidget(parent), _auth(auth), _service(service) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("gradeReportPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#gradeReportPanel { background: %1; }").arg(palette.CONTENT_BG));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(16);

    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("gradeReportBanner"));
    banner->setStyleSheet(QStringLiteral("QFrame#gradeReportBanner { background: %1; border-radius: 14px; }")
                              .arg(palette.PRIMARY_COLOR));
    auto* banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(24, 20, 24, 20);
    auto* banner_title = new QLabel(QStringLiteral("Tổng hợp điểm số"), banner);
    banner_title->setStyleSheet(
        QStringLiteral("color: white; font-size: 20px; font-weight: 700; background: transparent;"));
    auto* banner_text = new QLabel(
        QStringLiteral("Xem điểm các lớp đang hoạt động, nhập nhận xét giáo viên và xuất báo cáo Excel."),
        banner);
    banner_text->setWordWrap(true);
    banner_text->setStyleSheet(QStringLiteral("color: #DBEAFE; font-size: 13px; background: transparent;"));
    banner_layout->addWidget(banner_title);
    banner_layout->addWidget(banner_text);
    root->addWidget(banner);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    _class_card = new StatCard(QStringLiteral("Số lớp"), QStringLiteral("0"), QStringLiteral("📚"),
                               QStringLiteral("#2563EB"), this);
    _student_card = new StatCard(QStringLiteral("Học viên"), QStringLiteral("0"),
                                 QStringLiteral("👨‍🎓"), QStringLiteral("#0891B2"), this);
    _entry_card = new StatCard(QStringLiteral("Cột điểm"), QStringLiteral("0"), QStringLiteral("📝"),
                               QStringLiteral("#7C3AED"), this);
    cards->addWidget(_class_card);
    cards->addWidget(_student_card);
    cards->addWidget(_entry_card);
    root->addLayout(cards);

    QFrame* toolbar = card_frame(this, 12);
    // The filters and the export buttons wrap onto more lines on a narrow
    // page instead of widening it.
    auto* toolbar_box = new QVBoxLayout(toolbar);
    toolbar_box->setContentsMargins(16, 12, 16, 12);
    auto* tools = new WrapRow(12);
    tools->set_pack_left(true);
    toolbar_box->addLayout(tools);
    QHBoxLayout* class_group = add_wrap_group(tools, toolbar, false, 12);
    class_group->addWidget(new QLabel(QStringLiteral("Lớp:"), toolbar));
    _class_filter = new QComboBox(toolbar);
    _class_filter->setMinimumSize(220, 36);
    class_group->addWidget(_class_filter);
    QHBoxLayout* view_group = add_wrap_group(tools, toolbar, false, 12);
    view_group->addWidget(new QLabel(QStringLiteral("Xem theo:"), toolbar));
    _view = new QComboBox(toolbar);
    _view->setMinimumHeight(36);
    _view->addItem(QStringLiteral("Theo lớp"), VIEW_CLASS);
    _view->addItem(QStringLiteral("Theo học viên"), VIEW_STUDENT);
    view_group->addWidget(_view);
    QHBoxLayout* student_group = add_wrap_group(tools, toolbar, false, 12);
    _student_caption = new QLabel(QStringLiteral("Học viên:"), toolbar);
    student_group->addWidget(_student_caption);
    _student_filter = new QComboBox(toolbar);
    _student_filter->setMinimumSize(220, 36);
    student_group->addWidget(_student_filter);
    QHBoxLayout* export_group = add_wrap_group(tools, toolbar, false, 12);
    auto* by_class = new QPushButton(QStringLiteral("Xuất Excel theo lớp"), toolbar);
    style_outline_button(by_class, 160);
    auto* by_student = new QPushButton(QStringLiteral("Xuất Excel theo HV"), toolbar);
    style_primary_button(by_student, 170);
    // Never narrower than their texts, however crowded the student view gets.
    for (QPushButton* button : {by_class, by_student}) {
        button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
        export_group->addWidget(button);
    }
    root->addWidget(toolbar);
    _student_caption->setVisible(false);
    _student_filter->setVisible(false);

    _title = new QLabel(this);
    _title->setWordWrap(true);
    _title->setMinimumHeight(28);
    _title->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: bold; color: %1;").arg(palette.PRIMARY_DARK));
    root->addWidget(_title);

    QFrame* table_frame = card_frame(this, 12);
    table_frame->setMinimumHeight(420);
    auto* table_layout = new QVBoxLayout(table_frame);
    table_layout->setContentsMargins(12, 12, 12, 12);
    _table = new QTableWidget(table_frame);
    _table->setMinimumHeight(380);
    // The table does not take ownership of a delegate, so the table is passed as its parent.
    _table->setItemDelegate(new ColoredItemDelegate(_table));
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setAlternatingRowColors(false);
    _table->verticalHeader()->setVisible(false);
    _table->verticalHeader()->setDefaultSectionSize(REPORT_ROW_HEIGHT);
    _table->setStyleSheet(
        QStringLiteral(
            "QTableWidget { background: white; gridline-color: %1; }"
            "QHeaderView::section { background: white; color: %2; font-weight: bold; padding: 10px 8px; "
            "border: none; border-bottom: 2px solid %3; }")
            .arg(palette.BORDER_COLOR, palette.PRIMARY_DARK, palette.PRIMARY_COLOR));
    table_layout->addWidget(_table);
    root->addWidget(table_frame, 1);

    auto* hint = new QLabel(
        QStringLiteral("💡 Nhập nhận xét giáo viên trực tiếp ở cột cuối — tự động lưu khi rời ô."), this);
    hint->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(palette.TEXT_SECONDARY));
    root->addWidget(hint);

    // An empty id stands for no restriction throughout the panel. The first item also changes the
    // current index, which goes unnoticed since the signals are connected below.
    _class_filter->addItem(QStringLiteral("Tất cả lớp"), QString());
    _student_filter->addItem(QStringLiteral("Tất cả học viên"), QString());

    // The student list is refilled before the reports load, so the redraw that follows filters by
    // a choice the new list contains.
    connect(_class_filter, &QComboBox::currentIndexChanged, this, [this] {
        _reload_student_filter();
        if (_reload_reports())
            _draw();
    });
    // Switching views draws from the loaded reports. The student list is fetched again when it
    // comes into sight, and a choice still in it is kept.
    connect(_view, &QComboBox::currentIndexChanged, this, [this] {
        const bool students = _student_view();
        _student_caption->setVisible(students);
        _student_filter->setVisible(students);
        if (students)
            _reload_student_filter();
        _draw();
    });
    connect(_student_filter, &QComboBox::currentIndexChanged, this, [this] { _draw(); });
    connect(by_class, &QPushButton::clicked, this, [this] { export_by_class(); });
    connect(by_student, &QPushButton::clicked, this, [this] { export_by_student(); });
}

// Built anew from the signed-in user at each call, so a later request does not run with an earlier
// user's scope.
ActorScope GradeReportPanel::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Empty when the user has no centre or the centre is not found; the exports then get an empty
// name.
QString GradeReportPanel::_center_name() const {
    const QString center_id = _auth.get_center_id();
    if (center_id.isEmpty())
        return {};
    const std::optional<Document> center = CenterService().get_center(center_id);
    return center ? center->value(u"name").text() : QString();
}

bool GradeReportPanel::_student_view() const {
    return _view->currentData().toString() == VIEW_STUDENT;
}

// Renews the choices alone: neither the reports nor the table change, so a caller that wants them
// renewed uses load() or refresh().
void GradeReportPanel::set_class_options(const std::vector<Document>& classes) {
    _set_classes(classes);
    _reload_student_filter();
}

void GradeReportPanel::_set_classes(const std::vector<Document>& classes) {
    _classes = classes;
    const QString previous = _class_filter->currentData().toString();
    // Clearing and refilling would otherwise change the index several times, and each change would
    // start a reload.
    const QSignalBlocker quiet(_class_filter);
    _class_filter->clear();
    _class_filter->addItem(QStringLiteral("Tất cả lớp"), QString());
    for (const Document& classroom : _classes)
        _class_filter->addItem(grade_class_label(classroom), class_id_of(classroom));
    // findData gives -1 when the former class is gone, which falls back to item 0, all classes.
    const int index = previous.isEmpty() ? 0 : _class_filter->findData(previous);
    _class_filter->setCurrentIndex(std::max(index, 0));
}

// Stores the period first, because _reload_reports reads it from the members. The draw is left out
// when a newer reload took over, which draws for itself.
void GradeReportPanel::refresh(const QString& school_year, const QString& semester) {
    _school_year = school_year;
    _semester = semester;
    if (_reload_reports())
        _draw();
}

// Sets classes and period in one go. With one class chosen it takes the ordinary path; with all
// classes the student choices come from the rows of the reports just built, which spares a
// separate request for the rosters.
void GradeReportPanel::load(const std::vector<Document>& classes, const QString& school_year,
                            const QString& semester) {
    _set_classes(classes);
    if (!_class_filter->currentData().toString().isEmpty()) {
        _reload_student_filter();
        refresh(school_year, semester);
        return;
    }
    _school_year = school_year;
    _semester = semester;
    // On false _reports is not this call's result, so nothing may be filled from it.
    if (!_reload_reports())
        return;
    std::vector<StudentChoice> choices;
    for (const ClassGradeReport& report : _reports)
        for (const GradeReportRow& row : report.rows)
            choices.push_back({row.student_id, row.full_name, report.class_name});
    _fill_student_filter(choices, true);
    _draw();
}

// Asks the service for the class roster, or for the rosters of all classes in one call. Class
// names are added just in the second case, where they help to tell students apart.
void GradeReportPanel::_reload_student_filter() {
    const ActorScope actor = _actor();
    const QString chosen_class = _class_filter->currentData().toString();
    std::vector<StudentChoice> choices;
    if (!chosen_class.isEmpty()) {
        for (const Document& student : _service.get_class_students(actor, chosen_class))
            choices.push_back({student.value(u"_id").text(), student.value(u"full_name").text(), {}});
        _fill_student_filter(choices, false);
        return;
    }
    const std::map<QString, std::vector<Document>> rosters = _service.get_classes_students(actor, _classes);
    // Goes through _classes and not the map, so students follow the order of the class box instead
    // of that of the ids.
    for (const Document& classroom : _classes) {
        const auto roster = rosters.find(class_id_of(classroom));
        if (roster == rosters.end())
            continue;
        const QString class_name = classroom.value(u"name").text();
        for (const Document& student : roster->second)
            choices.push_back({student.value(u"_id").text(), student.value(u"full_name").text(), class_name});
    }
    _fill_student_filter(choices, true);
}

// Rebuilds the student box with its signals blocked, so a redraw is left to the callers.
void GradeReportPanel::_fill_student_filter(const std::vector<StudentChoice>& choices, bool all_classes) {
    const QString previous = _student_filter->currentData().toString();
    const QSignalBlocker quiet(_student_filter);
    _student_filter->clear();
    _student_filter->addItem(QStringLiteral("Tất cả học viên"), QString());
    std::set<QString> listed;
    for (const StudentChoice& choice : choices) {
        if (!all_classes) {
            _student_filter->addItem(choice.full_name, choice.student_id);
            continue;
        }
        // A student in several classes is listed once, under the first of them: An in A1 and B2
        // appears as "An (A1)". Choosing that item still shows both classes, because the table
        // filters by student id.
        if (!listed.insert(choice.student_id).second)
            continue;
        _student_filter->addItem(choice.full_name + QStringLiteral(" (") + choice.class_name + u')',
                                 choice.student_id);
    }
    const int index = previous.isEmpty() ? 0 : _student_filter->findData(previous);
    _student_filter->setCurrentIndex(std::max(index, 0));
}

// Returns true when this call's reports were taken over, and false when a later call overtook it;
// callers draw only on true.
bool GradeReportPanel::_reload_reports() {
    const ActorScope actor = _actor();
    // Copies for the worker, taken here because the members may change while it runs and widgets
    // belong to the window's thread.
    const QString school_year = _school_year;
    const QString semester = _semester;
    const QString class_id = _class_filter->currentData().toString();
    // Built off the window's thread, which keeps turning meanwhile; a reload
    // started in that time is newer, and this one's reports are dropped.
    const quint64 mine = ++_reload_serial;
    GradeReportSummary summary = run_off_gui_thread(
        [&] { return _service.build_grade_reports(actor, school_year, semester, class_id); });
    // Say this call drew number 4 and a filter change then started number 5: back here 4 differs
    // from 5, so the older summary is dropped before it touches the cards or _reports.
    if (mine != _reload_serial)
        return false;
    _reports = std::move(summary.reports);
    _class_card->set_value(QString::number(summary.class_count));
    _student_card->set_value(QString::number(summary.student_count));
    _entry_card->set_value(QString::number(summary.entry_count));
    return true;
}

// Empties the table down to no rows and columns, so no cell or remark editor of the former view is
// left at a position the new one uses. The column count comes before the labels, as labels are set
// on existing columns alone.
void GradeReportPanel::_reset_table(const QStringList& headers) {
    _table->clear();
    _table->setRowCount(0);
    _table->setColumnCount(0);
    _table->setColumnCount(int(headers.size()));
    _table->setHorizontalHeaderLabels(headers);
}

void GradeReportPanel::_draw() {
    if (_student_view())
        _draw_student_view();
    else
        _draw_class_view();
}

// Has three outcomes: a notice when there are no reports, one summary row per class when all
// classes are chosen, and the full grade table when a single class is chosen.
void GradeReportPanel::_draw_class_view() {
    if (_reports.empty()) {
        _title->setText(QStringLiteral("Chưa có dữ liệu điểm cho bộ lọc hiện tại (chỉ lớp đang hoạt động)."));
        _reset_table({});
        return;
    }
    if (_class_filter->currentData().toString().isEmpty()) {
        _title->setText(QStringLiteral(
            "Tổng quan các lớp đang hoạt động — chọn một lớp ở bộ lọc để xem bảng điểm chi tiết"));
        _reset_table({QStringLiteral("Lớp"), QStringLiteral("Năm học"), QStringLiteral("Học kỳ"),
                      QStringLiteral("Giáo viên"), QStringLiteral("Số HV"), QStringLiteral("Số cột điểm"),
                      QStringLiteral("HV có ĐTB")});
        _table->setRowCount(int(_reports.size()));
        for (int row = 0; row < int(_reports.size()); ++row) {
            const ClassGradeReport& report = _reports[size_t(row)];
            const auto averaged =
                std::count_if(report.rows.begin(), report.rows.end(),
                              [](const GradeReportRow& r) { return r.average.has_value(); });
            _table->setItem(row, 0, text_item(report.class_name));
            _table->setItem(row, 1, text_item(report.school_year));
            _table->setItem(row, 2, text_item(report.semester));
            _table->setItem(row, 3, text_item(dash_if_empty(report.teacher_name)));
            _table->setItem(row, 4, text_item(QString::number(report.rows.size()), true));
            _table->setItem(row, 5, text_item(QString::number(report.entries.size()), true));
            _table->setItem(row, 6, text_item(QString::number(averaged), true));
        }
        _table->horizontalHeader()->setStretchLastSection(false);
        std::vector<ColumnSpec> specs;
        for (int column = 0; column < _table->columnCount(); ++column)
            specs.push_back(
                {column, column == 0 || column == 3 ? QHeaderView::Stretch : QHeaderView::ResizeToContents});
        fit_columns_to_contents(_table, specs);
        return;
    }
    const ClassGradeReport& report = _reports.front();
    _title->setText(QStringLiteral("Lớp ") + report.class_name + QStringLiteral(" — ") + report.school_year +
                    QStringLiteral(" / ") + report.semester + QStringLiteral(" — GV: ") +
                    dash_if_empty(report.teacher_name));
    QStringList headers{QStringLiteral("Họ tên"), QStringLiteral("Liên hệ")};
    for (const GradeReportEntry& entry : report.entries)
        headers << entry.label;
    headers << QStringLiteral("ĐTB") << QStringLiteral("Nhận xét GV");
    _reset_table(headers);
    const int score_count = int(report.entries.size());
    _table->setRowCount(int(report.rows.size()));
    for (int row = 0; row < int(report.rows.size()); ++row) {
        const GradeReportRow& student = report.rows[size_t(row)];
        _table->setItem(row, 0, text_item(student.full_name));
        _table->setItem(row, 1, text_item(student.contact_phone));
        for (int i = 0; i < score_count; ++i) {
            // Scores are matched to the entries by position here; a list shorter than the headers
            // gives a dash for the rest.
            const QString score =
                i < int(student.scores.size()) ? student.scores[size_t(i)].score : QString();
            _table->setItem(row, 2 + i, text_item(dash_if_empty(score), true));
        }
        // The columns count on from the two leading ones: with 3 scores the average sits in column
        // 5 and the remark in column 6.
        _table->setItem(row, 2 + score_count, _avg_item(student.average));
        _table->setCellWidget(row, 3 + score_count,
                              _remark_editor(report.class_id, student.student_id, student.remark));
    }
    _apply_table_layout(2, score_count);
}

// Lists students across all loaded reports in one table, so its score columns are gathered from
// every class and a row fills just those of its own class.
void GradeReportPanel::_draw_student_view() {
    _title->setText(QStringLiteral("Báo cáo điểm theo học viên — chọn lớp và học viên ở bộ lọc phía trên"));
    const std::vector<GradeEntryColumn> columns = collect_entry_columns(_reports);
    QStringList headers{QStringLiteral("Lớp"), QStringLiteral("Họ tên"), QStringLiteral("Liên hệ")};
    for (const GradeEntryColumn& column : columns)
        headers << column.header;
    headers << QStringLiteral("ĐTB") << QStringLiteral("Nhận xét GV");
    _reset_table(headers);
    const int score_count = int(columns.size());
    const QString chosen = _student_filter->currentData().toString();
    int row = 0;
    for (const ClassGradeReport& report : _reports) {
        for (const GradeReportRow& student : report.rows) {
            if (!chosen.isEmpty() && student.student_id != chosen)
                continue;
            // Rows are added one at a time since the filter decides how many there will be.
            _table->insertRow(row);
            _table->setItem(row, 0, text_item(report.class_name));
            _table->setItem(row, 1, text_item(student.full_name));
            _table->setItem(row, 2, text_item(student.contact_phone));
            for (int i = 0; i < score_count; ++i) {
                const GradeEntryColumn& column = columns[size_t(i)];
                QString score;
                // Cells are found by class and entry id, not by position as in the class view,
                // because the columns of several classes stand side by side. A column of another
                // class, or an entry without a score, stays blank.
                if (column.class_id == report.class_id) {
                    for (const GradeReportScore& cell : student.scores) {
                        if (cell.entry_id == column.entry_id) {
                            score = cell.score;
                            break;
                        }
                    }
                }
                _table->setItem(row, 3 + i, text_item(score, true));
            }
            _table->setItem(row, 3 + score_count, _avg_item(student.average));
            _table->setCellWidget(row, 4 + score_count,
                                  _remark_editor(report.class_id, student.student_id, student.remark));
            ++row;
        }
    }
    if (row == 0)
        _title->setText(QStringLiteral("Chưa có học viên khớp bộ lọc hiện tại."));
    _apply_table_layout(3, score_count);
}

// Sizes the columns both detailed views share: leading texts, scores, average, remark. The
// arguments have to match the headers already set; leading 3 with 4 scores gives texts 0 to 2,
// scores 3 to 6, average 7 and remark 8.
void GradeReportPanel::_apply_table_layout(int leading, int score_count) {
    QHeaderView* header = _table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setFixedHeight(52);
    header->setMinimumSectionSize(48);
    header->setStretchLastSection(false);
    std::vector<ColumnSpec> specs;
    for (int column = 0; column < leading; ++column)
        specs.push_back({column, QHeaderView::ResizeToContents});
    for (int i = 0; i < score_count; ++i)
        specs.push_back({leading + i, QHeaderView::Interactive, 130});
    specs.push_back({leading + score_count, QHeaderView::Fixed, 72});
    // The remark is the free text that gives way before the scores scroll.
    specs.push_back({leading + score_count + 1, QHeaderView::Stretch, 320, ColumnText::Free});
    fit_columns_to_contents(_table, specs);
    _table->verticalHeader()->setDefaultSectionSize(REPORT_ROW_HEIGHT);
}

// Colours the cell when there is an average and a brush for it; otherwise the cell keeps its plain
// background.
QTableWidgetItem* GradeReportPanel::_avg_item(const std::optional<double>& average) const {
    QTableWidgetItem* item = text_item(format_average(average), true);
    if (average) {
        if (const std::optional<QBrush> brush = average_score_brush(Value(*average)))
            item->setBackground(*brush);
    }
    return item;
}

// The table's own editing is switched off, so remarks are typed into a line editor placed in the
// cell.
QWidget* GradeReportPanel::_remark_editor(const QString& class_id, const QString& student_id,
                                          const QString& remark) {
    const Palette& palette = Palette::current();
    auto* cell = new QWidget(_table);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* editor = new QLineEdit(remark, cell);
    editor->setObjectName(QStringLiteral("gradeRemarkEditor"));
    editor->setFixedHeight(34);
    editor->setPlaceholderText(QStringLiteral("Nhận xét của giáo viên…"));
    editor->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 6px; "
                       "padding: 4px 10px; min-height: 0px; font-size: 13px; font-weight: normal; } "
                       "QLineEdit:focus { border: 2px solid %2; }")
            .arg(palette.BORDER_COLOR, palette.PRIMARY_COLOR));
    // Stored trimmed, as the text is trimmed before the comparison; blanks around a loaded remark
    // would otherwise count as an edit.
    editor->setProperty(SAVED_REMARK, remark.trimmed());
    layout->addWidget(editor);
    // editingFinished comes with Enter and again when focus leaves, so the handler compares with
    // the stored text before saving. The ids are captured by value, because the report rows they
    // come from may be replaced by a reload while the editor exists.
    connect(editor, &QLineEdit::editingFinished, this, [this, editor, class_id, student_id] {
        const QString text = editor->text().trimmed();
        if (text == editor->property(SAVED_REMARK).toString())
            return;
        _save_remark(class_id, student_id, text);
        editor->setProperty(SAVED_REMARK, text);
    });
    return cell;
}

// Sends the remark to the service and, once it is accepted, writes it into the loaded rows. A
// refusal shows the service's message and leaves those rows as they were.
void GradeReportPanel::_save_remark(const QString& class_id, const QString& student_id,
                                    const QString& remark) {
    const ServiceResult result = _service.save_student_remark(_actor(), class_id, student_id, remark);
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, result.message);
        return;
    }
    // Keep the loaded reports in step, so switching views shows the new text.
    for (ClassGradeReport& report : _reports) {
        if (report.class_id != class_id)
            continue;
        for (GradeReportRow& row : report.rows) {
            if (row.student_id == student_id)
                row.remark = remark;
        }
    }
}

// Builds the report of one class afresh, since _reports may cover other classes. An empty result
// has already been announced to the user, so callers just return.
std::optional<ClassGradeReport> GradeReportPanel::_class_report(const QString& class_id) {
    std::optional<ClassGradeReport> report = _service.build_class_grade_report(_actor(), class_id);
    if (!report)
        show_warning(this, EXPORT_TITLE, NO_REPORT);
    return report;
}

// Exporters report failure by throwing, so the success message is reached only after the export
// call has returned. The centre name is looked up inside the try too, so a std::exception from
// there ends in the same warning.
void GradeReportPanel::_write(const QString& path, const std::vector<ClassGradeReport>& reports,
                              bool by_student, const QString& success) {
    try {
        if (by_student)
            export_reports_by_student(path, reports, _center_name());
        else
            export_reports_by_class(path, reports, _center_name());
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không thể xuất file: ") + QString::fromUtf8(error.what()));
        return;
    }
    show_info(this, QStringLiteral("Thành công"), success);
}

// Leads from class choice to report to path to file, and stops without a file at the first refusal
// or cancel. The path is asked for after the report is built, as the suggested name uses the class
// name in it.
void GradeReportPanel::export_by_class() {
    if (_classes.empty()) {
        show_warning(this, EXPORT_TITLE, NO_CLASSES);
        return;
    }
    const PickerDialog picker = make_picker(this, QStringLiteral("Xuất Excel theo lớp"), 420,
                                            QStringLiteral("Chọn đúng một lớp đang hoạt động để xuất."));
    // Deletes the dialog on each way out, early returns included. It lives to the end of the
    // method because the combo box inside is still read after the dialog has closed.
    const std::unique_ptr<QDialog> owner(picker.dialog);
    QComboBox* classes = add_class_row(picker, _classes);
    QObject::connect(picker.export_button, &QPushButton::clicked, picker.dialog, &QDialog::accept);
    if (MessageBoxSeam::run(*picker.dialog) != QDialog::Accepted)
        return;
    const std::optional<ClassGradeReport> report = _class_report(classes->currentData().toString());
    if (!report)
        return;
    const QString path =
        choose_xlsx_save_path(this, QStringLiteral("Xuất báo cáo điểm theo lớp"),
                              QStringLiteral("BaoCaoDiem_") + report->class_name + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    _write(path, {*report}, false,
           QStringLiteral("Đã xuất điểm lớp «") + report->class_name + QStringLiteral("»."));
}

// Exports one student's row of one class. All rosters are fetched before the dialog opens, so
// changing the class inside it needs no further request.
void GradeReportPanel::export_by_student() {
    if (_classes.empty()) {
        show_warning(this, EXPORT_TITLE, NO_CLASSES);
        return;
    }
    const ActorScope actor = _actor();
    const std::map<QString, std::vector<Document>> by_class = _service.get_classes_students(actor, _classes);
    std::vector<std::vector<Document>> rosters;
    bool any = false;
    for (const Document& classroom : _classes) {
        const auto roster = by_class.find(class_id_of(classroom));
        // A class without a roster gets an empty one, so that rosters[i] stays level with
        // _classes[i] and with item i of the class box.
        rosters.push_back(roster == by_class.end() ? std::vector<Document>{} : roster->second);
        any = any || !rosters.back().empty();
    }
    if (!any) {
        show_warning(this, EXPORT_TITLE, QStringLiteral("Các lớp đang hoạt động chưa có học viên."));
        return;
    }
    const PickerDialog picker =
        make_picker(this, QStringLiteral("Xuất Excel theo học viên"), 460,
                    QStringLiteral("Chọn lớp đang hoạt động, sau đó chọn học viên trong lớp."));
    const std::unique_ptr<QDialog> owner(picker.dialog);
    QComboBox* classes = add_class_row(picker, _classes);
    auto* students = new QComboBox(picker.dialog);
    picker.form->addRow(QStringLiteral("Học viên *"), students);
    // Holds rosters by reference, which lasts because the dialog is run and closed within this
    // method.
    const auto fill_students = [&rosters, classes, students] {
        students->clear();
        // The index is -1 when nothing is selected and must not reach the vector, whose index is
        // unsigned.
        const int index = classes->currentIndex();
        if (index < 0)
            return;
        for (const Document& student : rosters[size_t(index)]) {
            const QString name = student.value(u"full_name").text();
            const QString phone = student.value(u"contact_phone").text();
            students->addItem(phone.isEmpty() ? name : name + QStringLiteral(" — ") + phone,
                              student.value(u"_id").text());
        }
    };
    // The class box already stands at its first item and sends no signal for it later, so the
    // first fill is done by hand.
    fill_students();
    QObject::connect(classes, &QComboBox::currentIndexChanged, picker.dialog, fill_students);
    QObject::connect(picker.export_button, &QPushButton::clicked, picker.dialog,
                     [dialog = picker.dialog, students] {
                         // A class without students leaves the box empty, its data reads as an
                         // empty string, and the dialog stays open.
                         if (students->currentData().toString().isEmpty()) {
                             show_warning(dialog, EXPORT_TITLE, QStringLiteral("Chọn học viên trong lớp."));
                             return;
                         }
                         dialog->accept();
                     });
    if (MessageBoxSeam::run(*picker.dialog) != QDialog::Accepted)
        return;
    const QString student_id = students->currentData().toString();
    std::optional<ClassGradeReport> report = _class_report(classes->currentData().toString());
    if (!report)
        return;
    // The report is built after the choice was made from an earlier roster, so the student may be
    // missing from it.
    const auto row =
        std::find_if(report->rows.begin(), report->rows.end(),
                     [&student_id](const GradeReportRow& r) { return r.student_id == student_id; });
    if (row == report->rows.end()) {
        show_warning(this, EXPORT_TITLE, QStringLiteral("Không tìm thấy học viên đã chọn trong lớp."));
        return;
    }
    // Copied out before the rows are replaced, because the assignment below invalidates the
    // iterator.
    const GradeReportRow chosen = *row;
    report->rows = {chosen};
    const QString path = choose_xlsx_save_path(
        this, QStringLiteral("Xuất báo cáo điểm theo học viên"),
        QStringLiteral("BaoCaoDiem_") + grade_file_stem(chosen.full_name) + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    _write(path, {*report}, true,
           QStringLiteral("Đã xuất báo cáo điểm cho «") + chosen.full_name + QStringLiteral("» (lớp ") +
               report->class_name + QStringLiteral(")."));
}
