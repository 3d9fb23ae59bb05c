#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/grade_report.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class AuthService;
class GradeService;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class StatCard;

// The class's name, " — ", its school year, " / " and its semester, with
// blanks, dashes and slashes trimmed off both ends.
QString grade_class_label(const Document& classroom);
// The name with every character that is neither a letter, a digit (of any
// script) nor one of . _ - turned into "_", for a proposed file name.
QString grade_file_stem(const QString& name);

// The grades of the classes the learning page lists: counters, then an
// overview, one class's scores or one row per student across classes, with
// the teacher's remark edited in the last column, and the two workbook
// exports.
class GradeReportPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString VIEW_CLASS = QStringLiteral("class");
    static inline const QString VIEW_STUDENT = QStringLiteral("student");

    GradeReportPanel(AuthService& auth, GradeService& service, QWidget* parent = nullptr);

    void set_class_options(const std::vector<Document>& classes);
    void refresh(const QString& school_year, const QString& semester);
    // set_class_options and refresh in one, for the page's reload: with all
    // classes chosen the student filter is filled from the reports just
    // loaded, whose rows are the same classes' active students, rather than
    // from a second read of every roster.
    void load(const std::vector<Document>& classes, const QString& school_year, const QString& semester);

    void export_by_class();
    void export_by_student();

    QComboBox* class_filter() const { return _class_filter; }
    QComboBox* view_combo() const { return _view; }
    QComboBox* student_filter() const { return _student_filter; }
    QLabel* title_label() const { return _title; }
    QTableWidget* table() const { return _table; }
    StatCard* class_card() const { return _class_card; }
    StatCard* student_card() const { return _student_card; }
    StatCard* entry_card() const { return _entry_card; }
    const std::vector<ClassGradeReport>& reports() const { return _reports; }

private:
    ActorScope _actor() const;
    QString _center_name() const;
    bool _student_view() const;

    // A student the filter offers, with the class it is listed under (none for one class).
    struct StudentChoice {
        QString student_id;
        QString full_name;
        QString class_name;
    };

    void _reload_student_filter();
    void _set_classes(const std::vector<Document>& classes);
    // "Tất cả học viên", then the choices; under all classes a student is
    // listed once, labelled with its first class. The student chosen before
    // stays chosen when it is still listed.
    void _fill_student_filter(const std::vector<StudentChoice>& choices, bool all_classes);
    // False when a newer reload started while this one waited on its reads.
    bool _reload_reports();
    void _draw();
    void _draw_class_view();
    void _draw_student_view();
    void _reset_table(const QStringList& headers);
    void _apply_table_layout(int leading, int score_count);
    QTableWidgetItem* _avg_item(const std::optional<double>& average) const;
    QWidget* _remark_editor(const QString& class_id, const QString& student_id, const QString& remark);
    void _save_remark(const QString& class_id, const QString& student_id, const QString& remark);
    // The report of the class, freshly built; warns and gives nothing when
    // there is none.
    std::optional<ClassGradeReport> _class_report(const QString& class_id);
    void _write(const QString& path, const std::vector<ClassGradeReport>& reports, bool by_student,
                const QString& success);

    AuthService& _auth;
    GradeService& _service;
    std::vector<Document> _classes;
    std::vector<ClassGradeReport> _reports;
    QString _school_year;
    QString _semester;
    quint64 _reload_serial = 0;

    StatCard* _class_card = nullptr;
    StatCard* _student_card = nullptr;
    StatCard* _entry_card = nullptr;
    QComboBox* _class_filter = nullptr;
    QComboBox* _view = nullptr;
    QLabel* _student_caption = nullptr;
    QComboBox* _student_filter = nullptr;
    QLabel* _title = nullptr;
    QTableWidget* _table = nullptr;
};
