#pragma once

#include "services/settings_service.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The four steps of the first online start: welcome, data folder, shortcuts
// and the finish page. Run it modally; it ends accepted from the finish page
// and rejected when its window is closed.
class SetupWizard : public QDialog {
    Q_OBJECT
public:
    explicit SetupWizard(QWidget* parent = nullptr);

    // 0 welcome, 1 data folder, 2 shortcuts, 3 finish.
    int current_step() const { return _step; }

private:
    QWidget* _build_side_panel();
    QWidget* _build_main_panel();
    QWidget* _build_page(const QString& title, QWidget* content);
    QWidget* _build_welcome_page();
    QWidget* _build_folder_page();
    QWidget* _build_shortcuts_page();
    QWidget* _build_finish_page();

    void _update_nav();
    void _go_back();
    void _go_next();
    void _browse_folder();
    void _run_install();
    void _go_to(int step);

    SettingsService _settings;
    int _step = 0;

    std::vector<QLabel*> _step_labels;
    QStackedWidget* _stack = nullptr;
    QProgressBar* _progress = nullptr;
    QPushButton* _back_btn = nullptr;
    QPushButton* _next_btn = nullptr;
    QLineEdit* _folder_edit = nullptr;
    QCheckBox* _desktop_check = nullptr;
    QCheckBox* _menu_check = nullptr;
    QLabel* _finish_label = nullptr;
};
