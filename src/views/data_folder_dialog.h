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
// Installs another chooser (one that answers without a person, say); an
// empty function restores the folder dialog.
void set_folder_chooser(FolderChooser chooser);

// Asks for the data folder when none is set up.
class DataFolderDialog {
public:
    // True when a data folder is configured at the end (at once when one
    // already is and still exists).
    static bool prompt_if_needed(QWidget* parent, SettingsService& settings);
};
