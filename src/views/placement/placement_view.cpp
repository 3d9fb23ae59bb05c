/*
 * Lists the assessments of the type chosen in the box and runs the actions on them. refresh() is
 * the one place that fills the table: it reads the records, resolves student names and gives each
 * row its own buttons. Adding, editing and deleting go to the placement service and come back
 * through _show_result, which calls refresh() after a success; exporting writes an image and
 * leaves the table as it is. The constructor loads nothing, so the table stays empty until
 * refresh() is called or another type is chosen.
 */
#include "views/placement/placement_view.h"

#include "models/placement.h"
#include "reports/exit_report_image.h"
#include "reports/learning_result_image.h"
#include "services/auth_service.h"
#include "utils/formatting.h"
#include "views/personnel/save_file_chooser.h"
#include "views/placement/placement_dialog.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>

namespace {

// The values are column indexes from 0 to 6. Their order must match the header labels, and their
// number the 7 columns given to the table in the constructor.
enum PlacementColumn { STUDENT = 0, DATE, OVERALL, LEVEL, SUBJECTS, PLACEMENT_COMMENT, PLACEMENT_ACTIONS };

// One cell's summary: subject and score joined by a colon, the subjects divided by commas. Notes
// are left out here and show only in the form. No entries give the dash.
QString subjects_text(const Array& entries) {
    QStringList parts;
    for (const Value& entry : entries) {
        const Document& item = entry.as_document();
        parts << item.value(u"subject").text() + u':' + format_placement_score(item.value(u"score"));
    }
    return parts.isEmpty() ? DASH : parts.join(QStringLiteral(", "));
}

QString record_id(const Document& record) {
    return record.value(u"_id").text();
}

}  // namespace

PlacementView::PlacementView(AuthService& auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _shell(this, {QStringLiteral("Đầu vào / Đầu ra"), {}, {}}) {
    const Palette& palette = Palette::current();
    _shell.root->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(_shell.texts().title, this);
    title->setStyleSheet(
        QStringLiteral("font-size: 20px; font-weight: 700; color: %1; background: transparent;")
            .arg(palette.TEXT_PRIMARY));
    // Index 0 puts the title above whatever the shell has already placed in its root layout.
    _shell.root->insertWidget(0, title);

    _shell.filters->addStretch(1);
    _shell.add_filter_label(QStringLiteral("Loại:"));
    _type_box = new QComboBox(this);
    _type_box->setObjectName(QStringLiteral("placementTypeBox"));
    // The label is what people see; the key goes along as item data, and _selected_type reads it
    // from there.
    for (const auto& [key, label] : PLACEMENT_TYPES)
        _type_box->addItem(label, key);
    _type_box->setMinimumWidth(130);
    _shell.add_filter_widget(_type_box);
    // Connected only after the items are in. Adding the first item to an empty box changes its
    // current index, and a refresh() at that moment would use _table while it is still null.
    connect(_type_box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    _add_button = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm"), [this] { _add(); },
                                        {.tone = QStringLiteral("primary"), .size = 34});
    // The factory call names no parent, so the page takes the button over here.
    _add_button->setParent(this);
    _shell.add_action(_add_button);

    _table = new QTableWidget(0, 7, this);
    _table->setObjectName(QStringLiteral("placementTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Học viên"), QStringLiteral("Ngày"),
                                       QStringLiteral("Điểm tổng"), QStringLiteral("Trình độ"),
                                       QStringLiteral("Môn"), QStringLiteral("Nhận xét"),
                                       QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The action width is one figure for both types, so it has to suit exit rows with three
    // buttons as well as entrance rows with two.
    configure_balanced_table(_table,
                             {{STUDENT, QHeaderView::Stretch, {}},
                              // Wide enough for a whole date and the header's own text.
                              {DATE, QHeaderView::ResizeToContents, 100},
                              {OVERALL, QHeaderView::ResizeToContents, 90},
                              {LEVEL, QHeaderView::Fixed, 100},
                              {SUBJECTS, QHeaderView::Stretch, {}, ColumnText::Free},
                              {PLACEMENT_COMMENT, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = PLACEMENT_ACTIONS, .action_width = 220});
    _shell.add_table(_table);
}

// Built anew from the current user at each call and not kept, so an action runs under whoever is
// signed in at that time.
ActorScope PlacementView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

QString PlacementView::_selected_type() const {
    return _type_box->currentData().toString();
}

// Used for the forms alone. refresh() lists students without the active_only option, because old
// records need names too.
std::vector<Document> PlacementView::_active_students(const ActorScope& actor) const {
    return _students.list_students(actor, {}, {.active_only = true});
}

void PlacementView::refresh() {
    const ActorScope actor = _actor();
    // Loaded before the table is touched: a failing read leaves the rows shown.
    std::vector<Document> records = _service.list_records(actor, _selected_type());
    // Names by student id, collected in one call so that most rows need no lookup of their own.
    std::map<QString, QString> names;
    for (const Document& student : _students.list_students(actor))
        names[student.value(u"_id").text()] = student.value(u"full_name").text();

    // Replaced only now, when both lists have been read.
    _records = std::move(records);
    // Going through zero rows removes the old items and button widgets before the new rows are
    // made.
    _table->setRowCount(0);
    _table->setRowCount(int(_records.size()));
    for (int row = 0; row < int(_records.size()); ++row) {
        const Document& record = _records[size_t(row)];
        const QString student_id = record.value(u"student_id").text();
        auto name = names.find(student_id);
        // A teacher's list reaches no student; each record's own is looked up once.
        if (name == names.end()) {
            const std::optional<Document> student = _students.get_student(actor, student_id);
            // The result is stored even when no student is found; the id then serves as the name.
            // Three records of one student missing from the list therefore cost one get_student
            // call, not three.
            name =
                names.emplace(student_id, student ? student->value(u"full_name").text() : student_id).first;
        }
        _table->setItem(row, STUDENT, make_table_item(name->second));
        _table->setItem(row, DATE, make_table_item(dash_if_empty(record.value(u"assessment_date").text())));
        _table->setItem(
            row, OVERALL,
            make_table_item(dash_if_empty(format_placement_score(record.value(u"overall_score")))));
        _table->setItem(row, LEVEL, make_table_item(dash_if_empty(record.value(u"level").text())));
        _table->setItem(row, SUBJECTS,
                        make_table_item(subjects_text(record.value(u"subject_scores").as_array())));
        _table->setItem(row, PLACEMENT_COMMENT,
                        make_table_item(dash_if_empty(record.value(u"teacher_comment").text())));
        _table->setCellWidget(row, PLACEMENT_ACTIONS, _row_actions(record));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// Called from refresh() while the box still holds the type the records were loaded for, which is
// why the selected type can decide on the export button.
QWidget* PlacementView::_row_actions(const Document& record) {
    // Each button captures its own copy of the record. A reference into _records would dangle once
    // refresh() replaces that list.
    QList<QPushButton*> buttons{make_outline_action(
        QStringLiteral("Sửa"), [this, record] { _edit(record); }, 60)};
    if (_selected_type() == u"exit")
        buttons << make_outline_action(
            QStringLiteral("Xuất ảnh"), [this, record] { _export(record); }, 80);
    buttons << make_danger_action(
        QStringLiteral("Xóa"), [this, record] { _delete(record); }, 60);
    return make_action_widget(buttons);
}

void PlacementView::_show_result(const ServiceResult& result) {
    if (show_result(this, result, QStringLiteral("Kết quả"), ERROR_TITLE))
        refresh();
}

void PlacementView::_add() {
    // One actor serves both the list of students and the save, so the two steps run under the same
    // scope.
    const ActorScope actor = _actor();
    const std::vector<Document> students = _active_students(actor);
    // Without a student the form would have nothing to choose in its locked-to-the-list box, so it
    // is not opened at all.
    if (students.empty()) {
        show_warning(this, QStringLiteral("Đánh giá"), QStringLiteral("Chưa có học viên."));
        return;
    }
    PlacementDialog dialog(students, _selected_type(), std::nullopt, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    // Saved without a record id, as a new record; _edit passes the id of the one it changes. The
    // form is read here while the local dialog still exists.
    _show_result(_service.save_record(actor, dialog.get_data()));
}

void PlacementView::_edit(const Document& record) {
    const ActorScope actor = _actor();
    std::vector<Document> students = _active_students(actor);
    // An inactive student is not offered for new records but still names his own.
    const QString own = record.value(u"student_id").text();
    // Looks the student up only when the active list lacks him. If that finds nobody either, the
    // list stays as it is and the dialog shows the id.
    if (std::none_of(students.begin(), students.end(),
                     [&own](const Document& student) { return student.value(u"_id").text() == own; }))
        if (std::optional<Document> student = _students.get_student(actor, own))
            students.push_back(std::move(*student));
    // A record that holds no type takes the one selected on the page. The choice matters twice: it
    // decides whether the form has a comment field, and get_data writes it into the saved record.
    QString type = record.value(u"placement_type").text();
    if (type.isEmpty())
        type = _selected_type();
    PlacementDialog dialog(students, type, record, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.save_record(actor, dialog.get_data(), record_id(record)));
}

void PlacementView::_delete(const Document& record) {
    if (!confirm(this, QStringLiteral("Xác nhận"), QStringLiteral("Xóa bản ghi đánh giá này?")))
        return;
    // The actor is taken after the question has been answered, not when the button was pressed.
    _show_result(_service.delete_record(_actor(), record_id(record)));
}

void PlacementView::_export(const Document& record) {
    const ActorScope actor = _actor();
    // The student may be gone while the record remains. The export goes on with an empty name, and
    // the proposed file is "danh_gia_dau_ra_hs.png".
    const std::optional<Document> student = _students.get_student(actor, record.value(u"student_id").text());
    std::optional<Document> center;
    // An actor without a center gets no center lookup, and the options keep their default center
    // name and logo path.
    if (!actor.center_id.isEmpty())
        center = _centers.get_center(actor.center_id);
    const QString student_name = student ? student->value(u"full_name").text() : QString();
    // The name is typed by people: characters that Windows refuses in file
    // names would make the proposed name unusable there.
    const QString proposed = QStringLiteral("danh_gia_dau_ra_") +
                             (student ? safe_filename(student_name) : QStringLiteral("hs")) +
                             QStringLiteral(".png");
    const QString path = SaveFileChooserSeam::get_save_file_name(this, QStringLiteral("Xuất ảnh đầu ra"),
                                                                 proposed, QStringLiteral("PNG (*.png)"));
    // Cancelled: nothing has been written yet, so there is nothing to undo or report.
    if (path.isEmpty())
        return;
    ExitReportOptions options;
    if (center) {
        options.center_name = center->value(u"name").text();
        options.center_logo_path = center->value(u"logo_path").text();
    }
    options.student_name = student_name;
    // These values come from the copy held by the row's button, so the image shows the record as
    // the table last loaded it.
    options.assessment_date = record.value(u"assessment_date").text();
    options.subject_scores = record.value(u"subject_scores").as_array();
    options.overall_score = record.value(u"overall_score");
    options.level = record.value(u"level").text();
    options.teacher_comment = record.value(u"teacher_comment").text();
    options.teacher_name = record.value(u"teacher_name").text();
    // A failed export arrives as an exception. It is turned into a warning here, and the return
    // keeps the success message below from following it.
    try {
        export_exit_report_image(path, options);
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không thể xuất ảnh: ") + QString::fromUtf8(error.what()));
        return;
    }
    show_info(this, QStringLiteral("Thành công"), QStringLiteral("Đã xuất ảnh đánh giá đầu ra."));
}
