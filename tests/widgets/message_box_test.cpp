/*
 * Drives the program's message boxes in two ways and checks what they show, answer and record. In
 * automatic mode the seam answers from a queue of button labels, or dismisses the box when the
 * queue is empty. In real mode a hook schedules an action that runs inside the box's modal loop,
 * copies what is to be checked into the test's local variables and then closes the box, after
 * which the blocked call returns. Both ways add to the same list of shown boxes. The seam's state
 * is static and outlives a test, so the fixtures and tests reset it around their work.
 */
#include "widgets/message_box.h"

#include "config/settings.h"
#include "diagnostics/crash_log.h"
#include "support/automatic_dialogs.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "widgets/styles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Kind = MessageBoxSeam::Kind;

// Each test starts in automatic mode, so a box nobody planned for is dismissed instead of waiting
// for a person. Tests that need a real window switch with act_on_real_boxes.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
    }
    void TearDown() override { MessageBoxSeam::reset(); }

    // Lets the next boxes open for real and runs `act` on each once its modal
    // loop is running. A guard closes a box that is still open after five
    // seconds, so a key that does nothing fails the test instead of hanging it.
    void act_on_real_boxes(std::function<void(QDialog&)> act) {
        MessageBoxSeam::set_automatic(false);
        // The hook stays installed for every later box until it is replaced or reset. It holds a
        // copy of act, but what act captured by reference must still exist when the box opens, so
        // the tests install it and show the box in the same scope.
        MessageBoxSeam::set_open_hook([this, act](QDialog& dialog) {
            // Becomes null when the dialog is destroyed, so neither timer can touch a box that is
            // gone.
            QPointer<QDialog> box(&dialog);
            // A timer fires only while an event loop runs, and the showing call blocks in the
            // box's own loop, so act meets an open box. Passing the dialog as context also drops
            // the timer if the dialog dies first.
            QTimer::singleShot(20, &dialog, [box, act] {
                if (box)
                    act(*box);
            });
            QTimer::singleShot(5000, &dialog, [this, box] {
                if (box && box->isVisible()) {
                    _timed_out = true;
                    // Ends the modal loop, so the blocked call returns and the test can report the
                    // timeout.
                    box->done(QDialog::Rejected);
                }
            });
        });
    }
    bool timed_out() const { return _timed_out; }

    static void press(QDialog& dialog, Qt::Key key) {
        // A key the focused widget does not handle travels up to its parents, which is how Escape
        // on a button reaches the dialog. Without a focused widget the dialog gets the key
        // directly.
        QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        // What a key press on the keyboard delivers to the focused widget.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        // Delivered at once and without the window system, so the result does not depend on which
        // window the desktop has in front.
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    }

private:
    // Never set back to false within a test, so after one timeout the later rows of the same table
    // report it too.
    bool _timed_out = false;
};

TEST_F(MessageBoxTest, NoticesShowOneOkButtonWithTheirIcon) {
    struct Case {
        // The pointer type selects the three-argument form of each function; the form that also
        // takes a text format would not match it.
        void (*show)(QWidget*, const QString&, const QString&);
        QMessageBox::Icon icon;
        Kind kind;
        QColor sign_fill;  // the program's own icon, not the style's
    } cases[] = {
        {show_info, QMessageBox::Information, Kind::Information, QColor(QStringLiteral("#007ACC"))},
        {show_warning, QMessageBox::Warning, Kind::Warning, QColor(QStringLiteral("#F59E0B"))},
        {show_error, QMessageBox::Critical, Kind::Critical, QColor(QStringLiteral("#B91C1C"))},
    };
    for (const Case& c : cases) {
        QStringList labels;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int min_width = 0;
        QString sheet;
        QColor fill;
        // Everything is copied out here because the box can be inspected only while the showing
        // call is still running.
        act_on_real_boxes([&](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            icon = box.icon();
            // Qt's internal name for the icon label. If the label is not found, fill stays an
            // invalid colour and the comparison below fails.
            if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
                const QImage image = label->pixmap().toImage();
                // Samples the middle column, an eighth of the way down: in a 48 by 48 image that
                // is pixel (24, 6). A point near the top is meant to meet the coloured fill and
                // not the mark drawn on it.
                fill = image.pixelColor(image.width() / 2, image.height() / 8);
            }
            min_width = box.minimumWidth();
            sheet = box.styleSheet();
            for (QAbstractButton* b : box.buttons()) {
                labels << b->text();
                EXPECT_GE(b->minimumWidth(), 96);
                EXPECT_GE(b->minimumHeight(), 36);
            }
            // Comes last, since Return presses the default button and so ends the box.
            press(dialog, Qt::Key_Return);
        });
        c.show(nullptr, QStringLiteral("Lỗi"), QStringLiteral("Không xuất được Excel: 42"));
        EXPECT_FALSE(timed_out());
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(fill, c.sign_fill);
        EXPECT_EQ(labels, QStringList{QStringLiteral("OK")});
        EXPECT_GE(min_width, 420);
        // The button is the same blue for all three kinds, even where the icon is amber or red.
        EXPECT_TRUE(sheet.contains(u"QMessageBox QPushButton { background-color: #007ACC"));
        // Boxes opened for real are recorded as well. The assertion stops the test before
        // last_box() is asked for a box that does not exist.
        ASSERT_FALSE(MessageBoxSeam::shown().empty());
        const auto& shown = last_box();
        EXPECT_EQ(shown.kind, c.kind);
        EXPECT_EQ(shown.title, u"Lỗi");
        EXPECT_EQ(shown.text, u"Không xuất được Excel: 42");
    }
}

// A driver's technical text reads as a Vietnamese sentence of what happened and
// what to do; the screen's own words before it stay, other texts are left alone.
TEST_F(MessageBoxTest, DriverErrorsReadAsVietnameseSentences) {
    const QString offline = QStringLiteral(
        "Không kết nối được máy chủ dữ liệu. Hãy kiểm tra kết nối mạng rồi thử lại; nếu vẫn không được, "
        "hãy chuyển sang làm việc offline hoặc liên hệ bộ phận hỗ trợ.");
    const QString driver = QStringLiteral(
        "No suitable servers found (`serverSelectionTimeoutMS` expired): [connection refused calling hello "
        "on "
        "'localhost:27017']");
    // Only the driver's part is exchanged. In the third row the words before it and the line after
    // the break both survive; in the duplicate key row everything after "Lỗi: " goes, including
    // the collection and index names. The last row has no driver text and must come back
    // unchanged.
    struct Case {
        QString message;
        QString shown;
    } cases[] = {
        {driver, offline},
        {QStringLiteral("Sao lưu thất bại: ") + driver, QStringLiteral("Sao lưu thất bại: ") + offline},
        {QStringLiteral("Không sao lưu được dữ liệu trung tâm: ") + driver +
             QStringLiteral("\nTrung tâm chưa bị xóa."),
         QStringLiteral("Không sao lưu được dữ liệu trung tâm: ") + offline +
             QStringLiteral("\nTrung tâm chưa bị xóa.")},
        {QStringLiteral("Lỗi: E11000 duplicate key error collection: tesmora.users index: username_1"),
         QStringLiteral(
             "Lỗi: Dữ liệu này trùng với một bản ghi đã có. Hãy kiểm tra lại thông tin rồi thử lại.")},
        {QStringLiteral("Authentication failed."),
         QStringLiteral(
             "Máy chủ dữ liệu không chấp nhận tài khoản kết nối của chương trình. Hãy liên hệ bộ phận "
             "hỗ trợ để kiểm tra lại cấu hình kết nối.")},
        {QStringLiteral("Tên đăng nhập đã tồn tại"), QStringLiteral("Tên đăng nhập đã tồn tại")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readable_error_text(c.message), c.shown) << c.message.toStdString();

    // Must exist before the box is shown, because the driver's original text is logged at that
    // moment.
    LogCapture log;
    show_warning(nullptr, QStringLiteral("Lỗi"), QStringLiteral("Sao lưu thất bại: ") + driver);
    ASSERT_FALSE(MessageBoxSeam::shown().empty());
    EXPECT_EQ(last_box().text, QStringLiteral("Sao lưu thất bại: ") + offline);
    // The person no longer sees the technical text, so the log has to keep it for whoever looks
    // into the failure.
    EXPECT_TRUE(log.has(QtWarningMsg, driver)) << log.lines().join(u'\n').toStdString();
}

TEST_F(MessageBoxTest, TextLooksAsTypedUnlessMarkupIsAskedFor) {
    struct Case {
        std::function<void()> show;
        Qt::TextFormat format;
    };
    const QString markup = QStringLiteral("<b>x</b>");
    const Case cases[] = {
        {[&] { show_warning(nullptr, QStringLiteral("T"), markup); }, Qt::PlainText},
        {[&] { show_info(nullptr, QStringLiteral("T"), markup); }, Qt::PlainText},
        {[&] { confirm(nullptr, QStringLiteral("T"), markup); }, Qt::PlainText},
        {[&] { show_info(nullptr, QStringLiteral("T"), markup, Qt::RichText); }, Qt::RichText},
    };
    for (const Case& c : cases) {
        // Differs from both expected formats, so a box that never opened cannot pass.
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        act_on_real_boxes([&](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            format = box.textFormat();
            // What the person reads: the label inside the box.
            for (QLabel* label : box.findChildren<QLabel*>())
                if (label->text() == markup)
                    shown = label->textFormat() == Qt::PlainText ? label->text() : QString();
            // Escape closes notices and questions alike; the answer from confirm is of no interest
            // here.
            press(dialog, Qt::Key_Escape);
        });
        c.show();
        EXPECT_FALSE(timed_out());
        EXPECT_EQ(format, c.format);
        // With rich text the tags are meant to take effect, so there is no literal text to compare
        // and shown stays empty.
        if (c.format == Qt::PlainText) {
            EXPECT_EQ(shown, markup) << "the tags are shown as typed";
        }
    }
}

// Enter follows the default button, so default_yes decides its answer. Escape and closing the
// window mean no even when yes is the default, so leaving the box never agrees to anything.
TEST_F(MessageBoxTest, ConfirmAnswersYesOnlyForCo) {
    struct Case {
        const char* name;
        bool default_yes;
        std::function<void(QDialog&)> act;
        bool expected;
    } cases[] = {
        {"Enter", false, [](QDialog& d) { press(d, Qt::Key_Return); }, false},
        {"Enter, default yes", true, [](QDialog& d) { press(d, Qt::Key_Return); }, true},
        {"Escape, default yes", true, [](QDialog& d) { press(d, Qt::Key_Escape); }, false},
        {"window closed, default yes", true, [](QDialog& d) { d.close(); }, false},
        {"click Có", false,
         [](QDialog& d) { static_cast<QMessageBox&>(d).button(QMessageBox::Yes)->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList labels;
        QSize minimum;
        act_on_real_boxes([&](QDialog& dialog) {
            for (QAbstractButton* b : static_cast<QMessageBox&>(dialog).buttons())
                labels << b->text();
            minimum = dialog.minimumSize();
            // The action closes the box, so labels and size are read before it.
            c.act(dialog);
        });
        EXPECT_EQ(confirm(nullptr, QStringLiteral("Xác nhận"), QStringLiteral("Xóa lớp?"),
                          {.default_yes = c.default_yes}),
                  c.expected);
        EXPECT_FALSE(timed_out());
        // Sorted so that the check does not depend on the order in which the box lists its
        // buttons.
        labels.sort();
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Có"), QStringLiteral("Không")}));
        EXPECT_GE(minimum.width(), 460);
        EXPECT_GE(minimum.height(), 160);
        EXPECT_EQ(last_box().kind, Kind::Question);
    }
}

// The look gives message labels a minimum width and a larger font, under the
// application's style sheet and the box's own; a long message must still wrap
// and show whole inside the box as it opens.
TEST_F(MessageBoxTest, LongMessagesWrapInsideTheBox) {
    const QString long_message = QStringLiteral(
        "Không thể lưu phiếu thu học phí của học viên Nguyễn Thị Ánh Tuyết cho lớp Tiếng Anh giao tiếp "
        "A2 vì kỳ học đã được khóa sổ. Vui lòng liên hệ quản lý trung tâm để mở lại kỳ học, kiểm tra lại "
        "số tiền đã nộp, ngày nộp và phương thức thanh toán, sau đó thử lưu lại phiếu thu một lần nữa. "
        "Dữ liệu đang nhập vẫn được giữ nguyên.");
    // Keeps the sample long enough to need several lines if someone rewords it.
    ASSERT_GE(long_message.size(), 300);
    const QString messages[] = {
        long_message,
        QStringLiteral("Vui lòng nhập số điện thoại hợp lệ (10 chữ số, bắt đầu bằng 0)."),
    };
    // Notices and questions have different minimum sizes, so each row carries its own; a height of
    // 0 sets no lower limit.
    struct Show {
        const char* name;
        std::function<void(const QString&)> show;
        QSize minimum;
    } shows[] = {
        {"warning", [](const QString& m) { show_warning(nullptr, QStringLiteral("Lỗi"), m); }, {420, 0}},
        {"confirm", [](const QString& m) { confirm(nullptr, QStringLiteral("Xác nhận"), m); }, {460, 160}},
    };
    apply_theme_colors(DEFAULT_THEME);
    apply_light_theme(qApp);
    // Both rounds are needed because the label's font and size come from style sheets, and the
    // application's sheet can change how the box's own sheet works out.
    for (const bool app_style : {true, false}) {
        qApp->setStyleSheet(app_style ? global_style() : QString());
        for (const Show& s : shows) {
            for (const QString& message : messages) {
                SCOPED_TRACE(std::string(s.name) + (app_style ? ", application style: " : ": ") +
                             message.left(30).toStdString());
                // The layout checks run inside the hook. Without this flag a box that never opened
                // would skip them all and the test would still pass.
                bool inspected = false;
                act_on_real_boxes([&](QDialog& dialog) {
                    inspected = true;
                    auto* label = dialog.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                    // A failed assertion leaves only this lambda, before Escape is sent; the
                    // five-second guard then closes the box.
                    ASSERT_TRUE(label);
                    EXPECT_EQ(label->text(), message);
                    // Confirms that the styled font is in effect, since the measurements below
                    // mean little with a smaller default font.
                    EXPECT_EQ(label->font().pixelSize(), 14);
                    EXPECT_EQ(label->font().weight(), QFont::Medium);
                    EXPECT_GE(label->width(), 280);
                    EXPECT_GE(dialog.width(), s.minimum.width());
                    EXPECT_GE(dialog.height(), s.minimum.height());
                    EXPECT_TRUE(dialog.rect().contains(label->geometry()))
                        << "label " << label->geometry().width() << 'x' << label->geometry().height()
                        << " in a box of " << dialog.width() << 'x' << dialog.height();
                    // What the label itself asks for must fit the room it got...
                    if (label->wordWrap())
                        EXPECT_LE(label->heightForWidth(label->width()), label->height());
                    else
                        EXPECT_LE(label->sizeHint().width(), label->width());
                    // ...and so must the text, measured apart from the label.
                    const QRect room = label->contentsRect();
                    // Wraps the message at the width of the label's contents and measures it with
                    // the font alone, so a wrong size hint from the label cannot hide text that is
                    // cut off.
                    const QRect text =
                        QFontMetrics(label->font()).boundingRect(room, Qt::TextWordWrap, message);
                    EXPECT_LE(text.width(), room.width());
                    EXPECT_LE(text.height(), room.height());
                    press(dialog, Qt::Key_Escape);
                });
                s.show(message);
                EXPECT_TRUE(inspected);
                EXPECT_FALSE(timed_out());
            }
        }
    }
    // The style sheet belongs to the application and would otherwise carry over into later tests.
    qApp->setStyleSheet(QString());
}

TEST_F(MessageBoxTest, TheSeamAnswersByButtonLabelAndRecordsEveryBox) {
    // Answers are used in the order they were queued, one for each box: A takes "Có", B takes
    // "Không" and C is dismissed. D and E find the queue empty.
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Không"));
    MessageBoxSeam::set_next_answer(MessageBoxSeam::DISMISS);
    EXPECT_TRUE(confirm(nullptr, QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_FALSE(confirm(nullptr, QStringLiteral("B"), QStringLiteral("2"), {.default_yes = true}));
    // A dismissed question is a no even with yes as the default, just as Escape is on a real box.
    EXPECT_FALSE(confirm(nullptr, QStringLiteral("C"), QStringLiteral("3"), {.default_yes = true}));
    EXPECT_FALSE(confirm(nullptr, QStringLiteral("D"), QStringLiteral("4"))) << "automatic mode dismisses";
    show_info(nullptr, QStringLiteral("E"), QStringLiteral("5"));

    const auto& shown = MessageBoxSeam::shown();
    // The loop below indexes two arrays of five entries by this size, so a different count must
    // stop the test here.
    ASSERT_EQ(shown.size(), 5u);
    const char* titles[] = {"A", "B", "C", "D", "E"};
    const QString answers[] = {QStringLiteral("Có"), QStringLiteral("Không"), MessageBoxSeam::DISMISS,
                               MessageBoxSeam::DISMISS, MessageBoxSeam::DISMISS};
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].title, QString::fromLatin1(titles[i]));
        EXPECT_EQ(shown[i].answer, answers[i]);
    }

    // A notice has only its OK button, so this label matches nothing. The seam throws, which makes
    // a misspelt answer fail loudly instead of being taken as a dismissal.
    MessageBoxSeam::set_next_answer(QStringLiteral("Thử lại"));
    EXPECT_THROW(show_warning(nullptr, QStringLiteral("F"), QStringLiteral("6")), std::logic_error);
}

// The first line is markup, so the item's name must be escaped: "<A> & B" becomes "&lt;A&gt; &amp;
// B". Left as it was, "<A>" would be read as a tag and vanish from the warning. Empty details add
// no label, leaving two lines instead of three.
TEST_F(MessageBoxTest, PermanentDeleteDialogLaysOutItsLines) {
    struct Case {
        QString details;
        QStringList labels;
    } cases[] = {
        {QString(),
         {QStringLiteral(
              "Bạn sắp <b>xóa vĩnh viễn</b> lớp \"IELTS &lt;A&gt; &amp; B\".<br>Thao tác này <b>không thể "
              "hoàn tác</b>."),
          QStringLiteral("Bạn có chắc muốn tiếp tục?")}},
        {QStringLiteral("Lịch học và điểm danh của lớp cũng bị xóa."),
         {QStringLiteral(
              "Bạn sắp <b>xóa vĩnh viễn</b> lớp \"IELTS &lt;A&gt; &amp; B\".<br>Thao tác này <b>không thể "
              "hoàn tác</b>."),
          QStringLiteral("Lịch học và điểm danh của lớp cũng bị xóa."),
          QStringLiteral("Bạn có chắc muốn tiếp tục?")}},
    };
    for (const Case& c : cases) {
        // Built but never opened, so the seam plays no part and the widgets can be examined
        // directly.
        PermanentDeleteDialog dialog(QStringLiteral("lớp \"IELTS <A> & B\""), c.details);
        EXPECT_EQ(dialog.windowTitle(), u"Xóa vĩnh viễn");
        EXPECT_GE(dialog.minimumWidth(), 440);
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels << label->text();
        // Compares order as well as text, so the details must stand between the warning and the
        // question.
        EXPECT_EQ(labels, c.labels);
        const auto buttons = dialog.findChildren<QPushButton*>();
        // Checked before the buttons are indexed. Cancel comes first and delete second, an order
        // the next test relies on to pick its button.
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0]->text(), u"Hủy");
        EXPECT_EQ(buttons[0]->property("tesmoraThemeBtn").toString(), u"outline");
        EXPECT_EQ(buttons[1]->text(), u"Xóa vĩnh viễn");
        EXPECT_TRUE(buttons[1]->styleSheet().contains(u"background-color: #B91C1C"));
        EXPECT_GE(buttons[1]->minimumHeight(), 40);
    }
}

TEST_F(MessageBoxTest, OnlyTheDeleteButtonConfirmsAPermanentDelete) {
    struct Case {
        const char* name;
        std::function<void(QDialog&)> act;
        bool expected;
    } cases[] = {
        {"Xóa vĩnh viễn", [](QDialog& d) { d.findChildren<QPushButton*>()[1]->click(); }, true},
        {"Hủy", [](QDialog& d) { d.findChildren<QPushButton*>()[0]->click(); }, false},
        {"Escape", [](QDialog& d) { press(d, Qt::Key_Escape); }, false},
        {"window closed", [](QDialog& d) { d.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        act_on_real_boxes(c.act);
        EXPECT_EQ(confirm_permanent_delete(nullptr, QStringLiteral("3 học viên đã chọn")), c.expected);
        EXPECT_FALSE(timed_out());
    }

    // Drops the real-box hook and the boxes recorded by the four rows above, so that exactly two
    // are counted below.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Hủy"));
    EXPECT_TRUE(confirm_permanent_delete(nullptr, QStringLiteral("lớp \"A1\"")));
    EXPECT_FALSE(confirm_permanent_delete(nullptr, QStringLiteral("lớp \"A1\"")));
    ASSERT_EQ(MessageBoxSeam::shown().size(), 2u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, u"Xóa vĩnh viễn");
    // The record includes the item's name, so tests of other screens can check what was about to
    // be deleted.
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(u"lớp \"A1\""));
}

TEST_F(MessageBoxTest, SystemErrorShowsTheGenericNotice) {
    show_system_error();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    const auto& shown = MessageBoxSeam::shown()[0];
    EXPECT_EQ(shown.kind, Kind::Critical);
    EXPECT_EQ(shown.title, u"Thông báo");
    // Built from the constant, so a changed support number does not break this test.
    EXPECT_EQ(shown.text, QStringLiteral("Hệ thống đang gặp trục trặc , liên hệ ") + SUPPORT_PHONE +
                              QStringLiteral(" để được hỗ trợ"));
}

// Does not derive from MessageBoxTest, so its test has to reset the seam and choose automatic mode
// itself.
class SystemErrorPresenterTest : public TempEnvTest {};

TEST_F(SystemErrorPresenterTest, AnUncaughtExceptionShowsTheSystemErrorBox) {
    set_base_dir_override(program_dir());
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    // Installs a program-wide callback that turns a logged unhandled exception into a box; the
    // test removes it again at its end.
    install_system_error_presenter();

    // Hands over a ready-made exception pointer, so the reporting path runs without anything
    // really being thrown past a handler.
    log_unhandled_exception(std::make_exception_ptr(std::runtime_error("boom")));
    // Runs queued events before counting, so a box that is put off to the event loop has been
    // shown by then.
    QApplication::processEvents();

    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, SYSTEM_ERROR_TITLE);
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, system_error_message());
    set_system_error_presenter({});
    MessageBoxSeam::reset();
    set_base_dir_override(QString());
}

}  // namespace
