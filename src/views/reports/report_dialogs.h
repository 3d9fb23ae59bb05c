/*
 * Declares the modal dialogs that ask what a report should cover, and the plain structs that carry
 * the answers back. A caller constructs a dialog, runs it and, once it is accepted, calls its
 * getter while the dialog still exists. The results are copies, so they stay valid after the
 * dialog is gone. The widget accessors return pointers that the dialog owns, which do not.
 */
#pragma once

#include "core/value.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The filter dialogs of the reports page.

struct ReportScope {
    QString school_year;
    QString semester;
    QString class_id;
    std::vector<Document> classes;  // the given classes that match, in their order
};

// The given classes matching every criterion that is not empty.
std::vector<Document> classes_matching(const std::vector<Document>& classes, const QString& school_year,
                                       const QString& semester, const QString& class_id = {});

// A school year, a semester and one class or all of them.
class ReportScopeDialog : public QDialog {
    Q_OBJECT
public:
    // Keeps its own copy of the classes, so later changes to the caller's list do not reach an
    // open dialog. center_id has no effect on the choices.
    ReportScopeDialog(const QString& title, const QString& center_id, std::vector<Document> classes,
                      const QString& hint = {}, QWidget* parent = nullptr);

    ReportScope get_scope() const;

    QComboBox* school_year_combo() const { return _school_year; }
    QComboBox* semester_combo() const { return _semester; }
    QComboBox* class_combo() const { return _class; }

private:
    void _rebuild_classes();

    std::vector<Document> _classes;
    QComboBox* _school_year = nullptr;
    QComboBox* _semester = nullptr;
    QComboBox* _class = nullptr;
};

// Empty text means no restriction. The range that fits mode is the one to read: years for "year",
// dates for "date" and neither for "all".
struct StudentListFilters {
    QString mode;  // "all", "year" or "date"
    std::optional<int> year_from;
    std::optional<int> year_to;
    std::optional<QDate> date_from;
    std::optional<QDate> date_to;
    QString school_year;
    QString semester;
    QString class_id;
};

// Combines two independent filters: the scope of classes, and the admission year or date.
class StudentListExportDialog : public QDialog {
    Q_OBJECT
public:
    StudentListExportDialog(const std::vector<int>& admission_years, const QString& center_id = {},
                            std::vector<Document> classes = {}, QWidget* parent = nullptr);

    StudentListFilters get_filters() const;

    QComboBox* class_combo() const { return _class; }
    QRadioButton* all_mode() const { return _all; }
    QRadioButton* year_mode() const { return _by_year; }
    QRadioButton* date_mode() const { return _by_date; }
    QComboBox* year_from_combo() const { return _year_from; }
    QComboBox* year_to_combo() const { return _year_to; }
    QLineEdit* date_from_edit() const { return _date_from; }
    QLineEdit* date_to_edit() const { return _date_to; }

private:
    void _rebuild_classes();
    // Has to cope with a call from within the constructor, before the inputs exist.
    void _sync_modes();

    std::vector<Document> _classes;
    QComboBox* _school_year = nullptr;
    QComboBox* _semester = nullptr;
    QComboBox* _class = nullptr;
    QRadioButton* _all = nullptr;
    QRadioButton* _by_year = nullptr;
    QRadioButton* _by_date = nullptr;
    QComboBox* _year_from = nullptr;
    QComboBox* _year_to = nullptr;
    QLineEdit* _date_from = nullptr;
    QLineEdit* _date_to = nullptr;
};

// period_label is derived from month and year, so code that changes either has to build the label
// again.
struct TeacherStudentsFilters {
    int month = 0;  // 0 for all
    int year = 0;   // 0 for all
    QString teacher_id;
    QString period_label;
};

// "Tháng 03/2025", "Năm 2025", "Tháng 03 (mọi năm)" or "Toàn bộ thời gian".
QString teacher_students_period_label(int month, int year);

// Starts on the current month and year with all teachers, so accepting it untouched gives this
// month's report.
class TeacherStudentsExportDialog : public QDialog {
    Q_OBJECT
public:
    TeacherStudentsExportDialog(const std::vector<Document>& teachers, std::vector<int> available_years = {},
                                QWidget* parent = nullptr);

    TeacherStudentsFilters get_filters() const;

    QComboBox* month_combo() const { return _month; }
    QComboBox* year_combo() const { return _year; }
    QComboBox* teacher_combo() const { return _teacher; }

private:
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    QComboBox* _teacher = nullptr;
};

// Asks for a single year; there is no choice for all years.
class ProfitReportYearDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProfitReportYearDialog(std::vector<int> available_years = {}, QWidget* parent = nullptr);

    int get_year() const;
    QComboBox* year_combo() const { return _year; }

private:
    QComboBox* _year = nullptr;
};
