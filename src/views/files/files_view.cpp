/*
 * Builds a two-tab page, one table for a centre's uploaded files and one for the form templates
 * shipped with the program, and carries out the actions on their rows. The constructor only lays
 * out widgets; rows arrive through refresh(), which fills the table of the current tab. A
 * successful upload or delete ends in refresh(), so the list is read again instead of being
 * patched. The centre and the user are asked from _auth at each action, and uploads run on a
 * worker thread while a nested event loop keeps the window painting.
 */
#include "views/files/files_view.h"

#include "services/auth_service.h"
#include "views/view_texts.h"
#include "widgets/file_picker.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <map>
#include <memory>

namespace {

const QString EMPTY_FILES = QStringLiteral("Chưa có file nào. Chọn file ở khung phía trên rồi Upload.");
// The module an upload gets when the filter stands on the entry with the empty key.
const QString UPLOAD_DEFAULT_MODULE = QStringLiteral("document");
// A copy that takes longer than this shows its progress window.
constexpr int PROGRESS_DELAY_MS = 400;

// The style rule selects by object name, as in "QFrame#filesToolbar { ... }", so the background
// and border stay on the card and don't spread to the frames and labels inside it.
QFrame* make_card(QWidget* parent, const QString& name, const QString& background, const QString& border) {
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: 10px; }")
                            .arg(name, background, border));
    return card;
}

// The action column is taken to be the last header: five headers put it at column 4, four at
// column 3. The fill methods set their buttons at those fixed indexes, so adding a column means
// changing both places.
QTableWidget* make_table(QWidget* parent, const QStringList& headers, const std::vector<ColumnSpec>& specs,
                         int action_width) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    configure_balanced_table(table, specs,
                             {.action_col = int(headers.size()) - 1, .action_width = action_width});
    return table;
}

// Turns the table into one message line: a single row whose first cell spans all the columns.
// Callers clear spans before the next fill, so that row 0 starts out with separate cells again.
void show_empty_row(QTableWidget* table, const QString& text) {
    table->setRowCount(1);
    QTableWidgetItem* item = make_table_item(text, true);
    // Without flags the message can't be selected or edited like a file row.
    item->setFlags(Qt::NoItemFlags);
    item->setTextAlignment(Qt::AlignCenter);
    table->setItem(0, 0, item);
    table->setSpan(0, 0, 1, table->columnCount());
}

// Adds a line with the caption on the left and a count on the right. The count label starts blank
// and is returned so that the fill methods can write to it later.
QLabel* caption_row(QVBoxLayout* layout, QWidget* parent, const QString& caption) {
    auto* row = new QHBoxLayout();
    auto* title = new QLabel(caption, parent);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
    auto* count = new QLabel(parent);
    count->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_SECONDARY));
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(count);
    layout->addLayout(row);
    return count;
}

}  // namespace

// Serves both as the filter's choices, in this order, and as the table from stored key to label.
// The first entry has an empty key, which refresh() passes on as the module and upload() replaces
// with the default. Keys are in lower case because file_module_label() lowers its input before
// comparing.
const std::vector<FileModuleEntry> FILE_MODULES = {
    {QStringLiteral("Tất cả module"), {}},
    {QStringLiteral("Học viên"), QStringLiteral("student")},
    {QStringLiteral("Nhân sự"), QStringLiteral("staff")},
    {QStringLiteral("Giáo viên"), QStringLiteral("teacher")},
    {QStringLiteral("Lớp học"), QStringLiteral("class")},
    {QStringLiteral("Bài tập"), QStringLiteral("assignment")},
    {QStringLiteral("Test"), QStringLiteral("test")},
    {QStringLiteral("Tuyển sinh"), QStringLiteral("admission")},
    {QStringLiteral("Báo cáo"), QStringLiteral("report")},
    {QStringLiteral("Chứng nhận"), QStringLiteral("certificate")},
    {QStringLiteral("Ảnh"), QStringLiteral("image")},
    {QStringLiteral("Video"), QStringLiteral("video")},
    {QStringLiteral("Tài liệu"), QStringLiteral("document")},
    {QStringLiteral("Trung tâm"), QStringLiteral("center")},
};

QString file_module_label(const QString& module) {
    const QString key = module.trimmed().toLower();
    // Must come before the loop: an empty key would match the first entry and label a file without
    // a module as belonging to all of them.
    if (key.isEmpty())
        return QStringLiteral("—");
    for (const FileModuleEntry& entry : FILE_MODULES)
        if (entry.key == key)
            return entry.label;
    // An unknown module shows as its trimmed, lower-case key, so " Audio " gives "audio".
    return key;
}

QString file_type_label(const QString& type) {
    static const std::map<QString, QString> labels = {
        {QStringLiteral("document"), QStringLiteral("Tài liệu")},
        {QStringLiteral("image"), QStringLiteral("Ảnh")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("spreadsheet"), QStringLiteral("Bảng tính")},
        {QStringLiteral("pdf"), QStringLiteral("PDF")},
    };
    const QString key = type.trimmed().toLower();
    if (key.isEmpty())
        return QStringLiteral("—");
    const auto found = labels.find(key);
    // An unknown type keeps its own letter case, unlike an unknown module: " PDF " is found as
    // "pdf", while "Audio" stays "Audio".
    return found == labels.end() ? type.trimmed() : found->second;
}

// Loads no rows: the tables stay empty until refresh() is called or the templates tab is opened.
FilesView::FilesView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("pageContainer"));
    const Palette& palette = Palette::current();
    // Holds just a border value, handed to make_card() as its last argument.
    const QString white_card = QStringLiteral("1px solid ") + palette.BORDER_COLOR;
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 16);
    root->setSpacing(10);
    auto* hint = new QLabel(
        QStringLiteral("Lưu trữ file theo trung tâm · mở nhanh biểu mẫu Word/Excel đi kèm phần mềm."), this);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    root->addWidget(hint);

    _tabs = new QTabWidget(this);
    _tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { min-width: 140px; padding: 8px 14px; border: none; } "
                       "QTabBar::tab:selected { border-bottom: 2px solid %1; font-weight: 700; }")
            .arg(palette.PRIMARY_COLOR));
    root->addWidget(_tabs, 1);

    // Uploaded files.
    auto* files_tab = new QWidget(_tabs);
    auto* files_layout = new QVBoxLayout(files_tab);
    files_layout->setContentsMargins(0, 10, 0, 0);
    files_layout->setSpacing(10);

    QFrame* toolbar =
        make_card(files_tab, QStringLiteral("filesToolbar"), QStringLiteral("#FFFFFF"), white_card);
    auto* toolbar_layout = new QHBoxLayout(toolbar);
    _search = style_search_field(new QLineEdit(toolbar), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên file…"));
    // Typing alone doesn't search; the Return key and the search button both call search().
    connect(_search, &QLineEdit::returnPressed, this, [this] { search(); });
    toolbar_layout->addWidget(_search, 1);
    auto* search_button =
        make_icon_tool_button(QStringLiteral("search"), QStringLiteral("Tìm kiếm"), [this] { search(); });
    search_button->setParent(toolbar);
    toolbar_layout->addWidget(search_button);
    _module = new QComboBox(toolbar);
    _module->setMinimumWidth(150);
    for (const FileModuleEntry& entry : FILE_MODULES)
        _module->addItem(entry.label, entry.key);
    // Connected after the entries are added. The first addItem() moves the current index from -1
    // to 0, and an earlier connection would call refresh() while _files_table is not yet built.
    connect(_module, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    toolbar_layout->addWidget(_module);
    files_layout->addWidget(toolbar);

    QFrame* upload_card = make_card(files_tab, QStringLiteral("filesUpload"), palette.PRIMARY_SOFT,
                                    QStringLiteral("1px dashed ") + palette.PRIMARY_COLOR);
    auto* upload_layout = new QVBoxLayout(upload_card);
    auto* upload_head = new QHBoxLayout();
    auto* upload_title = new QLabel(QStringLiteral("Tải file lên trung tâm"), upload_card);
    // The panel's own blue shows through its labels.
    upload_title->setStyleSheet(QStringLiteral("font-weight: 700; background: transparent;"));
    auto* upload_hint =
        new QLabel(QStringLiteral("Module lọc hiện tại dùng khi upload nếu không chọn Tất cả"), upload_card);
    upload_hint->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(palette.TEXT_SECONDARY));
    upload_head->addWidget(upload_title);
    upload_head->addStretch(1);
    upload_head->addWidget(upload_hint);
    upload_layout->addLayout(upload_head);
    auto* upload_row = new QHBoxLayout();
    // The picker only holds the chosen path; nothing is copied until upload() reads it.
    _picker = new FilePickerWidget(QStringLiteral("Chọn file"), FilePickerWidget::DEFAULT_FILTER, false,
                                   upload_card);
    upload_row->addWidget(_picker, 1);
    _upload = make_icon_tool_button(QStringLiteral("upload"), QStringLiteral("Upload"), [this] { upload(); },
                                    {.tone = QStringLiteral("primary")});
    _upload->setParent(upload_card);
    upload_row->addWidget(_upload);
    upload_layout->addLayout(upload_row);
    files_layout->addWidget(upload_card);

    QFrame* files_card =
        make_card(files_tab, QStringLiteral("filesTableCard"), QStringLiteral("#FFFFFF"), white_card);
    auto* files_card_layout = new QVBoxLayout(files_card);
    // Kept as a member because _show_files() and refresh() rewrite its text with each fill.
    _files_count = caption_row(files_card_layout, files_card, QStringLiteral("Danh sách file"));
    _files_table =
        make_table(files_card,
                   {QStringLiteral("Tên file"), QStringLiteral("Loại"), QStringLiteral("Kích thước"),
                    QStringLiteral("Module"), QStringLiteral("Thao tác")},
                   {{0, QHeaderView::Stretch, {}},
                    {1, QHeaderView::Fixed, 100},
                    {2, QHeaderView::Fixed, 100},
                    {3, QHeaderView::Fixed, 120}},
                   150);
    _files_table->setObjectName(QStringLiteral("filesTable"));
    files_card_layout->addWidget(_files_table);
    files_layout->addWidget(files_card, 1);
    _tabs->addTab(files_tab, QStringLiteral("Tài liệu đã upload"));

    // Shipped templates.
    auto* templates_tab = new QWidget(_tabs);
    auto* templates_layout = new QVBoxLayout(templates_tab);
    templates_layout->setContentsMargins(0, 10, 0, 0);
    templates_layout->setSpacing(10);
    QFrame* info =
        make_card(templates_tab, QStringLiteral("templatesInfo"), QStringLiteral("#F8FAFC"), white_card);
    auto* info_layout = new QVBoxLayout(info);
    auto* info_text =
        new QLabel(QStringLiteral("Bộ biểu mẫu có sẵn đi kèm phần mềm (Word, Excel…). Bấm <b>Mở</b> để "
                                  "xem hoặc chỉnh sửa bằng ứng dụng trên máy."),
                   info);
    info_text->setTextFormat(Qt::RichText);
    info_text->setWordWrap(true);
    info_layout->addWidget(info_text);
    templates_layout->addWidget(info);
    QFrame* templates_card =
        make_card(templates_tab, QStringLiteral("templatesTableCard"), QStringLiteral("#FFFFFF"), white_card);
    auto* templates_card_layout = new QVBoxLayout(templates_card);
    _templates_count =
        caption_row(templates_card_layout, templates_card, QStringLiteral("Biểu mẫu kèm theo"));
    _templates_table = make_table(
        templates_card,
        {QStringLiteral("Tên biểu mẫu"), QStringLiteral("Loại"), QStringLiteral("Kích thước"),
         QStringLiteral("Thao tác")},
        {{0, QHeaderView::Stretch, {}}, {1, QHeaderView::Fixed, 90}, {2, QHeaderView::Fixed, 100}}, 120);
    _templates_table->setObjectName(QStringLiteral("templatesTable"));
    templates_card_layout->addWidget(_templates_table);
    templates_layout->addWidget(templates_card, 1);
    _tabs->addTab(templates_tab, QStringLiteral("Các biểu mẫu"));
    // Index 1 is the templates tab because it is added second; refresh() relies on the same
    // number, so reordering the tabs means changing both. Going back to the file tab reloads
    // nothing and shows the rows of its last fill.
    connect(_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            _load_templates();
    });
}

// Not cached, so a change of centre in _auth counts from the next action on.
QString FilesView::_center_id() const {
    return _auth.get_center_id();
}

// Describes who is acting, for the service calls that open or delete a file. With nobody signed
// in, the id and the name are empty strings; the operator flag is set for the SUPER_ADMIN role
// alone.
FileActor FilesView::_file_actor() const {
    const std::optional<Document> user = _auth.current_user();
    return FileActor{
        .actor_id = user ? user->value(u"_id").text() : QString(),
        .actor_name = user ? user->value(u"full_name").text() : QString(),
        .actor_center_id = _center_id(),
        .is_operator = _auth.get_role() == UserRole::SUPER_ADMIN,
    };
}

// Fills only the visible tab. On the file tab the rows follow the module filter and take no
// account of the text in the search field.
void FilesView::refresh() {
    if (_tabs->currentIndex() == 1)
        return _load_templates();
    const QString center_id = _center_id();
    // Without a centre there is nothing to query, so old rows are removed and the count label says
    // why. The table stays bare here, without the message row of an empty list.
    if (center_id.isEmpty()) {
        _files_table->clearSpans();
        _files_table->setRowCount(0);
        _files_count->setText(QStringLiteral("Chưa chọn trung tâm"));
        return;
    }
    _show_files(_service.get_files(center_id, _module->currentData().toString()));
}

// A keyword search covers the centre without passing the module filter. A blank keyword, spaces
// included, goes back to the filtered list, which is how a user leaves the search results; a
// missing centre takes the same way, so that refresh() can show its notice.
void FilesView::search() {
    const QString keyword = _search->text().trimmed();
    const QString center_id = _center_id();
    if (center_id.isEmpty() || keyword.isEmpty())
        return refresh();
    _show_files(_service.search_files(center_id, keyword));
}

// Shared end of refresh() and search(): replaces the whole table with the given records. The count
// is set before the empty check, so an empty list reads 0 there and shows the message row below.
void FilesView::_show_files(const std::vector<Document>& files) {
    _files_table->clearSpans();
    // Dropping to zero rows first discards the old items and button widgets, so nothing of the
    // previous list shows through in the new one.
    _files_table->setRowCount(0);
    _files_count->setText(QStringLiteral("Hiển thị %1 file").arg(files.size()));
    if (files.empty())
        return show_empty_row(_files_table, EMPTY_FILES);
    _files_table->setRowCount(int(files.size()));
    for (int row = 0; row < int(files.size()); ++row) {
        const Document& record = files[size_t(row)];
        _files_table->setItem(row, 0, make_table_item(record.value(u"file_name").text()));
        _files_table->setItem(row, 1, make_table_item(file_type_label(record.value(u"file_type").text())));
        _files_table->setItem(row, 2, make_table_item(format_file_size(record.value(u"file_size").as_int())));
        _files_table->setItem(row, 3, make_table_item(file_module_label(record.value(u"module").text())));
        // Both handlers capture the record by value. They run on a later click, when the vector
        // behind the reference is gone, since callers pass a temporary.
        _files_table->setCellWidget(
            row, 4,
            make_action_widget(
                {make_outline_action(QStringLiteral("Mở"), [this, record] { open_file(record); }),
                 make_danger_action(QStringLiteral("Xóa"), [this, record] { delete_file(record); })}));
        _files_table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// Lists the templates anew each time the tab is opened or refreshed, so changes in the installed
// set show up without a restart. No centre is needed, unlike for uploaded files.
void FilesView::_load_templates() {
    const QList<BundledTemplate> templates = list_bundled_templates();
    _templates_table->clearSpans();
    _templates_table->setRowCount(0);
    if (templates.isEmpty()) {
        _templates_count->setText(QStringLiteral("Không có biểu mẫu"));
        return show_empty_row(_templates_table,
                              QStringLiteral("Chưa tìm thấy biểu mẫu trong thư mục cài đặt."));
    }
    _templates_count->setText(QStringLiteral("Hiển thị %1 biểu mẫu").arg(templates.size()));
    _templates_table->setRowCount(int(templates.size()));
    for (int row = 0; row < int(templates.size()); ++row) {
        const BundledTemplate& form = templates[row];
        _templates_table->setItem(row, 0, make_table_item(form.file_name));
        _templates_table->setItem(row, 1, make_table_item(file_type_label(form.file_type)));
        _templates_table->setItem(row, 2, make_table_item(format_file_size(form.file_size)));
        // Copied for the button's handler, because the form reference points into a list that ends
        // with this method.
        const QString path = form.file_path;
        _templates_table->setCellWidget(
            row, 3, make_action_widget({make_outline_action(QStringLiteral("Mở"), [this, path] {
                const auto [ok, message] = open_bundled_template(path);
                if (!ok)
                    show_warning(this, QStringLiteral("Không mở được"), message);
            })}));
        _templates_table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// Checks the file first and the centre second, each with its own warning, before any work starts.
// On failure the picker keeps its path, so the user can try again without choosing the file anew.
void FilesView::upload() {
    const QString path = _picker->file_path();
    if (path.isEmpty())
        return show_warning(this, ERROR_TITLE, QStringLiteral("Vui lòng chọn file trước khi upload."));
    const QString center_id = _center_id();
    if (center_id.isEmpty())
        return show_warning(this, ERROR_TITLE, QStringLiteral("Không xác định được trung tâm."));
    // The filter doubles as the target module: with the filter on "student" the file is stored
    // under "student", and with the first entry under "document".
    QString module = _module->currentData().toString();
    if (module.isEmpty())
        module = UPLOAD_DEFAULT_MODULE;

    const ServiceResult result = _copy_in(path, center_id, module);
    if (!result.ok)
        return show_warning(this, ERROR_TITLE, result.message);
    show_info(this, QStringLiteral("Thành công"), result.message);
    // Emptied by way of the picker's own clear button, so what is wired to that click runs as
    // well. This comes only after success and keeps the same file from being sent twice by
    // mistake.
    _picker->clear_button()->click();
    refresh();
}

// To its caller this is a plain blocking call: it returns once the copy has ended, with the
// service's result, or throws what the worker threw. It must run on the GUI thread, since it
// creates widgets and a timer there.
ServiceResult FilesView::_copy_in(const QString& path, const QString& center_id, const QString& module) {
    // Files up to 100 MB are copied: off the GUI thread, so the window keeps
    // painting, with a busy window once the copy takes a noticeable time.
    const std::optional<Document> user = _auth.current_user();
    // Read before the thread starts, so the worker uses these locals and doesn't touch _auth.
    const QString user_id = user ? user->value(u"_id").text() : QString();
    const FileUploadOptions options{.uploader_name = user ? user->value(u"full_name").text() : QString(),
                                    .related_id = {}};
    ServiceResult result;
    std::exception_ptr error;
    // Capturing by reference works because wait() below keeps this function's locals alive until
    // the thread has ended. The result and the error need no lock, as they are read only after
    // that wait.
    QThread* worker = QThread::create([&] {
        try {
            // Uses a service object of its own, created on the worker thread, and not the _service
            // member that the GUI thread works with.
            result = FileService().upload_file(path, center_id, module, user_id, options);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // over to the calling thread.
            error = std::current_exception();
        }
    });
    std::unique_ptr<QProgressDialog> progress;
    QTimer delay;
    delay.setSingleShot(true);
    connect(&delay, &QTimer::timeout, this, [this, &progress] {
        // The empty button text leaves out the cancel button, as the copy can't be stopped. The
        // range 0 to 0 makes the bar a busy indicator, since no share of the work is reported.
        progress =
            std::make_unique<QProgressDialog>(QStringLiteral("Đang tải file lên…"), QString(), 0, 0, this);
        progress->setWindowTitle(QStringLiteral("Upload"));
        progress->setWindowModality(Qt::WindowModal);
        progress->show();
    });
    QEventLoop loop;
    // The signal comes from the worker and the loop lives on the GUI thread, so the quit is
    // queued. If the copy ends just before exec(), the queued call still waits there and ends the
    // loop.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Counts from the start of the copy: one that takes 300 ms ends before the timer fires and
    // shows no window, one of 2 s shows it after 400 ms.
    delay.start(PROGRESS_DELAY_MS);
    // Painting, timers and queued signals go on, but user input is held back, so Upload can't be
    // pressed a second time in the middle of a copy. A worker that has already finished needs no
    // loop.
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal is sent from the thread while it is still winding down, and a QThread
    // must not be deleted while running.
    worker->wait();
    delete worker;
    // The timer's handler writes to the progress pointer, so it is stopped before the window is
    // removed.
    delay.stop();
    progress.reset();
    // Thrown only now, when the thread is deleted and the progress window is gone, so that neither
    // is left behind.
    if (error)
        std::rethrow_exception(error);
    return result;
}

// Sends only the record's id and the acting user; the service decides whether and how the file
// opens. Success is silent, and a refusal shows the service's own message.
void FilesView::open_file(const Document& record) {
    const ServiceResult result = _service.open_file(record.value(u"_id").text(), _file_actor());
    if (!result.ok)
        show_warning(this, ERROR_TITLE, result.message);
}

void FilesView::delete_file(const Document& record) {
    // Asked before the service is called, so declining leaves the file and the list as they are.
    if (!confirm(this, QStringLiteral("Xác nhận"), QStringLiteral("Bạn có chắc muốn xóa file này?")))
        return;
    const ServiceResult result = _service.delete_file(record.value(u"_id").text(), _file_actor());
    if (!result.ok)
        return show_warning(this, ERROR_TITLE, result.message);
    show_info(this, QStringLiteral("Thành công"), result.message);
    // The list comes back by module filter, even when the deleted row was found through a keyword
    // search.
    refresh();
}
