#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

// One stop of a tour: the card's texts, the page to open first (a menu key,
// empty for none) and the control to light up (an object name, empty for
// none).
struct TourStep {
    QString title;
    QString body;
    QString page;
    QString target;
    int pad = 10;
    // A click in the lit hole activates the control and moves on.
    bool click_advances = true;
};

struct GuidedTour {
    QString id;
    QString title;
    QList<TourStep> steps;
};

// Where the coach card and its arrow go for a lit hole (an empty hole when
// the step lights nothing up): beside a hole at the left edge (the menu),
// else below the hole, else above it, else in the middle.
struct CardPlacement {
    QRect card;
    bool pointer_visible = false;
    // "▲" under the hole, "▼" above it, "◀" to its right.
    QString pointer_text;
    QPoint pointer_pos;
};
CardPlacement place_tour_card(const QSize& host, const QRect& hole, int card_height);

// Dims its host, leaves a lit hole around the control of the current step and
// explains it on a coach card. The host owns it; it stays hidden until a tour
// starts and covers whatever rectangle the host gives it.
class GuidedTourOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int CARD_WIDTH = 360;
    static constexpr int CARD_MIN_HEIGHT = 160;
    static constexpr int MARGIN = 16;
    static constexpr int HOLE_RADIUS = 12;
    static constexpr int SMALL_TARGET = 36;
    static constexpr int SMALL_TARGET_SQUARE = 40;
    static constexpr int NAVIGATE_DELAY_MS = 380;
    static constexpr int APPLY_DELAY_MS = 80;
    static constexpr int RETRY_DELAY_MS = 220;
    static constexpr int ADVANCE_DELAY_MS = 280;

    using ResolveTarget = std::function<QWidget*(const QString& object_name)>;
    using KeyAction = std::function<void(const QString& key)>;

    explicit GuidedTourOverlay(QWidget* host);

    void configure(ResolveTarget resolve_target, KeyAction navigate, KeyAction ensure_nav = {});
    // A tour without steps is ignored.
    void start(const GuidedTour& tour);
    void stop();
    bool is_running() const;

    // What the overlay shows, for the window's tests and screenshots.
    int step_index() const { return _index; }
    // The current step is applied: its card, hole and pointer are in place.
    bool step_shown() const { return _step_shown; }
    QRect hole() const { return _hole; }
    QWidget* current_target() const { return _target; }
    QFrame* card() const { return _card; }
    QLabel* pointer() const { return _pointer; }
    QLabel* meta_label() const { return _meta; }
    QLabel* title_label() const { return _title; }
    QLabel* body_label() const { return _body; }
    QPushButton* dismiss_button() const { return _dismiss; }
    QPushButton* forward_button() const { return _forward; }

signals:
    void finished();
    void step_changed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _build_card();
    void _style_card();
    void _begin_step();
    void _apply_step(int run, int index, bool retried);
    void _next();
    void _activate_target();
    void _place_card();
    QRect _rect_in_overlay(QWidget* widget) const;
    // A timer callback belongs to one run and one step; a later start or a
    // step the user already left makes it stale.
    bool _still_on(int run, int index) const;

    ResolveTarget _resolve_target;
    KeyAction _navigate;
    KeyAction _ensure_nav;

    QString _tour_title;
    QList<TourStep> _steps;
    int _index = 0;
    int _run = 0;
    bool _advancing = false;
    bool _step_shown = false;
    TourStep _current;
    QPointer<QWidget> _target;
    QRect _hole;

    QFrame* _card = nullptr;
    QLabel* _meta = nullptr;
    QLabel* _title = nullptr;
    QLabel* _body = nullptr;
    QPushButton* _dismiss = nullptr;
    QPushButton* _forward = nullptr;
    QLabel* _pointer = nullptr;
};
