#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What the classes screen hands the class form besides the class and the
// teachers to offer.
struct ClassDialogOptions {
    // Only the center's owners and administrators set the monthly fee.
    bool fee_editable = false;
    // Room documents of the center, offered by the slot editor.
    std::vector<Document> rooms{};
    QSet<QDate> holiday_days{};
    QMap<QDate, QString> holiday_titles{};
    // Needed for the room clash check; without it every slot set is refused.
    std::optional<ActorScope> actor{};
    // Class id to class name, for clash messages.
    QHash<QString, QString> class_names{};
    // The edited class's stored weekly slots.
    std::vector<Document> existing_slots{};
    // The class whose own slots are no clash; by default the edited class.
    std::optional<QString> exclude_class_id{};
};

// The modal form in which a class is created or edited. It writes nothing:
// on "Lưu" it checks the slots and closes as accepted, and the screen reads
// `get_data` and `get_schedule_slots` and saves.
class ClassDialog : public FormDialog {
    Q_OBJECT
public:
    // `cls` is the class document to edit, or nothing for a new class;
    // `teachers` are the teacher profiles to offer, in the order shown.
    ClassDialog(const std::optional<Document>& cls, const std::vector<Document>& teachers,
                ClassDialogOptions options, QWidget* parent = nullptr);
    ~ClassDialog() override;

    // The class form: the keys `build_classroom_doc` takes (`monthly_fee` only
    // when the fee is editable).
    Document get_data() const;
    // The slot editor's slots, in row order.
    std::vector<Document> get_schedule_slots() const;

protected:
    // The card's choices are measured again in the look the dialog is shown with.
    void showEvent(QShowEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
