#include "views/centers/center_form_kit.h"

#include "widgets/stylers.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

QLineEdit* add_form_text_row(QFormLayout* form, const QString& label, const QString& value, bool masked) {
    auto* edit = new QLineEdit(value);
    edit->setMinimumHeight(36);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    form->addRow(label, edit);
    return edit;
}

QPushButton* add_form_footer(QBoxLayout* layout, QDialog* dialog, const QString& accept_text) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), dialog);
    style_outline_button(cancel);
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    auto* submit = new QPushButton(accept_text, dialog);
    style_primary_button(submit);
    submit->setDefault(true);
    row->addWidget(submit);
    layout->addLayout(row);
    return submit;
}
