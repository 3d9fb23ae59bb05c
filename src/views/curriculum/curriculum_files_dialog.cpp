/*
 * Shows the lesson files of one plan or one class, with an info card on the left and a table of
 * files on the right. The constructor builds the widgets and then loads: the target decides where
 * the sessions come from, the card is filled from the plan or class, and the sessions are
 * flattened into _file_rows, one entry per file. A table row and its entry in _file_rows share the
 * same index. The buttons of a row pass that index to the open, location and preview methods,
 * which take the file id from it.
 */
#include "views/curriculum/curriculum_files_dialog.h"

#include "core/document_helpers.h"
#include "models/curriculum.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/file_service.h"
#include "services/teacher_profile_service.h"
#include "utils/formatting.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/file_preview_dialog.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order has to match the header labels set in the constructor. FILE_COLUMN_COUNT stays last so
// that it equals the number of columns, here 5.
enum FileColumn { FILE_LABEL = 0, FILE_CONTENT, FILE_NAME, PATH, FILE_ACTIONS, FILE_COLUMN_COUNT };

// The file service's access test: the actor's center, and the operator reaches every center.
FileActor file_actor(const ActorScope& actor) {
    FileActor who;
    who.actor_center_id = actor.center_id;
    who.is_operator = actor.role == UserRole::SUPER_ADMIN;
    return who;
}

// The style is bound to the object name because a QLabel is a QFrame too: a plain "QFrame" rule
// would draw the card's border around each label inside it.
QFrame* card(const QString& name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    const Palette& palette = Palette::current();
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
            .arg(name, palette.CARD_BG, palette.BORDER_COLOR));
    return frame;
}

QLabel* files_heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: #0F172A; border: none;"));
    return label;
}

}  // namespace

// These keys run parallel to the captions list in the constructor: the same index names the same
// line of the card, so a key added or moved here needs its caption at the same place.
const QStringList CurriculumFilesDialog::INFO_KEYS = {QStringLiteral("scope"),   QStringLiteral("name"),
                                                      QStringLiteral("detail"),  QStringLiteral("curriculum"),
                                                      QStringLiteral("teacher"), QStringLiteral("sessions"),
                                                      QStringLiteral("files")};

CurriculumFilesDialog::CurriculumFilesDialog(CurriculumService& curriculum, FileService& files,
                                             const ActorScope& actor, const QString& title,
                                             const CurriculumFilesTarget& target, QWidget* parent)
    : QDialog(parent), _curriculum(curriculum), _files(files), _actor(actor), _target(target) {
    setWindowTitle(title);
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);
    auto* hint = new QLabel(
        QStringLiteral("File bài giảng lưu trên máy giáo viên. Dùng <b>Mở</b> hoặc <b>Vị trí</b> để "
                       "xem file / mở thư mục chứa file."),
        this);
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_SECONDARY));
    root->addWidget(hint);

    auto* body = new QHBoxLayout();
    body->setSpacing(12);
    QFrame* info = card(QStringLiteral("curriculumFilesInfo"), this);
    info->setFixedWidth(300);
    auto* info_layout = new QVBoxLayout(info);
    info_layout->setContentsMargins(14, 12, 14, 12);
    info_layout->setSpacing(10);
    info_layout->addWidget(files_heading(QStringLiteral("Thông tin"), info));
    const QStringList captions{QStringLiteral("Phạm vi"),   QStringLiteral("Tên"),
                               QStringLiteral("Chi tiết"),  QStringLiteral("Giáo trình"),
                               QStringLiteral("Giáo viên"), QStringLiteral("Số buổi"),
                               QStringLiteral("Số file")};
    // Each info line is a widget of its own holding caption and value, so that one hide() removes
    // both. The label goes into _values for its text and the line into _info_rows for its
    // visibility.
    for (int i = 0; i < INFO_KEYS.size(); ++i) {
        auto* row = new QWidget(info);
        auto* row_layout = new QVBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(2);
        auto* caption = new QLabel(captions[i], row);
        caption->setStyleSheet(QStringLiteral("font-size: 12px; color: #64748B; border: none;"));
        // A value starts as a dash and keeps it until _set_info writes something, so a line that
        // is never filled still reads as empty.
        auto* value = new QLabel(DASH, row);
        value->setWordWrap(true);
        // Plain text keeps names and descriptions from the data from being read as markup.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setStyleSheet(QStringLiteral("font-size: 14px; color: #0F172A; border: none;"));
        row_layout->addWidget(caption);
        row_layout->addWidget(value);
        info_layout->addWidget(row);
        _values.insert(INFO_KEYS[i], value);
        _info_rows.insert(INFO_KEYS[i], row);
    }
    info_layout->addStretch(1);
    body->addWidget(info);

    QFrame* list = card(QStringLiteral("curriculumFilesList"), this);
    auto* list_layout = new QVBoxLayout(list);
    list_layout->setContentsMargins(14, 12, 14, 12);
    list_layout->setSpacing(8);
    list_layout->addWidget(files_heading(QStringLiteral("Danh sách file bài giảng"), list));
    _table = new QTableWidget(list);
    _table->setObjectName(QStringLiteral("curriculumFilesTable"));
    _table->setColumnCount(FILE_COLUMN_COUNT);
    _table->setHorizontalHeaderLabels({QStringLiteral("Buổi"), QStringLiteral("Nội dung"),
                                       QStringLiteral("File"), QStringLiteral("Đường dẫn"),
                                       QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The session label and the actions have set widths, 90 and 150 to begin with; the three
    // stretch columns share what is left.
    configure_balanced_table(_table,
                             {{FILE_LABEL, QHeaderView::Fixed, 90},
                              {FILE_CONTENT, QHeaderView::Stretch, {}, ColumnText::Free},
                              {FILE_NAME, QHeaderView::Stretch, {}},
                              {PATH, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = FILE_ACTIONS, .action_width = 150});
    // Eliding in the middle keeps both the start of a long path and the file name at its end
    // readable.
    _table->setTextElideMode(Qt::ElideMiddle);
    list_layout->addWidget(_table, 1);
    body->addWidget(list, 1);
    root->addLayout(body, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    root->addLayout(footer);

    apply_responsive_minimum(this, parent, {.preferred_width = 800, .preferred_height = 480});
    fit_dialog_to_window(this, parent);
    // Loading comes last because it writes into the info labels and the table, which must exist by
    // then.
    _load();
}

// isHidden() is asked instead of isVisible() because it reports only an explicit hide, so the
// answer is right even before the dialog is shown. An unknown key gives false.
bool CurriculumFilesDialog::info_row_visible(const QString& key) const {
    QWidget* row = _info_rows.value(key);
    return row && !row->isHidden();
}

// Blank text, including spaces alone, becomes a dash; other text is shown untrimmed. A key without
// a label is ignored.
void CurriculumFilesDialog::_set_info(const QString& key, const QString& value) {
    if (QLabel* label = _values.value(key))
        label->setText(value.trimmed().isEmpty() ? DASH : value);
}

// A plan id wins when the target holds both ids. The sessions must be read before _fill_rows,
// which builds the table from them; with neither id they stay empty and the table shows its "no
// files" row.
void CurriculumFilesDialog::_load() {
    if (!_target.plan_id.isEmpty()) {
        _sessions = _curriculum.list_plan_sessions(_actor, _target.plan_id);
        // When the plan isn't found an empty document takes its place, so the card is still filled
        // and the dialog still opens.
        _fill_plan(_curriculum.get_plan(_actor, _target.plan_id).value_or(Document{}));
    } else if (!_target.class_id.isEmpty()) {
        _sessions = _curriculum.list_sessions(_actor, _target.class_id);
        _fill_class(ClassroomService().get_class(_actor, _target.class_id).value_or(Document{}));
    } else {
        _set_info(QStringLiteral("sessions"), QStringLiteral("0"));
        _set_info(QStringLiteral("files"), QStringLiteral("0"));
    }
    _fill_rows();
}

// The lines for the attached curriculum and the teacher describe a class, so they are hidden for a
// plan.
void CurriculumFilesDialog::_fill_plan(const Document& plan) {
    _info_rows.value(QStringLiteral("curriculum"))->hide();
    _info_rows.value(QStringLiteral("teacher"))->hide();
    _set_info(QStringLiteral("scope"), QStringLiteral("Giáo trình mẫu"));
    _set_info(QStringLiteral("name"), text_of(plan, u"name"));
    _set_info(QStringLiteral("detail"), text_of(plan, u"description"));
}

void CurriculumFilesDialog::_fill_class(const Document& classroom) {
    _set_info(QStringLiteral("scope"), QStringLiteral("Lớp học"));
    _set_info(QStringLiteral("name"), text_of(classroom, u"name"));
    // Only the parts that are present are joined: "A" and "B" give "A · B", while "A" alone gives
    // "A" without a separator.
    QStringList detail;
    for (const QString& part :
         {trimmed_field(classroom, u"school_year"), trimmed_field(classroom, u"semester")})
        if (!part.isEmpty())
            detail << part;
    _set_info(QStringLiteral("detail"), detail.join(QStringLiteral(" · ")));
    // The attached plan is asked for only when the class was found.
    const QString plan_name =
        classroom.empty() ? QString() : _curriculum.get_attached_plan_name(_actor, _target.class_id);
    _set_info(QStringLiteral("curriculum"),
              plan_name.isEmpty() ? QStringLiteral("Chưa gắn giáo trình") : plan_name);
    // The class holds just the teacher's id, so the name is searched for among the profiles the
    // actor can list. Without an id or a match the name stays empty and _set_info shows a dash.
    const QString teacher_id = trimmed_field(classroom, u"teacher_id");
    QString teacher;
    if (!teacher_id.isEmpty())
        for (const Document& profile : TeacherProfileService().list_teachers(_actor))
            if (text_of(profile, u"_id") == teacher_id)
                teacher = text_of(profile, u"full_name");
    _set_info(QStringLiteral("teacher"), teacher);
}

// Sessions are flattened in their order, one row per file id. A session without files gives no row
// but still counts as a session: three sessions with 2, 0 and 3 files give "3" sessions, "5" files
// and five rows.
void CurriculumFilesDialog::_fill_rows() {
    _file_rows.clear();
    for (const Document& session : _sessions) {
        for (const QString& id : normalize_file_ids(session)) {
            // A file id without a record keeps its row: the id stands in for the name and the path
            // stays empty.
            const std::optional<Document> record = _files.get_file(id);
            _file_rows.push_back({text_of(session, u"label"), text_of(session, u"content"),
                                  record ? text_of(*record, u"file_name") : id,
                                  record ? text_of(*record, u"file_path") : QString(), id});
        }
    }
    _set_info(QStringLiteral("sessions"), QString::number(_sessions.size()));
    _set_info(QStringLiteral("files"), QString::number(_file_rows.size()));

    // Spans are cleared and the rows dropped first, so that neither the merged cell of the empty
    // state nor old action widgets carry over into the new content.
    _table->clearSpans();
    _table->setRowCount(0);
    if (_file_rows.empty()) {
        _table->setRowCount(1);
        _table->setItem(0, FILE_LABEL, make_table_item(DASH));
        _table->setItem(0, FILE_CONTENT, make_table_item(QStringLiteral("Chưa có file bài giảng."), true));
        // The message runs from the content column to the last one: 5 - 1 = 4 columns.
        _table->setSpan(0, FILE_CONTENT, 1, FILE_COLUMN_COUNT - FILE_CONTENT);
        return;
    }
    _table->setRowCount(int(_file_rows.size()));
    for (int row = 0; row < int(_file_rows.size()); ++row) {
        const FileRow& file = _file_rows[size_t(row)];
        _table->setItem(row, FILE_LABEL, make_table_item(file.session_label));
        _table->setItem(row, FILE_CONTENT, make_table_item(file.session_content));
        _table->setItem(row, FILE_NAME, make_table_item(file.file_name));
        _table->setItem(row, PATH, make_table_item(file.file_path));
        // Each button captures its row number, not the file id. That number is later used as an
        // index into _file_rows, so the table must keep the order of that list.
        QWidget* actions = make_action_widget(
            {make_outline_action(QStringLiteral("Mở"), [this, row] { open_file(row); }),
             make_outline_action(QStringLiteral("Vị trí"), [this, row] { open_location(row); }),
             make_outline_action(QStringLiteral("Xem"), [this, row] { preview(row); })});
        // The bold drop-down comes out wider than its estimate before it is shown.
        _table->setColumnWidth(FILE_ACTIONS,
                               std::max(_table->columnWidth(FILE_ACTIONS), actions->sizeHint().width() + 24));
        // The column has only grown to this point, never shrunk: at 150 wide, a widget hinting 140
        // raises it to 164 and one hinting 120 leaves it there. The table takes ownership of the
        // widget.
        _table->setCellWidget(row, FILE_ACTIONS, actions);
    }
}

// An index outside the list is ignored. On success nothing is reported here; on failure the
// service's own message is shown.
void CurriculumFilesDialog::open_file(int row) {
    if (row < 0 || row >= int(_file_rows.size()))
        return;
    const ServiceResult result = _files.open_file(_file_rows[size_t(row)].file_id, file_actor(_actor));
    if (!result.ok)
        show_warning(this, ERROR_TITLE, result.message);
}

// Follows the same pattern as open_file, with the same actor data, but asks the service for the
// file's location.
void CurriculumFilesDialog::open_location(int row) {
    if (row < 0 || row >= int(_file_rows.size()))
        return;
    const ServiceResult result =
        _files.open_file_location(_file_rows[size_t(row)].file_id, file_actor(_actor));
    if (!result.ok)
        show_warning(this, ERROR_TITLE, result.message);
}

void CurriculumFilesDialog::preview(int row) {
    if (row < 0 || row >= int(_file_rows.size()))
        return;
    // The preview takes the center id and the operator flag as separate arguments, the same two
    // facts that file_actor packs for the service calls.
    FilePreviewDialog dialog(&_files, _file_rows[size_t(row)].file_id, this, _actor.center_id,
                             _actor.role == UserRole::SUPER_ADMIN);
    // Without a record the dialog is never run, and the click ends without a message from this
    // method.
    if (!dialog.has_record())
        return;
    MessageBoxSeam::run(dialog);
}
