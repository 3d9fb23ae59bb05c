#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

// How the several-files open dialog runs. Normally it opens for a person; a
// test queues the paths to choose (an empty list for a cancelled dialog), and
// every request is recorded.
class LectureFileChooserSeam {
public:
    struct Request {
        QString title;
        QString filter;
    };

    static void set_next_answer(const QStringList& paths);
    static const std::vector<Request>& requests();
    // Forgets queued answers and records.
    static void reset();

    // The chosen paths, empty when cancelled.
    static QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& filter);
};
