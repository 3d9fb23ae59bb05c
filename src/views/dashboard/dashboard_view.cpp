/*
 * Builds the dashboard page once and refills it on each reload: a period filter, activity cards,
 * campus cards, and a finance table and chart for those who may see money. refresh and the filter
 * handlers both end in _reload_cards, which runs _reload_cards_now under the busy cover. That
 * method settles the year list and default period, reads the figures on a worker, and then fills
 * the widgets on the GUI thread. _years_stale, _period_touched and _reload_serial decide whether
 * the years are read again, whether the default month applies, and whether a finished read is
 * still wanted. Resizes take a separate path through _reflow_cards and the caption watchers, which
 * move and level the existing cards without reading figures.
 */
#include "views/dashboard/dashboard_view.h"

#include "access/permissions.h"
#include "services/auth_service.h"
#include "utils/display_dates.h"
#include "utils/finance_text.h"
#include "views/view_helpers.h"
#include "widgets/busy_refresh.h"
#include "widgets/icons.h"
#include "widgets/off_thread.h"
#include "widgets/period_filters.h"
#include "widgets/stat_card.h"
#include "widgets/styles.h"
#include "widgets/wrap_row.h"
#include "widgets/yearly_finance_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// This entry is added first to each filter with an empty QVariant, so it carries no number. The
// handlers rely on it being at index 0 when they clear a filter.
const QString ALL = QStringLiteral("Tất cả");
const QString CHART_TITLE = QStringLiteral("Biểu đồ tài chính");
// U+200D joins the two symbols, so a font that knows the sequence draws one picture instead of
// two.
const QString STUDENT_ICON = QStringLiteral("\U0001F468\u200D\U0001F393");
const QString TEACHER_ICON = QStringLiteral("\U0001F468\u200D\U0001F3EB");
const QString INCOMPLETE_TEXT =
    QStringLiteral("Một số số liệu chưa đọc được; các con số có thể chưa đầy đủ.");

QLabel* dashboard_muted_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                             .arg(Palette::current().TEXT_SECONDARY));
    return label;
}

QLabel* section_heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 700; color: %1; background: transparent;")
            .arg(Palette::current().TEXT_PRIMARY));
    return label;
}

// The side margins of 8 are subtracted again in _reflow_cards. Change both together, or the cards
// are placed for a width they do not have.
QVBoxLayout* tab_layout(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(8, 12, 8, 8);
    layout->setSpacing(14);
    return layout;
}

// Deletes a grid's widgets once the event loop comes round (a card may be
// the sender of the click that led here).
void empty_grid(QGridLayout* grid) {
    // takeAt(0) shortens the grid each time and returns null once it is empty, which ends the
    // loop.
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The widget outlives its place in the grid until the deferred deletion, so it is
            // hidden now to keep it from showing beside the new cards.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, and deleting the item does not delete the widget it
        // wrapped.
        delete item;
    }
}

// Lays the cards out at most max_per_row to a row, fewer when the width
// would squeeze them below their own minimum: on a narrow screen they wrap
// instead of being cut or scrolled sideways. The cards of a row are equally
// wide: their own widths would follow their captions, so one caption would
// wrap onto three lines beside another on one.
template <typename Card>
void place_cards(QGridLayout* grid, const std::vector<Card*>& cards, int max_per_row, int width) {
    if (cards.empty())
        return;
    // The widest minimum among the cards sets the column width, so no card is squeezed below what
    // it needs.
    int card_width = 0;
    for (const Card* card : cards)
        card_width = std::max(card_width, card->minimumSizeHint().width());
    // A negative spacing counts as 0.
    const int spacing = std::max(0, grid->horizontalSpacing());
    // n cards need n widths but only n - 1 gaps, so one gap is added to the width before dividing.
    // With width 1000, cards of 240 and spacing 16, 1016 / 256 gives 3. Four cards would need
    // 1008.
    const int fit = card_width > 0 ? (width + spacing) / (card_width + spacing) : max_per_row;
    // Even a width too small for one card gives one column, which also keeps the divisions by
    // per_row below valid. max_per_row must be at least 1.
    const int per_row = std::clamp(fit, 1, max_per_row);
    // Columns share the width by their stretch alone once the cards ask for
    // nothing themselves; each column still holds the widest card's minimum.
    for (Card* card : cards)
        card->setSizePolicy(QSizePolicy::Ignored, card->sizePolicy().verticalPolicy());
    // A column without a card takes no room, as before: a lone card fills the row.
    const int used_columns = std::min(per_row, int(cards.size()));
    // A QGridLayout does not shrink its column count, so the loop also reaches columns left from a
    // wider arrangement and sets their minimum back to 0.
    for (int column = 0; column < std::max(grid->columnCount(), per_row); ++column)
        grid->setColumnMinimumWidth(column, column < used_columns ? card_width : 0);
    // Compares where each card sits with where it should sit. This runs on each step of a resize,
    // and an arrangement that already fits is left alone.
    bool placed = true;
    for (size_t i = 0; i < cards.size() && placed; ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        // indexOf gives -1 for a card that is not in the grid, which forces a new arrangement.
        const int index = grid->indexOf(cards[i]);
        if (index < 0)
            placed = false;
        else
            grid->getItemPosition(index, &row, &column, &rows, &columns);
        // Cards fill row by row: with 4 to a row, card index 5 belongs in row 1, column 1.
        placed = placed && row == int(i) / per_row && column == int(i) % per_row;
    }
    if (placed)
        return;
    // removeWidget drops the card from the layout but keeps the widget alive. The cards are taken
    // out before the first is added again, so no two share a cell on the way.
    for (Card* card : cards)
        grid->removeWidget(card);
    // Stretch from an earlier arrangement would let empty columns claim a share of the width, for
    // example columns 2 and 3 after going from four cards a row to two.
    for (int column = 0; column < grid->columnCount(); ++column)
        grid->setColumnStretch(column, 0);
    for (size_t i = 0; i < cards.size(); ++i)
        grid->addWidget(cards[i], int(i) / per_row, int(i) % per_row);
    for (int column = 0; column < per_row; ++column)
        grid->setColumnStretch(column, 1);
}

// The cards of each row of the grid, in the order given.
std::vector<std::vector<StatCard*>> card_rows(const QGridLayout* grid, const std::vector<StatCard*>& cards) {
    // The rows are read from the grid itself rather than worked out from the card's index, so they
    // follow whatever arrangement place_cards last made.
    std::vector<std::vector<StatCard*>> rows;
    for (StatCard* card : cards) {
        const int index = grid->indexOf(card);
        if (index < 0)
            continue;
        int row = 0, column = 0, row_span = 0, column_span = 0;
        grid->getItemPosition(index, &row, &column, &row_span, &column_span);
        // Grows the list so that the row number is a valid index. A grid row without any of these
        // cards stays an empty list.
        if (int(rows.size()) <= row)
            rows.resize(size_t(row) + 1);
        rows[size_t(row)].push_back(card);
    }
    return rows;
}

// Runs a callback each time the watched widget is resized.
class ResizeWatcher : public QObject {
public:
    // The watched widget is the parent, so the watcher is deleted along with it and needs no owner
    // of its own. That is why callers can drop the pointer from new.
    ResizeWatcher(QWidget* watched, std::function<void()> on_resize)
        : QObject(watched), _on_resize(std::move(on_resize)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter sees the event before the widget does. Returning false lets the widget go on
        // to handle its own resize.
        if (event->type() == QEvent::Resize)
            _on_resize();
        return false;
    }

private:
    std::function<void()> _on_resize;
};

// What one reload brings back from the worker, so that the widgets can be filled on the GUI thread
// afterwards. Without finance the matrix stays at its default, and without campuses_shown the
// campus list stays empty.
struct Figures {
    DashboardStats stats;
    bool finance = false;
    YearlyFinanceMatrix matrix;
    bool campuses_shown = false;
    std::vector<CampusSummary> campuses;
};

}  // namespace

DashboardView::DashboardView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("pageContainer"));
    _build_ui();
    _busy = new BusyRefresh(this);
    // refresh and the filter handlers call _reload_cards, not _reload_cards_now, so a reload
    // started by either gets the busy wrapping added here.
    _reload_cards = [this] { _reload_cards_now(); };
    wrap_method_with_busy(_reload_cards, *_busy);
}

// Creates the widgets with no figures in them. What depends on the user's role, such as the quick
// banner and the campus heading, starts hidden until a reload decides.
void DashboardView::_build_ui() {
    const Palette& palette = Palette::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    _scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The container follows the viewport's width, which is the width _reflow_cards measures.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: none; }").arg(palette.CONTENT_BG));
    outer->addWidget(scroll);
    // The vertical scroll bar coming or going changes the width the cards
    // have without resizing the page: they are placed again then too.
    new ResizeWatcher(scroll->viewport(), [this] { _reflow_cards(); });

    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("pageContainer"));
    // The rule names the object, so the background is not passed on to the widgets inside the
    // container.
    container->setStyleSheet(
        QStringLiteral("QWidget#pageContainer { background: %1; }").arg(palette.CONTENT_BG));
    scroll->setWidget(container);
    auto* layout = new QVBoxLayout(container);
    // The side margins of 28 are part of the width sum in _reflow_cards and must match it.
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    // The two colours are filled in here and %3 stays open for each banner. It comes after the
    // general border, so the quick banner's left edge can override it.
    const QString banner_style =
        QStringLiteral("QFrame#pageBanner { background: %1; border: 1px solid %2; border-radius: 12px; %3}")
            .arg(palette.CARD_BG, palette.BORDER_COLOR);

    _filter_bar = new QFrame;
    _filter_bar->setObjectName(QStringLiteral("pageBanner"));
    _filter_bar->setStyleSheet(banner_style.arg(QString()));
    // The filters wrap onto a second line rather than widen the page: on a
    // laptop the bar never pushes the page into sideways scrolling.
    auto* filter_box = new QVBoxLayout(_filter_bar);
    filter_box->setContentsMargins(16, 10, 16, 10);
    auto* filters = new WrapRow(10);
    filters->set_pack_left(true);
    filter_box->addLayout(filters);
    auto* filter_title = new QLabel(QStringLiteral("Lọc số liệu"));
    filter_title->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1; background: transparent;").arg(palette.TEXT_PRIMARY));
    add_wrap_group(filters, _filter_bar, false, 10)->addWidget(filter_title);
    QHBoxLayout* month_group = add_wrap_group(filters, _filter_bar, false, 10);
    month_group->addWidget(dashboard_muted_label(QStringLiteral("Tháng")));
    _month = new QComboBox;
    _month->addItem(ALL, QVariant());
    for (int month = 1; month <= 12; ++month)
        _month->addItem(QStringLiteral("Tháng ") + two_digits(month), month);
    month_group->addWidget(_month);
    QHBoxLayout* quarter_group = add_wrap_group(filters, _filter_bar, false, 10);
    quarter_group->addWidget(dashboard_muted_label(QStringLiteral("Quý")));
    _quarter = new QComboBox;
    _quarter->addItem(ALL, QVariant());
    // The months follow from the quarter number: quarter 2 runs from 3 * 2 - 2 = 4 to 3 * 2 = 6.
    // The number itself is the item's data.
    for (int quarter = 1; quarter <= 4; ++quarter)
        _quarter->addItem(QStringLiteral("Quý %1 (T%2–T%3)")
                              .arg(quarter)
                              .arg(two_digits(3 * quarter - 2), two_digits(3 * quarter)),
                          quarter);
    quarter_group->addWidget(_quarter);
    QHBoxLayout* year_group = add_wrap_group(filters, _filter_bar, false, 10);
    year_group->addWidget(dashboard_muted_label(QStringLiteral("Năm")));
    _year = new QComboBox;
    // The years themselves are added by _rebuild_year_options during a reload.
    _year->addItem(ALL, QVariant());
    year_group->addWidget(_year);
    _hint = new QLabel;
    _hint->setObjectName(QStringLiteral("dashboardPeriodHint"));
    _hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(palette.TEXT_SECONDARY));
    add_wrap_group(filters, _filter_bar, true, 10)->addWidget(_hint, 1);
    layout->addWidget(_filter_bar);

    _quick_banner = new QFrame;
    _quick_banner->setObjectName(QStringLiteral("pageBanner"));
    _quick_banner->setStyleSheet(
        banner_style.arg(QStringLiteral("border-left: 4px solid %1; ").arg(palette.PRIMARY_COLOR)));
    auto* quick = new QHBoxLayout(_quick_banner);
    quick->setContentsMargins(16, 12, 16, 12);
    auto* quick_title = new QLabel(QStringLiteral("Thao tác nhanh"));
    quick_title->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1; background: transparent; border: none;")
            .arg(palette.TEXT_PRIMARY));
    quick->addWidget(quick_title);
    quick->addStretch();
    // A painted white plus, not the "➕" symbol: an emoji font draws that
    // grey whatever the text colour. The height is in the sheet, because the
    // global sheet's min-height would replace one set on the widget when
    // the button is polished.
    _create_center = new QPushButton(QStringLiteral("Tạo trung tâm mới"));
    _create_center->setIcon(icon_qicon(QStringLiteral("plus"), ICON_WHITE, 18));
    _create_center->setIconSize(QSize(18, 18));
    _create_center->setMinimumWidth(180);
    _create_center->setCursor(Qt::PointingHandCursor);
    _create_center->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-weight: 600; border-radius: 8px; "
                       "padding: 0 20px; min-height: 40px; border: none; } "
                       "QPushButton:hover { background: %2; }")
            .arg(palette.PRIMARY_COLOR, palette.PRIMARY_DARK));
    connect(_create_center, &QPushButton::clicked, this, &DashboardView::create_center_requested);
    quick->addWidget(_create_center);
    _quick_banner->hide();
    layout->addWidget(_quick_banner);

    _incomplete = new QLabel(INCOMPLETE_TEXT);
    _incomplete->setWordWrap(true);
    _incomplete->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600; background: transparent;")
            .arg(palette.DANGER_COLOR));
    _incomplete->hide();
    layout->addWidget(_incomplete);

    // The order of the tabs is fixed: 0 is activity, 1 finance and 2 the chart. finance_shown,
    // _set_finance_visible and _show_finance address them by these numbers.
    _tabs = new QTabWidget;
    _tabs->setObjectName(QStringLiteral("dashboardTabs"));

    auto* activity = new QWidget;
    QVBoxLayout* activity_layout = tab_layout(activity);
    activity_layout->addWidget(section_heading(QStringLiteral("Hoạt động")));
    _activity_grid = new QGridLayout;
    _activity_grid->setSpacing(16);
    activity_layout->addLayout(_activity_grid);
    _campus_title = section_heading(QStringLiteral("Theo cơ sở"));
    _campus_title->hide();
    activity_layout->addWidget(_campus_title);
    _campus_hint = new QLabel;
    _campus_hint->setWordWrap(true);
    _campus_hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(palette.TEXT_SECONDARY));
    _campus_hint->hide();
    activity_layout->addWidget(_campus_hint);
    _campus_grid = new QGridLayout;
    _campus_grid->setSpacing(16);
    activity_layout->addLayout(_campus_grid);
    // The stretch takes up spare height, so the cards stay at the top of the tab instead of
    // spreading out.
    activity_layout->addStretch();
    _tabs->addTab(activity, QStringLiteral("Hoạt động"));

    _finance_tab = new QWidget;
    QVBoxLayout* finance_layout = tab_layout(_finance_tab);
    finance_layout->addWidget(section_heading(QStringLiteral("Tài chính")));
    _finance_grid = new QGridLayout;
    _finance_grid->setSpacing(10);
    finance_layout->addLayout(_finance_grid);
    _table = new YearlyFinanceTable;
    finance_layout->addWidget(_table);
    finance_layout->addStretch();
    _tabs->addTab(_finance_tab, QStringLiteral("Tài chính"));

    _chart_tab = new QWidget;
    QVBoxLayout* chart_layout = tab_layout(_chart_tab);
    _chart_title = section_heading(CHART_TITLE);
    chart_layout->addWidget(_chart_title);
    _chart = new MonthlyCompareChart;
    chart_layout->addWidget(_chart);
    chart_layout->addStretch();
    _tabs->addTab(_chart_tab, CHART_TITLE);

    layout->addWidget(_tabs, 1);
    layout->addStretch();

    // The filters are connected last, so that filling them above starts no reload before
    // _reload_cards has been set. The year goes straight to _on_filter_changed because it combines
    // with either a month or a quarter and clears neither.
    connect(_month, &QComboBox::currentIndexChanged, this, [this] { _on_month_changed(); });
    connect(_quarter, &QComboBox::currentIndexChanged, this, [this] { _on_quarter_changed(); });
    connect(_year, &QComboBox::currentIndexChanged, this, [this] { _on_filter_changed(); });
}

// _set_finance_visible switches tabs 1 and 2 together, so the finance tab answers for both.
bool DashboardView::finance_shown() const {
    return _tabs->isTabVisible(1);
}

// A month and a quarter exclude each other. Picking a month puts the quarter back to its first
// entry, while picking the month's own first entry leaves the quarter as it is.
void DashboardView::_on_month_changed() {
    if (!_period_syncing)
        _period_touched = true;
    if (combo_number(_month)) {
        // Without the blocker, clearing the quarter would run its handler and start a second
        // reload for the same choice.
        const QSignalBlocker blocker(_quarter);
        _quarter->setCurrentIndex(0);
    }
    _on_filter_changed();
}

// The mirror of _on_month_changed: a chosen quarter clears the month with its signals held back,
// so one choice leads to one reload.
void DashboardView::_on_quarter_changed() {
    if (!_period_syncing)
        _period_touched = true;
    if (combo_number(_quarter)) {
        const QSignalBlocker blocker(_month);
        _month->setCurrentIndex(0);
    }
    _on_filter_changed();
}

// Marks the period as chosen by the person unless the view is setting it itself. From then on a
// reload keeps the choice instead of going back to the current month.
void DashboardView::_on_filter_changed() {
    if (!_period_syncing)
        _period_touched = true;
    _reload_cards();
}

// Entry point for showing fresh figures. With nobody signed in it returns early and leaves the
// page as it was.
void DashboardView::refresh() {
    const std::optional<Document> user = _auth.current_user();
    if (!user)
        return;
    // A SUPER_ADMIN counts as system admin here only without a center id. One with a center id
    // keeps the filter bar like other users.
    const bool system_admin = _auth.get_role() == UserRole::SUPER_ADMIN && _auth.get_center_id().isEmpty();
    _filter_bar->setVisible(!system_admin);
    // The year options are read with the figures, behind the loading cover.
    _years_stale = !system_admin;
    _reload_cards();
}

// Sets the filters to the current month and year. It is called from inside a reload, before the
// filters are read, so the signals are blocked: the running reload picks up the new values by
// itself.
void DashboardView::_apply_current_month_default() {
    _period_syncing = true;
    {
        // The blockers end with the inner scope, before _period_syncing is cleared, so the flag
        // covers the whole time the filters are being changed.
        const QSignalBlocker month_blocker(_month);
        const QSignalBlocker quarter_blocker(_quarter);
        const QSignalBlocker year_blocker(_year);
        select_current_month(_month);
        _quarter->setCurrentIndex(0);
        select_combo_value(_year, today_year(), QString::number(today_year()), 1);
    }
    _period_syncing = false;
}

// Replaces the year entries with those the service lists for this user, keeping the selected year
// where it is still offered.
void DashboardView::_rebuild_year_options() {
    const ActorScope actor = ActorScope::from_user(_auth.current_user());
    // The actor is built on the GUI thread and copied into the worker's function, so the worker
    // does not have to ask _auth who is signed in.
    const std::vector<int> years =
        run_off_gui_thread([this, actor] { return _service.list_filter_years(actor); });
    // Clearing and refilling the box changes its current index, and each change would start
    // another reload. The selection is read after the wait, so a year picked while the worker ran
    // is the one kept.
    const QSignalBlocker blocker(_year);
    const std::optional<int> selected = combo_number(_year);
    _year->clear();
    _year->addItem(ALL, QVariant());
    for (const int year : years)
        _year->addItem(QString::number(year), year);
    if (selected) {
        // A year that is no longer listed gives -1. The box then stays on its first entry, which
        // became current when it was added to the empty box.
        const int index = _year->findData(*selected);
        if (index >= 0)
            _year->setCurrentIndex(index);
    }
}

// Runs one reload from start to end. The widgets and _auth are read first, the worker then fills a
// Figures from those values, and the results are drawn only if no newer reload has begun.
void DashboardView::_reload_cards_now() {
    const std::optional<Document> user = _auth.current_user();
    if (!user)
        return;
    const ActorScope actor = ActorScope::from_user(user);
    const std::optional<UserRole> role = _auth.get_role();
    if (_years_stale) {
        // The flag is cleared before the years are read, because that read waits with the event
        // loop turning. A reload started in that time does not read the list again.
        _years_stale = false;
        _rebuild_year_options();
        if (!_period_touched)
            _apply_current_month_default();
    }

    const std::optional<int> chosen_year = combo_number(_year);
    const std::optional<int> quarter = combo_number(_quarter);
    DashboardPeriod period;
    // A quarter wins over a month and needs a year, so with no year chosen it means that quarter
    // of the current year. A month without a year is left that way and covers the month in any
    // year.
    if (quarter) {
        period.months = quarter_months(*quarter);
        period.year = chosen_year.value_or(today_year());
    } else {
        period.year = chosen_year;
        period.month = combo_number(_month);
    }
    // Either permission is enough at this point. The worker adds the remaining conditions for
    // showing money.
    const bool may_hold_money =
        _auth.has_permission(QStringLiteral("finance")) || _auth.has_permission(QStringLiteral("tuition"));
    const bool oversight = is_oversight_viewer(role);
    const bool show_campuses = role == UserRole::GROUP_ADMIN && _auth.is_multi_campus();
    // The matrix covers a single year, so it falls back to the current one even when the cards
    // cover a wider period.
    const int matrix_year = period.year.value_or(today_year());

    // A reload started while this one waits on its worker (the event loop
    // turns meanwhile) is newer: this one's figures are then dropped.
    const int mine = ++_reload_serial;
    // Capturing by reference works because this call waits for the result, so the locals outlive
    // the worker's use of them. The function touches no widget and reads nothing from _auth.
    const Figures figures = run_off_gui_thread([&] {
        Figures out;
        // The figures and the year's matrix from one read of each collection.
        DashboardFigures read = _service.get_overview_with_matrix(actor, period, matrix_year);
        out.stats = read.stats;
        // Each condition must hold before money is shown. The test of read.matrix matters for the
        // next block too, which dereferences it.
        out.finance = !out.stats.is_super_admin && !out.stats.is_teacher && role != UserRole::TEACHER &&
                      !oversight && out.stats.show_finance && may_hold_money && read.matrix;
        if (out.finance) {
            out.matrix = std::move(*read.matrix);
            // Only a quarter narrows the months of the table and chart. With a single month
            // chosen, all twelve stay visible.
            if (quarter)
                out.matrix = filter_matrix_by_quarter(out.matrix, *quarter);
            else
                out.matrix.visible_months = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        }
        out.campuses_shown = show_campuses;
        // The campuses are read only when they will be drawn. The empty list is not looked at
        // otherwise, because _reload_campus_cards returns early.
        if (show_campuses)
            out.campuses = _campuses.list_campuses(actor, actor.center_id);
        return out;
    });
    // An outdated reload stops before it changes any widget, and it does not add to _reload_count
    // either.
    if (mine != _reload_serial)
        return;

    const DashboardStats& stats = figures.stats;
    _quick_banner->setVisible(stats.is_super_admin ||
                              (role == UserRole::SUPER_ADMIN && _auth.get_center_id().isEmpty()));

    QString hint;
    // The most specific period is tested first. A quarter always has a year by now, since the code
    // above filled one in, so period.year can be dereferenced in this branch.
    if (quarter)
        hint = QStringLiteral("Đang xem: Quý %1/%2 (T%3–T%4) — lớp đang học trong kỳ")
                   .arg(*quarter)
                   .arg(*period.year)
                   .arg(two_digits(period.months.front()), two_digits(period.months.back()));
    else if (period.year && period.month)
        hint = QStringLiteral("Đang xem: Tháng %1/%2 — lớp đang học trong kỳ")
                   .arg(two_digits(*period.month))
                   .arg(*period.year);
    else if (period.year)
        hint = QStringLiteral("Đang xem: Năm %1 — lớp đang học trong năm").arg(*period.year);
    else if (period.month)
        hint = QStringLiteral("Đang xem: Tháng %1 (mọi năm) — lớp đang học").arg(two_digits(*period.month));
    else
        hint = QStringLiteral("Đang xem: Toàn bộ");
    _hint->setText(hint);

    _show_activity_cards(stats, stats.is_teacher || role == UserRole::TEACHER);
    _reload_campus_cards(figures.campuses, figures.campuses_shown);

    _set_finance_visible(figures.finance);
    // The warning appears only along with the finance figures, and one incomplete source, the
    // cards' or the matrix's, is enough to raise it.
    _incomplete->setVisible(figures.finance &&
                            (stats.figures_incomplete || figures.matrix.figures_incomplete));
    if (figures.finance)
        _show_finance(stats, figures.matrix);
    // Counts reloads whose figures reached the page. Ones that were dropped or had no user do not
    // get here.
    ++_reload_count;
}

// Rebuilds the activity cards from scratch with one of three sets: centers for a super admin,
// classes and students for a teacher, and the wider set for the rest. The super admin test comes
// first and wins over teacher.
void DashboardView::_show_activity_cards(const DashboardStats& stats, bool teacher) {
    const Palette& palette = Palette::current();
    empty_grid(_activity_grid);
    // The list holds bare pointers to cards that empty_grid has just marked for deletion. It has
    // to be cleared before control returns to the event loop, or a later reflow would use deleted
    // cards.
    _activity_cards.clear();
    struct Spec {
        QString title;
        QString value;
        QString icon;
        QString color;
    };
    const QString students = QStringLiteral("%1 / %2").arg(stats.total_students).arg(stats.enrollment_count);
    const auto number = [](qint64 value) { return QString::number(value); };
    std::vector<Spec> specs;
    if (stats.is_super_admin) {
        specs = {{QStringLiteral("Tổng trung tâm"), number(stats.total_centers), QStringLiteral("🏫"),
                  palette.PRIMARY_COLOR},
                 {QStringLiteral("Đang hoạt động"), number(stats.active_centers), QStringLiteral("✅"),
                  palette.PRIMARY_DARK},
                 {QStringLiteral("Đã khóa"), number(stats.locked_centers), QStringLiteral("🔒"),
                  palette.PRIMARY_COLOR}};
    } else if (teacher) {
        specs = {{QStringLiteral("Lớp phụ trách"), number(stats.total_classes), QStringLiteral("📚"),
                  palette.PRIMARY_COLOR},
                 {QStringLiteral("Lớp hoạt động"), number(stats.active_classes), QStringLiteral("✅"),
                  palette.PRIMARY_DARK},
                 {QStringLiteral("Học viên / lượt học"), students, STUDENT_ICON, palette.PRIMARY_COLOR},
                 {QStringLiteral("Số học viên bình quân/lớp"), number(stats.avg_students_per_class),
                  QStringLiteral("📋"), palette.PRIMARY_DARK},
                 {QStringLiteral("Số học viên chưa đóng học phí"), number(stats.unpaid_students),
                  QStringLiteral("📝"), palette.PRIMARY_COLOR}};
    } else {
        specs = {
            {QStringLiteral("Học viên / lượt học"), students, STUDENT_ICON, palette.PRIMARY_COLOR},
            {QStringLiteral("HV đang học"), number(stats.active_students), QStringLiteral("✅"),
             palette.PRIMARY_DARK},
            {QStringLiteral("Giáo viên"), number(stats.total_teachers), TEACHER_ICON, palette.PRIMARY_COLOR},
            {QStringLiteral("Lớp học"), number(stats.total_classes), QStringLiteral("📚"),
             palette.PRIMARY_DARK},
            {QStringLiteral("Lớp hoạt động"), number(stats.active_classes), QStringLiteral("📖"),
             palette.PRIMARY_COLOR},
            {QStringLiteral("Số học viên bình quân/lớp"), number(stats.avg_students_per_class),
             QStringLiteral("📋"), palette.PRIMARY_DARK},
            {QStringLiteral("Số học viên chưa đóng học phí"), number(stats.unpaid_students),
             QStringLiteral("📝"), palette.PRIMARY_COLOR},
            {QStringLiteral("HV nghỉ học"), number(stats.left_students), QStringLiteral("📤"),
             palette.PRIMARY_DARK}};
    }
    // The three center cards fill one row. The teacher's five become 4 + 1 and the general eight
    // become 4 + 4, before narrow screens wrap them further.
    const int per_row = specs.size() > 3 ? 4 : 3;
    for (size_t i = 0; i < specs.size(); ++i) {
        auto* card = new StatCard(specs[i].title, specs[i].value, specs[i].icon, specs[i].color);
        // The card is recognised by its caption, so changing the text in the lists above means
        // changing it here too, or the tooltip is lost.
        if (specs[i].title == QStringLiteral("Học viên / lượt học"))
            card->setToolTip(
                QStringLiteral("Học viên: tổng số học viên.\nLượt học: tổng số học viên trong các lớp "
                               "(1 học viên học nhiều lớp → nhiều lượt học)."));
        _activity_grid->addWidget(card, int(i) / per_row, int(i) % per_row);
        _activity_cards.push_back(card);
        // The caption, not the card: the card hears of its new size before
        // its layout has given the caption the new width.
        new ResizeWatcher(card->caption_label(), [this] { _align_card_values(); });
    }
    // Kept for later resizes, and set before the reflow below because _reflow_cards uses it as the
    // upper limit for a row.
    _activity_per_row = per_row;
    _reflow_cards();
}

// Covers a change of the page's own size, while the viewport's watcher covers the scroll bar. When
// both fire, the second call does not move cards that already fit.
void DashboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _reflow_cards();
}

void DashboardView::_reflow_cards() {
    // A hidden page has no width yet; it is laid out when it is shown.
    if (!_scroll->isVisible())
        return;
    // The page's margins and the tab's own frame and margins.
    const int width = _scroll->viewport()->width() - 2 * 28 - 2 * 8 - 8;
    // A viewport of 1100 leaves 1100 - 56 - 16 - 8 = 1020. The activity limit depends on the set
    // of cards shown, whereas finance and campus cards go at most three to a row.
    place_cards(_activity_grid, _activity_cards, _activity_per_row, width);
    place_cards(_finance_grid, _finance_cards, 3, width);
    place_cards(_campus_grid, _campus_cards, 3, width);
}

// Runs when a caption changes size. The cards are grouped by their present grid row, so a card
// that has wrapped is levelled with its new neighbours. Campus cards are plain frames without such
// captions and are left out.
void DashboardView::_align_card_values() {
    // Each card's width comes from its column; a caption taller than its
    // neighbours' pushes its value down, so every caption of a row is as
    // tall as the tallest.
    for (const auto& row : card_rows(_activity_grid, _activity_cards))
        align_card_values(row);
    for (const auto& row : card_rows(_finance_grid, _finance_cards))
        align_card_values(row);
}

void DashboardView::_set_finance_visible(bool visible) {
    _tabs->setTabVisible(1, visible);
    _tabs->setTabVisible(2, visible);
    _table->setVisible(visible);
    _chart->setVisible(visible);
    // Someone looking at a finance tab that has just been hidden is taken to the activity tab,
    // which this method does not hide.
    if (!visible && _tabs->currentIndex() != 0)
        _tabs->setCurrentIndex(0);
}

// Draws nine finance cards, three to a row, then the table and the chart from the same matrix. Two
// cards are picked out by position below, so the order of the list matters.
void DashboardView::_show_finance(const DashboardStats& stats, const YearlyFinanceMatrix& matrix) {
    const Palette& palette = Palette::current();
    empty_grid(_finance_grid);
    _finance_cards.clear();
    struct Spec {
        QString title;
        qint64 figure;
        QString icon;
        QString color;
    };
    // A profit of exactly 0 is not a loss and keeps the normal colour.
    const bool loss = stats.profit < 0;
    const std::vector<Spec> specs{
        {QStringLiteral("Học phí đã đóng"), stats.tuition_collected, QStringLiteral("▣"),
         palette.PRIMARY_COLOR},
        {QStringLiteral("Học phí chưa đóng"), stats.tuition_pending, QStringLiteral("▢"),
         palette.PRIMARY_DARK},
        {QStringLiteral("Tồn năm trước"), stats.tuition_prior_year, QStringLiteral("▤"),
         palette.PRIMARY_COLOR},
        {QStringLiteral("Tiền bán hàng"), stats.sales_amount, QStringLiteral("▦"), palette.PRIMARY_DARK},
        {QStringLiteral("Tiền nhập hàng"), stats.purchase_amount, QStringLiteral("▥"), palette.PRIMARY_COLOR},
        {QStringLiteral("Tiền lương nhân viên"), stats.staff_salary, QStringLiteral("◎"),
         palette.PRIMARY_DARK},
        {QStringLiteral("Doanh thu"), stats.revenue_month, QStringLiteral("▲"), palette.PRIMARY_COLOR},
        {QStringLiteral("Chi phí"), stats.expense_month, QStringLiteral("▼"), palette.PRIMARY_DARK},
        {QStringLiteral("Lợi nhuận"), stats.profit, QStringLiteral("◆"),
         loss ? palette.DANGER_COLOR : palette.PRIMARY_COLOR}};
    for (size_t i = 0; i < specs.size(); ++i) {
        StatCardOptions options;
        options.value_size = 16;
        options.compact = true;
        // The last entry has to stay the profit card, since its value is the one coloured for a
        // loss.
        if (i == specs.size() - 1 && loss)
            options.value_color = palette.DANGER_COLOR;
        auto* card = new StatCard(specs[i].title, format_vnd(Value(specs[i].figure)), specs[i].icon,
                                  specs[i].color, nullptr, options);
        // Index 2 is the prior-year tuition card. Inserting a card before it would move this
        // tooltip to another one.
        if (i == 2)
            card->setToolTip(
                QStringLiteral("Học phí chưa thu của năm trước (so với năm đang xem trên bộ lọc)."));
        _finance_grid->addWidget(card, int(i) / 3, int(i) % 3);
        _finance_cards.push_back(card);
        // The caption, not the card: the card hears of its new size before
        // its layout has given the caption the new width.
        new ResizeWatcher(card->caption_label(), [this] { _align_card_values(); });
    }
    _reflow_cards();

    _table->set_data(matrix);
    _chart->set_data(matrix);
    // The year comes from the matrix and not from the filter, which may have no year chosen.
    const QString chart_title = CHART_TITLE + u' ' + QString::number(matrix.year);
    _tabs->setTabText(2, chart_title);
    _chart_title->setText(chart_title);
}

// Has three outcomes: no campus section, the one campus being viewed, or a card for each campus.
// The old cards are removed first, so none of them is left over in any of the three.
void DashboardView::_reload_campus_cards(const std::vector<CampusSummary>& campuses, bool shown) {
    empty_grid(_campus_grid);
    _campus_cards.clear();
    _campus_title->setVisible(shown);
    _campus_hint->setVisible(shown);
    if (!shown)
        return;
    const QString viewed = _auth.get_view_branch_id();
    if (!viewed.isEmpty()) {
        const auto found =
            std::find_if(campuses.begin(), campuses.end(),
                         [&viewed](const CampusSummary& row) { return row.branch_id == viewed; });
        // A viewed campus that is not in the list gets a general name in the hint, and no card is
        // drawn for it.
        const QString name = found == campuses.end() ? QStringLiteral("một cơ sở") : found->name;
        _campus_hint->setText(
            QStringLiteral("Đang xem số liệu của ") + name +
            QStringLiteral(". Chọn «Toàn bộ cơ sở» trên thanh bên để xem tổng hợp và so sánh "
                           "các cơ sở."));
        if (found != campuses.end()) {
            QFrame* card = _make_campus_card(*found, true);
            _campus_grid->addWidget(card, 0, 0);
            _campus_cards.push_back(card);
        }
        return;
    }
    _campus_hint->setText(
        QStringLiteral("Số liệu phía trên là tổng hợp tất cả cơ sở. Chọn một cơ sở để xem chi "
                       "tiết hoặc lọc toàn trang."));
    for (size_t i = 0; i < campuses.size(); ++i) {
        QFrame* card = _make_campus_card(campuses[i], false);
        // The first placement is three to a row, the same limit _reflow_cards uses. The reflow
        // after the loop then wraps the cards if the width is too small.
        _campus_grid->addWidget(card, int(i) / 3, int(i) % 3);
        _campus_cards.push_back(card);
    }
    _reflow_cards();
}

// Returns the card without a parent. The caller's addWidget gives it one and with it an owner.
// `viewed` marks the campus now being looked at, which gets a stronger top edge and a disabled
// button.
QFrame* DashboardView::_make_campus_card(const CampusSummary& campus, bool viewed) {
    const Palette& palette = Palette::current();
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("campusCard"));
    // QLabel is itself a QFrame, so a rule for plain QFrame would draw this border round the
    // labels too. Naming the object limits it to the card.
    card->setStyleSheet(
        QStringLiteral("QFrame#campusCard { background: %1; border: 1px solid %2; border-radius: "
                       "12px; border-top: 3px solid %3; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR,
                 viewed ? palette.PRIMARY_COLOR : palette.PRIMARY_DARK));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);

    auto* name = new QLabel(campus.name.isEmpty() ? QStringLiteral("Cơ sở") : campus.name);
    name->setWordWrap(true);
    name->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: 800; color: %1; background: transparent; "
                       "border: none;")
            .arg(palette.PRIMARY_DARK));
    layout->addWidget(name);
    auto* admin = new QLabel(QStringLiteral("Admin: ") +
                             (campus.admin_label.isEmpty() ? QStringLiteral("—") : campus.admin_label));
    admin->setWordWrap(true);
    admin->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;")
                             .arg(palette.TEXT_SECONDARY));
    layout->addWidget(admin);
    auto* counts = new QLabel(QStringLiteral("NV %1  ·  GV %2  ·  HV %3")
                                  .arg(campus.staff_count)
                                  .arg(campus.teacher_count)
                                  .arg(campus.student_count));
    counts->setStyleSheet(
        QStringLiteral("font-weight: 700; font-size: 13px; color: %1; background: transparent; "
                       "border: none;")
            .arg(palette.TEXT_PRIMARY));
    layout->addWidget(counts);

    auto* button = new QPushButton(viewed ? QStringLiteral("Đang xem") : QStringLiteral("Xem cơ sở này"));
    button->setCursor(Qt::PointingHandCursor);
    // The campus already on view cannot be chosen again from its own card.
    button->setEnabled(!viewed);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 600; border: 1px "
                       "solid %3; border-radius: 8px; padding: 6px 12px; } "
                       "QPushButton:hover { background: %4; } "
                       "QPushButton:disabled { color: %5; }")
            .arg(viewed ? palette.CONTENT_BG : palette.PRIMARY_SOFT, palette.PRIMARY_COLOR,
                 palette.BORDER_COLOR, palette.PRIMARY_LIGHT, palette.TEXT_SECONDARY));
    // The click comes after the reload has ended and its list of campuses is gone, so the button
    // keeps its own copy of the id instead of a reference to the campus.
    const QString branch_id = campus.branch_id;
    connect(button, &QPushButton::clicked, this, [this, branch_id] { _select_campus(branch_id); });
    layout->addWidget(button);
    return card;
}

// Switches the view to one campus. The role is read at the time of the click, and anyone but a
// GROUP_ADMIN changes nothing.
void DashboardView::_select_campus(const QString& branch_id) {
    if (_auth.get_role() != UserRole::GROUP_ADMIN)
        return;
    // The branch is stored before the signal goes out, so a directly connected receiver that asks
    // _auth gets the new one. This method does not reload the page itself.
    _auth.set_view_branch_id(branch_id);
    emit campus_filter_requested();
}
