#pragma once

#include "core/value.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QTableWidgetItem>
#include <QVariant>

#include <exception>
#include <optional>

// Small helpers the screens share.

// The stored id of a document as text.
inline QString id_of(const Document& doc) {
    return doc.value(u"_id").text();
}

// A field as text; empty when it is missing or null.
inline QString text_of(const Document& doc, QStringView field) {
    const Value value = doc.value(field);
    return value.is_null() ? QString() : value.text();
}

// The number a combo box holds for its current entry; nothing for "all".
inline std::optional<int> combo_number(const QComboBox* combo) {
    const QVariant data = combo->currentData();
    if (!data.isValid() || data.isNull())
        return std::nullopt;
    return data.toInt();
}

inline QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A centred table cell for a count.
inline QTableWidgetItem* count_item(qint64 count) {
    QTableWidgetItem* item = make_table_item(QString::number(count));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

inline QPushButton* outline_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    style_outline_button(button);
    return button;
}
