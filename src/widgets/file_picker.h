#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

// Where a file dialog opens: the folder or file asked for when it names an
// absolute place; otherwise the folder of the last file chosen in a file
// dialog, else the data folder, else the home folder. A bare file name is
// proposed inside that folder.
QString file_dialog_start(const QString& asked);
// Remembers the folder of a file a person chose, for the next dialog.
void remember_file_dialog_choice(const QString& chosen);

// How the open-file dialog runs. Normally it opens for a person; a test
// queues the path to choose (empty text for a cancelled dialog), and every
// request is recorded.
class FileChooserSeam {
public:
    struct Request {
        QString title;
        QString folder;
        QString filter;
    };

    static void set_next_answer(const QString& path);
    // For the several-files dialog: an empty list is a cancelled dialog.
    static void set_next_answers(const QStringList& paths);
    static const std::vector<Request>& requests();
    // Forgets queued answers and records.
    static void reset();

    // The chosen path, or empty text when cancelled.
    static QString get_open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filter);
    // The chosen paths, empty when cancelled.
    static QStringList get_open_file_names(QWidget* parent, const QString& title, const QString& folder,
                                           const QString& filter);
};

// Lets a form choose one file from disk and shows what was chosen, with an
// optional small preview. The choice is not checked against the disk: the
// file service judges it when the form is saved.
class FilePickerWidget : public QWidget {
    Q_OBJECT
public:
    static inline const QString DEFAULT_FILTER = QStringLiteral("Tất cả (*.*)");
    static constexpr int PREVIEW_SIZE = 120;

    explicit FilePickerWidget(const QString& label = QStringLiteral("Chọn file"),
                              const QString& file_filter = DEFAULT_FILTER, bool show_preview = false,
                              QWidget* parent = nullptr);

    QString file_path() const { return _file_path; }
    // Takes a non-empty path as chosen, without a signal; empty text changes nothing.
    void set_file_path(const QString& path);

    QLabel* name_label() const { return _name_label; }
    QPushButton* pick_button() const { return _pick_button; }
    QPushButton* clear_button() const { return _clear_button; }
    QLabel* preview_label() const { return _preview; }  // null without preview

    // True for the extensions (lower case, with the dot) that preview as pictures.
    static bool is_image_extension(const QString& extension);

signals:
    // Only when the user picks a file through the button.
    void file_selected(const QString& path);

private:
    void _pick();
    void _clear();
    void _take(const QString& path);
    void _update_preview();

    QString _file_path;
    QString _file_filter;
    QLabel* _name_label = nullptr;
    QPushButton* _pick_button = nullptr;
    QPushButton* _clear_button = nullptr;
    QLabel* _preview = nullptr;
};
