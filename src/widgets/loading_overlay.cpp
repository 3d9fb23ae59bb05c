/*
 * Draws a waiting cover whose ring turns by a timer. Each timeout moves the angle on and asks for
 * a repaint, which draws the arc from that angle. The cover's show and hide events start and stop
 * the timer, so callers need only show or hide the cover.
 */
#include "widgets/loading_overlay.h"

#include "widgets/styles.h"

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

namespace {

constexpr int ARC_SPAN_DEGREES = 270;
constexpr int INSET = 6;

}  // namespace

LoadingSpinner::LoadingSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(SIZE, SIZE);
    setAttribute(Qt::WA_TranslucentBackground);
    _timer.setInterval(INTERVAL_MS);
    connect(&_timer, &QTimer::timeout, this, &LoadingSpinner::advance);
}

void LoadingSpinner::start() {
    // Starting an active QTimer again would restart its interval and delay the next step.
    if (!_timer.isActive())
        _timer.start();
}

void LoadingSpinner::stop() {
    _timer.stop();
}

void LoadingSpinner::advance() {
    // Wraps from 350 to 0, so a full turn is 36 steps of 30 ms, about 1.1 seconds. Stopping keeps
    // the angle, and the next start goes on from it.
    _angle = (_angle + STEP_DEGREES) % 360;
    update();
}

void LoadingSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An inset of 6 leaves a 32 px square in the 44 px widget, so the pen, which straddles the
    // outline, is not clipped at the edge.
    const QRectF square = QRectF(rect()).adjusted(INSET, INSET, -INSET, -INSET);
    const QColor primary(Palette::current().PRIMARY_COLOR);

    QPen arc(primary, 3);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree: an angle of 90 is passed as 1440 and the
    // span as 4320.
    painter.drawArc(square, _angle * 16, ARC_SPAN_DEGREES * 16);

    QColor faint = primary;
    faint.setAlphaF(0.25);
    painter.setPen(QPen(faint, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square);
}

PageLoadingOverlay::PageLoadingOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageLoadingOverlay"));
    setAttribute(Qt::WA_StyledBackground, true);
    const Palette& palette = Palette::current();
    setStyleSheet(QStringLiteral("#pageLoadingOverlay { background-color: rgba(245, 247, 251, 210); }"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);

    _spinner = new LoadingSpinner(this);
    _title = new QLabel(QStringLiteral("Đang tải dữ liệu…"), this);
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: 700; background: transparent;")
            .arg(palette.PRIMARY_DARK));
    _hint = new QLabel(QStringLiteral("Vui lòng đợi trong giây lát"), this);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(palette.TEXT_SECONDARY));

    layout->addWidget(_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(_title, 0, Qt::AlignHCenter);
    layout->addWidget(_hint, 0, Qt::AlignHCenter);

    // Hidden explicitly, or the cover would appear together with its parent when that is first
    // shown.
    hide();
}

void PageLoadingOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _spinner->start();
}

void PageLoadingOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _spinner->stop();
}
