/*
 * Builds the frame of a list page inside a host widget and offers methods that fill it. The
 * constructor sets up the toolbar card and the table card once, storing the inner layouts; the add
 * methods then only append to those layouts, so the order of calls is the order on screen. Colours
 * are read from the current palette while building and written into style sheets as fixed text.
 * Two free functions prepare search fields: one styles a field, the other widens it to its
 * placeholder and relies on that styling being in place already.
 */
#include "widgets/list_page_shell.h"

#include "widgets/styles.h"
#include "widgets/wrap_row.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The rule selects by object name, so the border and radius stay on the card itself; a bare rule
// would cascade to the child widgets too.
QString card_style(const QString& object_name) {
    const Palette& palette = Palette::current();
    return QStringLiteral("#%1 { background-color: %2; border: 1px solid %3; border-radius: 12px; }")
        .arg(object_name, palette.CARD_BG, palette.BORDER_COLOR);
}

QLabel* filter_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600; background: transparent;")
            .arg(Palette::current().TEXT_SECONDARY));
    return label;
}

}  // namespace

ListPageShell::ListPageShell(QWidget* host, const ListPageTexts& texts) : _host(host), _texts(texts) {
    const Palette& palette = Palette::current();

    // Overwrites any object name and style sheet the host had, since the rule below finds the host
    // by this name.
    host->setObjectName(QStringLiteral("pageContainer"));
    // A QWidget subclass paints no style sheet background of its own without this attribute.
    host->setAttribute(Qt::WA_StyledBackground, true);
    host->setStyleSheet(QStringLiteral("#pageContainer { background-color: %1; }").arg(palette.CARD_BG));

    // The host must not have a layout yet: Qt refuses a second one, and the cards would then go
    // unplaced.
    root = new QVBoxLayout(host);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(12);

    toolbar = new QFrame(host);
    toolbar->setObjectName(QStringLiteral("listToolbar"));
    toolbar->setStyleSheet(card_style(toolbar->objectName()));
    auto* toolbar_layout = new QVBoxLayout(toolbar);
    toolbar_layout->setContentsMargins(14, 10, 14, 10);
    toolbar_layout->setSpacing(8);
    auto* row = new WrapRow(8);
    row->set_keep_last_pair(true);
    filters = add_wrap_group(row, toolbar, true, 8);
    extra_filters = add_wrap_group(row, toolbar, false, 8);
    actions = add_wrapping_group(row, toolbar, 6);
    toolbar_layout->addLayout(row);
    root->addWidget(toolbar);

    _table_card = new QFrame(host);
    _table_card->setObjectName(QStringLiteral("listTableCard"));
    // Needs the object name set just above, because the selector is built from it.
    _table_card->setStyleSheet(card_style(_table_card->objectName()));
    _table_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* card_layout = new QVBoxLayout(_table_card);
    card_layout->setContentsMargins(10, 10, 10, 10);
    card_layout->setSpacing(6);

    auto* header = new QHBoxLayout();
    _caption = new QLabel(QStringLiteral("Danh sách"), _table_card);
    _caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px; font-weight: 700; background: transparent;")
            .arg(palette.TEXT_PRIMARY));
    _meta = new QLabel(_table_card);
    _meta->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 500; background: transparent;")
            .arg(palette.TEXT_MUTED));
    _meta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(_caption);
    header->addStretch(1);
    header->addWidget(_meta);
    card_layout->addLayout(header);

    content = new QVBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // With stretch 1 the content takes the spare height and the caption row keeps its own; the
    // table card gets the same share in the root layout.
    card_layout->addLayout(content, 1);
    root->addWidget(_table_card, 1);

    _busy = new BusyRefresh(host);
}

void ListPageShell::set_panel_caption(const QString& text) {
    _caption->setText(text);
}

// Shares its label with set_meta_text, so the later call wins. A count of 25 with the unit "bản
// ghi" reads "Hiển thị 25 bản ghi".
void ListPageShell::set_result_count(qint64 count, const QString& unit) {
    _meta->setText(QStringLiteral("Hiển thị %1 %2").arg(count).arg(unit));
}

void ListPageShell::set_meta_text(const QString& text) {
    _meta->setText(text);
}

QLabel* ListPageShell::add_filter_label(const QString& text) {
    QLabel* label = filter_label(text, _host);
    filters->addWidget(label);
    return label;
}

// Set the placeholder and style before the call: the width is measured once, here, and a later
// change does not widen the field again.
void ListPageShell::add_filter_widget(QWidget* widget) {
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        keep_placeholder_whole(field);
    filters->addWidget(widget);
}

QLabel* ListPageShell::add_extra_filter_label(const QString& text) {
    QLabel* label = filter_label(text, _host);
    extra_filters->addWidget(label);
    return label;
}

// Unlike add_filter_widget, leaves a line edit's minimum width as it is.
void ListPageShell::add_extra_filter_widget(QWidget* widget) {
    extra_filters->addWidget(widget);
}

// Widgets added after this call land beyond the stretch, away from the earlier ones.
void ListPageShell::add_extra_stretch() {
    extra_filters->addStretch(1);
}

void ListPageShell::add_action(QWidget* widget) {
    actions->addWidget(widget);
}

// Replaces the widget's own size policy; widgets added by several calls share the height through
// equal stretch.
void ListPageShell::add_table(QWidget* widget) {
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content->addWidget(widget, 1);
}

void keep_placeholder_whole(QLineEdit* field) {
    if (field->placeholderText().isEmpty())
        return;
    // Applies the style sheet's font and padding now; a field not yet shown would otherwise be
    // measured with its unstyled look.
    field->ensurePolished();
    // The field's own hint is room for 17 "x"s plus its padding and frame:
    // trade those letters for the placeholder. The clear button's place is
    // kept even while it is hidden, but the hint leaves it out; Qt sizes it
    // from the small icon size.
    const QFontMetrics metrics = field->fontMetrics();
    const int stock_text = metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    // With an "x" of 7 px, a hint of 141 and a placeholder of 180 this gives 141 - 119 + 180 =
    // 202.
    int needed = field->sizeHint().width() - stock_text + metrics.horizontalAdvance(field->placeholderText());
    if (field->isClearButtonEnabled()) {
        const int icon = field->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, field);
        // A 16 px icon adds 16 + 6 + 4 = 26, taking 202 to 228.
        needed += icon + 6 + icon / 4;
    }
    // The placeholder starts after the font's widest left overhang.
    needed += std::max(0, -metrics.minLeftBearing());
    // Only ever raises the minimum: a field already at 240 stays there when 228 is needed.
    field->setMinimumWidth(std::max(field->minimumWidth(), needed));
}

// Call this before keep_placeholder_whole, not after: it sets the minimum width outright, dropping
// a wider one, and the clear button and padding it adds count in that measurement.
QLineEdit* style_search_field(QLineEdit* field, int min_width) {
    const Palette& palette = Palette::current();
    field->setFixedHeight(36);
    field->setMinimumWidth(min_width);
    field->setClearButtonEnabled(true);
    field->setStyleSheet(QStringLiteral("QLineEdit { background-color: #FFFFFF; border: 1px solid %1; "
                                        "border-radius: 8px; padding: 6px 10px; color: %2; }"
                                        "QLineEdit:focus { border: 2px solid %2; }")
                             .arg(palette.BORDER_COLOR, palette.TEXT_PRIMARY));
    return field;
}
