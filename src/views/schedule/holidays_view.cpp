/*
 * Lists holidays in a table, filtered by year, and passes create, edit and delete requests to the
 * holiday service. A change of the year and a successful operation both lead to refresh(), which
 * calls the stored reload function; that asks the service again and rebuilds the rows from its
 * answer. The table is therefore never patched in place, and the rows hold their own copies of the
 * documents their buttons act on. The acting user is worked out anew for each service call.
 */
#include "views/schedule/holidays_view.h"

#include "services/auth_service.h"
#include "utils/display_dates.h"
#include "views/schedule/holiday_dialog.h"
#include "views/schedule/schedule_kit.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>

#include <exception>

namespace {}  // namespace

// Builds the filter, the create button and the table, then installs the reload function. It
// doesn't call refresh() itself.
HolidaysView::HolidaysView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this, {QStringLiteral("Lịch nghỉ trong năm"),
                    QStringLiteral(
                        "Nhập các kỳ nghỉ (ngày bắt đầu — kết thúc). Khi tạo lớp hoặc xếp lịch, hệ thống "
                        "chỉ báo trùng khi ngày học trong tuần rơi đúng ngày nghỉ."),
                    QStringLiteral("Lịch học")}) {
    setObjectName(QStringLiteral("holidaysView"));
    _shell.set_panel_caption(QStringLiteral("Danh sách kỳ nghỉ"));

    _shell.add_filter_label(QStringLiteral("Năm"));
    _year = new QComboBox(this);
    _year->setObjectName(QStringLiteral("holidayYearFilter"));
    _year->setMinimumWidth(100);
    _year->setFixedHeight(36);
    // The invalid QVariant marks the entry for all years; _reload() turns it into an empty
    // optional.
    _year->addItem(QStringLiteral("Tất cả"), QVariant());
    const int this_year = local_today().year();
    // Offers next year down to two years back, newest first: in 2026 that is 2027, 2026, 2025 and
    // 2024. The number is stored as item data, which the preselection below and _reload() both use
    // instead of the label.
    for (int year = this_year + 1; year >= this_year - 2; --year)
        _year->addItem(QString::number(year), year);
    _year->setCurrentIndex(_year->findData(this_year));
    _shell.add_filter_widget(_year);
    _shell.filters->addStretch(1);
    // Connected only after the entries are in and the current year is selected. Both steps change
    // the index, and a refresh() at that point would call _reload_method while it is still empty,
    // which makes std::function throw.
    connect(_year, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    _create = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm kỳ nghỉ"),
                                    [this] { _create_holiday(); }, {.tone = QStringLiteral("primary")});
    _create->setParent(this);
    _shell.add_action(_create);

    _table = make_list_table(
        this, {QStringLiteral("Từ ngày"), QStringLiteral("Đến ngày"), QStringLiteral("Tên kỳ nghỉ"),
               QStringLiteral("Ghi chú"), QStringLiteral("Thao tác")});
    _table->setObjectName(QStringLiteral("holidaysTable"));
    configure_balanced_table(_table,
                             {{0, QHeaderView::Fixed, 110},
                              {1, QHeaderView::Fixed, 110},
                              {2, QHeaderView::Stretch, {}},
                              {3, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = 4, .action_width = 160});
    _shell.add_table(_table);

    // Installed last, since _reload() needs the year box and the table. The shell is given this
    // member rather than _reload(), and refresh() goes through the same member.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

// Built on every call instead of being kept, so each request carries the user who is current at
// that moment.
ActorScope HolidaysView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

void HolidaysView::refresh() {
    _reload_method();
}

// Replaces the whole table with the service's answer for the chosen year. The counter goes up
// before the load, so a reload that fails is counted as well.
void HolidaysView::_reload() {
    ++_reload_count;
    std::vector<Document> holidays;
    const QVariant year = _year->currentData();
    try {
        // An invalid value, from the entry for all years, asks for holidays without a year limit.
        holidays = _service.list_holidays(_actor(),
                                          year.isValid() ? std::optional<int>(year.toInt()) : std::nullopt);
    } catch (const std::exception& error) {
        // After the warning the method carries on with an empty list, so the count shows 0 and the
        // old rows disappear instead of passing for the chosen year's.
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không tải được lịch nghỉ: ") + QString::fromUtf8(error.what()));
    }
    _shell.set_result_count(qint64(holidays.size()), QStringLiteral("kỳ nghỉ"));
    // Going through zero drops the old items and button widgets, so no row keeps content from the
    // previous list.
    _table->setRowCount(0);
    _table->setRowCount(int(holidays.size()));
    for (int row = 0; row < int(holidays.size()); ++row) {
        const Document& holiday = holidays[size_t(row)];
        QString from = holiday.value(u"start_date").text();
        // The same fallbacks as in HolidayDialog: a record with only holiday_date shows that day
        // in both date columns.
        if (from.isEmpty())
            from = holiday.value(u"holiday_date").text();
        QString to = holiday.value(u"end_date").text();
        if (to.isEmpty())
            to = from;
        _table->setItem(row, 0, make_table_item(from));
        _table->setItem(row, 1, make_table_item(to));
        _table->setItem(row, 2, make_table_item(holiday.value(u"title").text()));
        _table->setItem(row, 3, make_table_item(dash_if_blank(holiday.value(u"notes").text())));
        // The callbacks capture the holiday by value because the list is local to this method,
        // while the buttons are clicked long after it has returned.
        _table->setCellWidget(row, 4,
                              make_edit_delete_actions([this, holiday] { _edit_holiday(holiday); },
                                                       [this, holiday] { _delete_holiday(holiday); }));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// Shared end of the three operations: the table is reloaded only when show_result() returns true,
// otherwise the rows stay as they are.
void HolidaysView::_show_result(const ServiceResult& result) {
    if (show_result(this, result, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

void HolidaysView::_create_holiday() {
    HolidayDialog dialog(std::nullopt, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.create_holiday(_actor(), dialog.get_data()));
}

// The id comes from the row's document, since get_data() returns only the form's fields. The
// holiday is read before _show_result(), whose reload may remove the row that holds it.
void HolidaysView::_edit_holiday(const Document& holiday) {
    HolidayDialog dialog(holiday, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.update_holiday(_actor(), id_of(holiday), dialog.get_data()));
}

void HolidaysView::_delete_holiday(const Document& holiday) {
    if (!confirm(this, QStringLiteral("Xác nhận"), QStringLiteral("Xóa kỳ nghỉ này?")))
        return;
    _show_result(_service.delete_holiday(_actor(), id_of(holiday)));
}
