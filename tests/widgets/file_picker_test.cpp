/*
 * Drives the file picker, the file dialogs' start folder and the preview dialog without a real
 * file chooser, message box or desktop. A test queues the chooser's next answer, clicks the real
 * button, then reads the widget's labels, its file_selected signal and the boxes that were
 * recorded. The picker tests use files under a temporary root, while the preview tests upload
 * records through the file service for two centers. The chooser seam and the file manager are
 * shared across tests, so they are reset around the tests that change them.
 */
#include "widgets/file_picker.h"

#include "core/document_helpers.h"
#include "files/file_manager.h"
#include "services/file_service.h"
#include "support/fake_platform.h"
#include "support/server_fixture.h"
#include "widgets/file_preview_dialog.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Resets the chooser seam on both sides of a test, so neither a queued answer nor a recorded
// request passes from one test to the next. The base class is set up first and torn down last.
class FilePickerTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        FileChooserSeam::reset();
    }
    void TearDown() override {
        FileChooserSeam::reset();
        TempEnvTest::TearDown();
    }
    // Saves a small red picture under the temporary root and returns its full path. The folder
    // part of the name must exist already, because QImage::save creates none.
    QString write_image(const QString& relative) const {
        const QString path = root() + u'/' + relative;
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(FilePickerTest, ANarrowedPickerRefusesOtherKindsAndKeepsItsChoice) {
    FilePickerWidget picker(QStringLiteral("Chọn ảnh"), QStringLiteral("Ảnh (*.png *.jpg)"), true);
    QSignalSpy selected(&picker, &FilePickerWidget::file_selected);
    const QString image = write_image(QStringLiteral("logo.png"));

    // The answer has to be queued before the click: the click runs the picker's handler at once,
    // and the handler asks for the file there.
    FileChooserSeam::set_next_answer(image);
    QTest::mouseClick(picker.pick_button(), Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), image);
    EXPECT_EQ(picker.name_label()->text(), QStringLiteral("logo.png"));
    EXPECT_FALSE(picker.clear_button()->isHidden());
    EXPECT_FALSE(picker.preview_label()->pixmap().isNull());
    ASSERT_EQ(FileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(FileChooserSeam::requests()[0].title, QStringLiteral("Chọn file"));
    EXPECT_EQ(FileChooserSeam::requests()[0].filter, QStringLiteral("Ảnh (*.png *.jpg)"));

    // The filter alone does not keep this out, since the seam hands back whatever was queued. The
    // picker checks the suffix itself, ignoring case: .EXE is refused and reported as '.exe',
    // while the first picture stays chosen and no second signal is sent.
    FileChooserSeam::set_next_answer(root() + QStringLiteral("/setup.EXE"));
    QTest::mouseClick(picker.pick_button(), Qt::LeftButton);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(picker.file_path(), image);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].kind, MessageBoxSeam::Kind::Warning);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lỗi"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, QStringLiteral("Định dạng '.exe' không được hỗ trợ."));

    // A cancelled dialog changes nothing either.
    FileChooserSeam::set_next_answer(QString());
    QTest::mouseClick(picker.pick_button(), Qt::LeftButton);
    EXPECT_EQ(picker.file_path(), image);
}

TEST_F(FilePickerTest, TheDefaultFilterTakesAnyFile) {
    FilePickerWidget picker;
    QSignalSpy selected(&picker, &FilePickerWidget::file_selected);
    EXPECT_EQ(picker.pick_button()->text(), QStringLiteral("Chọn file"));
    EXPECT_EQ(picker.name_label()->text(), QStringLiteral("Chưa chọn file"));
    EXPECT_TRUE(picker.clear_button()->isHidden());
    // The preview label exists only when the constructor is asked for it, so callers must expect
    // null here.
    EXPECT_EQ(picker.preview_label(), nullptr);

    // Nothing was written at this path: the default filter accepts the .exe suffix, and the picker
    // does not require the file to exist.
    FileChooserSeam::set_next_answer(root() + QStringLiteral("/tools/setup.exe"));
    QTest::mouseClick(picker.pick_button(), Qt::LeftButton);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(picker.name_label()->text(), QStringLiteral("setup.exe"));
    EXPECT_TRUE(MessageBoxSeam::shown().empty());
}

TEST_F(FilePickerTest, SetAndClearNeverSignal) {
    FilePickerWidget picker(QStringLiteral("Chọn file"), FilePickerWidget::DEFAULT_FILTER, true);
    QSignalSpy selected(&picker, &FilePickerWidget::file_selected);

    // A stored path may point to a file that is gone. The name and the clear button still appear,
    // and the preview falls back to its placeholder text.
    picker.set_file_path(root() + QStringLiteral("/gone/photo.png"));
    EXPECT_EQ(picker.name_label()->text(), QStringLiteral("photo.png"));
    EXPECT_EQ(picker.preview_label()->text(), QStringLiteral("Xem trước"));
    EXPECT_FALSE(picker.clear_button()->isHidden());

    // An empty path is ignored and does not clear the choice; the clear button below is what
    // empties it.
    picker.set_file_path(QString());
    EXPECT_EQ(picker.file_path(), root() + QStringLiteral("/gone/photo.png"));

    picker.set_file_path(write_file(QStringLiteral("cv.pdf"), "x"));
    // A file that is not a picture shows its suffix in capitals in place of a thumbnail.
    EXPECT_EQ(picker.preview_label()->text(), QStringLiteral(".PDF"));

    QTest::mouseClick(picker.clear_button(), Qt::LeftButton);
    EXPECT_TRUE(picker.file_path().isEmpty());
    EXPECT_EQ(picker.name_label()->text(), QStringLiteral("Chưa chọn file"));
    EXPECT_TRUE(picker.clear_button()->isHidden());
    EXPECT_EQ(picker.preview_label()->text(), QStringLiteral("Xem trước"));
    // Checked last, so it covers the three set_file_path calls as well as the click on the clear
    // button.
    EXPECT_EQ(selected.count(), 0);
}

// File dialogs open where the user's files are: never in the program's
// folder, which is where a bare name or no folder at all would land.
TEST_F(FilePickerTest, FileDialogsStartInTheLastFolderElseTheDataFolderElseHome) {
    // The manager is one instance for the whole process, so it is reloaded here to drop a data
    // folder left by an earlier test.
    FileManager::instance().reload_from_config();
    const QString home = QDir::homePath();
    EXPECT_EQ(file_dialog_start({}), home);
    // A bare name is joined to the start folder, so the suggested name is kept wherever the dialog
    // opens.
    EXPECT_EQ(file_dialog_start(QStringLiteral("bao_cao.xlsx")), home + QStringLiteral("/bao_cao.xlsx"));

    const QString data = root() + QStringLiteral("/data");
    ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
    EXPECT_EQ(file_dialog_start({}), data);

    const QString picked = write_file(QStringLiteral("hoc_ky/ds.xlsx"), "x");
    // What counts is the folder of the choice and not the file: after hoc_ky/ds.xlsx the next
    // dialog starts in hoc_ky, ahead of the data folder.
    remember_file_dialog_choice(picked);
    EXPECT_EQ(file_dialog_start({}), root() + QStringLiteral("/hoc_ky"));
    EXPECT_EQ(file_dialog_start(QStringLiteral("anh.png")), root() + QStringLiteral("/hoc_ky/anh.png"));
    // A place the caller names is kept as it is.
    EXPECT_EQ(file_dialog_start(root() + QStringLiteral("/khac/x.png")),
              root() + QStringLiteral("/khac/x.png"));

    // A remembered folder that has gone falls back to the data folder.
    ASSERT_TRUE(QDir(root() + QStringLiteral("/hoc_ky")).removeRecursively());
    EXPECT_EQ(file_dialog_start({}), data);
    // Both outlive this test, and the data folder set above lies in a temporary root that later
    // tests do not share.
    FileChooserSeam::reset();
    FileManager::instance().reload_from_config();
}

// The "Xóa" beside a chosen file keeps its own filled background: white text
// on the white form would not be read.
// The clear button is the red of delete buttons wherever the picker sits:
// on a plain form, and in a scroll body whose sheet clears the backgrounds
// below it (the profile forms' document list), where its white text once
// stood on nothing.
TEST_F(FilePickerTest, TheClearButtonIsRedWhereverThePickerSits) {
    struct Case {
        const char* where;
        QString sheet;
    };
    const Case cases[] = {
        {"a plain form", global_style() + QStringLiteral("QWidget#form { background: #FFFFFF; }")},
        {"a clearing scroll body", QStringLiteral("background: transparent;")},
    };
    // The picker is tested under the application's own sheet, because the button's red has to hold
    // against both that sheet and the one set on the body.
    qApp->setStyleSheet(global_style());
    const QColor danger(Palette::current().DANGER_COLOR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QWidget form;
        form.setObjectName(QStringLiteral("form"));
        auto* body = new QWidget(&form);
        // A sheet written without a selector applies to the widget and to its descendants, so the
        // second case reaches the clear button inside the picker.
        body->setStyleSheet(c.sheet);
        auto* picker =
            new FilePickerWidget(QStringLiteral("Chọn file"), FilePickerWidget::DEFAULT_FILTER, false, body);
        picker->set_file_path(write_file(QStringLiteral("cv.pdf"), "x"));
        form.resize(480, 80);
        body->resize(480, 80);
        picker->resize(480, 60);
        form.show();
        QCoreApplication::processEvents();
        const QImage image = picker->clear_button()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += QColor(image.pixel(x, y)) == danger ? 1 : 0;
        // Counts exact matches of the danger colour. The white text and the antialiased edges take
        // some pixels, so more than half is asked for: a 60 x 30 button has 1800 pixels and needs
        // over 900 red ones.
        EXPECT_GT(red, image.width() * image.height() / 2) << "the button's background is gone";
    }
    qApp->setStyleSheet(QString());
}

// The preview dialog over stored records of two centers.
class FilePreviewDialogTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    }
    // Writes the file, uploads it as a document of the given center and returns the record's id. A
    // refused upload fails the test with the service's message and gives an empty id.
    QString upload(const QString& relative, const QByteArray& content, const QString& center_id) {
        const ServiceResult result = service.upload_file(write_file(relative, content), center_id,
                                                         QStringLiteral("document"), user_id);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }
    // Uploads a 30 x 30 picture. The in folder must be there beforehand, as QImage::save does not
    // create it.
    QString upload_image(const QString& center_id) {
        const QString path = root() + QStringLiteral("/in/pic.png");
        QImage image(30, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(path));
        return *service.upload_file(path, center_id, QStringLiteral("image"), user_id).id;
    }
    QString last_box_text() const {
        return MessageBoxSeam::shown().empty() ? QString() : MessageBoxSeam::shown().back().text;
    }

    FakePlatformScope platform;
    FileService service;
};

TEST_F(FilePreviewDialogTest, AppliesTheServiceCenterRule) {
    const QString id_b = upload(QStringLiteral("in/b.pdf"), "x", center_b);
    struct Case {
        const char* name;
        QString actor_center;
        bool is_operator;
        bool opens;
    };
    // Access comes from a matching center or from the operator flag. An empty center grants
    // nothing by itself, yet does not stop an operator.
    const Case cases[] = {
        {"other center", center_a, false, false},
        {"no center", QString(), false, false},
        {"own center", center_b, false, true},
        {"operator", QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes are cleared for each case, so the text read below belongs to this dialog and not
        // to the one before.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        QWidget host;
        FilePreviewDialog dialog(&service, id_b, &host, c.actor_center, c.is_operator);
        EXPECT_EQ(dialog.has_record(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(MessageBoxSeam::shown().empty());
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("b.pdf"));
        } else {
            // No exec() has run: the refusal and its message box both come from the constructor.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(last_box_text(), QStringLiteral("Không có quyền xem file của trung tâm khác."));
        }
    }

    // A fresh id matches no record, which gives a different message from the one for another
    // center's file.
    FilePreviewDialog missing(&service, new_id().hex(), nullptr, center_a);
    EXPECT_FALSE(missing.has_record());
    EXPECT_EQ(last_box_text(), QStringLiteral("Không tìm thấy file."));
}

TEST_F(FilePreviewDialogTest, PicturesShowAndOtherFilesGetTheHint) {
    const QString pdf = upload(QStringLiteral("in/report.pdf"), "x", center_a);
    FilePreviewDialog pdf_dialog(&service, pdf, nullptr, center_a);
    EXPECT_EQ(pdf_dialog.image_label(), nullptr);
    ASSERT_NE(pdf_dialog.hint_label(), nullptr);
    EXPECT_EQ(pdf_dialog.minimumSize(), QSize(640, 480));
    QTest::mouseClick(pdf_dialog.open_button(), Qt::LeftButton);
    // The fake platform records the request, so no outside program is started.
    EXPECT_EQ(platform->opened_files.size(), 1);
    QTest::mouseClick(pdf_dialog.location_button(), Qt::LeftButton);
    EXPECT_EQ(platform->revealed_files.size(), 1);
    EXPECT_TRUE(MessageBoxSeam::shown().empty());

    const QString image = upload_image(center_a);
    FilePreviewDialog image_dialog(&service, image, nullptr, center_a);
    ASSERT_NE(image_dialog.image_label(), nullptr);
    // Scaled to fill 900 x 700 with its proportions kept.
    EXPECT_EQ(image_dialog.image_label()->pixmap().size(), QSize(700, 700));
    EXPECT_EQ(image_dialog.hint_label(), nullptr);

    // The picture deleted from disk: the hint, and opening it warns.
    ASSERT_TRUE(QFile::remove(service.get_file(image).value()[u"file_path"].text()));
    FilePreviewDialog gone_dialog(&service, image, nullptr, center_a);
    EXPECT_EQ(gone_dialog.image_label(), nullptr);
    EXPECT_NE(gone_dialog.hint_label(), nullptr);
    QTest::mouseClick(gone_dialog.open_button(), Qt::LeftButton);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lỗi"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, QStringLiteral("File không tồn tại."));
    // Still the one entry from the PDF above: the missing picture never reached the platform.
    EXPECT_EQ(platform->opened_files.size(), 1);
}

}  // namespace
