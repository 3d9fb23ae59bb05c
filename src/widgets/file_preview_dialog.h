#pragma once

#include "core/value.h"

#include <QDialog>
#include <QString>

class FileService;
class QLabel;
class QPushButton;

// Shows one stored file record: its name, its path, the picture when it is
// one, and buttons that open the file or its folder.
//
// The record is checked when the dialog is built, with the same center rule
// as the file service: when it is missing or belongs to another center, the
// warning is shown at once, the dialog is rejected and holds no record, and
// the caller does not run it.
class FilePreviewDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int IMAGE_MAX_WIDTH = 900;
    static constexpr int IMAGE_MAX_HEIGHT = 700;

    FilePreviewDialog(FileService* service, const QString& file_id, QWidget* parent = nullptr,
                      const QString& actor_center_id = {}, bool is_operator = false);

    bool has_record() const { return !_record.empty(); }
    const Document& record() const { return _record; }

    // Null when the record is no picture on disk.
    QLabel* image_label() const { return _image_label; }
    // Null when a picture is shown.
    QLabel* hint_label() const { return _hint_label; }
    QPushButton* open_button() const { return _open_button; }
    QPushButton* location_button() const { return _location_button; }
    QPushButton* close_button() const { return _close_button; }

private:
    void _build();
    void _open_file();
    void _open_location();

    FileService* _service;
    QString _file_id;
    QString _actor_center_id;
    bool _is_operator;
    Document _record;
    QString _file_path;

    QLabel* _image_label = nullptr;
    QLabel* _hint_label = nullptr;
    QPushButton* _open_button = nullptr;
    QPushButton* _location_button = nullptr;
    QPushButton* _close_button = nullptr;
};
