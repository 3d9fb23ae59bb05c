#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/holiday_service.h"
#include "services/room_service.h"
#include "services/schedule_service.h"
#include "services/teacher_profile_service.h"
#include "services/tuition_service.h"
#include "views/classes/class_dialog.h"
#include "widgets/list_page_shell.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class PeriodFilterBinder;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;

// What the page hands the class form, and what it takes back from it.
struct ClassFormRequest {
    std::optional<Document> cls{};
    std::vector<Document> teachers{};
    ClassDialogOptions options{};
};
struct ClassFormAnswer {
    Document data{};
    std::vector<Document> schedule_slots{};
};

// The unpaid tuition of one class on the page: the remaining amounts in the
// order of the lines, each labelled with its student and period.
struct UnpaidSummary {
    qint64 total = 0;
    qint64 count = 0;
    std::vector<std::pair<QString, qint64>> students{};
};

// The page of menu key `classes`: the running classes of the chosen month and
// year that the user may see, and what is done with a class from there.
// Teachers get their own classes with fewer columns and actions; the group
// administrator only looks.
class ClassesView : public QWidget {
    Q_OBJECT
public:
    // Opens the class form modally; nothing when it was cancelled.
    using ClassFormOpener =
        std::function<std::optional<ClassFormAnswer>(QWidget* parent, const ClassFormRequest&)>;
    // Opens the attach-plan dialog; true when a plan was attached.
    using CurriculumOpener =
        std::function<bool(QWidget* parent, CurriculumService& curriculum, const ActorScope& actor,
                           const QString& class_id, const QString& class_name)>;
    // Tests stand in for the dialogs here; an empty opener restores the real one.
    static void set_class_form_opener(ClassFormOpener opener);
    static void set_curriculum_opener(CurriculumOpener opener);

    explicit ClassesView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads the table under the page's loading cover.
    void refresh();
    // The create-class flow of the "Tạo lớp" button.
    void open_create_dialog();

    bool is_teacher_view() const { return _teacher_view; }
    bool is_oversight_view() const { return _oversight; }
    // The classes shown, in table order.
    const std::vector<Document>& rows() const { return _rows; }
    // The number of reloads that have run to the end.
    int reload_count() const { return _reload_count; }

    ListPageShell& shell() { return _shell; }
    QTableWidget* table() const { return _table; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* month_combo() const { return _month; }
    QComboBox* year_combo() const { return _year; }
    QToolButton* history_button() const { return _history_button; }
    QToolButton* create_button() const { return _create_button; }

signals:
    // "Vào lớp" on a row: the session picker and the class screen take over.
    // `read_only` for the group administrator.
    void enter_class_requested(const QString& class_id, bool read_only);

private:
    ActorScope _actor() const;
    void _reload();
    void _fill_row(int row, const Document& classroom, const ActorScope& actor);
    QString _plan_name(const Document& classroom, const ActorScope& actor);
    QString _teacher_label(const Document& classroom) const;
    QString _summary_tooltip(const Document& classroom, const QString& plan_name) const;
    QWidget* _row_actions(const Document& classroom, int& width);
    // Gives the rows from _pending_row on their buttons for a few
    // milliseconds, then lets the window run and goes on where it stopped;
    // a later reload ends an earlier one's round.
    void _add_row_actions(quint64 round);
    QMap<QString, UnpaidSummary> _unpaid_summaries(const ActorScope& actor, std::optional<int> year,
                                                   std::optional<int> month) const;
    bool _fee_editable() const;
    // The class form's inputs that creating and editing share.
    ClassFormRequest _form_request(const ActorScope& actor) const;
    // The page's own checks of what the closed form gave (name, an owner's
    // fee when creating, the slots); each refusal is shown here.
    bool _form_accepted(const ActorScope& actor, const ClassFormRequest& request,
                        const ClassFormAnswer& answer);

    void _on_enter(const Document& classroom);
    void _on_assign_curriculum(const Document& classroom);
    void _on_edit(const Document& classroom);
    void _on_finish(const Document& classroom);
    void _on_delete(const Document& classroom);
    void _on_history();

    AuthService& _auth;
    ClassroomService _classes;
    TeacherProfileService _teachers;
    CurriculumService _curriculum;
    ScheduleService _schedule;
    HolidayService _holidays;
    RoomService _rooms;
    TuitionService _tuition;
    ListPageShell _shell;
    std::function<void()> _reload_method;
    bool _teacher_view = false;
    bool _oversight = false;

    QLineEdit* _search = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    PeriodFilterBinder* _binder = nullptr;
    QToolButton* _history_button = nullptr;
    QToolButton* _create_button = nullptr;
    QTableWidget* _table = nullptr;

    // Per reload.
    std::vector<Document> _rows;
    QHash<QString, QString> _teacher_names;
    QHash<QString, QString> _plan_names;
    std::map<QString, qint64> _roster_counts;
    QMap<QString, std::vector<Document>> _slots;
    QMap<QString, UnpaidSummary> _unpaid;
    quint64 _draw_round = 0;
    int _pending_row = 0;
    int _action_width = 0;
    int _reload_count = 0;
};
