#pragma once

#include "services/settings_service.h"
#include "widgets/styles.h"

#include <QObject>
#include <QString>
#include <QWidget>

class AuthService;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Carries a background job's answer back to the thread the bridge lives on.
class BgResultBridge : public QObject {
    Q_OBJECT
signals:
    void finished(bool ok, const QString& message, const QString& path);
};

// The heavy-job name of the manual backup.
inline const QString MANUAL_BACKUP_JOB = QStringLiteral("manual-backup");

// The page of menu key `settings`: this machine's data folder, the user's
// own password, the menu mode, the interface colours, a manual backup of the
// center and the program's name and version.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();

    // The flows behind the buttons.
    void browse_data_folder();
    // True when the folder was stored.
    bool save_data_folder();
    void change_password();
    void save_sidebar_mode();
    void pick_swatch_color(int index);
    void save_theme();
    void restore_default_theme();
    void start_backup();
    void open_backup_folder();

    // Whether a chosen folder, menu mode or colour is not saved yet.
    bool has_unsaved_changes() const;
    // Asked before the page is left: with unsaved changes the user saves
    // them, drops them or stays. True when the page may be left.
    bool confirm_leave();

    QLineEdit* data_folder_edit() const { return _folder; }
    QLabel* account_label() const { return _account; }
    QRadioButton* fixed_option() const { return _fixed; }
    QRadioButton* auto_option() const { return _auto; }
    QPushButton* swatch(int index) const { return _swatches[index]; }
    const Theme& working_theme() const { return _theme; }
    // Null when the signed-in user may not back up.
    QPushButton* backup_button() const { return _backup; }
    QPushButton* open_backup_button() const { return _open_backup; }
    QLineEdit* app_name_edit() const { return _app_name; }
    QLineEdit* version_edit() const { return _version; }
    const QString& last_backup_path() const { return _last_backup_path; }

signals:
    void sidebar_mode_changed(const QString& mode);
    // After the result of a manual backup has been shown; tests wait on it.
    void backup_finished();

private:
    void _apply_theme(const Theme& theme, const QString& done_message);
    void _paint_swatches();
    bool _folder_changed() const;
    bool _mode_changed() const;
    bool _theme_changed() const;
    void _on_backup_finished(bool ok, const QString& message, const QString& path);

    AuthService& _auth;
    SettingsService _settings;
    Theme _theme;
    QString _last_backup_path;
    QLineEdit* _folder = nullptr;
    QLabel* _account = nullptr;
    QRadioButton* _fixed = nullptr;
    QRadioButton* _auto = nullptr;
    QPushButton* _swatches[3] = {nullptr, nullptr, nullptr};
    QPushButton* _save_theme = nullptr;
    QPushButton* _default_theme = nullptr;
    QPushButton* _backup = nullptr;
    QPushButton* _open_backup = nullptr;
    QLineEdit* _app_name = nullptr;
    QLineEdit* _version = nullptr;
};
