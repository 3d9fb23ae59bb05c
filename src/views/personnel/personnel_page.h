#pragma once

#include "access/actor_scope.h"
#include "access/permissions.h"
#include "core/value.h"
#include "services/personnel_profiles.h"
#include "services/user_service.h"
#include "utils/formatting.h"
#include "views/personnel/personnel_dialogs.h"
#include "widgets/list_page_shell.h"

#include <QHeaderView>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AuthService;
class QDialog;
class QLineEdit;
class QTableWidget;
class QToolButton;

// What sets the teachers page and the staff page apart, apart from their
// columns: texts, the service and its list call, the dialogs and the account
// role.
struct PersonnelPageConfig {
    QString object_name;
    ListPageTexts texts;
    // Whether a group administrator gets the read-only page: only "Xem" on
    // the rows, no create button, and these title and subtitle.
    bool read_only_mode = false;
    QString read_only_title{};
    QString read_only_subtitle{};
    QString panel_caption;
    // "giáo viên", "nhân viên": the counts' unit and the questions' word.
    QString noun;
    QString search_placeholder;
    int search_min_width = 240;
    QString create_tooltip;
    QString create_object_name{};
    // Non-empty: an export button with this tooltip, left of the create button.
    QString export_tooltip{};
    // The keys the form must fill, and the warning when one is empty.
    QStringList required_fields;
    QString missing_fields_message;
    // The keys the search looks in.
    QStringList search_fields;
    // TEACHER or STAFF: the role of the logins made from a profile.
    UserRole account_role = UserRole::STAFF;

    std::shared_ptr<PersonnelProfileService> service;
    std::function<std::vector<Document>(const ActorScope&)> list;
    // Nothing opens an empty form.
    std::function<std::unique_ptr<PersonnelEditDialog>(const std::optional<Document>&, QWidget*)> edit_dialog;
    std::function<std::unique_ptr<QDialog>(const Document&, QWidget*)> view_dialog;
};

// The dialog makers of a config: `.edit_dialog = make_edit_dialog<TeacherDialog>`.
template <typename Dialog>
std::unique_ptr<PersonnelEditDialog> make_edit_dialog(const std::optional<Document>& profile,
                                                      QWidget* parent) {
    return std::make_unique<Dialog>(profile, parent);
}
template <typename Dialog>
std::unique_ptr<QDialog> make_view_dialog(const Document& profile, QWidget* parent) {
    return std::make_unique<Dialog>(profile, parent);
}

// The account a profile is linked to, as the page shows it.
struct LinkedAccount {
    QString id;
    QString username;
    QString full_name;
    bool active = true;
    QString email;
    // Whether the signed-in user may set its password.
    bool manageable = true;
};

// A column of the profile table besides the action column; `text` gives a
// cell, which reads grey for an inactive profile.
struct PersonnelColumn {
    QString header;
    QHeaderView::ResizeMode mode = QHeaderView::Stretch;
    std::optional<int> width{};
    std::function<QString(const Document&)> text;
    bool centered = false;
};

// A page of personnel profiles: the list in the actor's scope with its linked
// accounts, a search over the loaded rows, and the flows to add, view, edit,
// switch on and off, delete, make a login and reset its password. Every rule
// is the services'; the page hides only what they would refuse anyway.
class PersonnelPage : public QWidget {
    Q_OBJECT
public:
    // Reloads under the page's loading cover.
    void refresh();

    QTableWidget* table() const { return _table; }
    QLineEdit* search_field() const { return _search; }
    QToolButton* search_button() const { return _search_button; }
    QToolButton* create_button() const { return _create_button; }
    // Null on a page without export.
    QToolButton* export_button() const { return _export_button; }
    const ListPageShell& shell() const { return _shell; }
    // The loaded rows, and the ones the search shows.
    const std::vector<Document>& rows() const { return _rows; }
    const std::vector<Document>& shown_rows() const { return _shown; }

protected:
    PersonnelPage(AuthService& auth, PersonnelPageConfig config, QWidget* parent);

    // The columns in front of "Thao tác", asked at every reload.
    virtual std::vector<PersonnelColumn> _columns() const = 0;
    // Anything else a reload reads, before the rows are drawn.
    virtual void _load_extras(const ActorScope&) {}
    // The export button's click.
    virtual void _on_export() {}

    ActorScope _actor() const;
    UserActor _user_actor() const;
    // Empty text for a user without a name.
    QString _user_full_name() const;
    const LinkedAccount* _account_of(const Document& profile) const;

    AuthService& _auth;
    ListPageShell _shell;

private:
    void _reload();
    void _apply_filter();
    void _draw(const std::vector<Document>& rows);
    QWidget* _row_actions(const Document& profile);

    bool _read_only() const;
    bool _may_manage_accounts() const;
    // Asks again, with what was typed, until the data passes or the user gives up.
    std::optional<PersonnelFormData> _run_form(PersonnelEditDialog& dialog);
    // The stored profile when the actor can still read it, else the row's copy.
    Document _fresh(const Document& profile) const;

    void _on_add();
    void _on_edit(const Document& profile);
    void _on_view(const Document& profile);
    void _on_toggle(const Document& profile);
    void _on_delete(const Document& profile);
    void _on_make_login(const Document& profile);
    void _on_reset_password(const Document& profile);

    PersonnelPageConfig _config;
    std::function<void()> _reload_method;
    std::vector<PersonnelColumn> _current_columns;

    QLineEdit* _search = nullptr;
    QToolButton* _search_button = nullptr;
    QToolButton* _create_button = nullptr;
    QToolButton* _export_button = nullptr;
    QTableWidget* _table = nullptr;

    std::vector<Document> _rows;
    std::vector<Document> _shown;
    std::map<QString, LinkedAccount> _accounts;
};

// The profile's id as text.
QString profile_id(const Document& profile);
// A profile without `is_active` counts as active.
bool profile_active(const Document& profile);
