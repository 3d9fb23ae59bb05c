#pragma once

#include "widgets/tours/tour_overlay.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

// The built-in tours, in the order of the help menu.
const QList<GuidedTour>& guided_tours();
// The built-in tour of an id; nullptr for an unknown id.
const GuidedTour* find_guided_tour(const QString& tour_id);
// The menu keys of the pages a tour opens or points at in the sidebar.
QStringList guided_tour_pages(const GuidedTour& tour);

// Texts that end many step bodies.
extern const QString TOUR_CLICK;
extern const QString TOUR_DROPDOWN;
extern const QString TOUR_MENU_GROUP;

// Runs the built-in tours over a host window: owns the host's overlay, keeps
// it over the host's whole area while the host is resized, and ends a running
// tour before another begins.
class TourManager : public QObject {
    Q_OBJECT
public:
    TourManager(QWidget* host, GuidedTourOverlay::ResolveTarget find_target,
                GuidedTourOverlay::KeyAction navigate, GuidedTourOverlay::KeyAction ensure_nav = {});

    // False for an unknown id (nothing changes then).
    bool start(const QString& tour_id);
    void stop();
    bool is_running() const;
    GuidedTourOverlay* overlay() const { return _overlay; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _host;
    GuidedTourOverlay* _overlay = nullptr;
};
