#pragma once

#include "services/service_result.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

// The shared modal boxes. Every box and dialog of the kit runs through
// MessageBoxSeam, so tests answer them instead of a person.

// The message is shown as plain text, as typed (a name or an error text that
// looks like markup included); a caller that builds markup on purpose asks
// for Qt::RichText.
// The message with a database driver's technical text (an unreachable server,
// refused credentials, a repeated key) replaced by a Vietnamese sentence that
// says what happened and what to do; what comes before it on its line (a
// screen's own "Không thể …: ") stays. Any other text comes back unchanged.
// The shared boxes show every message through it and log the driver's text.
QString readable_error_text(const QString& message);

void show_info(QWidget* parent, const QString& title, const QString& message);
void show_info(QWidget* parent, const QString& title, const QString& message, Qt::TextFormat format);
void show_warning(QWidget* parent, const QString& title, const QString& message);
void show_warning(QWidget* parent, const QString& title, const QString& message, Qt::TextFormat format);
void show_error(QWidget* parent, const QString& title, const QString& message);
void show_error(QWidget* parent, const QString& title, const QString& message, Qt::TextFormat format);

struct ConfirmOptions {
    bool default_yes = false;  // "Có" instead of "Không" answers Enter
    Qt::TextFormat format = Qt::PlainText;
};
// A yes/no question; true only when "Có" was chosen.
// A service's answer with its message unchanged: an information box titled
// success_title when it succeeded, else a warning titled failure_title.
// Returns whether it succeeded.
bool show_result(QWidget* parent, const ServiceResult& result, const QString& success_title,
                 const QString& failure_title = QStringLiteral("Lỗi"));

bool confirm(QWidget* parent, const QString& title, const QString& message, ConfirmOptions options = {});

// A warning box with the shared look and buttons of its own, for the one
// place that needs them (the start-up offline notice). The first button is
// the default, which Enter presses; Escape and the window's close button
// press `escape_index`. Answers the index of the pressed button, or -1.
int choose_in_warning(QWidget* parent, const QString& title, const QString& message,
                      const QStringList& buttons, int escape_index);

// The red confirmation before deleting something for good. Nothing has to be
// typed: one press of "Xóa vĩnh viễn" confirms.
class PermanentDeleteDialog : public QDialog {
    Q_OBJECT
public:
    explicit PermanentDeleteDialog(const QString& entity_label, const QString& details = {},
                                   QWidget* parent = nullptr);
};
// True when the user pressed "Xóa vĩnh viễn".
bool confirm_permanent_delete(QWidget* parent, const QString& entity_label, const QString& details = {});

// The generic system error notice.
inline const QString SYSTEM_ERROR_TITLE = QStringLiteral("Thông báo");
// "Hệ thống đang gặp trục trặc , liên hệ <support> để được hỗ trợ"
QString system_error_message();
// Shows the generic system error box; never throws.
void show_system_error(QWidget* parent = nullptr);
// Makes uncaught exceptions show the generic system error box. Called once at
// start-up, after the application object exists.
void install_system_error_presenter();

// How modal boxes run. Normally a box opens and waits for a person; a test
// queues answers (the text of the button to press, mnemonics ignored, or
// DISMISS for Escape) and every box is recorded.
class MessageBoxSeam {
public:
    enum class Kind { Information, Warning, Critical, Question, Dialog };
    struct Shown {
        Kind kind = Kind::Dialog;
        QString title;
        QString text;    // a message box's text, else the dialog's label texts, one a line
        QString answer;  // the button pressed by the seam; empty when a person answered
    };

    static inline const QString DISMISS = QStringLiteral("<escape>");

    // Queues the answer for the next box (first in, first out).
    static void set_next_answer(const QString& button_text);
    // When on, a box with no queued answer is dismissed instead of opening.
    static void set_automatic(bool on);
    // Called with every box that opens for real, just before its modal loop
    // starts; a test uses it to act on the real box (schedule key presses).
    static void set_open_hook(std::function<void(QDialog&)> hook);
    static const std::vector<Shown>& shown();
    // Forgets answers, records, the hook and automatic mode.
    static void reset();

    // Runs the dialog modally, or answers it from the queue; returns what
    // QDialog::exec would. Throws std::logic_error when a queued answer names
    // no button of the dialog.
    static int run(QDialog& dialog, Kind kind = Kind::Dialog);
};
