#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

// The turning ring of the loading cover: a 270-degree arc in the primary
// colour over a faint full circle as its track. It turns only while its timer
// runs, so a hidden cover costs nothing.
class LoadingSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int SIZE = 44;
    static constexpr int INTERVAL_MS = 30;
    static constexpr int STEP_DEGREES = 10;

    explicit LoadingSpinner(QWidget* parent = nullptr);

    // Starting a running spinner keeps its timer as it is.
    void start();
    void stop();
    bool is_spinning() const { return _timer.isActive(); }
    // Degrees, 0 to 350; where the arc starts (Qt's angle direction).
    int angle() const { return _angle; }
    // One step of the turn, as the timer makes it.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
};

// A translucent cover with a spinner and a waiting text, laid over a page (or
// the main window's page stack) while a reload blocks the GUI thread. Hidden
// when made; showing starts the spinner and hiding stops it. Whoever shows it
// sizes and raises it.
class PageLoadingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit PageLoadingOverlay(QWidget* parent = nullptr);

    LoadingSpinner* spinner() const { return _spinner; }
    QLabel* title_label() const { return _title; }
    QLabel* hint_label() const { return _hint; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LoadingSpinner* _spinner;
    QLabel* _title;
    QLabel* _hint;
};
