/*
 * Builds the payment code of one bill line and saves it as a picture. The constructor fills the
 * labels, composes a default transfer note and calls make_code once, so the dialog opens with a
 * code or with the reason there is none. make_code sets the payload text and the PNG bytes as a
 * pair, and _clear_code drops them as a pair; save_code writes those bytes to the file the user
 * picks. A blank note is the one refusal that leaves the earlier pair in place.
 */
#include "views/tuition/tuition_qr_dialog.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/transfer_note.h"
#include "models/tuition.h"
#include "reports/vietqr.h"
#include "services/tuition_service.h"
#include "utils/file_names.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "views/personnel/save_file_chooser.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Side in pixels the code is scaled to on screen. The saved file is not scaled: it gets the bytes
// of qr_png_bytes as they came.
constexpr int CODE_SIDE = 260;

const QString PAID_IN_FULL = QStringLiteral("Học viên đã đóng đủ học phí kỳ này — không cần mã thanh toán.");

}  // namespace

// Center, bill and line are copied into members because make_code and save_code read them later;
// student and classroom serve only while the default note is composed. The call to make_code comes
// after the note field, the code label and the buttons exist, since it reads or changes them.
TuitionQrDialog::TuitionQrDialog(const Document& center, const Document& bill, const Document& line,
                                 const std::optional<Document>& student,
                                 const std::optional<Document>& classroom, QWidget* parent)
    : QDialog(parent), _center(center), _bill(bill), _line(line) {
    const QString student_name = trimmed_field(line, u"student_name");
    setWindowTitle(QStringLiteral("QR học phí — ") +
                   (student_name.isEmpty() ? QStringLiteral("Học viên") : student_name));
    setModal(true);
    setMinimumWidth(460);
    style_dialog(this);
    const Palette& palette = Palette::current();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(10);

    _account = new QLabel(this);
    _account->setObjectName(QStringLiteral("qrAccountLabel"));
    _account->setWordWrap(true);
    // Rich text makes the label read its content as HTML, so each bank field is escaped first and
    // a holder such as "A & B" shows as typed. The three values go into one arg() call, which
    // fills all places in a single pass: a "%2" inside a bank name stays plain text.
    _account->setTextFormat(Qt::RichText);
    _account->setText(QStringLiteral("<b>%1</b><br>STK: %2<br>Chủ TK: %3")
                          .arg(trimmed_field(center, u"bank_name").toHtmlEscaped(),
                               dash_if_empty(trimmed_field(center, u"bank_account_number")).toHtmlEscaped(),
                               dash_if_empty(trimmed_field(center, u"bank_account_holder")).toHtmlEscaped()));
    root->addWidget(_account);

    auto* form = new QFormLayout();
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(8);
    auto* name = new QLabel(dash_if_empty(student_name), this);
    name->setStyleSheet(QStringLiteral("background: transparent; font-weight: 600;"));
    form->addRow(QStringLiteral("Học viên"), name);
    // The amount and the paid state are taken from the line once, here; make_code uses the stored
    // values and never works them out again.
    _remaining = TuitionService::amount_owed(line);
    _paid_up = TuitionService::is_line_paid_up(line);
    const qint64 paid = parse_money(line.value(u"amount_paid"));
    QString amount_text = format_money_vnd(_remaining);
    // A part payment shows what is left and then paid / due, for example 200,000 of 500,000. A
    // line with nothing paid yet shows the bare amount, and only a line that counts as paid up
    // shows the words instead of a figure.
    if (_remaining > 0 && paid > 0)
        amount_text +=
            QStringLiteral(" (còn lại; đã đóng %1 / %2)")
                .arg(format_money_vnd(paid), format_money_vnd(parse_money(line.value(u"amount_due"))));
    else if (_paid_up)
        amount_text = QStringLiteral("Đã đóng đủ");
    auto* amount = new QLabel(amount_text, this);
    amount->setObjectName(QStringLiteral("qrAmountLabel"));
    form->addRow(QStringLiteral("Số tiền"), amount);
    form->addRow(QStringLiteral("Kỳ học phí"), new QLabel(format_bill_period(bill), this));

    // The class document's name comes first; the name stored in the bill fills in when there is no
    // class document or its name is blank.
    QString class_name = classroom ? trimmed_field(*classroom, u"name") : QString();
    if (class_name.isEmpty())
        class_name = trimmed_field(bill, u"class_name");
    // The note pattern stored with the bill outranks the one of the class, which is consulted only
    // when the bill has none.
    Value parts = bill.value(u"transfer_note_parts");
    if (!parts.truthy() && classroom)
        parts = classroom->value(u"transfer_note_parts");
    _note = new QLineEdit(this);
    _note->setPlaceholderText(QStringLiteral("VD: NguyenVanA_0900000000_Toan10"));
    _note->setMinimumHeight(34);
    // The student goes in as a pointer into the optional, null when no student was given. Phone
    // and student code are left blank here, so the student document is the only other source for
    // them.
    _note->setText(default_tuition_transfer_note(student_name, {.month = bill.value(u"month"),
                                                                .year = bill.value(u"year"),
                                                                .class_name = class_name,
                                                                .phone = {},
                                                                .student_code = {},
                                                                .parts = parts,
                                                                .student = student ? &*student : nullptr}));
    form->addRow(QStringLiteral("Nội dung CK *"), _note);
    root->addLayout(form);

    auto* hint =
        new QLabel(QStringLiteral("Mặc định theo mẫu đã chọn khi tạo học phí (hoặc mẫu lớp): ghép Tên / SĐT "
                                  "/ Lớp / Tháng / Năm. Có thể sửa trước khi tạo QR."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 12px;").arg(palette.TEXT_MUTED));
    root->addWidget(hint);

    _code = new QLabel(this);
    _code->setObjectName(QStringLiteral("qrCodeArea"));
    _code->setMinimumSize(280, 280);
    _code->setAlignment(Qt::AlignCenter);
    _code->setWordWrap(true);
    // The white is fixed rather than taken from the palette, so the code keeps a light ground
    // whatever colours the dialog uses. The object name in the selector limits the frame to this
    // label.
    _code->setStyleSheet(
        QStringLiteral("QLabel#qrCodeArea { background: #FFFFFF; border: 1px solid #E2E8F0;"
                       " border-radius: 12px; padding: 12px; }"));
    root->addWidget(_code, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    _regenerate = new QPushButton(QStringLiteral("Tạo lại QR"), this);
    style_outline_button(_regenerate);
    _save = new QPushButton(QStringLiteral("Tải ảnh QR"), this);
    style_primary_button(_save, 140);
    keep_off_return(_save);
    _close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(_close);
    // One row of buttons keeps the whole code in sight on a 640 px screen.
    buttons->addWidget(_regenerate);
    buttons->addStretch(1);
    buttons->addWidget(_save);
    buttons->addWidget(_close);
    root->addLayout(buttons);

    connect(_regenerate, &QPushButton::clicked, this, &TuitionQrDialog::make_code);
    connect(_save, &QPushButton::clicked, this, &TuitionQrDialog::save_code);
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    // The first code is made before the window is sized, so the label already holds its picture or
    // message by then.
    make_code();
    resize_within_screen(this, parent);
}

// Payload and PNG go together, so payload() and save_code cannot return a code that has left the
// screen. The message takes the picture's place.
void TuitionQrDialog::_clear_code(const QString& message) {
    _payload.clear();
    _png.clear();
    _code->setPixmap(QPixmap());
    _code->setText(message);
}

void TuitionQrDialog::make_code() {
    if (_paid_up) {
        // Everything is paid: a code would ask the parent to pay again.
        _clear_code(PAID_IN_FULL);
        // Nothing turns these two buttons on again: _paid_up does not change after the
        // constructor.
        _regenerate->setEnabled(false);
        _save->setEnabled(false);
        return;
    }
    // The buttons stay enabled here, unlike in the paid case, and pressing one runs this check
    // again.
    const BankReadiness readiness = center_bank_ready(&_center);
    if (!readiness.ready) {
        _clear_code(readiness.message);
        return;
    }
    QString note = _note->text().trimmed();
    // The field shows what the code carries, so what the parent reads here is what the bank gets.
    if (const QString carried = vietqr_transfer_note(note); !carried.isEmpty() && carried != note) {
        // The rewritten note replaces the typed one in the field as well. When the conversion
        // leaves nothing, the typed text is kept and goes on to the checks below.
        note = carried;
        _note->setText(carried);
    }
    if (note.isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"),
                     QStringLiteral("Vui lòng nhập nội dung chuyển khoản."));
        return;
    }
    // Payload, PNG and picture are made in locals, and the members change only once the picture
    // has loaded. An exception on the way therefore cannot leave a new payload beside an old PNG;
    // the handler clears both and shows the reason.
    try {
        const QString payload =
            build_vietqr_payload({.bank_bin = field_text(_center, u"bank_bin"),
                                  .account_number = field_text(_center, u"bank_account_number"),
                                  .amount = _remaining,
                                  .transfer_note = note,
                                  .account_holder = field_text(_center, u"bank_account_holder")});
        const QByteArray png = qr_png_bytes(payload);
        QPixmap pixmap;
        if (!pixmap.loadFromData(png, "PNG"))
            throw ValidationError(QStringLiteral("Không tạo được mã QR."));
        _payload = payload;
        _png = png;
        // The text is emptied before the picture is set: a QLabel holds one kind of content, and
        // setText after setPixmap would remove the code.
        _code->setText(QString());
        _code->setPixmap(pixmap.scaled(CODE_SIDE, CODE_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } catch (const std::exception& error) {
        _clear_code(QStringLiteral("Không tạo được QR:\n") + QString::fromUtf8(error.what()));
    }
}

void TuitionQrDialog::save_code() {
    // With no code at hand one more attempt is made. If that fails too, make_code has already
    // shown why, so the method ends without another message. An existing code is saved as it was
    // last made; a note edited since then enters it only through make_code.
    if (_png.isEmpty())
        make_code();
    if (_png.isEmpty())
        return;
    // The name may hold any character a person's name has; those Windows
    // refuses in file names are dropped so the proposal can always be saved.
    const QString name =
        windows_safe_file_name(trimmed_field(_line, u"student_name"), 80, QString()).replace(u' ', u'_');
    // Spaces in the name become underscores: "Nguyen Van A", month 9 of 2024, gives
    // QR_hoc_phi_Nguyen_Van_A_T9_2024.png.
    const QString proposed = QStringLiteral("QR_hoc_phi_%1_T%2_%3.png")
                                 .arg(name, _bill.value(u"month").text(), _bill.value(u"year").text());
    const QString path = SaveFileChooserSeam::get_save_file_name(this, QStringLiteral("Lưu ảnh QR học phí"),
                                                                 proposed, QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(). The tests run
    // left to right, so a short write skips the commit and a file already at that path stays as it
    // was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(_png) != _png.size() || !file.commit()) {
        show_warning(this, QStringLiteral("Lỗi"),
                     QStringLiteral("Không lưu được file: ") + file.errorString());
        return;
    }
    show_info(this, QStringLiteral("Đã lưu"), QStringLiteral("Đã tải ảnh QR:\n") + path);
}
