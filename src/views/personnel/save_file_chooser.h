#pragma once

#include <QString>

#include <vector>

class QWidget;

// How the save-file dialog runs. Normally it opens for a person; a test
// queues the path to choose (empty text for a cancelled dialog), and every
// request is recorded, so no export ever waits on a person in a test.
class SaveFileChooserSeam {
public:
    struct Request {
        QString title;
        QString proposed;
        QString filter;
    };

    static void set_next_answer(const QString& path);
    static const std::vector<Request>& requests();
    // Forgets queued answers and records.
    static void reset();

    // The chosen path, or empty text when cancelled.
    static QString get_save_file_name(QWidget* parent, const QString& title, const QString& proposed,
                                      const QString& filter);
};

// The path of a workbook to write: the chooser with the filter
// "Excel (*.xlsx)", ".xlsx" appended when the chosen name lacks it (letter
// case ignored). Empty text when cancelled.
QString choose_xlsx_save_path(QWidget* parent, const QString& title, const QString& proposed);
