/*
 * Shows a stored file record and offers to open the file or its folder. The constructor fetches
 * the record, checks access and then calls _build(), which makes the whole window once; a failed
 * check returns before that, so the record stays empty and the label and button pointers stay
 * null. The buttons go back to the service with the file id and the user's identity, and the
 * service must outlive the dialog.
 */
#include "widgets/file_preview_dialog.h"

#include "services/file_service.h"
#include "widgets/file_picker.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString ERROR_TITLE = QStringLiteral("Lỗi");
const QString MUTED = QStringLiteral("#64748B");

}  // namespace

FilePreviewDialog::FilePreviewDialog(FileService* service, const QString& file_id, QWidget* parent,
                                     const QString& actor_center_id, bool is_operator)
    : QDialog(parent),
      _service(service),
      _file_id(file_id),
      _actor_center_id(actor_center_id),
      _is_operator(is_operator) {
    // Without a parent the warning hangs on this dialog, which is not built yet.
    QWidget* owner = parent ? parent : static_cast<QWidget*>(this);
    const std::optional<Document> record = _service->get_file(file_id);
    if (!record) {
        show_warning(owner, ERROR_TITLE, QStringLiteral("Không tìm thấy file."));
        // Rejecting inside a constructor does not stop a later exec(), so a caller has to ask
        // has_record() first.
        reject();
        return;
    }
    // The same rule as opening through the service: a user without a center
    // or a record without one is no proof of belonging together.
    if (!FileService::can_access(*record, actor_center_id, is_operator)) {
        show_warning(owner, ERROR_TITLE, QStringLiteral("Không có quyền xem file của trung tâm khác."));
        reject();
        return;
    }
    // Set once both checks have passed, and before _build(), which reads the name and the path
    // from here.
    _record = *record;
    _file_path = _record[u"file_path"].text();
    _build();
}

void FilePreviewDialog::_build() {
    const QString file_name = _record[u"file_name"].text();
    setWindowTitle(file_name.isEmpty() ? QStringLiteral("Xem file") : file_name);
    setMinimumSize(640, 480);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* name = new QLabel(file_name, this);
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    root->addWidget(name);

    auto* path = new QLabel(_file_path, this);
    path->setWordWrap(true);
    path->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(MUTED));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(path);

    const QFileInfo info(_file_path);
    // suffix() comes without its dot and in the case of the file name, while the picture test
    // wants ".png": "Scan.PNG" becomes ".png". An empty suffix stays empty instead of turning into
    // a lone dot.
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix().toLower();
    // A picture name whose file is gone from the disk takes the other branch and shows the hint.
    if (FilePickerWidget::is_image_extension(extension) && info.isFile()) {
        auto* scroll = new QScrollArea(this);
        // The label grows with the scroll area, so a small picture stands in the middle instead of
        // the top left corner.
        scroll->setWidgetResizable(true);
        _image_label = new QLabel(scroll);
        _image_label->setAlignment(Qt::AlignCenter);
        const QPixmap image(_file_path);
        // The extension says nothing about the content: a damaged file gives a null pixmap and the
        // text is shown.
        if (image.isNull()) {
            _image_label->setText(QStringLiteral("Không thể hiển thị ảnh."));
        } else {
            // Fits the picture into 900 x 700 with its proportions kept: 1800 x 700 becomes 900 x
            // 350. Smaller pictures are enlarged too, so 90 x 70 fills the whole 900 x 700.
            _image_label->setPixmap(image.scaled(IMAGE_MAX_WIDTH, IMAGE_MAX_HEIGHT, Qt::KeepAspectRatio,
                                                 Qt::SmoothTransformation));
        }
        scroll->setWidget(_image_label);
        root->addWidget(scroll, 1);
    } else {
        _hint_label =
            new QLabel(QStringLiteral("File lưu trên máy bạn. Bấm <b>Mở file</b> để xem bằng ứng dụng mặc "
                                      "định hoặc <b>Mở vị trí tệp</b> để mở thư mục chứa file."),
                       this);
        _hint_label->setTextFormat(Qt::RichText);
        _hint_label->setWordWrap(true);
        _hint_label->setStyleSheet(QStringLiteral("color: %1;").arg(MUTED));
        root->addWidget(_hint_label);
        // Takes the height the scroll area would have filled, which keeps the buttons at the
        // bottom.
        root->addStretch(1);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _open_button = new QPushButton(QStringLiteral("Mở file"), this);
    style_primary_button(_open_button, 100);
    connect(_open_button, &QPushButton::clicked, this, &FilePreviewDialog::_open_file);
    _location_button = new QPushButton(QStringLiteral("Mở vị trí tệp"), this);
    style_outline_button(_location_button, 120);
    keep_off_return(_open_button);
    keep_off_return(_location_button);
    connect(_location_button, &QPushButton::clicked, this, &FilePreviewDialog::_open_location);
    _close_button = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(_close_button, 100);
    connect(_close_button, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(_open_button);
    buttons->addWidget(_location_button);
    buttons->addWidget(_close_button);
    root->addLayout(buttons);
}

void FilePreviewDialog::_open_file() {
    FileActor actor;
    actor.actor_center_id = _actor_center_id;
    actor.is_operator = _is_operator;
    // The id is passed, not the path shown in the window, along with the identity the dialog was
    // opened with. A failure shows the service's own message and leaves the dialog open.
    const ServiceResult result = _service->open_file(_file_id, actor);
    if (!result.ok)
        show_warning(this, ERROR_TITLE, result.message);
}

void FilePreviewDialog::_open_location() {
    // Builds the same identity as _open_file(), so both actions reach the service as the same
    // user.
    FileActor actor;
    actor.actor_center_id = _actor_center_id;
    actor.is_operator = _is_operator;
    const ServiceResult result = _service->open_file_location(_file_id, actor);
    if (!result.ok)
        show_warning(this, ERROR_TITLE, result.message);
}
