#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTableWidget;
class QWidget;

// What the schedule, rooms and holidays screens share.

// The trimmed text, or "—" when that is empty.
QString dash_if_blank(const QString& text);

// A read-only table with these column headers.
QTableWidget* make_list_table(QWidget* parent, const QStringList& headers);

// A row's "Sửa" (outline) and "Xóa" (danger) operations, 64 wide each.
QWidget* make_edit_delete_actions(std::function<void()> edit, std::function<void()> remove);
