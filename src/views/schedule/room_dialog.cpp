/*
 * Edits one room in a form and returns the values as a document. The constructor fills the fields
 * from the given room or leaves them blank, and _save() accepts the form once it has a name. The
 * caller then reads get_data() and does the storing.
 */
#include "views/schedule/room_dialog.h"

#include "models/room.h"
#include "views/centers/center_form_kit.h"
#include "widgets/message_box.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Upper end of the capacity box, and also the cap for a stored value when it is loaded.
constexpr int MAX_ROOM_CAPACITY = 500;

}  // namespace

RoomDialog::RoomDialog(const std::optional<Document>& room, QWidget* parent) : FormDialog(parent) {
    const Document stored = room.value_or(Document());
    QVBoxLayout* root = start_center_form(
        this, room ? QStringLiteral("Sửa phòng học") : QStringLiteral("Thêm phòng học"), 420);
    auto* form = new QFormLayout();
    form->setSpacing(10);
    _name = add_form_text_row(form, QStringLiteral("Tên phòng *"), stored.value(u"name").text());
    _capacity = new QSpinBox(this);
    // The range must be set before the value: a spin box stops at 99 by default, so a capacity of
    // 120 would be cut to 99.
    _capacity->setRange(0, MAX_ROOM_CAPACITY);
    // The cap is applied in 64 bits before narrowing to int, so a huge stored number can't wrap. A
    // stored 800 shows as 500.
    _capacity->setValue(int(std::min<qint64>(room_capacity(stored.value(u"capacity")), MAX_ROOM_CAPACITY)));
    form->addRow(QStringLiteral("Sức chứa"), _capacity);
    _location = add_form_text_row(form, QStringLiteral("Vị trí"), stored.value(u"location").text());
    _notes = new QPlainTextEdit(stored.value(u"notes").text(), this);
    _notes->setMaximumHeight(80);
    form->addRow(QStringLiteral("Ghi chú"), _notes);
    root->addLayout(form);
    QPushButton* save = add_form_footer(root, this, QStringLiteral("Lưu"));
    watch_unsaved_changes(save);
    connect(save, &QPushButton::clicked, this, &RoomDialog::_save);
}

// Spaces alone don't count as a name, which matches get_data(), where the name is trimmed before
// it is returned.
void RoomDialog::_save() {
    if (_name->text().trimmed().isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"), QStringLiteral("Nhập tên phòng học."));
        return;
    }
    accept();
}

Document RoomDialog::get_data() const {
    return Document{{QStringLiteral("name"), _name->text().trimmed()},
                    {QStringLiteral("capacity"), qint64(_capacity->value())},
                    {QStringLiteral("location"), _location->text().trimmed()},
                    {QStringLiteral("notes"), _notes->toPlainText().trimmed()}};
}
