// The shared kit for a person to look at: the title bar over a window with
// stat cards and rounded panels, the painted icons, the splash and every
// message box.

#include "screens.h"
#include "widgets/branding.h"
#include "widgets/icons.h"
#include "widgets/message_box.h"
#include "widgets/stat_card.h"
#include "widgets/styles.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// Builds sample widgets from the shared kit and saves them as pictures, with no server or sign-in
// involved. The strip made here becomes part of the window from build_window, which both write
// functions create for themselves. One of them grabs that window, a part of its title bar, the
// splash and a sheet of enlarged icons. The other opens real message boxes over the window and
// uses a hook to photograph and close each one. Colours come from the current palette when a
// widget is built.
QWidget* icon_strip(QWidget* parent) {
    auto* strip = new QFrame(parent);
    strip->setObjectName(QStringLiteral("iconStrip"));
    // The selector names the object, so the background applies to this frame and does not spread
    // to the labels and buttons inside it.
    strip->setStyleSheet(QStringLiteral("#iconStrip { background: %1; }").arg(Palette::current().CARD_BG));
    auto* grid = new QGridLayout(strip);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(10);
    int column = 0;
    // Each icon kind fills one column with three variants: blue at 24 px, on a filled button, and
    // in the danger tone at 18 px.
    for (const QString& kind : APP_ICON_KINDS) {
        auto* blue = new QLabel(strip);
        blue->setStyleSheet(QStringLiteral("background: transparent;"));
        blue->setPixmap(icon_pixmap(kind, ICON_BLUE, 24));
        blue->setToolTip(kind);
        grid->addWidget(blue, 0, column);
        auto* filled = new QToolButton(strip);
        filled->setIcon(icon_qicon(kind, tone_icon_color(QStringLiteral("primary"), true), 24));
        filled->setIconSize(QSize(24, 24));
        // A radius of 17 px is half of the fixed 34 px side, which makes the button a full circle.
        // The two numbers must change together.
        filled->setFixedSize(34, 34);
        filled->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border: none; border-radius: 17px; }")
                .arg(Palette::current().PRIMARY_COLOR));
        grid->addWidget(filled, 1, column);
        auto* red = new QLabel(strip);
        red->setStyleSheet(QStringLiteral("background: transparent;"));
        red->setPixmap(icon_pixmap(kind, tone_icon_color(QStringLiteral("danger")), 18));
        grid->addWidget(red, 2, column, Qt::AlignCenter);
        ++column;
    }
    column = 0;
    const QStringList menu_keys = MENU_ICON_DRAWINGS.keys();
    QStringList sorted = menu_keys;
    // Sorting a copy of the keys fixes the order, so the row does not depend on how the container
    // yields them.
    sorted.sort();
    auto* menu_row = new QFrame(strip);
    menu_row->setObjectName(QStringLiteral("menuRow"));
    menu_row->setStyleSheet(QStringLiteral("#menuRow { background: %1; border-radius: 8px; }")
                                .arg(Palette::current().SIDEBAR_BG));
    auto* menu_layout = new QHBoxLayout(menu_row);
    menu_layout->setContentsMargins(8, 6, 8, 6);
    for (const QString& key : sorted)
        menu_layout->addWidget(new MenuIcon(key, Palette::current().SIDEBAR_TEXT, menu_row));
    // An extra key added by hand next to the real drawings, to show what MenuIcon paints for it.
    menu_layout->addWidget(
        new MenuIcon(QStringLiteral("not_a_menu"), Palette::current().SIDEBAR_TEXT, menu_row));
    menu_layout->addStretch(1);
    // Spans every column of the grid. In a single cell the long menu row would stretch the first
    // column.
    grid->addWidget(menu_row, 3, 0, 1, APP_ICON_KINDS.size());
    return strip;
}

// A frameless window shaped like the main window: title bar, shell frame and
// a rounded content panel with stat cards.
std::unique_ptr<QWidget> build_window() {
    // The window has no parent and is owned by the returned pointer. The widgets placed in it
    // become its children and are freed with it.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_StyledBackground, true);
    window->setStyleSheet(QStringLiteral("#mainWindow { background: %1; }").arg(Palette::current().SHELL_BG));
    // As large as the main window is on the screen the tool shoots for.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Takes the available area of the primary screen, or 1280 by 720 when there is no screen.
    window->resize(screen ? screen->availableGeometry().size() : QSize(1280, 720));
    auto* root = new QVBoxLayout(window.get());
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new AppTitleBar(window.get(), window.get());
    AppTitleBar::CenterInfo center;
    center.name = QStringLiteral("Trung tâm Ngoại ngữ Ánh Dương");
    center.address = QStringLiteral("12 Đường Lê Lợi, Phường Bến Nghé, Quận 1, TP. Hồ Chí Minh");
    center.tax_code = QStringLiteral("0312345678");
    bar->set_center_info(center);
    root->addWidget(bar);

    auto* body = new QWidget(window.get());
    body->setObjectName(QStringLiteral("shellBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("#shellBody { background: %1; }").arg(Palette::current().SHELL_BG));
    auto* body_layout = new QHBoxLayout(body);
    body_layout->setContentsMargins(10, 10, 10, 10);
    body_layout->setSpacing(10);

    // A fixed width, so the content panel beside it, added with stretch 1, takes up all the
    // remaining room.
    auto* sidebar = new QFrame(body);
    sidebar->setObjectName(QStringLiteral("sidebarRoot"));
    sidebar->setFixedWidth(200);
    sidebar->setStyleSheet(
        QStringLiteral("#sidebarRoot { background: %1; }").arg(Palette::current().SIDEBAR_BG));
    auto* side_layout = new QVBoxLayout(sidebar);
    side_layout->setContentsMargins(16, 16, 12, 16);
    // Each element is written as a std::pair so that the braces form a list of one type the loop
    // can deduce.
    for (const auto& [key, text] : {std::pair{QStringLiteral("dashboard"), QStringLiteral("Tổng quan")},
                                    std::pair{QStringLiteral("students"), QStringLiteral("Học viên")},
                                    std::pair{QStringLiteral("classes"), QStringLiteral("Lớp học")},
                                    std::pair{QStringLiteral("tuition"), QStringLiteral("Học phí")},
                                    std::pair{QStringLiteral("settings"), QStringLiteral("Cài đặt")}}) {
        // Created without a parent. Adding it to side_layout hands over its ownership and places
        // its widgets in the sidebar.
        auto* row = new QHBoxLayout;
        row->addWidget(new MenuIcon(key, Palette::current().SIDEBAR_TEXT, sidebar));
        auto* label = new QLabel(text, sidebar);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent; font-weight: 600;"));
        row->addWidget(label, 1);
        side_layout->addLayout(row);
    }
    // The stretch takes the free height, which keeps the menu rows at the top and the logout
    // button at the bottom.
    side_layout->addStretch(1);
    auto* logout = new QToolButton(sidebar);
    logout->setIcon(icon_qicon(QStringLiteral("logout"), ICON_WHITE, 18));
    logout->setIconSize(QSize(18, 18));
    logout->setText(QStringLiteral("Đăng xuất"));
    logout->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    logout->setStyleSheet(
        QStringLiteral("QToolButton { color: white; background: transparent; border: none; }"));
    side_layout->addWidget(logout);
    body_layout->addWidget(sidebar);

    auto* content = new QFrame(body);
    content->setObjectName(QStringLiteral("contentShell"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(20, 20, 20, 20);
    content_layout->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Tổng quan hoạt động — tháng này"), content);
    // Style sheets can select on this property. It is set before the window is shown, so the first
    // styling of the label already sees it.
    heading->setProperty("class", QStringLiteral("title"));
    content_layout->addWidget(heading);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(
        new StatCard(QStringLiteral("Số lớp"), QStringLiteral("24"), QStringLiteral("\U0001F4DA")));
    cards->addWidget(new StatCard(QStringLiteral("Học viên đang học"), QStringLiteral("1.286"), {},
                                  Palette::current().ACCENT_ORANGE));
    cards->addWidget(new StatCard(QStringLiteral("Doanh thu"), QStringLiteral("356.400.000 đ"), {},
                                  QStringLiteral("#16A34A"), nullptr, StatCardOptions{26, false, {}}));
    // The cards were made without a parent. They become children of content when their row joins
    // its layout.
    content_layout->addLayout(cards);
    auto* compact_cards = new QHBoxLayout;
    compact_cards->setSpacing(12);
    // One options object serves both compact cards, with the value colour added between them.
    StatCardOptions compact;
    compact.compact = true;
    compact.value_size = 20;
    compact_cards->addWidget(
        new StatCard(QStringLiteral("Điểm trung bình"), QStringLiteral("8,25"), {}, {}, nullptr, compact));
    // Set after the first compact card has been built, so the danger colour is passed just for the
    // overdue one.
    compact.value_color = Palette::current().DANGER_COLOR;
    // A deliberately long value, which shows how a compact card copes with text far wider than a
    // number.
    compact_cards->addWidget(new StatCard(QStringLiteral("Nợ học phí quá hạn"),
                                          QStringLiteral("12 học viên — tổng cộng 48.500.000 đ chưa thu"), {},
                                          {}, nullptr, compact));
    content_layout->addLayout(compact_cards);
    content_layout->addWidget(icon_strip(content));
    auto* save = new QPushButton(QStringLiteral("Lưu thay đổi"), content);
    content_layout->addWidget(save, 0, Qt::AlignLeft);
    content_layout->addStretch(1);
    body_layout->addWidget(content, 1);
    root->addWidget(body, 1);

    // Shown before the rounding is attached, so sidebar and content already have their laid-out
    // sizes at that point.
    window->show();
    // The sidebar passes nullopt where the content panel below passes a border colour, so only the
    // panel is given one.
    attach_smooth_round(sidebar, {16, Palette::current().SHELL_BG, std::nullopt});
    attach_smooth_round(content, {16, Palette::current().SHELL_BG, Palette::current().BORDER_COLOR});
    return window;
}

// Every action icon at 64 px and every menu drawing enlarged four times, on
// white, so their strokes can be checked by eye.
QImage icon_sheet() {
    // The sheet is 12 cells wide and 4 high, 960 by 320 px. The upper two rows hold action icons
    // and the lower two menu drawings, so each group has room for 24.
    const int cell = 80;
    QStringList keys = MENU_ICON_DRAWINGS.keys();
    keys.sort();
    keys.append(QStringLiteral("not_a_menu"));
    QImage sheet(cell * 12, cell * 4, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // A 64 px icon with an 8 px margin on each side fills an 80 px cell. Index 13 falls in column
    // 1 of row 1 and is drawn at 88, 88.
    for (int i = 0; i < APP_ICON_KINDS.size(); ++i)
        painter.drawPixmap((i % 12) * cell + 8, (i / 12) * cell + 8,
                           icon_pixmap(APP_ICON_KINDS[i], ICON_BLUE, 64));
    for (int i = 0; i < keys.size(); ++i) {
        MenuIcon icon(keys[i], QStringLiteral("#111111"));
        QPixmap pixmap(88, 88);
        pixmap.fill(Qt::transparent);
        // With a ratio of 4, the 88 px pixmap is 22 logical units wide, so the widget is drawn
        // four times larger with real detail instead of being scaled up afterwards.
        pixmap.setDevicePixelRatio(4);
        // Passing DrawChildren alone leaves out the default window background, so the pixmap stays
        // transparent around the strokes.
        icon.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        // Back to 1 before drawing. Otherwise the painter would honour the ratio and shrink the
        // picture to 22 px again.
        pixmap.setDevicePixelRatio(1);
        // The pixmap is 8 px wider than a cell, so it is moved back by 4 to stay centred. Index 13
        // lands in column 1 of row 3, at 76, 236.
        painter.drawPixmap((i % 12) * cell - 4, (2 + i / 12) * cell - 4, pixmap);
    }
    return sheet;
}

// Writes four pictures. A failed save clears ok but does not stop the others; a missing title bar
// ends the function early.
bool write_window(const QDir& out) {
    const auto window = build_window();
    window->move(40, 40);
    // Lets the new window paint before it is grabbed.
    let_paint();
    bool ok = window->grab().save(out.filePath(QStringLiteral("window.png")));
    // The right half of the title bar, enlarged three times.
    auto* bar = window->findChild<AppTitleBar*>();
    if (!bar)
        return false;
    // Cuts the last 420 px of the bar. On a 1280 px wide window the cut starts at x = 860.
    const QPixmap right = bar->grab(QRect(bar->width() - 420, 0, 420, bar->height()));
    // Fast scaling repeats pixels without blending them, so the enlarged picture shows the edges
    // exactly as they were painted.
    ok &= right.scaled(right.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation)
              .save(out.filePath(QStringLiteral("title_bar_right_x3.png")));
    ok &= build_splash_pixmap().save(out.filePath(QStringLiteral("splash.png")));
    ok &= icon_sheet().save(out.filePath(QStringLiteral("icons.png")));
    return ok;
}

// Opens the boxes one after another and photographs each while it is open. A timer does this,
// because the code that opened the box is still waiting for it to close.
bool write_message_boxes(const QDir& out) {
    const auto window = build_window();
    window->move(40, 40);
    let_paint();

    // Pairs the name of a picture with the call that opens the box. Nothing opens while the array
    // is being built.
    struct Box {
        QString file;
        std::function<void()> show;
    };
    // The lambdas copy this plain pointer, and window outlives them, so the parent is still there
    // whenever a box opens.
    QWidget* parent = window.get();
    const Box boxes[] = {
        {QStringLiteral("box_information.png"),
         [parent] {
             show_info(parent, QStringLiteral("Thông báo"),
                       QStringLiteral("Đã lưu thông tin học viên Nguyễn Thị Ánh Tuyết thành công."));
         }},
        {QStringLiteral("box_warning.png"),
         [parent] {
             show_warning(parent, QStringLiteral("Lỗi"),
                          QStringLiteral("Vui lòng nhập số điện thoại hợp lệ (10 chữ số, bắt đầu bằng 0)."));
         }},
        {QStringLiteral("box_error.png"),
         [parent] {
             show_error(
                 parent, QStringLiteral("Lỗi hệ thống"),
                 QStringLiteral("Không thể kết nối cơ sở dữ liệu. Hãy kiểm tra đường truyền Internet."));
         }},
        {QStringLiteral("box_confirm.png"),
         [parent] {
             confirm(parent, QStringLiteral("Xác nhận"),
                     QStringLiteral("Bạn có chắc muốn xóa lớp «Tiếng Anh giao tiếp A2» khỏi danh sách?"));
         }},
    };
    // The boxes must really open to be photographed.
    MessageBoxSeam::set_automatic(false);
    bool ok = true;
    for (const Box& box : boxes) {
        // Starts as false for every box, so one that never opens, or whose timer never fires,
        // counts as a failure.
        bool captured = false;
        // Must be set before box.show(), since the hook is what receives the dialog. The file name
        // is copied, while captured is written through a reference.
        MessageBoxSeam::set_open_hook([&, file = box.file](QDialog& dialog) {
            // The delay leaves the box time to appear and paint. With the dialog as context, the
            // timer's call is dropped if the dialog is destroyed first.
            QTimer::singleShot(400, &dialog, [&, file] {
                QScreen* screen = QGuiApplication::primaryScreen();
                // Window id 0 stands for the whole screen, so this picture shows the box over the
                // window behind it. Its save alone decides captured.
                captured = screen->grabWindow(0).save(out.filePath(file));
                // A second picture of the dialog by itself, for example only_box_warning.png
                // beside box_warning.png.
                dialog.grab().save(out.filePath(QStringLiteral("only_") + file));
                // Closes the box after both pictures, which lets box.show() return and the loop go
                // on. For the confirm box this counts as a refusal, and the answer is not used.
                dialog.reject();
            });
        });
        box.show();
        // Read straight after show(), so the result depends on the box having been closed by its
        // timer before that call returns.
        ok &= captured;
    }
    // The seam is shared state, and the last hook refers to locals of this function, so it is put
    // back before returning.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    return ok;
}

}  // namespace

// Defined outside the unnamed namespace, so other files can call it by name. No registrar object
// is used here.
QList<Screen> kit_screens() {
    return {
        {QStringLiteral("kit"),
         QStringLiteral("a window with the title bar, stat cards and icons; the splash"), write_window},
        {QStringLiteral("boxes"), QStringLiteral("every kind of message box over that window"),
         write_message_boxes},
    };
}
