/*
 * Paints ringed action icons and small menu icons from strokes in code, in whatever colour is
 * asked for. Two tables of painting functions do the drawing: draw_app_icon() picks an action
 * symbol after an emoji has been turned into its kind, and MenuIcon goes from menu key to drawing
 * name to drawing. The caller of a table function sets pen, brush and antialiasing first; the
 * function places the strokes. Names that are not found end at the "default" entry of either
 * table. A separate helper stores a painted icon as a PNG in the cache folder and returns its
 * path.
 */
#include "widgets/icons.h"

#include "config/settings.h"
#include "widgets/styles.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <functional>

// Several signs may lead to one kind. A key has to equal the whole trimmed text, so a sign
// followed by a word is not recognised. The values are keys of action_symbols(); a value without a
// symbol there would be drawn as the plain circle.
const QHash<QString, QString> EMOJI_TO_KIND = {
    {QStringLiteral("\U0001F50D"), QStringLiteral("search")},
    {QStringLiteral("\u2B07"), QStringLiteral("download")},
    {QStringLiteral("\u2193"), QStringLiteral("download")},
    {QStringLiteral("\u2B06"), QStringLiteral("upload")},
    {QStringLiteral("\u2191"), QStringLiteral("upload")},
    {QStringLiteral("\uFF0B"), QStringLiteral("plus")},
    {QStringLiteral("\u2795"), QStringLiteral("plus")},
    {QStringLiteral("+"), QStringLiteral("plus")},
    {QStringLiteral("\u2715"), QStringLiteral("close")},
    {QStringLiteral("\u2716"), QStringLiteral("close")},
    {QStringLiteral("\u00D7"), QStringLiteral("close")},
    {QStringLiteral("\u274C"), QStringLiteral("close")},
    {QStringLiteral("\u2705"), QStringLiteral("check")},
    {QStringLiteral("\u2714"), QStringLiteral("check")},
    {QStringLiteral("\u2713"), QStringLiteral("check")},
    {QStringLiteral("\u2753"), QStringLiteral("help")},
    {QStringLiteral("?"), QStringLiteral("help")},
    {QStringLiteral("\U0001F465"), QStringLiteral("people")},
    {QStringLiteral("\U0001F464"), QStringLiteral("person")},
    {QStringLiteral("\u2611"), QStringLiteral("check")},
    {QStringLiteral("\u2610"), QStringLiteral("uncheck")},
    {QStringLiteral("\U0001F5A8"), QStringLiteral("print")},
    {QStringLiteral("\U0001F310"), QStringLiteral("globe")},
    {QStringLiteral("\U0001F4DD"), QStringLiteral("edit")},
    {QStringLiteral("\U0001F5D1"), QStringLiteral("trash")},
    {QStringLiteral("\u23F1"), QStringLiteral("history")},
    {QStringLiteral("\U0001F4C2"), QStringLiteral("folder")},
    {QStringLiteral("\U0001F4C4"), QStringLiteral("file")},
};

// Holds the same names as the keys of action_symbols(). Nothing ties the two together, so a new
// symbol has to be entered in both places.
const QStringList APP_ICON_KINDS = {
    QStringLiteral("plus"),   QStringLiteral("close"),    QStringLiteral("check"),   QStringLiteral("help"),
    QStringLiteral("search"), QStringLiteral("download"), QStringLiteral("upload"),  QStringLiteral("people"),
    QStringLiteral("person"), QStringLiteral("globe"),    QStringLiteral("print"),   QStringLiteral("edit"),
    QStringLiteral("trash"),  QStringLiteral("history"),  QStringLiteral("uncheck"), QStringLiteral("folder"),
    QStringLiteral("file"),   QStringLiteral("logout"),   QStringLiteral("default"),
};

// From menu key to drawing name: the values are keys of menu_drawings(), and some differ from the
// menu key, as "rooms" is drawn as "door". The names are separate from the action kinds: "check"
// exists in both tables with different strokes.
const QHash<QString, QString> MENU_ICON_DRAWINGS = {
    {QStringLiteral("dashboard"), QStringLiteral("dashboard")},
    {QStringLiteral("centers"), QStringLiteral("building")},
    {QStringLiteral("center_info"), QStringLiteral("info")},
    {QStringLiteral("branches"), QStringLiteral("pin")},
    {QStringLiteral("students"), QStringLiteral("student")},
    {QStringLiteral("teachers"), QStringLiteral("person")},
    {QStringLiteral("staff"), QStringLiteral("people")},
    {QStringLiteral("classes"), QStringLiteral("board")},
    {QStringLiteral("curriculum"), QStringLiteral("book")},
    {QStringLiteral("rooms"), QStringLiteral("door")},
    {QStringLiteral("proposals"), QStringLiteral("list")},
    {QStringLiteral("schedule"), QStringLiteral("calendar")},
    {QStringLiteral("holidays"), QStringLiteral("island")},
    {QStringLiteral("attendance"), QStringLiteral("check")},
    {QStringLiteral("tuition"), QStringLiteral("money")},
    {QStringLiteral("learning"), QStringLiteral("chart")},
    {QStringLiteral("placement"), QStringLiteral("flask")},
    {QStringLiteral("finance"), QStringLiteral("ledger")},
    {QStringLiteral("inventory"), QStringLiteral("box")},
    {QStringLiteral("reports"), QStringLiteral("doc_chart")},
    {QStringLiteral("files"), QStringLiteral("folder")},
    {QStringLiteral("users"), QStringLiteral("lock")},
    {QStringLiteral("settings"), QStringLiteral("gear")},
};

namespace {

// Qt measures arcs in sixteenths of a degree.
int arc_units(qreal degrees) {
    // 20 degrees become 320 units. Angles start at three o'clock and run counter-clockwise, so a
    // span from 0 to 180 is the upper half of an ellipse.
    return qRound(degrees * 16);
}

// The line stays open: the last point is not joined to the first.
void polyline(QPainter& p, std::initializer_list<QPointF> points) {
    p.drawPolyline(QPolygonF(QList<QPointF>(points)));
}

// ---- action icons -------------------------------------------------------

struct Box {
    // Copies the edges and the middle once so the drawings can name them briefly. With QRectF the
    // right edge is left plus width, without the one-pixel difference that QRect has.
    qreal L, T, R, B, W, H, cx, cy;
    explicit Box(const QRectF& r)
        : L(r.left()),
          T(r.top()),
          R(r.right()),
          B(r.bottom()),
          W(r.width()),
          H(r.height()),
          cx(r.center().x()),
          cy(r.center().y()) {}
};

using ActionSymbol = std::function<void(QPainter&, const QRectF& circle, const Box& i)>;

// Built at the first call and kept. Each function gets the ring's rectangle and the smaller box
// inside it; most draw in the box, while "help", "globe" and "uncheck" measure from the ring.
// Fractions of the box grow with the icon, but plain numbers are pixels and stay the same at every
// size.
const QHash<QString, ActionSymbol>& action_symbols() {
    static const QHash<QString, ActionSymbol> symbols = {
        {QStringLiteral("plus"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawLine(QPointF(i.L, i.cy), QPointF(i.R, i.cy));
             p.drawLine(QPointF(i.cx, i.T), QPointF(i.cx, i.B));
         }},
        {QStringLiteral("close"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawLine(QPointF(i.L, i.T), QPointF(i.R, i.B));
             p.drawLine(QPointF(i.R, i.T), QPointF(i.L, i.B));
         }},
        {QStringLiteral("check"),
         [](QPainter& p, const QRectF&, const Box& i) {
             // Starts slightly below the middle of the left edge, turns at the bottom a little
             // left of the centre and ends in the top right corner.
             polyline(p,
                      {QPointF(i.L, i.cy + 0.05 * i.H), QPointF(i.cx - 0.08 * i.W, i.B), QPointF(i.R, i.T)});
         }},
        {QStringLiteral("help"),
         [](QPainter& p, const QRectF& c, const Box&) {
             QFont font(UI_FONT_FAMILY);
             font.setBold(true);
             // Text needs its own size: a ring 40 high gives 19 points, and one of 20.6 gives 9,
             // which is raised to 10. The font set here stays on the painter until draw_app_icon()
             // restores it.
             font.setPointSize(std::max(10, static_cast<int>(0.48 * c.height())));
             p.setFont(font);
             p.drawText(c, Qt::AlignCenter, QStringLiteral("?"));
         }},
        {QStringLiteral("search"),
         [](QPainter& p, const QRectF&, const Box& i) {
             const QRectF lens(i.L, i.T, 0.62 * i.W, 0.62 * i.H);
             p.drawEllipse(lens);
             // The handle starts at the corner of the lens's bounding box, which lies a little
             // outside the round lens itself.
             p.drawLine(lens.bottomRight(), QPointF(i.R, i.B));
         }},
        {QStringLiteral("download"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawLine(QPointF(i.cx, i.T), QPointF(i.cx, i.B - 2));
             p.drawLine(QPointF(i.L, i.B - 2), QPointF(i.cx, i.B + 1));
             p.drawLine(QPointF(i.R, i.B - 2), QPointF(i.cx, i.B + 1));
             // This bar lies below the box but still inside the ring. In a 24-pixel icon the ring
             // is about 6.1 wide on either side of the middle at that height, and the bar reaches
             // about 5.8.
             p.drawLine(QPointF(i.L, i.B + 2.5), QPointF(i.R, i.B + 2.5));
         }},
        {QStringLiteral("upload"),
         [](QPainter& p, const QRectF&, const Box& i) {
             // The arrow is the download arrow turned over; the base line stays at the bottom in
             // both.
             p.drawLine(QPointF(i.cx, i.B), QPointF(i.cx, i.T + 2));
             p.drawLine(QPointF(i.L, i.T + 2), QPointF(i.cx, i.T - 1));
             p.drawLine(QPointF(i.R, i.T + 2), QPointF(i.cx, i.T - 1));
             p.drawLine(QPointF(i.L, i.B + 2.5), QPointF(i.R, i.B + 2.5));
         }},
        {QStringLiteral("people"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawEllipse(QRectF(i.L + 1, i.T, 0.32 * i.W, 0.32 * i.H));
             // The shoulders are the top of an ellipse, from 20 to 160 degrees. The right-hand
             // figure starts at 0, so its shoulder line comes down further on the outer side.
             p.drawArc(QRectF(i.L, i.cy - 1, 0.48 * i.W, 0.55 * i.H), arc_units(20), arc_units(140));
             p.drawEllipse(QRectF(i.R - 0.42 * i.W, i.T + 1, 0.34 * i.W, 0.34 * i.H));
             p.drawArc(QRectF(i.R - 0.55 * i.W, i.cy - 1.5, 0.55 * i.W, 0.55 * i.H), arc_units(0),
                       arc_units(160));
         }},
        {QStringLiteral("person"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawEllipse(QRectF(i.cx - 0.22 * i.W, i.T, 0.44 * i.W, 0.4 * i.H));
             // The rectangle describes the full ellipse, but half of it is drawn: the shoulders
             // take 0.325 of the box height, not 0.65.
             p.drawArc(QRectF(i.L, i.cy - 1, i.W, 0.65 * i.H), arc_units(0), arc_units(180));
         }},
        {QStringLiteral("globe"),
         [](QPainter& p, const QRectF& c, const Box&) {
             const qreal ccx = c.center().x();
             const qreal ccy = c.center().y();
             // The ring already drawn by draw_app_icon() serves as the outline of the globe, so a
             // meridian and two parallels are enough.
             p.drawEllipse(QRectF(ccx - 0.18 * c.width(), c.top() + 2, 0.36 * c.width(), c.height() - 4));
             for (const qreal y : {ccy - 0.12 * c.height(), ccy + 0.14 * c.height()})
                 p.drawLine(QPointF(c.left() + 3, y), QPointF(c.right() - 3, y));
         }},
        {QStringLiteral("print"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawRoundedRect(QRectF(i.L + 1, i.T + 0.35 * i.H, i.W - 2, 0.4 * i.H), 1.5, 1.5);
             p.drawRect(QRectF(i.L + 3, i.T, i.W - 6, 0.35 * i.H));
             p.drawRect(QRectF(i.L + 3, i.B - 0.28 * i.H, i.W - 6, 0.28 * i.H));
         }},
        {QStringLiteral("edit"),
         [](QPainter& p, const QRectF&, const Box& i) {
             // In a square icon the three lines lie on one diagonal and read as a single stroke
             // that passes the box by one pixel at both ends.
             p.drawLine(QPointF(i.L + 2, i.B - 2), QPointF(i.R - 2, i.T + 2));
             p.drawLine(QPointF(i.R - 2, i.T + 2), QPointF(i.R + 1, i.T - 1));
             p.drawLine(QPointF(i.L + 2, i.B - 2), QPointF(i.L - 1, i.B + 1));
         }},
        {QStringLiteral("trash"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawLine(QPointF(i.L, i.T + 3), QPointF(i.R, i.T + 3));
             p.drawLine(QPointF(i.cx - 3, i.T), QPointF(i.cx + 3, i.T));
             p.drawRoundedRect(QRectF(i.L + 1.5, i.T + 3, i.W - 3, i.H - 4), 1, 1);
             p.drawLine(QPointF(i.cx, i.T + 6), QPointF(i.cx, i.B - 2));
         }},
        {QStringLiteral("history"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawEllipse(QRectF(i.L, i.T, i.W, i.H));
             p.drawLine(QPointF(i.cx, i.cy), QPointF(i.cx, i.T + 2));
             p.drawLine(QPointF(i.cx, i.cy), QPointF(i.R - 2, i.cy + 2));
         }},
        {QStringLiteral("uncheck"),
         [](QPainter& p, const QRectF& c, const Box&) {
             // Inset by 0.28 of the ring instead of the usual 0.22, which makes the empty square
             // smaller than the other symbols: a ring of 20.6 leaves a square of about 9.
             const qreal dx = 0.28 * c.width();
             const qreal dy = 0.28 * c.height();
             p.drawRoundedRect(c.adjusted(dx, dy, -dx, -dy), 1.5, 1.5);
         }},
        {QStringLiteral("folder"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawRoundedRect(QRectF(i.L, i.T + 4, i.W, i.H - 4), 1.5, 1.5);
             polyline(p, {QPointF(i.L, i.T + 4), QPointF(i.L + 0.4 * i.W, i.T + 4),
                          QPointF(i.L + 0.5 * i.W, i.T)});
         }},
        {QStringLiteral("file"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawRoundedRect(QRectF(i.L, i.T, i.W, i.H), 1.5, 1.5);
             // Fixed distances from the top: a larger icon keeps its three text lines near the
             // upper edge of the sheet.
             for (const qreal y : {i.T + 3, i.T + 6, i.T + 9})
                 p.drawLine(QPointF(i.L + 2, y), QPointF(i.R - 2, y));
         }},
        {QStringLiteral("logout"),
         [](QPainter& p, const QRectF&, const Box& i) {
             p.drawRoundedRect(QRectF(i.L, i.T, 0.55 * i.W, i.H), 1.5, 1.5);
             // The arrow starts one pixel beyond the door's right edge, so the two shapes do not
             // touch.
             p.drawLine(QPointF(i.L + 0.55 * i.W + 1, i.cy), QPointF(i.R, i.cy));
             p.drawLine(QPointF(i.R - 3, i.cy - 3), QPointF(i.R, i.cy));
             p.drawLine(QPointF(i.R - 3, i.cy + 3), QPointF(i.R, i.cy));
         }},
        {QStringLiteral("default"),
         [](QPainter& p, const QRectF&, const Box& i) { p.drawEllipse(QRectF(i.L, i.T, i.W, i.H)); }},
    };
    return symbols;
}

// ---- menu drawings ------------------------------------------------------

// Every menu drawing uses the same 17-pixel box, whatever the widget's size.
const QRectF MENU_BOX(2.5, 2.5, 17, 17);

// Takes a off the left and right and b off the top and bottom: the menu box shrunk by 2 and 2 is
// 13 x 13 and starts at 4.5.
QRectF shrunk(const QRectF& r, qreal a, qreal b) {
    return r.adjusted(a, b, -a, -b);
}

// The third argument is the full width, not the radius.
QRectF circle_at(qreal cx, qreal cy, qreal diameter) {
    return QRectF(cx - diameter / 2, cy - diameter / 2, diameter, diameter);
}

// A bar that rises from `base` by `height` at x.
void bar(QPainter& p, qreal x, qreal base, qreal height) {
    p.drawLine(QPointF(x, base), QPointF(x, base - height));
}

using MenuDrawing = std::function<void(QPainter&, const QRectF& r, const Box& b)>;

// These drawings count in plain pixels, because the box runs from 2.5 to 19.5 with its middle at
// 11 in every menu icon. They would not scale if they were handed another box.
const QHash<QString, MenuDrawing>& menu_drawings() {
    static const QHash<QString, MenuDrawing> drawings = {
        {QStringLiteral("dashboard"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRoundedRect(QRectF(b.L, b.T + 1, b.W, b.H - 5), 2, 2);
             p.drawLine(QPointF(b.cx - 3, b.B - 1), QPointF(b.cx + 3, b.B - 1));
             // The bars stand on 12.5 inside a frame that reaches from 3.5 to 15.5; the tallest
             // ends at 5.5, two pixels under the frame's top.
             bar(p, b.L + 4, b.B - 7, 4);
             bar(p, b.L + 8, b.B - 7, 7);
             bar(p, b.L + 12, b.B - 7, 5);
         }},
        {QStringLiteral("building"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRect(QRectF(b.L + 3, b.T + 3, b.W - 6, b.H - 4));
             for (const QPointF& corner : {QPointF(b.L + 5.5, b.T + 5.5), QPointF(b.R - 8.5, b.T + 5.5),
                                           QPointF(b.L + 5.5, b.T + 10.5), QPointF(b.R - 8.5, b.T + 10.5)})
                 p.drawRect(QRectF(corner, QSizeF(3, 3)));
             // The door ends at 18.5, exactly on the lower edge of the building.
             p.drawRect(QRectF(b.cx - 2, b.B - 5, 4, 4));
         }},
        // The center's own details: an "i" in a ring.
        {QStringLiteral("info"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawEllipse(circle_at(b.cx, b.cy, 15));
             // Narrower than the 1.6 pen, so the outline closes over the middle and reads as a
             // filled dot.
             p.drawEllipse(circle_at(b.cx, b.T + 5, 1.2));
             p.drawLine(QPointF(b.cx, b.cy - 1.5), QPointF(b.cx, b.B - 4));
         }},
        // A campus: a map pin with its hole.
        {QStringLiteral("pin"),
         [](QPainter& p, const QRectF&, const Box& b) {
             QPainterPath pin;
             const QRectF head(b.cx - 6, b.T + 0.5, 12, 12);
             pin.moveTo(b.cx, b.B - 0.5);
             // This point has to be where the arc begins. The head has radius 6 and its centre at
             // T + 6.5; at 210 degrees that is 5.2 to the left and 3 below, so T + 9.5. Another
             // value would add a short extra line.
             pin.lineTo(b.cx - 5.2, b.T + 9.5);
             // The negative span runs clockwise over the top, from 210 down to -30 degrees.
             // Closing the path then draws the right-hand side back to the tip.
             pin.arcTo(head, 210, -240);
             pin.closeSubpath();
             p.drawPath(pin);
             p.drawEllipse(circle_at(b.cx, head.center().y(), 4.4));
         }},
        // A learner: a mortarboard over the shoulders.
        {QStringLiteral("student"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawPolygon(QPolygonF({QPointF(b.cx, b.T + 1), QPointF(b.R - 1, b.T + 4.5),
                                      QPointF(b.cx, b.T + 8), QPointF(b.L + 1, b.T + 4.5)}));
             // The cap hangs from the lower edges of the board: 4.5 in from the side, the board's
             // edge lies at about T + 6.1.
             polyline(p,
                      {QPointF(b.L + 4.5, b.T + 6.2), QPointF(b.L + 4.5, b.T + 9.5), QPointF(b.cx, b.T + 11),
                       QPointF(b.R - 4.5, b.T + 9.5), QPointF(b.R - 4.5, b.T + 6.2)});
             p.drawLine(QPointF(b.R - 1, b.T + 4.5), QPointF(b.R - 1, b.T + 9));
             // The ellipse reaches four pixels below the box, but its drawn upper half ends
             // exactly at the bottom edge.
             p.drawArc(QRectF(b.L + 3, b.B - 4, b.W - 6, 8), arc_units(0), arc_units(180));
         }},
        // A class: a board on its stand.
        {QStringLiteral("board"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRoundedRect(QRectF(QPointF(b.L + 1, b.T + 1.5), QPointF(b.R - 1, b.B - 5)), 1.5, 1.5);
             p.drawLine(QPointF(b.L + 4, b.T + 5.5), QPointF(b.cx + 2, b.T + 5.5));
             p.drawLine(QPointF(b.L + 4, b.T + 8.5), QPointF(b.R - 5, b.T + 8.5));
             p.drawLine(QPointF(b.L + 5, b.B - 5), QPointF(b.L + 3, b.B - 0.5));
             p.drawLine(QPointF(b.R - 5, b.B - 5), QPointF(b.R - 3, b.B - 0.5));
         }},
        {QStringLiteral("person"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawEllipse(QRectF(b.cx - 3.2, b.T + 1.5, 6.4, 6.4));
             p.drawArc(QRectF(b.L + 2, b.cy - 1, b.W - 4, 11), arc_units(0), arc_units(180));
         }},
        {QStringLiteral("people"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawEllipse(QRectF(b.L + 2, b.T + 2, 5.5, 5.5));
             // This arc starts at 20 degrees instead of 0, which cuts the left figure's line short
             // on the side of the other figure.
             p.drawArc(QRectF(b.L + 0.5, b.cy - 1, 9, 10), arc_units(20), arc_units(160));
             p.drawEllipse(QRectF(b.R - 8, b.T + 1.5, 5.8, 5.8));
             p.drawArc(QRectF(b.R - 10.5, b.cy - 1.5, 10, 11), arc_units(0), arc_units(180));
         }},
        {QStringLiteral("book"),
         [](QPainter& p, const QRectF& r, const Box& b) {
             p.drawRoundedRect(shrunk(r, 1.5, 1), 1.5, 1.5);
             p.drawLine(QPointF(b.cx, b.T + 2), QPointF(b.cx, b.B - 2));
             p.drawLine(QPointF(b.L + 4, b.T + 5), QPointF(b.cx - 1.5, b.T + 5));
             p.drawLine(QPointF(b.cx + 1.5, b.T + 5), QPointF(b.R - 4, b.T + 5));
         }},
        {QStringLiteral("door"),
         [](QPainter& p, const QRectF& r, const Box& b) {
             p.drawRoundedRect(shrunk(r, 3.5, 1), 1.5, 1.5);
             p.drawEllipse(QRectF(b.R - 8, b.cy - 1, 2.2, 2.2));
         }},
        {QStringLiteral("list"),
         [](QPainter& p, const QRectF&, const Box& b) {
             // The rows lie at 6.5, 11 and 15.5, evenly 4.5 apart. The bullet is 2.4 high and
             // moved up by 1.2, so it is centred on its line.
             for (const qreal y : {b.T + 4, b.cy, b.B - 4}) {
                 p.drawEllipse(QRectF(b.L + 2.5, y - 1.2, 2.4, 2.4));
                 p.drawLine(QPointF(b.L + 7, y), QPointF(b.R - 2.5, y));
             }
         }},
        {QStringLiteral("calendar"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRoundedRect(QRectF(QPointF(b.L + 1.5, b.T + 3), QPointF(b.R - 1.5, b.B - 1)), 1.5, 1.5);
             p.drawLine(QPointF(b.L + 1.5, b.T + 7), QPointF(b.R - 1.5, b.T + 7));
             // The two rings cross the sheet's top edge, which lies at T + 3, and stop above the
             // header line at T + 7.
             for (const qreal x : {b.L + 6, b.R - 6})
                 p.drawLine(QPointF(x, b.T + 1.5), QPointF(x, b.T + 5));
         }},
        {QStringLiteral("island"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawEllipse(QRectF(b.L + 3, b.T + 3, 8, 8));
             p.drawArc(QRectF(b.L + 1, b.B - 8, b.W - 2, 8), arc_units(0), arc_units(180));
         }},
        {QStringLiteral("check"),
         [](QPainter& p, const QRectF& r, const Box& b) {
             p.drawRoundedRect(shrunk(r, 2, 2), 2, 2);
             polyline(
                 p, {QPointF(b.L + 5.5, b.cy), QPointF(b.cx - 0.5, b.B - 5.5), QPointF(b.R - 5, b.T + 5.5)});
         }},
        {QStringLiteral("money"),
         [](QPainter& p, const QRectF& r, const Box& b) {
             // Leaves a note of 15 x 10 with the coin of 6 in its middle.
             p.drawRoundedRect(shrunk(r, 1, 3.5), 2, 2);
             p.drawEllipse(circle_at(b.cx, b.cy, 6));
         }},
        {QStringLiteral("chart"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawLine(QPointF(b.L + 2, b.B - 2), QPointF(b.R - 1, b.B - 2));
             p.drawLine(QPointF(b.L + 2, b.B - 2), QPointF(b.L + 2, b.T + 2));
             p.drawLine(QPointF(b.L + 5, b.B - 2), QPointF(b.L + 5, b.B - 7));
             p.drawLine(QPointF(b.L + 9, b.B - 2), QPointF(b.L + 9, b.B - 11));
             p.drawLine(QPointF(b.L + 13, b.B - 2), QPointF(b.L + 13, b.B - 8));
             // The first three points of the curve lie two pixels above their columns, so a
             // changed column height needs its point moved as well.
             polyline(p, {QPointF(b.L + 5, b.B - 9), QPointF(b.L + 9, b.B - 13), QPointF(b.L + 13, b.B - 10),
                          QPointF(b.R - 3, b.T + 4)});
         }},
        {QStringLiteral("flask"),
         [](QPainter& p, const QRectF&, const Box& b) {
             for (const qreal x : {b.cx - 3, b.cx + 3})
                 p.drawLine(QPointF(x, b.T + 2), QPointF(x, b.T + 7));
             p.drawLine(QPointF(b.cx - 4.5, b.T + 2), QPointF(b.cx + 4.5, b.T + 2));
             // Begins and ends at the lower ends of the neck lines, so the neck stays open between
             // them.
             polyline(p, {QPointF(b.cx - 3, b.T + 7), QPointF(b.L + 3, b.B - 2), QPointF(b.R - 3, b.B - 2),
                          QPointF(b.cx + 3, b.T + 7)});
         }},
        {QStringLiteral("ledger"),
         [](QPainter& p, const QRectF& r, const Box& b) {
             p.drawRoundedRect(shrunk(r, 2, 1), 1.5, 1.5);
             p.drawLine(QPointF(b.L + 6, b.T + 1), QPointF(b.L + 6, b.B - 1));
             for (const qreal y : {b.T + 5, b.T + 9, b.T + 13})
                 p.drawLine(QPointF(b.L + 8.5, y), QPointF(b.R - 4.5, y));
         }},
        {QStringLiteral("box"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRoundedRect(QRectF(QPointF(b.L + 2, b.T + 4), QPointF(b.R - 2, b.B - 1)), 1.5, 1.5);
             p.drawLine(QPointF(b.L + 2, b.T + 7), QPointF(b.R - 2, b.T + 7));
             p.drawLine(QPointF(b.cx, b.T + 4), QPointF(b.cx, b.B - 1));
             polyline(p, {QPointF(b.L + 2, b.T + 4), QPointF(b.cx, b.T + 1.5), QPointF(b.R - 2, b.T + 4)});
         }},
        {QStringLiteral("doc_chart"),
         [](QPainter& p, const QRectF& r, const Box& b) {
             p.drawRoundedRect(shrunk(r, 2, 0.5), 1.5, 1.5);
             bar(p, b.L + 5, b.B - 4, 3);
             bar(p, b.L + 8.5, b.B - 4, 6);
             bar(p, b.L + 12, b.B - 4, 4);
         }},
        {QStringLiteral("folder"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRoundedRect(QRectF(b.L + 1.5, b.T + 5, b.W - 3, b.H - 6.5), 1.5, 1.5);
             // The tab reaches from T + 2.5 to T + 6.5 and overlaps the folder body, which begins
             // at T + 5.
             p.drawRoundedRect(QRectF(b.L + 1.5, b.T + 2.5, 7, 4), 1, 1);
         }},
        {QStringLiteral("lock"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawRoundedRect(QRectF(b.L + 3.5, b.cy - 1, b.W - 7, 9), 1.5, 1.5);
             // The shackle is the upper half of its ellipse, so it ends at T + 6.
             p.drawArc(QRectF(b.cx - 4, b.T + 1.5, 8, 9), arc_units(0), arc_units(180));
         }},
        {QStringLiteral("gear"),
         [](QPainter& p, const QRectF&, const Box& b) {
             p.drawEllipse(circle_at(b.cx, b.cy, 6.4));
             p.drawEllipse(circle_at(b.cx, b.cy, 14));
             // The four teeth cross the outer ring, whose radius is 7: they run from 7.5 to 5
             // pixels away from the centre.
             p.drawLine(QPointF(b.cx, b.T + 1), QPointF(b.cx, b.T + 3.5));
             p.drawLine(QPointF(b.cx, b.B - 1), QPointF(b.cx, b.B - 3.5));
             p.drawLine(QPointF(b.L + 1, b.cy), QPointF(b.L + 3.5, b.cy));
             p.drawLine(QPointF(b.R - 1, b.cy), QPointF(b.R - 3.5, b.cy));
         }},
        {QStringLiteral("default"),
         [](QPainter& p, const QRectF& r, const Box&) { p.drawRoundedRect(shrunk(r, 2, 2), 2, 2); }},
    };
    return drawings;
}

}  // namespace

// Turns an emoji or sign into its kind. Empty text gives "default"; other text comes back trimmed
// but unchecked, in its own case, so whoever looks it up has to handle a name without a symbol.
QString resolve_icon_kind(const QString& kind_or_alias) {
    const QString text = kind_or_alias.trimmed();
    if (text.isEmpty())
        return QStringLiteral("default");
    const auto alias = EMOJI_TO_KIND.constFind(text);
    return alias != EMOJI_TO_KIND.constEnd() ? alias.value() : text;
}

QString tone_icon_color(const QString& tone, bool on_dark) {
    // A dark background overrides the tone: even "danger" is white there. An unknown or empty tone
    // gets the primary colour of the current palette.
    if (on_dark)
        return ICON_WHITE;
    if (tone == u"danger")
        return ICON_RED;
    if (tone == u"success")
        return ICON_GREEN;
    if (tone == u"muted")
        return ICON_GRAY;
    return Palette::current().PRIMARY_COLOR;
}

qreal app_icon_pen_width(qreal width) {
    // The lower limit holds up to a width of 20; from there the line grows, to 1.61 at 23 and 2.8
    // at 40.
    return std::max(1.4, 0.07 * width);
}

void draw_app_icon(QPainter& painter, const QString& kind, const QRectF& rect, const QColor& color) {
    // Pen and brush are changed here, and the "help" symbol changes the font. The matching restore
    // gives the caller's painter back unchanged, so a symbol function must not return past it by
    // throwing.
    painter.save();
    QPen pen(color, app_icon_pen_width(rect.width()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // Strokes lie half outside their shape. At a width of 23 that half is 0.8, so the inset of 1.2
    // keeps the ring within the rectangle.
    const QRectF circle = rect.adjusted(1.2, 1.2, -1.2, -1.2);
    painter.drawEllipse(circle);
    // A 24-pixel icon has a rectangle of 23, a ring of 20.6 and an inset of 4.53 on each side,
    // which leaves the symbol a box of about 11.5.
    const qreal dx = 0.22 * circle.width();
    const qreal dy = 0.22 * circle.height();
    const Box inner(circle.adjusted(dx, dy, -dx, -dy));

    const auto& symbols = action_symbols();
    auto symbol = symbols.constFind(resolve_icon_kind(kind));
    // The second search must succeed, because its result is used without a further test: the
    // "default" entry has to stay in the table.
    if (symbol == symbols.constEnd())
        symbol = symbols.constFind(QStringLiteral("default"));
    symbol.value()(painter, circle, inner);
    painter.restore();
}

QPixmap icon_pixmap(const QString& kind, const QString& color, int size) {
    // A size of zero or less would give a null pixmap that cannot be painted on.
    const int side = std::max(1, size);
    QPixmap pixmap(side, side);
    // A new pixmap has undefined content, and the area around the ring is not painted over later.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    draw_app_icon(painter, kind, QRectF(0.5, 0.5, side - 1, side - 1), QColor(color));
    // The painter has to let go of the pixmap before it is returned.
    painter.end();
    return pixmap;
}

QIcon icon_qicon(const QString& kind, const QString& color, int size) {
    // The icon holds this one size. Qt shrinks it where needed but does not enlarge it, so the
    // size asked for should be the largest one shown.
    return QIcon(icon_pixmap(kind, color, size));
}

QSize preferred_icon_size(int button_size) {
    // Leaves five pixels on each side: a button of 36 gets an icon of 26. Below 28 the limit of 18
    // takes over, so the edge around the icon becomes narrower.
    const int side = std::max(18, button_size - 10);
    return QSize(side, side);
}

QString icon_kind_for(const QString& menu_key) {
    // Returns the menu key itself, not the name of the drawing; the paint event looks that up.
    return MENU_ICON_DRAWINGS.contains(menu_key) ? menu_key : QStringLiteral("default");
}

MenuIcon::MenuIcon(const QString& kind, const QString& color, QWidget* parent)
    : QWidget(parent), _kind(kind), _color(color) {
    // The 17-pixel menu box plus 2.5 on each side makes 22, so this size and the box have to
    // change together.
    setFixedSize(22, 22);
    // Clicks go through to the widget beneath, so the icon does not leave a dead spot in a menu
    // entry.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void MenuIcon::set_color(const QString& color) {
    _color = color;
    // Asks for a repaint later; the new colour is read from the stored text then.
    update();
}

void MenuIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One pen for all menu drawings: the functions in the table do not set their own, and without
    // a brush their shapes stay outlines.
    painter.setPen(QPen(QColor(_color), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);

    const auto& drawings = menu_drawings();
    // Two lookups in a row. "rooms" stays "rooms" and leads to "door". An unknown key becomes
    // "default", which is not a menu key, so the value is empty, the drawing is not found and the
    // next step takes the default one.
    auto drawing = drawings.constFind(MENU_ICON_DRAWINGS.value(icon_kind_for(_kind)));
    if (drawing == drawings.constEnd())
        drawing = drawings.constFind(QStringLiteral("default"));
    drawing.value()(painter, MENU_BOX, Box(MENU_BOX));
}

// ---------------------------------------------------------------------------
// Painted icon files

QString icon_cache_folder() {
    // Qt derives this place from the application's name, so the name should be set before the
    // first call. The folder is not created here.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("icons"));
}

// Returns the path of a PNG with the painted icon and paints it if the file does not exist yet.
// The painting function is not part of the file name: two functions used with the same kind, size
// and colour would share one file, so different pictures need different kinds. The kind also has
// to be usable in a file name.
QString cached_icon_file(const QString& kind, int size, const QColor& color, const IconFilePainter& paint) {
    const QString folder = icon_cache_folder();
    // Everything that changes the picture goes into the name. Opaque red at 16 pixels for "check"
    // begins with "check-16px-ffff0000-v"; the alpha comes first, and the "#" is cut off.
    const QString name = QStringLiteral("%1-%2px-%3-v%4.png")
                             .arg(kind)
                             .arg(size)
                             .arg(color.name(QColor::HexArgb).mid(1).toLower(), APP_VERSION);
    const QString path = QDir(folder).filePath(name);
    // An existing file is returned without being opened. A changed drawing therefore appears with
    // the next APP_VERSION or after the folder has been emptied.
    if (QFileInfo::exists(path))
        return path;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        paint(painter, size, color);
    }
    QDir().mkpath(folder);
    // Writes to a temporary file and moves it into place at the commit, so a reader does not meet
    // half a PNG. If opening or saving fails, nothing is committed.
    QSaveFile file(path);
    // Another process may have written the same file meanwhile; its copy is as good.
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG"))
        file.commit();
    // Returned even when writing failed, so the path alone does not prove that the file is there.
    return path;
}
