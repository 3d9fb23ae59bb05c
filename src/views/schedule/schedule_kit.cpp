/*
 * Small builders that give the list screens the same blank marker, table setup and row buttons.
 */
#include "views/schedule/schedule_kit.h"

#include "widgets/table_kit.h"

#include <QTableWidget>

QString dash_if_blank(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
}

// Starts without rows; the column count follows the headers, so callers must use column indexes
// that match their order.
QTableWidget* make_list_table(QWidget* parent, const QStringList& headers) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

// Both callbacks are moved into their buttons, so whatever they capture must stay valid for as
// long as the row can be clicked.
QWidget* make_edit_delete_actions(std::function<void()> edit, std::function<void()> remove) {
    return make_action_widget({make_outline_action(QStringLiteral("Sửa"), std::move(edit), 64),
                               make_danger_action(QStringLiteral("Xóa"), std::move(remove), 64)});
}
