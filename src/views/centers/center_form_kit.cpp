/*
 * Shared building blocks for the center forms: the style, the outer layout, the labelled rows and
 * the button row. A form takes its outer layout from either start_center_form, which is plain, or
 * build_scrolling_frame, which scrolls above a fixed footer. Rows are added next, and
 * add_form_footer closes the form with its buttons. The functions keep no state; the widgets they
 * create end up owned by the dialog through Qt's parent links.
 */
#include "views/centers/center_form_kit.h"

#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

void style_center_form(QDialog* dialog) {
    // Has to run first, because the rules below are appended to the style sheet it leaves on the
    // dialog, and later rules win over equal earlier ones.
    style_dialog(dialog);
    // Compact fields, so a whole form fits on a laptop screen.
    const Palette& palette = Palette::current();
    // Every kind of field alike, spin boxes and multi-line boxes included,
    // so none stands out in a larger face; a spin box keeps its step arrows
    // inside its right edge and a multi-line box pads its text as a line does.
    dialog->setStyleSheet(
        dialog->styleSheet() +
        QStringLiteral(
            "\nQLineEdit, QComboBox, QAbstractSpinBox, QPlainTextEdit, QTextEdit { min-height: 24px; "
            "padding: 6px 12px; border: 1px solid %1; border-radius: 8px; background: #FFFFFF; "
            "font-size: 13px; font-weight: 500; }"
            "\nQAbstractSpinBox { padding-right: 0px; }"
            "\nQPlainTextEdit, QTextEdit { padding: 4px 10px; }"
            "\nQLineEdit:focus, QComboBox:focus, QAbstractSpinBox:focus, QPlainTextEdit:focus, "
            "QTextEdit:focus { border: 2px solid %2; }")
            .arg(palette.BORDER_COLOR, palette.PRIMARY_COLOR));
}

// Installs the dialog's top-level layout. A widget takes only one, so call this once and never
// together with build_scrolling_frame on the same dialog.
QVBoxLayout* start_center_form(QDialog* dialog, const QString& title, int min_width, int spacing) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    style_center_form(dialog);
    dialog->setMinimumWidth(min_width);
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(spacing);
    return root;
}

// footer is purely an output: its incoming value is ignored and replaced with the layout of the
// bottom bar.
QVBoxLayout* build_scrolling_frame(QWidget* host, QVBoxLayout*& footer) {
    auto* root = new QVBoxLayout(host);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* scroll = new QScrollArea(host);
    // Lets the content follow the width of the viewport, so fields stretch with the dialog.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(24, 20, 24, 20);
    body->setSpacing(14);
    scroll->setWidget(content);
    // The stretch gives all spare height to the scroll area, while the bar added later without one
    // keeps its natural height.
    root->addWidget(scroll, 1);

    auto* bar = new QFrame(host);
    // The style rule selects by this name, so the border and background do not spread to frames or
    // labels inside the bar.
    bar->setObjectName(QStringLiteral("centerFormFooter"));
    bar->setStyleSheet(
        QStringLiteral(
            "QFrame#centerFormFooter { background: #FFFFFF; border: none; border-top: 1px solid %1; }")
            .arg(Palette::current().BORDER_COLOR));
    footer = new QVBoxLayout(bar);
    footer->setContentsMargins(24, 12, 24, 12);
    root->addWidget(bar);
    return body;
}

QFormLayout* add_form_group(QVBoxLayout* body, const QString& title) {
    // Created without a parent; adding it to body hands it to the widget that body lays out.
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    form->setSpacing(10);
    body->addWidget(group);
    return form;
}

QLineEdit* add_form_text_row(QFormLayout* form, const QString& label, const QString& value, bool masked) {
    auto* edit = new QLineEdit(value);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    // Applies to the whole form, so repeating it for each row changes nothing after the first.
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(label, edit);
    return edit;
}

// Cancel is wired to reject here, but the returned button is not connected: the caller decides
// whether a click accepts at once or runs checks first.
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
    // Together with cancel not being auto-default, this makes Enter in a line edit press the
    // submit button.
    submit->setDefault(true);
    row->addWidget(submit);
    layout->addLayout(row);
    return submit;
}
