#pragma once

#include <QString>

class QDateEdit;
class QWidget;

// The day the students being put on a class roster join it. It starts at
// today; a class that began before it was entered in the program takes an
// earlier day, so that its earlier lessons count for the students.
QDateEdit* make_join_day_edit(QWidget* parent);
// The edit's day as dd/mm/yyyy, the form the roster stores.
QString join_day_text(const QDateEdit* edit);
