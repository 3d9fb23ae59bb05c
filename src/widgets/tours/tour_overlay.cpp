/*
 * Draws a dimming layer with a lit hole over the host and leads the user through a tour. start()
 * stores the steps and calls _begin_step(), which announces the step, asks for its page and sets a
 * timer; _apply_step() then finds the control, sets the hole and places the card and arrow. A
 * click in the hole or the forward button leads to _next(), which begins the next step or calls
 * stop(). Timer callbacks carry the run and step they were made for and drop out once the tour has
 * moved past them.
 */
#include "widgets/tours/tour_overlay.h"

#include "widgets/styles.h"
#include "widgets/tours/tour_targets.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor SHADE(15, 23, 42, 160);
const QString FORWARD_TEXT = QStringLiteral("Tiếp theo");
const QString SKIP_TEXT = QStringLiteral("Bỏ qua bước");
const QString DONE_TEXT = QStringLiteral("Hoàn tất");
const QString DISMISS_TEXT = QStringLiteral("Đã hiểu");
const QString ARROW_UP = QStringLiteral("\u25B2");
const QString ARROW_DOWN = QStringLiteral("\u25BC");
const QString ARROW_LEFT = QStringLiteral("\u25C0");
// The arrow has to fit in this gap: it covers pixels 4 to 32 beside a hole, 6 to 34 below it and 2
// to 30 above it. A change to GAP or POINTER_SIZE needs the offsets in place_tour_card() changed
// too.
constexpr int GAP = 36;
// std::clamp needs its lower bound no higher than its upper one. A width of 400 leaves 400 - 360 -
// 16 = 24 for the card's left edge, above the margin of 16; below 392 the range would turn around.
constexpr int MIN_HOST_WIDTH = 400;
constexpr int MIN_HOST_HEIGHT = 300;
constexpr int POINTER_SIZE = 28;

}  // namespace

// Coordinates are local to the overlay. With a 1000x700 host and a card 160 high, a hole at
// (10,200) sized 180x40 ends at x 190; 190 + 36 + 360 + 16 = 602 fits, so the card goes to
// (226,140) and the arrow to (194,206).
CardPlacement place_tour_card(const QSize& host, const QRect& hole, int card_height) {
    const int width = std::max(MIN_HOST_WIDTH, host.width());
    const int height = std::max(MIN_HOST_HEIGHT, host.height());
    const int card_width = GuidedTourOverlay::CARD_WIDTH;
    const int margin = GuidedTourOverlay::MARGIN;
    CardPlacement placement;
    if (hole.isEmpty()) {
        placement.card = QRect((width - card_width) / 2, (height - card_height) / 2, card_width, card_height);
        return placement;
    }
    const int centre_x = hole.x() + hole.width() / 2;
    const int left = std::clamp(centre_x - card_width / 2, margin, width - card_width - margin);
    const int hole_top = hole.y();
    const int hole_bottom = hole.y() + hole.height();
    const int pointer_left = std::clamp(centre_x - POINTER_SIZE / 2, 8, width - 30);
    const int hole_right = hole.x() + hole.width();
    if (hole.x() <= margin && hole_right + GAP + card_width + margin <= width) {
        // An entry of the menu at the window's left edge: below or above it
        // the card would cover the next entries and its arrow sit on their
        // text. Beside it the arrow crosses the gap between menu and page.
        const int centre_y = hole.y() + hole.height() / 2;
        // The inner max keeps the clamp range valid for a tall card: with height 300 and a card of
        // 290 the upper bound would be -6, so it becomes 16.
        const int top =
            std::clamp(centre_y - card_height / 2, margin, std::max(margin, height - card_height - margin));
        placement.card = QRect(hole_right + GAP, top, card_width, card_height);
        placement.pointer_visible = true;
        placement.pointer_text = ARROW_LEFT;
        placement.pointer_pos = QPoint(hole_right + 4, centre_y - POINTER_SIZE / 2);
    } else if (hole_bottom + GAP + card_height + margin <= height) {
        placement.card = QRect(left, hole_bottom + GAP, card_width, card_height);
        placement.pointer_visible = true;
        placement.pointer_text = ARROW_UP;
        placement.pointer_pos = QPoint(pointer_left, hole_bottom + 6);
    } else if (hole_top - card_height - GAP >= margin) {
        placement.card = QRect(left, hole_top - card_height - GAP, card_width, card_height);
        placement.pointer_visible = true;
        placement.pointer_text = ARROW_DOWN;
        placement.pointer_pos = QPoint(pointer_left, hole_top - 30);
    } else {
        // A hole that takes up most of the height leaves no room above or below. The card then
        // lies over it without an arrow.
        placement.card = QRect(left, std::max(margin, (height - card_height) / 2), card_width, card_height);
    }
    return placement;
}

GuidedTourOverlay::GuidedTourOverlay(QWidget* host) : QWidget(host) {
    setObjectName(tour_targets::OVERLAY);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    _build_card();
    hide();
}

void GuidedTourOverlay::_build_card() {
    _card = new QFrame(this);
    _card->setObjectName(tour_targets::COACH_CARD);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(14, 16, 14, 16);
    column->setSpacing(8);

    _meta = new QLabel(_card);
    _title = new QLabel(_card);
    _title->setWordWrap(true);
    _body = new QLabel(_card);
    _body->setWordWrap(true);
    column->addWidget(_meta);
    column->addWidget(_title);
    column->addWidget(_body);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    _dismiss = new QPushButton(DISMISS_TEXT, _card);
    _dismiss->setObjectName(tour_targets::DISMISS_BUTTON);
    _dismiss->setCursor(Qt::PointingHandCursor);
    _forward = new QPushButton(FORWARD_TEXT, _card);
    _forward->setObjectName(tour_targets::FORWARD_BUTTON);
    _forward->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(_dismiss);
    buttons->addStretch(1);
    buttons->addWidget(_forward);
    column->addLayout(buttons);
    connect(_dismiss, &QPushButton::clicked, this, &GuidedTourOverlay::stop);
    connect(_forward, &QPushButton::clicked, this, &GuidedTourOverlay::_next);
    _card->setFixedWidth(CARD_WIDTH);
    _card->hide();

    _pointer = new QLabel(this);
    _pointer->setObjectName(tour_targets::POINTER);
    _pointer->setFixedSize(POINTER_SIZE, POINTER_SIZE);
    _pointer->setAlignment(Qt::AlignCenter);
    _pointer->hide();
    _style_card();
}

void GuidedTourOverlay::_style_card() {
    const Palette& palette = Palette::current();
    _card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: #FFFFFF; border: 2px solid %2; border-radius: 14px; }")
            .arg(tour_targets::COACH_CARD, palette.PRIMARY_COLOR));
    _meta->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 700; background: transparent; "
                       "border: none;")
            .arg(palette.PRIMARY_COLOR));
    _title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px; font-weight: 800; background: transparent; "
                       "border: none;")
            .arg(palette.PRIMARY_DARK));
    _body->setStyleSheet(
        QStringLiteral("color: #334155; font-size: 13px; background: transparent; border: none;"));
    _dismiss->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FFFFFF; color: #475569; font-weight: 700; border: 1px solid #CBD5E1; "
        "border-radius: 8px; padding: 8px 14px; }"
        "QPushButton:hover { background: #F8FAFC; }"));
    _forward->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; font-weight: 700; "
                                           "border: none; border-radius: 8px; padding: 8px 16px; }"
                                           "QPushButton:hover { background: %2; }")
                                .arg(palette.PRIMARY_COLOR, palette.PRIMARY_DARK));
    _pointer->setStyleSheet(
        QStringLiteral("color: %1; font-size: 22px; font-weight: 900; background: transparent;")
            .arg(palette.PRIMARY_COLOR));
}

void GuidedTourOverlay::configure(ResolveTarget resolve_target, KeyAction navigate, KeyAction ensure_nav) {
    _resolve_target = std::move(resolve_target);
    _navigate = std::move(navigate);
    _ensure_nav = std::move(ensure_nav);
}

bool GuidedTourOverlay::is_running() const {
    // isHidden() rather than isVisible(): a tour goes on running while the host itself is out of
    // sight.
    return !isHidden() && !_steps.isEmpty();
}

bool GuidedTourOverlay::_still_on(int run, int index) const {
    return is_running() && run == _run && index == _index;
}

void GuidedTourOverlay::start(const GuidedTour& tour) {
    if (tour.steps.isEmpty())
        return;
    ++_run;
    _tour_title = tour.title;
    _steps = tour.steps;
    _index = 0;
    // The click timer of an earlier run returns before it clears this flag, so a new run must
    // clear it or its clicks in the hole would be ignored.
    _advancing = false;
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
    raise();
    show();
    setFocus();
    _begin_step();
}

void GuidedTourOverlay::_begin_step() {
    _current = _steps.at(_index);
    // Until the step is applied the hole still shows the previous target;
    // a click there must not run that control a second time.
    _step_shown = false;
    const int run = _run;
    const int index = _index;
    // A slot may stop the tour or start another here; run and index were read beforehand so that
    // the check below notices and this call goes no further.
    emit step_changed(index);
    if (!_still_on(run, index))
        return;
    if (_current.target.startsWith(tour_targets::NAV_PREFIX) && _ensure_nav)
        _ensure_nav(_current.target.mid(tour_targets::NAV_PREFIX.size()));
    // A step with a page waits 380 ms, one without 80 ms; the single retry in _apply_step() adds
    // 220, so a control has about 600 or 300 ms to appear.
    int delay = APPLY_DELAY_MS;
    if (!_current.page.isEmpty() && _navigate) {
        _navigate(_current.page);
        delay = NAVIGATE_DELAY_MS;
    }
    QTimer::singleShot(delay, this, [this, run, index] { _apply_step(run, index, false); });
}

void GuidedTourOverlay::_apply_step(int run, int index, bool retried) {
    if (!_still_on(run, index))
        return;
    const int count = static_cast<int>(_steps.size());
    const bool last = index == count - 1;
    _meta->setText(QStringLiteral("Bước %1/%2 \u00B7 %3").arg(index + 1).arg(count).arg(_tour_title));
    _title->setText(_current.title);
    _body->setText(_current.body);
    if (last)
        _forward->setText(DONE_TEXT);
    else
        _forward->setText(_current.click_advances ? SKIP_TEXT : FORWARD_TEXT);

    QWidget* target = nullptr;
    if (!_current.target.isEmpty()) {
        if (_resolve_target)
            target = _resolve_target(_current.target);
        if (!target && !retried) {
            // Pages build their controls a moment after they open.
            QTimer::singleShot(RETRY_DELAY_MS, this, [this, run, index] { _apply_step(run, index, true); });
            return;
        }
    }

    _target = target;
    if (target) {
        if (target->isHidden()) {
            target->setVisible(true);
            // A layout places a widget it has just been given on its next
            // pass; the hole must go where the control is about to be.
            if (QWidget* parent = target->parentWidget(); parent && parent->layout())
                parent->layout()->activate();
        }
        target->setFocus();
        QRect rect = _rect_in_overlay(target);
        // One short side is enough. A 24x24 icon at (100,50) has its centre at (112,62), becomes a
        // 40x40 square at (92,42) and, with a pad of 10, a 60x60 hole at (82,32).
        if (rect.width() < SMALL_TARGET || rect.height() < SMALL_TARGET) {
            const QPoint centre = rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
            rect = QRect(centre.x() - SMALL_TARGET_SQUARE / 2, centre.y() - SMALL_TARGET_SQUARE / 2,
                         SMALL_TARGET_SQUARE, SMALL_TARGET_SQUARE);
        }
        _hole = rect.adjusted(-_current.pad, -_current.pad, _current.pad, _current.pad);
    } else {
        _hole = QRect();
    }

    _style_card();
    // _place_card() reads _hole and the label texts, so both must be set by now. _step_shown comes
    // last, when a click in the hole matches what the user sees.
    _place_card();
    _card->show();
    _card->raise();
    _pointer->raise();
    _step_shown = true;
    update();
}

QRect GuidedTourOverlay::_rect_in_overlay(QWidget* widget) const {
    QWidget* host = parentWidget();
    // The overlay is not an ancestor of the target, so the position goes through the host they
    // share. A target outside the host, say in another window, is mapped through screen
    // coordinates.
    if (host && host->isAncestorOf(widget))
        return QRect(widget->mapTo(host, QPoint(0, 0)) - pos(), widget->size());
    return QRect(mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
}

void GuidedTourOverlay::_place_card() {
    _card->setFixedWidth(CARD_WIDTH);
    if (QLayout* layout = _card->layout())
        layout->activate();
    // The labels wrap, so the card's height depends on its width; the plain size hint is used just
    // when no such dependence is reported.
    int preferred = _card->sizeHint().height();
    if (_card->hasHeightForWidth())
        preferred = _card->heightForWidth(CARD_WIDTH);
    else if (_card->layout() && _card->layout()->hasHeightForWidth())
        preferred = _card->layout()->totalHeightForWidth(CARD_WIDTH);
    const CardPlacement placement = place_tour_card(size(), _hole, std::max(CARD_MIN_HEIGHT, preferred));
    // The height fixed for the previous step still bounds setGeometry(), so setFixedHeight() is
    // what brings the card to this step's height.
    _card->setGeometry(placement.card);
    _card->setFixedHeight(placement.card.height());
    if (placement.pointer_visible) {
        _pointer->setText(placement.pointer_text);
        _pointer->move(placement.pointer_pos);
        _pointer->show();
    } else {
        _pointer->hide();
    }
}

void GuidedTourOverlay::_next() {
    if (!is_running())
        return;
    if (_index >= _steps.size() - 1) {
        stop();
        return;
    }
    ++_index;
    _begin_step();
}

// The state is cleared before finished() is emitted, so a slot can start another tour from it.
// Pending timers then find is_running() false or a newer run and do not move the tour.
void GuidedTourOverlay::stop() {
    _steps.clear();
    _index = 0;
    _hole = QRect();
    _target = nullptr;
    _step_shown = false;
    _current = TourStep{};
    _advancing = false;
    _card->hide();
    _pointer->hide();
    hide();
    emit finished();
}

void GuidedTourOverlay::_activate_target() {
    QWidget* target = _target;
    if (!target)
        return;
    try {
        const QString name = target->objectName();
        // An entry with the menu prefix but no clicked(QString) signal falls through to the button
        // case. A control that is neither is left alone, and the tour still moves on.
        if (name.startsWith(tour_targets::NAV_PREFIX) &&
            target->metaObject()->indexOfSignal("clicked(QString)") >= 0) {
            // A menu entry opens its page the way a user's click does.
            QMetaObject::invokeMethod(target, "clicked", Qt::DirectConnection,
                                      Q_ARG(QString, name.mid(tour_targets::NAV_PREFIX.size())));
        } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
            button->click();
        }
    } catch (...) {
        // The tour goes on whatever the control's own action did.
    }
}

void GuidedTourOverlay::mousePressEvent(QMouseEvent* event) {
    // The hole is just painted, so presses there also land on the overlay. Accepting them keeps
    // them from being passed up to the host.
    event->accept();
    const QPoint at = event->position().toPoint();
    // Presses on the card's bare areas bubble up to here. The card may lie over the hole, and such
    // a press must not count as a click on the control.
    if (_card->isVisible() && _card->geometry().contains(at))
        return;
    if (!is_running() || !_step_shown || !_current.click_advances || _hole.isEmpty() || !_hole.contains(at))
        return;
    if (_advancing)
        return;
    _advancing = true;
    // Read before the control acts, since its action may stop the tour or start another. If that
    // action waits on a modal dialog, the timer below starts when the dialog closes.
    const int run = _run;
    const int index = _index;
    _activate_target();
    QTimer::singleShot(ADVANCE_DELAY_MS, this, [this, run, index] {
        if (run != _run)
            return;
        // Cleared even if the user has moved on meanwhile, or the next step's hole would stay
        // dead. The check after it keeps a forward press during the 280 ms from turning into two
        // steps.
        _advancing = false;
        if (_still_on(run, index))
            _next();
    });
}

void GuidedTourOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// QWidget's default handler treats a double click as another press, so without this a quick second
// click would run mousePressEvent() again.
void GuidedTourOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void GuidedTourOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (is_running() && _step_shown && _card->isVisible())
        _place_card();
}

void GuidedTourOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shade;
    shade.addRect(QRectF(rect()));
    if (!_hole.isEmpty()) {
        QPainterPath hole;
        hole.addRoundedRect(QRectF(_hole), HOLE_RADIUS, HOLE_RADIUS);
        shade = shade.subtracted(hole);
    }
    painter.fillPath(shade, SHADE);
    if (!_hole.isEmpty()) {
        // The 3-pixel pen is centred on the hole's edge, so half of the outline lies over the
        // shade and half inside the hole.
        painter.setPen(QPen(QColor(Palette::current().PRIMARY_COLOR), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(_hole), HOLE_RADIUS, HOLE_RADIUS);
    }
}
