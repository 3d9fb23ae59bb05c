#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

// Asks for the note kept with a class when it is finished. It writes
// nothing: the classes page finishes the class with the note.
class FinishClassDialog : public QDialog {
    Q_OBJECT
public:
    explicit FinishClassDialog(const QString& class_name, QWidget* parent = nullptr);

    // Trimmed; may be empty.
    QString get_note() const;
    QPlainTextEdit* note_edit() const { return _note; }

private:
    QPlainTextEdit* _note = nullptr;
};
