#include "views/center_info/center_info_view.h"

#include "files/file_manager.h"
#include "repositories/center_repository.h"
#include "views/center_info/bank_account_dialog.h"
#include "views/main_window.h"
#include "views/schedule_view_fixture.h"
#include "widgets/file_picker.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>

namespace {

class CenterInfoViewTest : public ScheduleFixture {
protected:
    void TearDown() override {
        page.reset();
        ScheduleFixture::TearDown();
    }
    void open_page(const QString& username = QStringLiteral("chu")) {
        auth.logout();
        sign_in(username);
        page = std::make_unique<CenterInfoView>(auth);
        page->refresh();
    }
    Document stored() { return *CenterRepository().find_by_id(Value(center)); }
    void set_center(const Document& fields) { CenterRepository().update(Value(center), fields); }
    // Answers the next account dialog with these entries.
    static void fill_account(const QString& number, const QString& holder, const QString& label = {}) {
        answer_dialogs([=](QDialog& dialog) {
            auto* form = dynamic_cast<BankAccountDialog*>(&dialog);
            if (!form)
                return false;
            form->label_edit()->setText(label);
            form->number_edit()->setText(number);
            form->bank_combo()->setCurrentIndex(form->bank_combo()->findData(QStringLiteral("970436")));
            form->holder_edit()->setText(holder);
            press(dialog, QStringLiteral("Lưu"));
            // A refused entry leaves the dialog open: close it so nothing waits.
            if (dialog.isVisible())
                dialog.reject();
            return true;
        });
    }
    QStringList col(int index) const { return column(page->accounts_table(), index); }
    QString picture(const QString& name) const {
        const QString path = root() + u'/' + name;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path);
        return path;
    }

    std::unique_ptr<CenterInfoView> page;
};

TEST_F(CenterInfoViewTest, AccountNumberKeepsDigitsAndTheDialogChecksInOrder) {
    struct Case {
        QString number;
        QString holder;
        QString warning;
    };
    const Case cases[] = {
        {QStringLiteral(" - - "), QStringLiteral("A"), QStringLiteral("Lỗi: Nhập số tài khoản.")},
        {QStringLiteral("0123"), QStringLiteral("  "), QStringLiteral("Lỗi: Nhập tên chủ tài khoản.")},
    };
    for (const Case& c : cases) {
        BankAccountDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Thêm tài khoản ngân hàng"));
        dialog.bank_combo()->setCurrentIndex(dialog.bank_combo()->findData(QStringLiteral("970436")));
        dialog.number_edit()->setText(c.number);
        dialog.holder_edit()->setText(c.holder);
        dialog.save_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(boxes().last(), c.warning);
    }

    open_page();
    fill_account(QStringLiteral("0123-456 789"), QStringLiteral(" NGUYEN VAN A "), QStringLiteral("Học phí"));
    page->add_button()->click();
    ASSERT_EQ(page->accounts().size(), 1u);
    EXPECT_EQ(page->accounts()[0].account_number, QStringLiteral("0123456789"));
    EXPECT_TRUE(page->accounts()[0].is_default) << "the first account becomes the default";
    EXPECT_EQ(col(0).value(0).section(QStringLiteral(" — "), 0, 0), QStringLiteral("Học phí"));
    EXPECT_EQ(col(3).value(0), QStringLiteral("Có"));
    EXPECT_TRUE(stored().value(u"bank_accounts").is_null()) << "nothing is stored before saving";

    page->save();
    EXPECT_EQ(boxes().last(), QStringLiteral("Thành công: Cập nhật trung tâm thành công."));
    const Array saved = stored().value(u"bank_accounts").as_array();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].as_document().value(u"account_number").text(), QStringLiteral("0123456789"));
    EXPECT_EQ(stored().value(u"bank_account_number").text(), QStringLiteral("0123456789"));
}

TEST_F(CenterInfoViewTest, RemovingTheDefaultPromotesTheFirstAndAnEmptyListClearsTheLegacyFields) {
    set_center(Document{{QStringLiteral("bank_account_number"), "111"},
                        {QStringLiteral("bank_bin"), "970436"},
                        {QStringLiteral("bank_name"), "VCB"},
                        {QStringLiteral("bank_account_holder"), "TRUNG TAM"}});
    open_page();
    ASSERT_EQ(page->accounts().size(), 1u);
    EXPECT_EQ(page->accounts()[0].id, LEGACY_BANK_ACCOUNT_ID);
    fill_account(QStringLiteral("222"), QStringLiteral("B"));
    page->add_button()->click();
    fill_account(QStringLiteral("333"), QStringLiteral("C"));
    page->add_button()->click();
    page->make_default(2);
    EXPECT_EQ(col(3), (QStringList{QString(), QString(), QStringLiteral("Có")}));

    page->remove_account(2);
    EXPECT_EQ(col(1), (QStringList{QStringLiteral("111"), QStringLiteral("222")}));
    EXPECT_EQ(col(3), (QStringList{QStringLiteral("Có"), QString()}));

    page->remove_account(0);
    page->remove_account(0);
    EXPECT_TRUE(page->accounts().empty());
    page->save();
    const Document after = stored();
    EXPECT_TRUE(after.value(u"bank_accounts").as_array().empty());
    for (const char16_t* field :
         {u"bank_account_number", u"bank_name", u"bank_bin", u"bank_account_holder", u"bank_info"})
        EXPECT_EQ(after.value(QStringView(field)).text(), QString())
            << QStringView(field).toString().toStdString();
}

TEST_F(CenterInfoViewTest, EditingKeepsIdAndDefaultAndAnUnlistedBankKeepsItsBin) {
    set_center(
        Document{{QStringLiteral("bank_accounts"), Array{Document{{QStringLiteral("id"), "abc"},
                                                                  {QStringLiteral("account_number"), "555"},
                                                                  {QStringLiteral("bank_bin"), "999999"},
                                                                  {QStringLiteral("account_holder"), "D"},
                                                                  {QStringLiteral("is_default"), true}}}}});
    open_page();
    answer_dialogs([](QDialog& dialog) {
        auto* form = dynamic_cast<BankAccountDialog*>(&dialog);
        if (!form)
            return false;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa tài khoản"));
        EXPECT_EQ(form->bank_combo()->currentText(), QStringLiteral("Ngân hàng (999999)"));
        EXPECT_EQ(form->bank_combo()->count(), int(VIETNAM_BANKS.size()) + 1);
        form->label_edit()->setText(QStringLiteral("Phụ"));
        return press(dialog, QStringLiteral("Lưu"));
    });
    act(page->accounts_table(), 0, QStringLiteral("Sửa"));
    ASSERT_EQ(page->accounts().size(), 1u);
    EXPECT_EQ(page->accounts()[0].id, QStringLiteral("abc"));
    EXPECT_TRUE(page->accounts()[0].is_default);
    EXPECT_EQ(page->accounts()[0].bank_bin, QStringLiteral("999999"));
    EXPECT_EQ(col(0).value(0), QStringLiteral("Phụ — Ngân hàng (999999)"));
}

TEST_F(CenterInfoViewTest, LogoIsStoredOnlyWithADataFolderAndTheRestSavesAnyway) {
    const QString old_logo = QStringLiteral("/cu/logo.png");
    set_center(Document{{QStringLiteral("logo_path"), old_logo}});
    open_page();
    EXPECT_EQ(page->logo_picker()->file_path(), old_logo);

    const QString image = picture(QStringLiteral("logo_moi.png"));
    page->logo_picker()->set_file_path(image);
    page->name_edit()->setText(QStringLiteral(" Hoa Mai 2 "));
    page->save();
    EXPECT_EQ(boxes().last(), QStringLiteral("Thành công: Cập nhật trung tâm thành công."));
    EXPECT_EQ(stored().value(u"name").text(), QStringLiteral("Hoa Mai 2"));
    EXPECT_EQ(stored().value(u"logo_path").text(), old_logo) << "without a data folder the logo stays";

    ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    page->save();
    const QString stored_logo = stored().value(u"logo_path").text();
    EXPECT_TRUE(stored_logo.startsWith(root() + QStringLiteral("/data/images/")));
    EXPECT_TRUE(QFile::exists(stored_logo));
}

TEST_F(CenterInfoViewTest, OtherRolesSeeThePageReadOnly) {
    set_center(Document{{QStringLiteral("bank_account_number"), "111"},
                        {QStringLiteral("bank_bin"), "970436"},
                        {QStringLiteral("bank_account_holder"), "TRUNG TAM"}});
    open_page(QStringLiteral("nv"));
    EXPECT_TRUE(page->name_edit()->isReadOnly());
    EXPECT_FALSE(page->logo_picker()->isEnabled());
    EXPECT_FALSE(page->save_button()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->add_button()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->accounts_table()->cellWidget(0, 4)->findChildren<QPushButton*>().isEmpty());
    page->save();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Bạn không có quyền chỉnh sửa thông tin cơ sở."));

    open_page();
    page->name_edit()->setText(QStringLiteral("   "));
    page->save();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Vui lòng nhập tên cơ sở dạy học."));
}

// A bank account added on the page is never lost without a word: leaving the
// page, or closing the window, asks to save, drop or stay.
TEST_F(CenterInfoViewTest, LeavingWithUnsavedChangesAsksToSaveDropOrStay) {
    const QString info_key = QStringLiteral("center_info");
    const QString dashboard_key = QStringLiteral("dashboard");
    const QString question = QStringLiteral("Thay đổi chưa lưu");
    ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    auth.logout();
    sign_in(QStringLiteral("chu"));
    MainWindow window(auth);
    ASSERT_TRUE(window.initialize());
    window._navigate(info_key);
    settle();
    auto* info = qobject_cast<CenterInfoView*>(window.page(info_key));
    ASSERT_NE(info, nullptr);
    const auto stored_accounts = [this] {
        const Document center_doc = stored();
        return list_bank_accounts(&center_doc).size();
    };

    // Nothing changed: leaving asks nothing.
    window._navigate(dashboard_key);
    settle();
    EXPECT_EQ(window.current_key(), dashboard_key);
    EXPECT_EQ(boxes_titled(question), 0);

    struct Case {
        QString answer;
        QString lands_on;
        size_t stored;
        bool still_listed;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Ở lại"), info_key, 0, true},
        {MessageBoxSeam::DISMISS, info_key, 0, true},
        {QStringLiteral("Bỏ thay đổi"), dashboard_key, 0, false},
        {QStringLiteral("Lưu thông tin"), dashboard_key, 1, true},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        if (window.current_key() != info_key) {
            window._navigate(info_key);
            settle();
        }
        if (!info->has_unsaved_changes()) {
            fill_account(QStringLiteral("0071001234567"), QStringLiteral("NGUYEN THI MINH KHAI"));
            info->add_account();
        }
        ASSERT_TRUE(info->has_unsaved_changes());
        MessageBoxSeam::set_next_answer(c.answer);
        window._navigate(dashboard_key);
        settle();
        EXPECT_EQ(boxes_titled(question), ++asked);
        EXPECT_EQ(window.current_key(), c.lands_on);
        EXPECT_EQ(stored_accounts(), c.stored);
        // Staying keeps the page as it is; opening it again reloads the stored values.
        if (window.current_key() != info_key) {
            window._navigate(info_key);
            settle();
        }
        EXPECT_EQ(column(info->accounts_table(), 1).contains(QStringLiteral("0071001234567")),
                  c.still_listed);
    }
    EXPECT_FALSE(info->has_unsaved_changes());

    // Closing the window asks as well, and staying keeps the session.
    info->address_edit()->setText(QStringLiteral("12 Lê Lợi, Quận 1"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Ở lại"));
    EXPECT_FALSE(window.close());
    EXPECT_EQ(boxes_titled(question), ++asked);
    EXPECT_TRUE(auth.is_logged_in());
    MessageBoxSeam::set_next_answer(QStringLiteral("Bỏ thay đổi"));
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(auth.is_logged_in());
    settle();
}

}  // namespace
