#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

// Icons of controls are drawn in code as one-colour line art, so the program
// ships no icon images and every icon follows whatever colour it is asked for.

// Action-icon colours. They do not follow the theme; only the tone "primary"
// does (see tone_icon_color).
inline const QString ICON_BLUE = QStringLiteral("#007ACC");
inline const QString ICON_WHITE = QStringLiteral("#FFFFFF");
inline const QString ICON_RED = QStringLiteral("#EF4444");
inline const QString ICON_GREEN = QStringLiteral("#22C55E");
inline const QString ICON_GRAY = QStringLiteral("#475569");

// Emoji and symbols that callers may use in place of an action-icon kind
// (keys are single code points, without variation selectors).
extern const QHash<QString, QString> EMOJI_TO_KIND;
// Every action-icon kind that has a drawing of its own.
extern const QStringList APP_ICON_KINDS;
// Menu key -> menu drawing.
extern const QHash<QString, QString> MENU_ICON_DRAWINGS;

// The action-icon kind for a kind or an alias; empty text is "default", and an
// unknown word comes back unchanged (it later paints the default symbol).
QString resolve_icon_kind(const QString& kind_or_alias);

// The icon colour for a button tone: white on a dark (filled) background,
// else red, green or grey for "danger", "success" and "muted", and the live
// primary colour for "primary" and any other tone.
QString tone_icon_color(const QString& tone, bool on_dark = false);

// Stroke width of an action icon painted into a rectangle that wide.
qreal app_icon_pen_width(qreal width);

// Paints one action icon (a circle with the kind's symbol) into the rectangle.
void draw_app_icon(QPainter& painter, const QString& kind, const QRectF& rect, const QColor& color);

// A new transparent size-by-size pixmap with the icon. Nothing is cached:
// a caller that repaints after a theme change gets the new colour.
QPixmap icon_pixmap(const QString& kind, const QString& color = ICON_BLUE, int size = 22);
QIcon icon_qicon(const QString& kind, const QString& color = ICON_BLUE, int size = 22);

// Paints an icon of size by size pixels, in the colour, onto a transparent image.
using IconFilePainter = std::function<void(QPainter& painter, int size, const QColor& color)>;

// The folder of painted icon files: `icons` in the user's cache folder.
QString icon_cache_folder();

// A painted icon as a PNG file, for the places that can only name a file
// (style sheets, some QIcon uses). Every such file lives in
// icon_cache_folder(), under a name made of the kind, the size, the colour
// and the program's version, so users, versions and colours never share a
// file. A file already there is used as it is; a new one is written to a
// temporary name and renamed, so no reader ever sees half a file. The kind
// names the drawing (letters, digits, '-' and '_'). The path comes back even
// when the file could not be written; the icon then shows empty.
QString cached_icon_file(const QString& kind, int size, const QColor& color, const IconFilePainter& paint);

// The icon size that suits a round button of that size.
QSize preferred_icon_size(int button_size = 34);

// The drawing key for a menu key: the key itself when it has a drawing, else "default".
QString icon_kind_for(const QString& menu_key);

// The line drawing of a menu key, 22 by 22. Clicks pass through it to the row
// that holds it.
class MenuIcon : public QWidget {
    Q_OBJECT
public:
    MenuIcon(const QString& kind, const QString& color, QWidget* parent = nullptr);

    QString kind() const { return _kind; }
    QString color() const { return _color; }
    void set_color(const QString& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _kind;
    QString _color;
};
