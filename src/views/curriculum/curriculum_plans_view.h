#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/curriculum_service.h"
#include "services/file_service.h"
#include "services/teacher_profile_service.h"
#include "widgets/list_page_shell.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class AuthService;
class QTableWidget;
class QToolButton;

// The page of menu key `curriculum`: the plans the user may list, shared and
// private, and the dialogs that write them and show their lecture files.
class CurriculumPlansView : public QWidget {
    Q_OBJECT
public:
    explicit CurriculumPlansView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads the table under the page's loading cover.
    void refresh();
    // The new-plan flow of the plus button.
    void open_create_dialog();

    bool is_plan_admin() const { return _plan_admin; }
    const std::vector<Document>& plans() const { return _plans; }
    int reload_count() const { return _reload_count; }

    ListPageShell& shell() { return _shell; }
    QTableWidget* table() const { return _table; }
    QToolButton* create_button() const { return _create_button; }

private:
    ActorScope _actor() const;
    void _reload();
    QWidget* _row_actions(const Document& plan, const ActorScope& actor);

    void _on_edit(const Document& plan);
    void _on_files(const Document& plan);
    void _on_delete(const Document& plan);

    AuthService& _auth;
    CurriculumService _curriculum;
    FileService _files;
    TeacherProfileService _teachers;
    bool _plan_admin = false;
    ListPageShell _shell;
    std::function<void()> _reload_method;

    QToolButton* _create_button = nullptr;
    QTableWidget* _table = nullptr;

    std::vector<Document> _plans;
    QHash<QString, QString> _teacher_names;
    int _reload_count = 0;
};
