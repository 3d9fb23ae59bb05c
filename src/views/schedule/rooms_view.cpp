/*
 * Lists rooms in a table and passes create, edit and delete requests to the room service. Each
 * operation takes the form or a confirmation first, then the service call, then _show_result(),
 * which on success reloads the list through refresh(). Rows are rebuilt from the service's answer
 * every time, so the page keeps no room list of its own beyond the copies held by the row buttons.
 */
#include "views/schedule/rooms_view.h"

#include "models/room.h"
#include "services/auth_service.h"
#include "views/schedule/room_dialog.h"
#include "views/schedule/schedule_kit.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QHeaderView>

#include <QTableWidget>
#include <QToolButton>
#include <algorithm>

namespace {}  // namespace

RoomsView::RoomsView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this, {QStringLiteral("Quản lý phòng học"),
                    QStringLiteral("Dùng khi xếp lịch lớp — hệ thống cảnh báo nếu trùng phòng / giờ."),
                    QStringLiteral("Cơ sở vật chất")}) {
    setObjectName(QStringLiteral("roomsView"));
    _shell.set_panel_caption(QStringLiteral("Danh sách phòng"));
    _create = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm phòng"),
                                    [this] { _create_room(); }, {.tone = QStringLiteral("primary")});
    _create->setParent(this);
    _shell.add_action(_create);

    _table = make_list_table(
        this, {QStringLiteral("Tên phòng"), QStringLiteral("Sức chứa"), QStringLiteral("Vị trí"),
               QStringLiteral("Ghi chú"), QStringLiteral("Thao tác")});
    _table->setObjectName(QStringLiteral("roomsTable"));
    // The name, location and notes columns share the spare width, while the capacity and the
    // buttons keep fixed ones. The action column is at least 150 wide and grows if the table kit
    // recommends more.
    configure_balanced_table(_table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Fixed, 90},
                              {2, QHeaderView::Stretch, {}, ColumnText::Free},
                              {3, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = 4, .action_width = std::max(150, recommended_action_width({}))});
    _shell.add_table(_table);

    // Set after the table exists, because _reload() fills it. refresh() has to call this member
    // and not _reload() directly, as the member is what the shell was given for its loading cover.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

// Made from the current user on every call, so no request runs with a scope left over from an
// earlier user.
ActorScope RoomsView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

void RoomsView::refresh() {
    _reload_method();
}

// Fetches the rooms and rebuilds the table from nothing. The counter goes up before the service is
// asked, so it counts reloads started.
void RoomsView::_reload() {
    ++_reload_count;
    const std::vector<Document> rooms = _service.list_rooms(_actor());
    _shell.set_result_count(qint64(rooms.size()), QStringLiteral("phòng"));
    // Clearing to zero rows first removes the old items and button widgets before new ones are
    // set.
    _table->setRowCount(0);
    _table->setRowCount(int(rooms.size()));
    for (int row = 0; row < int(rooms.size()); ++row) {
        const Document& room = rooms[size_t(row)];
        const qint64 capacity = room_capacity(room.value(u"capacity"));
        _table->setItem(row, 0, make_table_item(room.value(u"name").text()));
        // A capacity of 0, the lowest the form allows, is shown as a dash, so it reads as not
        // given; 30 is shown as "30".
        _table->setItem(row, 1,
                        make_table_item(capacity > 0 ? QString::number(capacity) : QStringLiteral("—")));
        _table->setItem(row, 2, make_table_item(dash_if_blank(room.value(u"location").text())));
        _table->setItem(row, 3, make_table_item(dash_if_blank(room.value(u"notes").text())));
        // Each button keeps its own copy of the room, since the vector the reference points into
        // ends with this method.
        _table->setCellWidget(row, 4,
                              make_edit_delete_actions([this, room] { _edit_room(room); },
                                                       [this, room] { _delete_room(room); }));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// A result for which show_result() returns false leaves the table untouched; otherwise the rows
// are read again, so the page shows what the service now holds.
void RoomsView::_show_result(const ServiceResult& result) {
    if (show_result(this, result, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

// The dialog lives on the stack and is only closed, not destroyed, when run() returns, so its
// fields can still be read by get_data().
void RoomsView::_create_room() {
    RoomDialog dialog(std::nullopt, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.create_room(_actor(), dialog.get_data()));
}

// The form opens with the values from the last reload. The id is taken from that row's document
// because the form's own data has none.
void RoomsView::_edit_room(const Document& room) {
    RoomDialog dialog(room, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.update_room(_actor(), id_of(room), dialog.get_data()));
}

// Asks with the room's name, so a click on the wrong row can be noticed before anything is
// deleted.
void RoomsView::_delete_room(const Document& room) {
    if (!confirm(this, QStringLiteral("Xóa phòng"),
                 QStringLiteral("Xóa phòng \"%1\"?").arg(room.value(u"name").text())))
        return;
    _show_result(_service.delete_room(_actor(), id_of(room)));
}
