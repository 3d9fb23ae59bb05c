#include "views/centers/center_import_dialog.h"

#include "access/passwords.h"
#include "core/json_codec.h"
#include "reports/xlsx_fixture.h"
#include "services/center_service.h"
#include "views/personnel/save_file_chooser.h"
#include "widgets/file_picker.h"

#include "support/automatic_dialogs.h"
#include "support/log_capture.h"
#include "support/return_keys.h"
#include "support/server_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

namespace {

const QList<Value> CENTER_IMPORT_HEADER{"Tên trung tâm *",      "Địa chỉ",        "Email", "SĐT",
                                        "Tên người quản trị *", "Tên đăng nhập *"};

QList<Value> center_row(const QString& name, const QString& username, const Value& phone = Value()) {
    return {name, "1 Lê Lợi", Value(), phone, "Người quản trị", username};
}

class CenterImportDialogTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileChooserSeam::reset();
        SaveFileChooserSeam::reset();
        dialog = std::make_unique<CenterImportDialog>(service, user_id, QStringLiteral("Quản trị hệ thống"));
    }
    void TearDown() override {
        dialog.reset();
        FileChooserSeam::reset();
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // Writes the rows under the template's header and chooses the file.
    void choose(const QString& file_name, const QList<QList<Value>>& rows) {
        const QString path = root() + u'/' + file_name;
        QList<QList<Value>> sheet{CENTER_IMPORT_HEADER};
        sheet += rows;
        write_values_workbook(path, {{QStringLiteral("Trung tâm"), sheet}});
        choose_path(path);
    }
    void choose_path(const QString& path) {
        FileChooserSeam::set_next_answer(path);
        dialog->choose_button()->click();
    }
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = dialog->table()->item(row, column);
        return item ? item->text() : QString();
    }

    CenterService service;
    std::unique_ptr<CenterImportDialog> dialog;
};

TEST_F(CenterImportDialogTest, ReturnAsksForNoFile) {
    expect_return_opens_no_file(*dialog, "Import trung tâm");
}

TEST_F(CenterImportDialogTest, PreviewShowsEachRowsStatusAndAnUnusableFileClearsIt) {
    choose(QStringLiteral("ba_dong.xlsx"), {center_row("Hoa Sen", "HoaSen", 912345678.0),
                                            {},
                                            center_row("Sao Mai", "x"),
                                            center_row("Bình Minh", "binhminh")});
    ASSERT_EQ(dialog->table()->rowCount(), 3);
    EXPECT_EQ(dialog->status_label()->text(), QStringLiteral("ba_dong.xlsx — 2/3 dòng hợp lệ"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("0912345678"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("hoasen"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("OK"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("4"));
    EXPECT_EQ(cell(1, 6), QStringLiteral("Tên đăng nhập phải có ít nhất 3 ký tự."));
    EXPECT_EQ(dialog->table()->item(1, 6)->foreground().color(), QColor(Palette::current().DANGER_COLOR));
    EXPECT_EQ(dialog->table()->item(1, 6)->toolTip(), cell(1, 6));
    EXPECT_TRUE(dialog->import_button()->isEnabled());

    choose_path(write_file(QStringLiteral("cu.xls"), "x"));
    ASSERT_FALSE(MessageBoxSeam::shown().empty());
    EXPECT_EQ(last_box().title, QStringLiteral("File không hợp lệ"));
    EXPECT_EQ(dialog->table()->rowCount(), 0);
    EXPECT_TRUE(dialog->rows().isEmpty());
    EXPECT_EQ(dialog->status_label()->text(), QStringLiteral("cu.xls"));
    EXPECT_FALSE(dialog->import_button()->isEnabled());

    choose(QStringLiteral("sai_het.xlsx"), {center_row("Hoa Sen", "x"), center_row("", "saomai")});
    EXPECT_EQ(dialog->status_label()->text(), QStringLiteral("sai_het.xlsx — 0/2 dòng hợp lệ"));
    EXPECT_FALSE(dialog->import_button()->isEnabled());

    // A cancelled choice leaves everything as it was.
    choose_path(QString());
    EXPECT_EQ(dialog->table()->rowCount(), 2);

    SaveFileChooserSeam::set_next_answer(root() + QStringLiteral("/mau/mau_import"));
    dialog->template_button()->click();
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/mau/mau_import.xlsx")));
    EXPECT_EQ(last_box().title, QStringLiteral("Đã lưu"));
    EXPECT_EQ(last_box().text,
              QStringLiteral("Đã tạo mẫu:\n") + root() + QStringLiteral("/mau/mau_import.xlsx"));
}

TEST_F(CenterImportDialogTest, ImportCreatesTheValidRowsWithTheirOwnPasswordsShownOnlyInTheResult) {
    LogCapture logs;
    choose(QStringLiteral("hai.xlsx"), {center_row("Anh Ngữ Hoa Sen", "hoasen1"), center_row("Sai", "x"),
                                        center_row("Anh Ngữ Hoa Sen", "hoasen2", "0912345678")});
    dialog->import_button()->click();

    ASSERT_FALSE(MessageBoxSeam::shown().empty());
    EXPECT_EQ(last_box().title, QStringLiteral("Thành công"));
    const QString text = last_box().text;
    const QRegularExpression line(QStringLiteral("^Dòng (\\d) · Tên đăng nhập: (\\S+) · Mật khẩu: (\\S+)$"),
                                  QRegularExpression::MultilineOption);
    QStringList passwords;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<Document> user =
            server_collection(QStringLiteral("users"))
                ->find_one(Document{{QStringLiteral("username"), match.captured(2)}});
        ASSERT_TRUE(user.has_value()) << match.captured(2).toStdString();
        EXPECT_EQ(match.captured(3).size(), 10);
        EXPECT_TRUE(verify_password(match.captured(3), (*user)[u"password_hash"].text()));
        passwords << match.captured(3);
    }
    EXPECT_TRUE(text.startsWith(QStringLiteral("Đã tạo 2/2 trung tâm.\n\nDòng 2 · ")));
    ASSERT_EQ(passwords.size(), 2) << text.toStdString();
    EXPECT_NE(passwords[0], passwords[1]);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    QStringList codes;
    for (const Document& center : server_collection(QStringLiteral("centers"))->find({}))
        codes << center[u"code"].text();
    codes.sort();
    EXPECT_EQ(codes, (QStringList{QStringLiteral("ANHS"), QStringLiteral("ANHS2")}));

    // The initial passwords appear nowhere but in the result.
    QString audit;
    for (const Document& entry : server_collection(QStringLiteral("audit_logs"))->find({}))
        audit += QString::fromUtf8(dump_json(entry));
    for (const QString& password : passwords) {
        EXPECT_FALSE(audit.contains(password));
        EXPECT_FALSE(logs.lines().join(u'\n').contains(password));
    }
}

TEST_F(CenterImportDialogTest, ElevenFailingRowsListEightAndTheDialogStaysOpenForAnotherTry) {
    QList<QList<Value>> rows;
    const QString existing = add_center(QStringLiteral("Trung tâm cũ"));
    for (int i = 1; i <= 11; ++i) {
        const QString username = QStringLiteral("dacoroi%1").arg(i);
        add_user(username, UserRole::STAFF, existing);
        rows << center_row(QStringLiteral("Mới %1").arg(i), username);
    }
    choose(QStringLiteral("trung.xlsx"), rows);
    ASSERT_TRUE(dialog->import_button()->isEnabled());
    dialog->import_button()->click();

    ASSERT_FALSE(MessageBoxSeam::shown().empty());
    EXPECT_EQ(last_box().title, QStringLiteral("Import xong (có lỗi)"));
    const QStringList lines = last_box().text.split(u'\n');
    ASSERT_EQ(lines.size(), 12) << last_box().text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Đã tạo 0/11 trung tâm."));
    EXPECT_EQ(lines[2], QStringLiteral("Lỗi:"));
    EXPECT_EQ(lines[3], QStringLiteral("Dòng 2: Tên đăng nhập admin đã tồn tại."));
    EXPECT_EQ(lines[10], QStringLiteral("Dòng 9: Tên đăng nhập admin đã tồn tại."));
    EXPECT_EQ(lines[11], QStringLiteral("… và 3 lỗi khác"));
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->table()->rowCount(), 11);

    dialog->import_button()->click();
    EXPECT_EQ(boxes_titled(QStringLiteral("Import xong (có lỗi)")), 2);
}

}  // namespace
