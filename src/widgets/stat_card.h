#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

struct StatCardOptions {
    int value_size = 30;  // px; never below 13
    bool compact = false;
    QString value_color;  // empty: the card's colour
};

// A card with a caption and one large value (dashboard figures, report counts).
class StatCard : public QFrame {
    Q_OBJECT
public:
    // An empty colour means the palette's primary colour at construction time.
    explicit StatCard(const QString& title, const QString& value = QStringLiteral("0"),
                      const QString& icon = {}, const QString& color = {}, QWidget* parent = nullptr,
                      const StatCardOptions& options = {});

    void set_value(const QString& value);

    QLabel* caption_label() const { return _caption; }
    QLabel* value_label() const { return _value; }

private:
    QLabel* _caption;
    QLabel* _value;
};

// Lines up the values of one row of cards: every caption gets the height of
// the row's tallest caption at its present width. Call it again when the
// cards change width; cards not laid out yet are left alone.
void align_card_values(const std::vector<StatCard*>& row);

struct SmoothRoundOptions {
    qreal radius = 16;
    QString gutter = QStringLiteral("#E6F3F9");
    std::optional<QString> border = QStringLiteral("#D6E4EE");  // nothing: no outline
    qreal border_width = 1.25;
};

// Paints over the square corners of its host in the colour of what surrounds
// the host (the gutter), so the host looks rounded with antialiased edges,
// which a widget mask cannot give. Mouse events pass through to the widgets
// underneath.
class SmoothRoundOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SmoothRoundOverlay(QWidget* host, const SmoothRoundOptions& options = {});

    void set_gutter(const QString& color);
    void set_border(const std::optional<QString>& color);
    void set_radius(qreal radius);
    // Covers the host again and stays above its other children.
    void fit_to_host();

    qreal radius() const { return _radius; }
    QColor gutter() const { return _gutter; }
    std::optional<QColor> border() const { return _border; }
    qreal border_width() const { return _border_width; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _host;
    qreal _radius;
    QColor _gutter;
    std::optional<QColor> _border;
    qreal _border_width;
};

struct SmoothRoundAttachOptions {
    qreal radius = 16;
    QString gutter = QStringLiteral("#E6F3F9");
    std::optional<QString> border = QStringLiteral("#D6E4EE");
};

// Gives the host its rounded-corner overlay, or updates the one it already has.
SmoothRoundOverlay* attach_smooth_round(QWidget* host, const SmoothRoundAttachOptions& options = {});
