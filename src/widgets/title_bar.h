#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class QUrl;

// The center's name, address and tax code on one line. text() and the
// tooltip hold them all; what is painted fits the width: the address gives
// way first (elided, then left out with its separator), the tax code stays
// whole, and only then is the name elided.
class CenterInfoLabel : public QLabel {
public:
    explicit CenterInfoLabel(QWidget* parent = nullptr);

    void set_parts(const QString& name, const QString& address, const QString& tax_code);
    // The line as painted at the label's present width.
    QString shown_text() const;
    // Room for the tax code and a few letters of the name: the bar narrows
    // down to a small window instead of pushing it wider than the screen.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fitted(int width) const;

    QString _name;
    QString _address;
    QString _tax;
};

// The title bar that takes the place of the system frame of the main window:
// the center's details on the left; the program's brand, the website link,
// help and community buttons and the window buttons on the right. Dragging it
// moves the host window; a double click toggles maximize.
class QMenu;

class AppTitleBar : public QFrame {
    Q_OBJECT
public:
    struct CenterInfo {
        QString name;
        QString address;
        QString tax_code;
        QString logo_path;
        bool visible = true;
    };

    explicit AppTitleBar(QWidget* host, QWidget* parent = nullptr);

    void set_center_info(const CenterInfo& info);
    // The maximize button's symbol and tooltip from the host's state.
    void sync_maximize_state();
    // The help menu lists only the tours whose every page may_open allows;
    // without a filter it lists them all.
    void set_tour_filter(std::function<bool(const QString& page_key)> may_open);
    // Background, button looks and icons again from the live palette. The
    // application-wide restyling finds the bar by its object name and calls
    // this through the meta-object system.
    Q_INVOKABLE void refresh_theme();

    QWidget* center_part() const { return _center_part; }
    QLabel* center_logo() const { return _center_logo; }
    CenterInfoLabel* center_info_label() const { return _center_info; }
    QToolButton* maximize_button() const { return _max_button; }

signals:
    // A help-menu entry was chosen; the argument is the tour's id.
    void tour_requested(const QString& tour_id);
    void minimize_requested();
    void maximize_requested();
    void close_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* make_window_button(const QString& text, const QString& tooltip);
    void apply_button_look(QToolButton* button);
    void _fill_help_menu();

    QPointer<QWidget> _host;
    std::optional<QPoint> _drag_offset;
    QWidget* _center_part = nullptr;
    QLabel* _center_logo = nullptr;
    CenterInfoLabel* _center_info = nullptr;
    QWidget* _brand = nullptr;
    QLabel* _website_link = nullptr;
    QToolButton* _max_button = nullptr;
    QMenu* _help_menu = nullptr;
    std::function<bool(const QString&)> _tour_filter;
};

// The domain name that the website link shows.
QString website_domain();

// Opens an address in the default web browser, or through another opener
// installed with set_url_opener; an empty function restores the browser.
void open_external_url(const QUrl& url);
void set_url_opener(std::function<void(const QUrl&)> opener);

// Colours the window's caption and border (and makes the caption text white)
// through the platform layer. Only Windows can; a colour that is not "#" with
// six hexadecimal digits, or a window without a native handle, is left alone.
void apply_window_caption_color(QWidget* widget, const QString& color = QStringLiteral("#007ACC"));

struct LogoLabelOptions {
    int icon_size = 36;
    bool show_name = true;
    Qt::Orientation orientation = Qt::Horizontal;
};

// The program logo (or a book sign when the logo file is missing) for the
// login and setup screens.
QWidget* make_logo_label(const LogoLabelOptions& options = {}, QWidget* parent = nullptr);
