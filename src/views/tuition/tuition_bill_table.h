#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

class QBoxLayout;
class QComboBox;
class QDialog;
class QPushButton;
class QTableWidget;

// The bill columns the tuition page and the paid history share, in this order.
enum TuitionBillColumn {
    BILL_CLASS = 0,
    BILL_PERIOD,
    BILL_CALC_MODE,
    BILL_STUDENTS,
    BILL_DUE,
    BILL_PAID,
    BILL_ACTION
};

// Sets up a table of bills with those seven columns.
void configure_bill_table(QTableWidget* table, int action_width);
// Writes the six data cells of a bill; `class_text` is what the class cell reads.
void fill_bill_cells(QTableWidget* table, int row, const Document& bill, const QString& class_text);
// "Tất cả tháng" (no month), then "Tháng 01" to "Tháng 12".
void fill_month_choice(QComboBox* box);
// "Tất cả năm" (no year), then `newest` down to `oldest`.
void fill_year_choice(QComboBox* box, int newest, int oldest);
// The bill's line of that student, if it has one.
std::optional<Document> bill_line_of_student(const Document& bill, const QString& student_id);
// Ends a tuition window's layout with one outline "Đóng" button at the right,
// which accepts the dialog.
QPushButton* add_close_row(QDialog* dialog, QBoxLayout* layout);
