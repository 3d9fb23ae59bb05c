/*
 * Makes labels and tooltips that show text literally, markup characters included.
 */
#include "widgets/plain_text.h"

#include <QLabel>
#include <QTextDocument>

QLabel* make_plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so it is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tooltip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space: pre-wrap;\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}
