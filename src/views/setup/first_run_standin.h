#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QWidget;
class SettingsService;

// Placeholders for the first-run wizard and the data-folder prompt. They ask
// only for the data folder and answer the start-up sequence the way the real
// dialogs will, so the sequence can be finished now and the dialogs swapped
// in later without touching it.

// The folder "TesmoraData" in the Documents folder of the user's home.
QString default_data_folder_suggestion();

// One folder field with "Tiếp tục" and "Hủy". Accepting with an empty field
// does nothing; what an accepted folder means is left to the caller.
class FirstRunFolderStandin : public QDialog {
    Q_OBJECT
public:
    FirstRunFolderStandin(const QString& title, const QString& hint, QWidget* parent = nullptr);

    QString folder() const;
    QLineEdit* folder_edit() const { return _folder_edit; }

    void accept() override;

private:
    QLineEdit* _folder_edit = nullptr;
};

// Stands in for running SetupWizard modally: stores the chosen folder and
// marks setup completed. True when it ended accepted (also when the folder
// could not be stored: like the wizard's "Đóng", start-up then goes on
// without setup being marked completed).
bool run_setup_wizard_standin(QWidget* parent = nullptr);

// Stands in for DataFolderDialog::prompt_if_needed: true when a data folder
// is configured at the end.
bool prompt_data_folder_if_needed_standin(QWidget* parent, SettingsService& settings);

// Lets the main window ask for a missing data folder through the stand-in.
void register_data_folder_prompt_standin();
