/*
 * Shows captioned figures on cards and gives widgets rounded corners by painting over their square
 * ones. A card takes its colours from the palette once, while it is built, so a later palette
 * change does not restyle it. Captions in a row can wrap to different heights, and
 * align_card_values evens them out after layout. The rounding comes from a child widget laid over
 * the host: attach_smooth_round creates or updates it, an event filter on the host keeps it
 * fitted, and its paint code fills the area outside a rounded outline.
 */
#include "widgets/stat_card.h"

#include "widgets/styles.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString OVERLAY_OBJECT_NAME = QStringLiteral("smoothRoundOverlay");

}  // namespace

StatCard::StatCard(const QString& title, const QString& value, const QString& icon, const QString& color,
                   QWidget* parent, const StatCardOptions& options)
    : QFrame(parent) {
    // The style sheet selects by this name, which keeps the card's border off the labels inside,
    // since QLabel is a QFrame too.
    setObjectName(QStringLiteral("statCard"));
    const Palette& palette = Palette::current();
    const QString accent = color.isEmpty() ? palette.PRIMARY_COLOR : color;
    setStyleSheet(
        QStringLiteral("QFrame#statCard { background: %1; border: 1px solid %2; border-radius: 12px; "
                       "border-top: 3px solid %3; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR, accent));

    if (options.compact) {
        setMinimumHeight(72);
        setMaximumHeight(86);
    } else {
        setMinimumHeight(108);
    }

    auto* layout = new QVBoxLayout(this);
    if (options.compact) {
        layout->setContentsMargins(14, 8, 14, 8);
        layout->setSpacing(2);
    } else {
        layout->setContentsMargins(18, 14, 18, 14);
        layout->setSpacing(6);
    }

    _caption = new QLabel(icon.isEmpty() ? title : icon + QStringLiteral("  ") + title, this);
    _caption->setWordWrap(true);
    // A caption given a row's height keeps its text at the top, by the icon.
    _caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; font-weight: 600; background: transparent; "
                       "border: none;")
            .arg(palette.TEXT_SECONDARY)
            .arg(options.compact ? 12 : 13));
    layout->addWidget(_caption);

    _value = new QLabel(value, this);
    _value->setWordWrap(true);
    // The value falls back to the accent colour, and its size has a floor: a value_size of 10
    // gives 13px, while 30 stays 30px.
    _value->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px; font-weight: 800; background: transparent; "
                       "border: none;")
            .arg(options.value_color.isEmpty() ? accent : options.value_color)
            .arg(std::max(13, options.value_size)));
    layout->addWidget(_value);

    // Keeps the value right under its caption however tall the row of cards is.
    if (!options.compact)
        layout->addStretch(1);
}

void StatCard::set_value(const QString& value) {
    _value->setText(value);
}

// Widths are checked for the whole row before anything changes, so one card without a width leaves
// every card as it was. Captions needing 18, 36 and 18 pixels all end up with a minimum of 36. The
// pointers must not be null.
void align_card_values(const std::vector<StatCard*>& row) {
    for (const StatCard* card : row)
        if (card->caption_label()->width() <= 0)
            return;
    // A label's height for a width is never below its minimum height: the
    // minimum goes first, or a caption once tall would stay tall.
    for (StatCard* card : row)
        card->caption_label()->setMinimumHeight(0);
    int tallest = 0;
    for (const StatCard* card : row) {
        const QLabel* caption = card->caption_label();
        tallest = std::max(tallest, caption->heightForWidth(caption->width()));
    }
    for (StatCard* card : row)
        card->caption_label()->setMinimumHeight(tallest);
}

SmoothRoundOverlay::SmoothRoundOverlay(QWidget* host, const SmoothRoundOptions& options)
    : QWidget(host),
      _host(host),
      _radius(options.radius),
      _gutter(options.gutter),
      _border(options.border ? std::optional<QColor>(QColor(*options.border)) : std::nullopt),
      _border_width(options.border_width) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    if (host)
        host->installEventFilter(this);
    // The host may already be visible at its final size, with no resize to wait for, and a child
    // added to a visible parent stays hidden until shown.
    fit_to_host();
    show();
}

void SmoothRoundOverlay::set_gutter(const QString& color) {
    _gutter = QColor(color);
    update();
}

void SmoothRoundOverlay::set_border(const std::optional<QString>& color) {
    // Without a colour only the outline goes; the corners are still filled with the gutter colour.
    _border = color ? std::optional<QColor>(QColor(*color)) : std::nullopt;
    update();
}

void SmoothRoundOverlay::set_radius(qreal radius) {
    _radius = radius;
    update();
}

void SmoothRoundOverlay::fit_to_host() {
    if (!_host)
        return;
    // A child's geometry is relative to its parent, hence the host's rect() and not its
    // geometry(). Raising puts the overlay back above siblings added since the last fit.
    setGeometry(_host->rect());
    raise();
}

bool SmoothRoundOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::LayoutRequest:
                fit_to_host();
                break;
            default:
                break;
        }
    }
    // The filter only observes: the event goes on to the host as usual.
    return QWidget::eventFilter(watched, event);
}

void SmoothRoundOverlay::paintEvent(QPaintEvent*) {
    if (width() < 4 || height() < 4)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // A pen straddles its path, so the path moves in by half the pen's width to keep the stroke
    // inside the widget. With a width of 1.25 the inset is 0.625 and the stroke covers 0 to 1.25
    // from the edge.
    const qreal inset = _border_width / 2;
    const QRectF outer(rect());
    const QRectF rounded_rect = outer.adjusted(inset, inset, -inset, -inset);
    QPainterPath rounded;
    rounded.addRoundedRect(rounded_rect, _radius, _radius);
    QPainterPath everything;
    everything.addRect(outer);
    // Only the area outside the rounded shape is filled, so the host's content shows through the
    // middle.
    painter.fillPath(everything.subtracted(rounded), _gutter);

    if (_border && _border_width > 0) {
        QPen pen(*_border, _border_width);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
}

SmoothRoundOverlay* attach_smooth_round(QWidget* host, const SmoothRoundAttachOptions& options) {
    if (!host)
        return nullptr;
    // A mask would also clip the overlay, and its hard edge would cut into the antialiased
    // corners.
    host->clearMask();
    if (auto* existing = host->findChild<SmoothRoundOverlay*>(OVERLAY_OBJECT_NAME)) {
        existing->set_gutter(options.gutter);
        existing->set_border(options.border);
        existing->set_radius(options.radius);
        existing->fit_to_host();
        existing->update();
        return existing;
    }
    // The border width is not among the attach options, so a new overlay gets the default 1.25.
    SmoothRoundOptions overlay_options;
    overlay_options.radius = options.radius;
    overlay_options.gutter = options.gutter;
    overlay_options.border = options.border;
    auto* overlay = new SmoothRoundOverlay(host, overlay_options);
    // The lookup above goes by this name; without it a repeated call would stack a second overlay.
    // The host, as parent, owns the overlay.
    overlay->setObjectName(OVERLAY_OBJECT_NAME);
    return overlay;
}
