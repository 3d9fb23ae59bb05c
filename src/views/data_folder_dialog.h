#pragma once

#include <QString>

#include <functional>

class QWidget;
class SettingsService;

// The folder "TesmoraData" in the Documents folder of the user's home.
QString default_data_folder_suggestion();

// Every folder chooser of the first-run dialogs opens here, so tests can
// answer it instead of a person. Empty when cancelled.
QString choose_data_folder(QWidget* parent, const QString& title, const QString& start_dir);
using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start_dir)>;
// Installs an answer for the chooser; an empty function restores the real one.
void set_folder_chooser_for_tests(FolderChooser chooser);

// Asks for the data folder when none is set up.
class DataFolderDialog {
public:
    // True when a data folder is configured at the end (at once when one
    // already is and still exists).
    static bool prompt_if_needed(QWidget* parent, SettingsService& settings);
};
