#include "widgets/message_box.h"

#include "config/settings.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace {

struct SeamState {
    std::deque<QString> answers;
    bool automatic = false;
    std::function<void(QDialog&)> hook;
    std::vector<MessageBoxSeam::Shown> shown;
};

SeamState& seam() {
    static SeamState state;
    return state;
}

QString without_mnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

QString dialog_text(QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog))
        return box->text();
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts.join(u'\n');
}

// What Escape does: a message box presses its escape button, other dialogs reject.
void dismiss(QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        if (QAbstractButton* escape = box->escapeButton()) {
            escape->click();
            return;
        }
    }
    dialog.reject();
}

QString box_style() {
    const Palette& p = Palette::current();
    return QStringLiteral(
               "QMessageBox { background-color: %1; }\n"
               "QMessageBox QLabel { color: %2; background: transparent; font-size: 14px; font-weight: 500; "
               "}\n"
               // The message, not the icon beside it, is kept wide enough to read.
               "QMessageBox QLabel#qt_msgbox_label, QMessageBox QLabel#qt_msgbox_informativelabel { "
               "min-width: 280px; }\n"
               "QMessageBox QDialogButtonBox { min-height: 48px; }\n"
               "QMessageBox QPushButton { background-color: %3; color: #FFFFFF; border: none; border-radius: "
               "6px; "
               "padding: 8px 20px; font-weight: 600; font-size: 14px; min-width: 56px; min-height: 20px; }\n"
               "QMessageBox QPushButton:hover { background-color: %4; }")
        .arg(p.CARD_BG, p.TEXT_PRIMARY, p.PRIMARY_COLOR, p.PRIMARY_DARK);
}

struct DriverError {
    QStringList signs;
    QString sentence;
};

// What the database driver says, by the words that give it away, and what the
// user reads instead.
const DriverError DRIVER_ERRORS[] = {
    {{QStringLiteral("No suitable servers found"), QStringLiteral("serverSelectionTimeoutMS"),
      QStringLiteral("server selection timeout"), QStringLiteral("Connection refused"),
      QStringLiteral("connection timed out"), QStringLiteral("socket error"),
      QStringLiteral("No MongoDB client available")},
     QStringLiteral("Không kết nối được máy chủ dữ liệu. Hãy kiểm tra kết nối mạng rồi thử lại; nếu vẫn "
                    "không được, hãy chuyển sang làm việc offline hoặc liên hệ bộ phận hỗ trợ.")},
    {{QStringLiteral("Authentication failed")},
     QStringLiteral("Máy chủ dữ liệu không chấp nhận tài khoản kết nối của chương trình. Hãy liên hệ bộ "
                    "phận hỗ trợ để kiểm tra lại cấu hình kết nối.")},
    {{QStringLiteral("E11000"), QStringLiteral("duplicate key")},
     QStringLiteral("Dữ liệu này trùng với một bản ghi đã có. Hãy kiểm tra lại thông tin rồi thử lại.")},
};

// The box's own icon, in the program's colours: a filled circle with a white
// sign. The platform's stock icons look foreign beside the program's buttons.
QPixmap box_icon(QMessageBox::Icon icon, qreal ratio) {
    const Palette& p = Palette::current();
    QColor fill(p.PRIMARY_COLOR);
    QString sign = QStringLiteral("i");
    switch (icon) {
        case QMessageBox::Warning:
            fill = QColor(QStringLiteral("#F59E0B"));
            sign = QStringLiteral("!");
            break;
        case QMessageBox::Critical:
            fill = QColor(p.DANGER_COLOR);
            sign = QStringLiteral("×");
            break;
        case QMessageBox::Question:
            sign = QStringLiteral("?");
            break;
        default:
            break;
    }
    constexpr int SIDE = 40;
    QPixmap pixmap(QSize(SIDE, SIDE) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, SIDE - 2, SIDE - 2));
    QFont font(UI_FONT_FAMILY);
    font.setPixelSize(icon == QMessageBox::Critical ? 30 : 24);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, SIDE, SIDE), Qt::AlignCenter, sign);
    return pixmap;
}

// Beyond this width a message reads better wrapped onto more lines.
constexpr int WIDEST_SINGLE_LINE = 500;

// QMessageBox fixes its own size whenever it is shown or its layout changes,
// and decides whether to wrap the message from the label's minimum width.
// The look gives the message label a minimum width, which that rule takes for
// the width of the text itself: a long message then stays on one line and is
// cut off at the right edge. So the box sizes itself again after QMessageBox
// has, from the text as the style sheet's font lays it out.
class FittedMessageBox : public QMessageBox {
public:
    FittedMessageBox(QWidget* parent, QSize minimum) : QMessageBox(parent), _minimum(minimum) {}

    // Wraps the message when it is too long for one line and fixes the box to
    // the room its contents need, never below the minimum.
    // Puts the program's icon in place of the style's for the box's kind;
    // the box reloads the style's icon whenever its style changes.
    void paint_icon() {
        if (icon() == QMessageBox::NoIcon)
            return;
        if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            label->setPixmap(box_icon(icon(), devicePixelRatio()));
    }

    void fit_to_contents() {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"), Qt::FindDirectChildrenOnly);
        QLayout* grid = layout();
        if (!label || !grid)
            return;
        ensurePolished();

        int widest = WIDEST_SINGLE_LINE;
        if (const QScreen* where = screen())
            widest = std::min(widest, where->availableGeometry().width() / 2);
        widest = std::max(widest, _minimum.width());

        label->setWordWrap(false);
        int width = grid->totalSizeHint().width();
        if (width > widest) {
            label->setWordWrap(true);
            width = std::max(widest, grid->totalMinimumSize().width());
        }
        width = std::max(width, _minimum.width());
        const int needed =
            grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalMinimumSize().height();
        setFixedSize(width, std::max(needed, _minimum.height()));
        // Changing the wrap asked for another layout pass; this one already counts it.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            fit_to_contents();
        return handled;
    }
    void changeEvent(QEvent* event) override {
        QMessageBox::changeEvent(event);
        if (event->type() == QEvent::StyleChange)
            paint_icon();
    }
    void showEvent(QShowEvent* event) override {
        paint_icon();
        QMessageBox::showEvent(event);
        const QSize placed_at = size();
        fit_to_contents();
        // QDialog centres the box on its parent before this fit; centre it
        // again at its real size, unless it was placed on purpose.
        if (size() != placed_at && !event->spontaneous() && !testAttribute(Qt::WA_Moved)) {
            adjustPosition(parentWidget());
            setAttribute(Qt::WA_Moved, false);
        }
    }

private:
    QSize _minimum;
};

// Builds and runs one of the shared boxes; the button that closed it, or
// nothing when the box was closed otherwise.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, MessageBoxSeam::Kind kind,
                                    const QString& title, const QString& message,
                                    QMessageBox::StandardButtons buttons, Qt::TextFormat format,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    const QSize minimum = kind == MessageBoxSeam::Kind::Question ? QSize(460, 160) : QSize(420, 0);
    FittedMessageBox box(parent, minimum);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setTextFormat(format);
    box.setText(readable_error_text(message));
    box.setStandardButtons(buttons);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);

    // The platform's translations would otherwise label them in its own language.
    const std::pair<QMessageBox::StandardButton, QString> labels[] = {
        {QMessageBox::Ok, QStringLiteral("OK")},
        {QMessageBox::Yes, QStringLiteral("Có")},
        {QMessageBox::No, QStringLiteral("Không")},
    };
    for (const auto& [which, label] : labels) {
        if (QAbstractButton* button = box.button(which)) {
            button->setText(label);
            button->setMinimumSize(96, 36);
            button->setVisible(true);
        }
    }

    box.setStyleSheet(box_style());
    box.setMinimumSize(minimum);
    // Sized before it opens as well: the box has its real size from the start,
    // for the seam's open hook as for the person who sees it.
    box.fit_to_contents();

    MessageBoxSeam::run(box, kind);
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

}  // namespace

void show_info(QWidget* parent, const QString& title, const QString& message, Qt::TextFormat format) {
    run_box(parent, QMessageBox::Information, MessageBoxSeam::Kind::Information, title, message,
            QMessageBox::Ok, format);
}

void show_info(QWidget* parent, const QString& title, const QString& message) {
    show_info(parent, title, message, Qt::PlainText);
}

void show_warning(QWidget* parent, const QString& title, const QString& message, Qt::TextFormat format) {
    run_box(parent, QMessageBox::Warning, MessageBoxSeam::Kind::Warning, title, message, QMessageBox::Ok,
            format);
}

void show_warning(QWidget* parent, const QString& title, const QString& message) {
    show_warning(parent, title, message, Qt::PlainText);
}

void show_error(QWidget* parent, const QString& title, const QString& message, Qt::TextFormat format) {
    run_box(parent, QMessageBox::Critical, MessageBoxSeam::Kind::Critical, title, message, QMessageBox::Ok,
            format);
}

void show_error(QWidget* parent, const QString& title, const QString& message) {
    show_error(parent, title, message, Qt::PlainText);
}

bool confirm(QWidget* parent, const QString& title, const QString& message, ConfirmOptions options) {
    const auto answer = run_box(parent, QMessageBox::Question, MessageBoxSeam::Kind::Question, title, message,
                                QMessageBox::Yes | QMessageBox::No, options.format,
                                options.default_yes ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

int choose_in_warning(QWidget* parent, const QString& title, const QString& message,
                      const QStringList& buttons, int escape_index) {
    FittedMessageBox box(parent, QSize(420, 0));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(readable_error_text(message));
    QList<QPushButton*> pushed;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPushButton* button =
            box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setMinimumSize(96, 36);
        pushed.append(button);
    }
    if (!pushed.isEmpty())
        box.setDefaultButton(pushed.front());
    if (escape_index >= 0 && escape_index < pushed.size())
        box.setEscapeButton(pushed[escape_index]);
    box.setStyleSheet(box_style());
    box.setMinimumSize(QSize(420, 0));
    box.fit_to_contents();

    MessageBoxSeam::run(box, MessageBoxSeam::Kind::Warning);
    const qsizetype index = pushed.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return int(index);
}

PermanentDeleteDialog::PermanentDeleteDialog(const QString& entity_label, const QString& details,
                                             QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Xóa vĩnh viễn"));
    setMinimumWidth(440);
    style_dialog(this);
    const Palette& p = Palette::current();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    // The label carries names people typed; escaped so they show as written.
    auto* warning = new QLabel(
        QStringLiteral("Bạn sắp <b>xóa vĩnh viễn</b> %1.<br>Thao tác này <b>không thể hoàn tác</b>.")
            .arg(entity_label.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""))),
        this);
    warning->setTextFormat(Qt::RichText);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(p.DANGER_COLOR));
    layout->addWidget(warning);

    if (!details.isEmpty()) {
        auto* details_label = new QLabel(details, this);
        details_label->setTextFormat(Qt::PlainText);
        details_label->setWordWrap(true);
        details_label->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
        layout->addWidget(details_label);
    }

    auto* question = new QLabel(QStringLiteral("Bạn có chắc muốn tiếp tục?"), this);
    question->setStyleSheet(QStringLiteral("color: #334155; font-size: 13px;"));
    layout->addWidget(question);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* remove = new QPushButton(QStringLiteral("Xóa vĩnh viễn"), this);
    remove->setMinimumHeight(40);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; font-weight: 700; border: none; "
                       "border-radius: 8px; padding: 8px 18px; }\n"
                       "QPushButton:hover { background-color: #B91C1C; }")
            .arg(p.DANGER_COLOR));
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
}

bool confirm_permanent_delete(QWidget* parent, const QString& entity_label, const QString& details) {
    PermanentDeleteDialog dialog(entity_label, details, parent);
    return MessageBoxSeam::run(dialog) == QDialog::Accepted;
}

QString readable_error_text(const QString& message) {
    QStringList lines = message.split(u'\n');
    bool changed = false;
    for (QString& line : lines) {
        for (const DriverError& error : DRIVER_ERRORS) {
            qsizetype at = -1;
            for (const QString& sign : error.signs) {
                const qsizetype found = line.indexOf(sign, 0, Qt::CaseInsensitive);
                if (found >= 0 && (at < 0 || found < at))
                    at = found;
            }
            if (at < 0)
                continue;
            // The driver's text runs from its first sign to the end of the line.
            line = line.left(at) + error.sentence;
            changed = true;
            break;
        }
    }
    if (!changed)
        return message;
    qCWarning(lc_database, "Database error shown to the user: %s", qUtf8Printable(message));
    return lines.join(u'\n');
}

QString system_error_message() {
    return QStringLiteral("Hệ thống đang gặp trục trặc , liên hệ ") + SUPPORT_PHONE +
           QStringLiteral(" để được hỗ trợ");
}

void show_system_error(QWidget* parent) {
    try {
        show_error(parent, SYSTEM_ERROR_TITLE, system_error_message());
        return;
    } catch (...) {
    }
    try {
        QMessageBox box(QMessageBox::Critical, SYSTEM_ERROR_TITLE, system_error_message(), QMessageBox::Ok,
                        parent);
        MessageBoxSeam::run(box, MessageBoxSeam::Kind::Critical);
    } catch (...) {
        // Nothing is left to tell the user with; the error is already logged.
    }
}

void install_system_error_presenter() {
    set_system_error_presenter([] { show_system_error(nullptr); });
}

void MessageBoxSeam::set_next_answer(const QString& button_text) {
    seam().answers.push_back(button_text);
}

void MessageBoxSeam::set_automatic(bool on) {
    seam().automatic = on;
}

void MessageBoxSeam::set_open_hook(std::function<void(QDialog&)> hook) {
    seam().hook = std::move(hook);
}

const std::vector<MessageBoxSeam::Shown>& MessageBoxSeam::shown() {
    return seam().shown;
}

void MessageBoxSeam::reset() {
    seam() = SeamState();
}

int MessageBoxSeam::run(QDialog& dialog, Kind kind) {
    SeamState& state = seam();
    Shown record{kind, dialog.windowTitle(), dialog_text(dialog), {}};
    if (state.answers.empty() && !state.automatic) {
        state.shown.push_back(record);
        if (state.hook)
            state.hook(dialog);
        return dialog.exec();
    }

    QString answer = DISMISS;
    if (!state.answers.empty()) {
        answer = state.answers.front();
        state.answers.pop_front();
    }
    record.answer = answer;
    state.shown.push_back(record);
    if (answer == DISMISS) {
        dismiss(dialog);
        return dialog.result();
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (without_mnemonic(button->text()) == without_mnemonic(answer)) {
            button->click();
            return dialog.result();
        }
    }
    throw std::logic_error("no button \"" + answer.toStdString() + "\" in the dialog \"" +
                           dialog.windowTitle().toStdString() + '"');
}

bool show_result(QWidget* parent, const ServiceResult& result, const QString& success_title,
                 const QString& failure_title) {
    if (result.ok)
        show_info(parent, success_title, result.message);
    else
        show_warning(parent, failure_title, result.message);
    return result.ok;
}
