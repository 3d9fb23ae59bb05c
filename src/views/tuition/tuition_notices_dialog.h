#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/bank_accounts.h"
#include "models/tuition_notice.h"
#include "services/tuition_notice_service.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class MoneyLineEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTemporaryDir;

// A notice picture at its own size in a window over the main window.
class NoticeImageViewer : public QDialog {
    Q_OBJECT
public:
    NoticeImageViewer(const QString& image_path, const QString& title = {}, QWidget* parent = nullptr);

    QLabel* image_label() const { return _image; }

private:
    QLabel* _image = nullptr;
};

// The stored time of a notice as the history shows it: day/month/year and
// hours:minutes as stored (UTC), without conversion.
QString format_notice_time(const Value& value);

// Tuition notices for the students of one bill: one working copy per line,
// corrected in the form, previewed, exported one by one or for every ticked
// student, and the bill's notice history. Working copies live only as long
// as the dialog; previews go into a private temporary folder that is removed
// when the dialog closes, since they show students' names and amounts.
class TuitionNoticesDialog : public QDialog {
    Q_OBJECT
public:
    TuitionNoticesDialog(const Document& center, const Document& bill, const ActorScope& actor,
                         QWidget* parent = nullptr);
    ~TuitionNoticesDialog() override;

    // The student ids of the list, in bill order, and their working copies.
    const QStringList& student_ids() const { return _order; }
    const QMap<QString, NoticePayload>& working_copies() const { return _working; }
    QString current_student_id() const { return _current; }
    // The file the preview area shows; empty when none.
    QString preview_path() const { return _preview_path; }
    // The folder previews are made in; empty before the first preview.
    QString preview_folder() const;

    // The notice the form describes, with the account chosen in it.
    NoticePayload form_payload() const;
    // Why the notice cannot be made, first failure first; nothing when it can.
    std::optional<QString> validate(const NoticePayload& payload) const;

    QLabel* hint_label() const { return _hint; }
    QTabWidget* tabs() const { return _tabs; }
    QListWidget* student_list() const { return _list; }
    QLabel* counter_label() const { return _counter; }
    QPushButton* select_all_button() const { return _select_all; }
    QPushButton* clear_button() const { return _clear; }
    QLineEdit* center_name_edit() const { return _center_name; }
    QLineEdit* student_name_edit() const { return _student_name; }
    QLineEdit* class_name_edit() const { return _class_name; }
    QLineEdit* study_period_edit() const { return _study_period; }
    MoneyLineEdit* tuition_edit() const { return _tuition; }
    MoneyLineEdit* material_edit() const { return _material; }
    QLineEdit* fee_start_edit() const { return _fee_start; }
    QLabel* total_label() const { return _total; }
    QLineEdit* deadline_edit() const { return _deadline; }
    QComboBox* account_combo() const { return _account; }
    QLabel* account_hint() const { return _account_hint; }
    QLineEdit* transfer_edit() const { return _transfer; }
    QLineEdit* support_edit() const { return _support; }
    QLabel* preview_label() const { return _preview; }
    // Scrolls the form and the preview under it.
    QScrollArea* form_scroll() const { return _form_scroll; }
    QPushButton* full_screen_button() const { return _full_screen; }
    QPushButton* apply_button() const { return _apply; }
    QPushButton* export_one_button() const { return _export_one; }
    QPushButton* export_selected_button() const { return _export_selected; }
    QTableWidget* history_table() const { return _history; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _build_create_tab();
    QWidget* _build_list_side(QWidget* parent);
    QWidget* _build_form_side(QWidget* parent);
    QWidget* _build_history_tab();
    void _load_accounts();
    void _load_working_copies();

    void _select(const QString& student_id);
    void _on_account_changed();
    void _update_account_hint();
    void _update_total();
    void _show_total(const NoticePayload& payload);
    void _update_counter();
    void _set_all_ticked(bool ticked);
    QStringList _ticked_ids() const;
    std::optional<BankAccount> _selected_account() const;

    void _apply_current();
    void _export_current();
    void _export_ticked();
    void _open_full_screen();
    void _reload_history();
    void _open_history_notice(const Document& notice);
    void _show_preview(const QString& path);
    void _clear_preview();
    QString _new_preview_file();

    Document _center;
    Document _bill;
    ActorScope _actor;
    TuitionNoticeService _notices;

    QStringList _order;
    QMap<QString, NoticePayload> _working;
    QMap<QString, QString> _names;
    std::vector<BankAccount> _accounts;
    QString _current;
    bool _loading = false;
    QString _preview_path;
    QMap<QString, QString> _preview_paths;
    std::unique_ptr<QTemporaryDir> _preview_dir;
    int _preview_count = 0;

    QLabel* _hint = nullptr;
    QTabWidget* _tabs = nullptr;
    QListWidget* _list = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _select_all = nullptr;
    QPushButton* _clear = nullptr;
    QLineEdit* _center_name = nullptr;
    QLineEdit* _student_name = nullptr;
    QLineEdit* _class_name = nullptr;
    QLineEdit* _study_period = nullptr;
    MoneyLineEdit* _tuition = nullptr;
    MoneyLineEdit* _material = nullptr;
    QLineEdit* _fee_start = nullptr;
    QLabel* _total = nullptr;
    QLineEdit* _deadline = nullptr;
    QComboBox* _account = nullptr;
    QLabel* _account_hint = nullptr;
    QLineEdit* _transfer = nullptr;
    QLineEdit* _support = nullptr;
    QLabel* _preview = nullptr;
    QScrollArea* _form_scroll = nullptr;
    QPushButton* _full_screen = nullptr;
    QPushButton* _apply = nullptr;
    QPushButton* _export_one = nullptr;
    QPushButton* _export_selected = nullptr;
    QTableWidget* _history = nullptr;
};
