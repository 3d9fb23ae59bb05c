/*
 * Builds a small form around one free-text note. The finish button does no work beyond accepting
 * the dialog, so the caller reads get_note() after an accepted run and passes the note on.
 */
#include "views/classes/finish_class_dialog.h"

#include "views/centers/center_form_kit.h"
#include "widgets/styles.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

FinishClassDialog::FinishClassDialog(const QString& class_name, QWidget* parent) : QDialog(parent) {
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Kết thúc lớp — ") + class_name, 440, 10);
    auto* hint = new QLabel(
        QStringLiteral("Lớp sẽ chuyển sang Lịch sử lớp. Học viên và dữ liệu buổi học vẫn được giữ."), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_MUTED));
    root->addWidget(hint);
    auto* caption = new QLabel(QStringLiteral("Ghi chú kết thúc"), this);
    caption->setStyleSheet(QStringLiteral("font-weight: 600;"));
    root->addWidget(caption);
    _note = new QPlainTextEdit(this);
    _note->setPlaceholderText(QStringLiteral("VD: Hoàn thành khóa, lên lớp tiếp theo…"));
    _note->setMaximumHeight(100);
    root->addWidget(_note);
    QPushButton* finish = add_form_footer(root, this, QStringLiteral("Kết thúc lớp"));
    // No check stands between the click and accept, so an empty note doesn't keep the dialog open.
    connect(finish, &QPushButton::clicked, this, &QDialog::accept);
}

// Trimming turns a note of spaces or line breaks alone into an empty string.
QString FinishClassDialog::get_note() const {
    return _note->toPlainText().trimmed();
}
