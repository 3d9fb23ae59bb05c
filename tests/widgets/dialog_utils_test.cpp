/*
 * Checks how the dialog helpers turn a screen area and a host window into sizes and positions. A
 * test first pins the available screen area, so the expected rectangles do not depend on the
 * machine, then shows a host if it needs one, then fits a dialog and compares exact numbers. The
 * limits in play are a 12 px margin on each side of the screen and a floor of 400 x 320 for
 * computed dialog sizes. The fixture returns the screen area to its unset state afterwards and
 * counts the adapter objects that refit dialogs when they are shown.
 */
#include "widgets/dialog_utils.h"

#include "widgets/dialog_scroll_body.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class DialogUtilsTest : public ::testing::Test {
protected:
    // The area set by a test outlives the fixture object, so without this the next test would
    // measure against a stale screen.
    void TearDown() override { set_available_screen_area(std::nullopt); }

    // A shown main window at the given frame position and size.
    std::unique_ptr<QMainWindow> host_at(const QRect& frame) {
        // Without a frame, so the frame is exactly the geometry asked for.
        auto host = std::make_unique<QMainWindow>(nullptr, Qt::FramelessWindowHint);
        host->setGeometry(frame);
        host->show();
        // Lets the show and resize events run, so callers read a settled geometry.
        QApplication::processEvents();
        return host;
    }
    // Counts the adapters parented directly to the application object. An object given to
    // deleteLater lives until its DeferredDelete event is handled, so those events are sent first;
    // otherwise adapters already on their way out would still be counted.
    static qsizetype adapters() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return QCoreApplication::instance()
            ->findChildren<QObject*>(QStringLiteral("dialogScreenAdapter"), Qt::FindDirectChildrenOnly)
            .size();
    }
};

TEST_F(DialogUtilsTest, MainWindowMinimumFollowsTheScreen) {
    // With 12 px off each side, 1024 x 728 leaves 1000 x 704, and the height is capped at 640.
    // 1920 x 1040 leaves more than the cap both ways, which gives 1024 x 640.
    struct Case {
        QSize area;
        QSize expected;
    } cases[] = {
        {{1024, 728}, {1000, 640}},
        {{1920, 1040}, {1024, 640}},
        {{800, 500}, {960, 560}},  // never below 960 x 560, even past the screen
    };
    for (const Case& c : cases) {
        set_available_screen_area(QRect(QPoint(0, 0), c.area));
        QMainWindow window;
        apply_main_window_minimum(&window);
        EXPECT_EQ(window.minimumSize(), c.expected) << c.area.width() << "x" << c.area.height();
    }
}

TEST_F(DialogUtilsTest, ComputedSizesNeverFallBelowTheAbsoluteMinimum) {
    set_available_screen_area(QRect(0, 0, 420, 330));
    // The screen less its margins is 396 x 306, which is raised to the 400 x 320 floor. The floor
    // applies to the limit and not to the request, so 300 x 200 below comes back unchanged.
    EXPECT_EQ(clamp_size_to_screen(2000, 2000), QSize(400, 320));
    EXPECT_EQ(clamp_size_to_screen(300, 200), QSize(300, 200));

    QDialog dialog;
    apply_responsive_minimum(&dialog);
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 320));
    apply_dialog_geometry(&dialog);  // no visible host
    EXPECT_EQ(dialog.size(), QSize(400, 320));

    set_available_screen_area(QRect(0, 0, 1920, 1040));
    EXPECT_EQ(clamp_size_to_screen(2000, 2000), QSize(1896, 1016));
    // The last argument is the margin: with 0 the whole 1920 x 1040 is usable, where the default
    // takes 24 px off each dimension.
    EXPECT_EQ(clamp_size_to_screen(2000, 2000, nullptr, 0), QSize(1920, 1040));
}

TEST_F(DialogUtilsTest, ADialogCoversTheVisiblePartOfItsHost) {
    set_available_screen_area(QRect(0, 0, 1920, 1040));
    // The second host spans x from -300 to 700 and y from 600 to 1400, so 700 x 440 of it is on
    // screen, starting at x = 0. The third shows just 120 x 60; its position is kept and the size
    // is raised to 400 x 320, even though that reaches past the screen.
    struct Case {
        const char* name;
        QRect host;
        QRect expected;
    } cases[] = {
        {"whole host on screen", {100, 50, 1400, 900}, {100, 50, 1400, 900}},
        {"host partly off the left and bottom", {-300, 600, 1000, 800}, {0, 600, 700, 440}},
        {"tiny visible part", {1800, 980, 600, 400}, {1800, 980, 400, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = host_at(c.host);
        // The expected rectangles are derived from this frame, so a host placed elsewhere ends the
        // test here.
        ASSERT_EQ(host->frameGeometry(), c.host);
        QDialog dialog(host.get());
        fit_dialog_to_window(&dialog, host.get());
        EXPECT_EQ(dialog.geometry(), c.expected);
        // The minimum is 720 x 520, cut down to the fitted size where that is smaller: the 700 x
        // 440 dialog gets 700 x 440.
        EXPECT_EQ(dialog.minimumSize(),
                  QSize(std::min(720, c.expected.width()), std::min(520, c.expected.height())));
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }
}

TEST_F(DialogUtilsTest, AnOwnMinimumIsKeptUnlessLargerThanTheFittedRectangle) {
    set_available_screen_area(QRect(0, 0, 1920, 1040));
    auto host = host_at({100, 100, 900, 600});
    QDialog small(host.get());
    // Below the usual 720 x 520 on purpose: a minimum set before the fit is not raised to it.
    small.setMinimumSize(500, 300);
    fit_dialog_to_window(&small, host.get());
    EXPECT_EQ(small.minimumSize(), QSize(500, 300));

    QDialog large(host.get());
    large.setMinimumSize(1200, 800);
    fit_dialog_to_window(&large, host.get());
    EXPECT_EQ(large.minimumSize(), QSize(900, 600));
}

TEST_F(DialogUtilsTest, WithoutAVisibleHostTheDialogIsCentredOnTheScreen) {
    set_available_screen_area(QRect(0, 40, 1920, 1000));
    QDialog dialog;
    fit_dialog_to_window(&dialog);
    // 1920 - 24 by 1000 - 24, placed 12 px in from the area's own origin, so y is 40 + 12 = 52.
    EXPECT_EQ(dialog.geometry(), QRect(12, 52, 1896, 976));
    EXPECT_EQ(dialog.minimumSize(), QSize(720, 520));
}

TEST_F(DialogUtilsTest, TheAdapterRefitsOnEveryShowUntilTheFirstClose) {
    set_available_screen_area(QRect(0, 0, 1920, 1040));
    auto host = host_at({100, 100, 900, 600});
    // Taken as a baseline, so the checks below look at the change and not at an absolute count.
    const auto before = adapters();

    auto* dialog = new QDialog(host.get());
    fit_dialog_to_window(dialog, host.get());
    fit_dialog_to_window(dialog, host.get());
    EXPECT_EQ(adapters(), before + 1) << "one adapter per dialog";

    // The host moves after the fit and before the show, so the dialog can match the new rectangle
    // only if showing it fits it again.
    host->setGeometry(QRect(300, 200, 1000, 700));
    QApplication::processEvents();
    dialog->show();
    EXPECT_EQ(dialog->geometry(), QRect(300, 200, 1000, 700));

    dialog->close();
    EXPECT_EQ(adapters(), before);

    // After its first close the dialog is no longer refitted.
    host->setGeometry(QRect(50, 50, 800, 500));
    dialog->show();
    EXPECT_EQ(dialog->geometry(), QRect(300, 200, 1000, 700));
    delete dialog;
}

TEST_F(DialogUtilsTest, AMaximizedDialogOpensMaximizedWithASmallerMinimum) {
    set_available_screen_area(QRect(0, 0, 1920, 1040));
    const auto before = adapters();
    {
        QDialog dialog;
        fit_dialog_to_window(&dialog, nullptr, {.maximize = true});
        // The plain fit asks for 720 x 520; the maximized one settles for 480 in height.
        EXPECT_EQ(dialog.minimumSize(), QSize(720, 480));
        dialog.show();
        EXPECT_TRUE(dialog.windowState().testFlag(Qt::WindowMaximized));
        dialog.hide();  // accepted or rejected dialogs are hidden, never closed
    }
    EXPECT_EQ(adapters(), before) << "the adapter goes with its dialog";
}

// A maximized dialog with a larger minimum of its own keeps it, within the
// screen, so restoring it never squeezes its layout.
TEST_F(DialogUtilsTest, AMaximizedDialogKeepsItsOwnLargerMinimumWithinTheScreen) {
    struct Case {
        QRect area;
        QSize minimum;
    };
    // The bound is the screen less 24 px each way. 1366 x 768 gives 1342 x 744 and 1024 x 640
    // gives 1000 x 616, so 900 x 520 is kept on both, while 1200 x 780 is cut to 1000 x 616.
    for (const Case c :
         {Case{QRect(0, 0, 1366, 768), QSize(900, 520)}, Case{QRect(0, 0, 1024, 640), QSize(900, 520)},
          Case{QRect(0, 0, 1024, 640), QSize(1200, 780)}}) {
        SCOPED_TRACE(c.area.width());
        set_available_screen_area(c.area);
        QDialog dialog;
        dialog.setMinimumSize(c.minimum);
        fit_dialog_to_window(&dialog, nullptr, {.maximize = true});
        EXPECT_EQ(dialog.minimumSize(), c.minimum.boundedTo(c.area.size() - QSize(24, 24)));
    }
}

}  // namespace

// A dialog whose fields are taller than a 640 px screen opens within it and
// scrolls its fields, its buttons still in sight; where the screen has room
// it opens whole, with nothing to scroll, and never scrolls sideways.
TEST_F(DialogUtilsTest, AScrollingBodyKeepsATallDialogWithinTheScreen) {
    struct Case {
        QRect area;
        bool scrolls;
    };
    for (const Case c : {Case{QRect(0, 0, 1024, 640), true}, Case{QRect(0, 0, 1366, 1040), false}}) {
        SCOPED_TRACE(c.area.height());
        set_available_screen_area(c.area);
        QDialog dialog;
        auto* root = new QVBoxLayout(&dialog);
        auto* fields = new QWidget;
        auto* fields_layout = new QVBoxLayout(fields);
        // Twenty fields of at least 36 px need 720 px before spacing: too tall for the 640 px
        // screen, with room to spare on the 1040 px one.
        for (int i = 0; i < 20; ++i) {
            auto* field = new QLabel(QStringLiteral("Trường thông tin số %1").arg(i));
            field->setMinimumHeight(36);
            fields_layout->addWidget(field);
        }
        QScrollArea* body = make_dialog_scroll_body(fields, &dialog);
        root->addWidget(body, 1);
        auto* save = new QPushButton(QStringLiteral("Lưu"), &dialog);
        root->addWidget(save);
        resize_within_screen(&dialog);
        dialog.show();
        QApplication::processEvents();

        EXPECT_LE(dialog.height(), c.area.height() - 2 * dialog_utils::MARGIN);
        // Maps the button's bottom edge into the dialog's coordinates; a value past the dialog's
        // height would mean the button is cut off.
        EXPECT_LE(save->mapTo(&dialog, QPoint(0, save->height())).y(), dialog.height());
        EXPECT_EQ(body->verticalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(body->horizontalScrollBar()->maximum(), 0);
        if (!c.scrolls) {
            EXPECT_GE(body->viewport()->height(), fields->sizeHint().height());
        }
    }
}
