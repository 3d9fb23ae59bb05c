#include "views/centers/centers_view.h"

#include "config/settings.h"
#include "core/json_codec.h"
#include "reports/workbook_reader.h"
#include "support/automatic_dialogs.h"
#include "support/log_capture.h"
#include "support/server_fixture.h"
#include "views/centers/campus_dialogs.h"
#include "views/centers/center_dialogs.h"
#include "views/personnel/save_file_chooser.h"
#include "widgets/table_kit.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

Document with_code(const QString& code) {
    return Document{{QStringLiteral("code"), code}};
}

class CentersViewTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        add_user(QStringLiteral("root"), UserRole::SUPER_ADMIN);
        SaveFileChooserSeam::reset();
        // The operator's page reads the local copy's status: a file store here,
        // so no page waits for a server that is not there.
        qputenv("LOCAL_MONGODB_URI",
                (QStringLiteral("file://") + root() + QStringLiteral("/local.db")).toUtf8());
        load_settings();
    }
    void TearDown() override {
        SaveFileChooserSeam::reset();
        view.reset();
        qunsetenv("LOCAL_MONGODB_URI");
        ServerTest::TearDown();
    }

    // Three centers: one with its admin, one without, one with campuses.
    void seed_three() {
        sao_mai = add_center(QStringLiteral("Sao Mai"), false, with_code(QStringLiteral("TTNNSM")));
        hoa_sen = add_center(QStringLiteral("Hoa Sen"), false, with_code(QStringLiteral("HOASEN")));
        anh_duong = add_center(QStringLiteral("Ánh Dương"), true, with_code(QStringLiteral("ANHDUONG")));
        const QString admin = add_user(QStringLiteral("lan.saomai"), UserRole::CENTER_ADMIN, sao_mai);
        server_collection(QStringLiteral("users"))
            ->update_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(admin))}},
                         Document{{QStringLiteral("$set"),
                                   Document{{QStringLiteral("email"), QStringLiteral("lan@saomai.vn")}}}});
        const QString group = add_user(QStringLiteral("tong.anhduong"), UserRole::GROUP_ADMIN, anh_duong);
        server_collection(QStringLiteral("users"))
            ->update_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(group))}},
                         Document{{QStringLiteral("$set"),
                                   Document{{QStringLiteral("email"), QStringLiteral("tong@anhduong.vn")}}}});
    }

    void open_page() {
        sign_in(QStringLiteral("root"));
        view = std::make_unique<CentersView>(auth);
        view->resize(1400, 800);
        view->refresh();
        settle();
    }

    QTableWidget* table() const { return view->table(); }

    int row_of(const QString& name) const {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, 0)->text() == name)
                return row;
        return -1;
    }

    QStringList names() const {
        QStringList out;
        for (int row = 0; row < table()->rowCount(); ++row)
            out << table()->item(row, 0)->text();
        return out;
    }

    QStringList menu_texts(int row) const {
        QStringList out;
        auto* drop = table()->cellWidget(row, 7)->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME);
        if (drop)
            for (QAction* action : drop->menu()->actions())
                out << action->text();
        return out;
    }

    void trigger(int row, const QString& text) {
        auto* drop = table()->cellWidget(row, 7)->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME);
        ASSERT_NE(drop, nullptr);
        for (QAction* action : drop->menu()->actions())
            if (action->text() == text) {
                action->trigger();
                return;
            }
        FAIL() << "no action " << text.toStdString();
    }

    void search(const QString& text) {
        view->search_field()->setText(text);
        view->search_button()->click();
    }

    // Every dialog opens for real and `act` answers it from the event loop;
    // boxes it leaves alone are closed.
    void answer_dialogs(std::function<bool(QDialog&)> act) {
        MessageBoxSeam::set_automatic(false);
        MessageBoxSeam::set_open_hook([act](QDialog& dialog) {
            QTimer::singleShot(0, &dialog, [act, &dialog] {
                if (!act(dialog))
                    dialog.reject();
            });
        });
    }

    static bool press(QDialog& dialog, const QString& text) {
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
            if (button->text() == text) {
                button->click();
                return true;
            }
        return false;
    }

    std::optional<Document> center_named(const QString& name) {
        return server_collection(QStringLiteral("centers"))
            ->find_one(Document{{QStringLiteral("name"), name}});
    }

    QString sao_mai, hoa_sen, anh_duong;
    std::unique_ptr<CentersView> view;
};

TEST_F(CentersViewTest, ThreeCentersWithTheirAdministratorsAndActions) {
    seed_three();
    open_page();
    // By name as the server sorts it: code points, so "Á" after "S".
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Hoa Sen"), QStringLiteral("Sao Mai"),
                                    QStringLiteral("Ánh Dương")}));
    EXPECT_FALSE(view->create_button()->isHidden());
    EXPECT_FALSE(view->quick_button()->isHidden());
    EXPECT_TRUE(view->empty_panel()->isHidden());

    const int multi = row_of(QStringLiteral("Ánh Dương"));
    EXPECT_EQ(table()->item(multi, 2)->text(), QStringLiteral("Nhiều cơ sở"));
    EXPECT_EQ(table()->item(multi, 3)->text(), QStringLiteral("tong.anhduong"));
    EXPECT_EQ(menu_texts(multi),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("QT tổng"), QStringLiteral("+ QT tổng"),
                           QStringLiteral("Khóa"), QStringLiteral("Xóa")}));
    auto* campuses = table()->cellWidget(multi, 7)->findChild<QPushButton*>();
    ASSERT_NE(campuses, nullptr);
    EXPECT_EQ(campuses->text(), QStringLiteral("Xem cơ sở"));

    const int with_admin = row_of(QStringLiteral("Sao Mai"));
    EXPECT_EQ(table()->item(with_admin, 2)->text(), QStringLiteral("Một cơ sở"));
    EXPECT_EQ(table()->item(with_admin, 3)->text(), QStringLiteral("lan.saomai"));
    EXPECT_EQ(table()->item(with_admin, 6)->text(), QStringLiteral("✅ Hoạt động"));
    EXPECT_EQ(menu_texts(with_admin),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("Nâng cấp"), QStringLiteral("Admin"),
                           QStringLiteral("Cấp lại MK"), QStringLiteral("Khóa"), QStringLiteral("Xóa")}));

    const int without = row_of(QStringLiteral("Hoa Sen"));
    EXPECT_EQ(table()->item(without, 3)->text(), QStringLiteral("— Chưa có —"));
    EXPECT_EQ(menu_texts(without),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("Nâng cấp"), QStringLiteral("+ Admin"),
                           QStringLiteral("Khóa"), QStringLiteral("Xóa")}));

    // Three group administrators show their count, none the placeholder.
    add_user(QStringLiteral("tong2"), UserRole::GROUP_ADMIN, anh_duong);
    add_user(QStringLiteral("tong3"), UserRole::GROUP_ADMIN, anh_duong);
    view->refresh();
    settle();
    EXPECT_EQ(table()->item(row_of(QStringLiteral("Ánh Dương")), 3)->text(),
              QStringLiteral("3 quản trị tổng"));
    add_center(QStringLiteral("Bình Minh"), true, with_code(QStringLiteral("BM")));
    view->refresh();
    settle();
    EXPECT_EQ(table()->item(row_of(QStringLiteral("Bình Minh")), 3)->text(),
              QStringLiteral("— Chưa có QT tổng —"));
}

TEST_F(CentersViewTest, SearchFiltersOnlyOnRequestAndSurvivesRefresh) {
    open_page();
    EXPECT_FALSE(view->empty_panel()->isHidden());
    EXPECT_TRUE(table()->isHidden() || !table()->isVisibleTo(view.get()));

    seed_three();
    view->refresh();
    settle();
    EXPECT_TRUE(view->empty_panel()->isHidden());

    view->search_field()->setText(QStringLiteral("lan@saomai"));
    EXPECT_EQ(table()->rowCount(), 3);  // typing alone does not filter
    view->search_button()->click();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Sao Mai")});
    // A group administrator's e-mail is not searched, their user name is.
    search(QStringLiteral("tong@anhduong"));
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_TRUE(view->empty_panel()->isHidden());
    search(QStringLiteral("TONG.ANHDUONG"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Ánh Dương")});
    // Accents are not folded; letter case is.
    search(QStringLiteral("anh duong"));
    EXPECT_EQ(table()->rowCount(), 0);
    search(QStringLiteral("ÁNH DƯƠNG"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Ánh Dương")});

    add_center(QStringLiteral("Ánh Dương 2"), false, with_code(QStringLiteral("AD2")));
    view->refresh();
    settle();
    EXPECT_EQ(view->search_field()->text(), QStringLiteral("ÁNH DƯƠNG"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Ánh Dương"), QStringLiteral("Ánh Dương 2")}));
    view->clear_button()->click();
    EXPECT_EQ(table()->rowCount(), 4);
}

TEST_F(CentersViewTest, QuickCreateTakesANewCodeAndShowsThePasswordOnlyInTheResult) {
    seed_three();  // TTNNSM is taken
    open_page();
    QString generated;
    answer_dialogs([&generated](QDialog& dialog) {
        if (auto* quick = qobject_cast<QuickCreateCenterDialog*>(&dialog)) {
            quick->paste_edit()->setPlainText(
                QStringLiteral("Tên trung tâm: Trung tâm Ngoại ngữ Sao Mai\nHọ tên: Trần Lan\nTên đăng nhập: "
                               "Lan.Moi\nEmail: lan.moi@example.com"));
            generated = quick->get_data().value(QStringLiteral("admin_password"));
            return press(dialog, QStringLiteral("Tạo trung tâm"));
        }
        return press(dialog, QStringLiteral("OK"));
    });
    LogCapture logs;
    view->quick_button()->click();
    settle();

    const std::optional<Document> created =
        server_collection(QStringLiteral("centers"))
            ->find_one(Document{{QStringLiteral("name"), QStringLiteral("Trung tâm Ngoại ngữ Sao Mai")}});
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->value(u"code").text(), QStringLiteral("TTNNSM2"));
    const std::optional<Document> admin =
        server_collection(QStringLiteral("users"))
            ->find_one(Document{{QStringLiteral("username"), QStringLiteral("lan.moi")}});
    ASSERT_TRUE(admin.has_value());
    ASSERT_EQ(generated.size(), 10);
    // The password the dialog generated is the one the account got.
    EXPECT_TRUE(verify_password(generated, admin->value(u"password_hash").text()));

    ASSERT_FALSE(MessageBoxSeam::shown().empty());
    const MessageBoxSeam::Shown& result = last_box();
    EXPECT_EQ(result.title, QStringLiteral("Thành công"));
    EXPECT_EQ(result.text, QStringLiteral("Tạo trung tâm 'Trung tâm Ngoại ngữ Sao Mai' thành công.\n\n"
                                          "Tên đăng nhập: lan.moi\nMật khẩu: ") +
                               generated);
    EXPECT_EQ(row_of(QStringLiteral("Trung tâm Ngoại ngữ Sao Mai")) >= 0, true);

    // Neither the log nor the audit trail holds it.
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(generated)) << line.toStdString();
    const std::vector<Document> audit = server_collection(QStringLiteral("audit_logs"))->find();
    EXPECT_FALSE(audit.empty());
    for (const Document& entry : audit)
        EXPECT_FALSE(QString::fromUtf8(dump_json(entry)).contains(generated));
}

TEST_F(CentersViewTest, DeletingACenterOffersABackupAndNeedsItsCode) {
    seed_three();
    open_page();
    const QString backup = QDir(root()).filePath(QStringLiteral("sao_mai_backup.json"));
    QString typed = QStringLiteral("SAI");
    answer_dialogs([&typed](QDialog& dialog) {
        if (auto* code = qobject_cast<DeleteCenterCodeDialog*>(&dialog)) {
            code->code_edit()->setText(typed);
            return press(dialog, QStringLiteral("Xóa vĩnh viễn")) && code->result() == QDialog::Accepted;
        }
        const QString title = dialog.windowTitle();
        if (title == QStringLiteral("Sao lưu trước khi xóa"))
            return press(dialog, QStringLiteral("Có"));
        if (title == QStringLiteral("Xóa vĩnh viễn"))
            return press(dialog, QStringLiteral("Xóa vĩnh viễn"));
        return press(dialog, QStringLiteral("OK"));
    });

    // A wrong code: backed up, asked, nothing deleted.
    SaveFileChooserSeam::set_next_answer(backup);
    trigger(row_of(QStringLiteral("Sao Mai")), QStringLiteral("Xóa"));
    settle();
    EXPECT_TRUE(center_named(QStringLiteral("Sao Mai")).has_value());
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("lan.saomai"));
    EXPECT_FALSE(saved.contains("password_hash"));

    // A backup that cannot be written stops the deletion before anything is asked.
    SaveFileChooserSeam::set_next_answer(QDir(root()).filePath(QStringLiteral("missing/dir/x.json")));
    const size_t before = MessageBoxSeam::shown().size();
    trigger(row_of(QStringLiteral("Sao Mai")), QStringLiteral("Xóa"));
    settle();
    EXPECT_TRUE(center_named(QStringLiteral("Sao Mai")).has_value());
    ASSERT_GT(MessageBoxSeam::shown().size(), before);
    EXPECT_EQ(last_box().title, QStringLiteral("Lỗi"));
    EXPECT_TRUE(last_box().text.endsWith(QStringLiteral("Trung tâm chưa bị xóa.")));
    for (size_t i = before; i < MessageBoxSeam::shown().size(); ++i)
        EXPECT_NE(MessageBoxSeam::shown()[i].title, QStringLiteral("Xóa vĩnh viễn"));

    // The right code deletes the center with its accounts.
    typed = QStringLiteral("TTNNSM");
    SaveFileChooserSeam::set_next_answer(backup);
    trigger(row_of(QStringLiteral("Sao Mai")), QStringLiteral("Xóa"));
    settle();
    EXPECT_FALSE(center_named(QStringLiteral("Sao Mai")).has_value());
    EXPECT_EQ(row_of(QStringLiteral("Sao Mai")), -1);
    EXPECT_FALSE(server_collection(QStringLiteral("users"))
                     ->find_one(Document{{QStringLiteral("username"), QStringLiteral("lan.saomai")}})
                     .has_value());
}

TEST_F(CentersViewTest, AccountsExportListsEveryLoadedCenterWhateverTheSearchHides) {
    seed_three();
    add_center(QStringLiteral("Bình Minh"), true, with_code(QStringLiteral("BM")));  // no group admin: no row
    open_page();
    search(QStringLiteral("Hoa Sen"));
    ASSERT_EQ(table()->rowCount(), 1);
    const QString path = QDir(root()).filePath(QStringLiteral("tai_khoan"));
    SaveFileChooserSeam::set_next_answer(path);
    view->export_button()->click();
    ASSERT_EQ(last_box().text, QStringLiteral("Đã xuất 3 dòng (tên, email, SĐT, đăng nhập)."));

    const WorkbookReader reader(path + QStringLiteral(".xlsx"));
    const WorkbookSheet& sheet = reader.sheets().front();
    EXPECT_EQ(sheet.max_row(), 4);
    const QStringList expected[] = {
        {QStringLiteral("Hoa Sen"), QString(), QString(), QString(), QStringLiteral("Chưa có tài khoản")},
        {QStringLiteral("Sao Mai"), QStringLiteral("Người dùng lan.saomai"), QStringLiteral("lan@saomai.vn"),
         QStringLiteral("lan.saomai"), QStringLiteral("Admin trung tâm")},
        {QStringLiteral("Ánh Dương"), QStringLiteral("Người dùng tong.anhduong"),
         QStringLiteral("tong@anhduong.vn"), QStringLiteral("tong.anhduong"),
         QStringLiteral("Quản trị tổng")},
    };
    const int columns[] = {1, 2, 3, 5, 6};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(sheet.cell(r + 2, columns[c]).text(), expected[r][c]) << r << ' ' << c;
}

TEST_F(CentersViewTest, ImportOpensTheWorkbookDialogAndACancelChangesNothing) {
    seed_three();
    open_page();
    view->import_button()->click();
    ASSERT_FALSE(MessageBoxSeam::shown().empty());
    EXPECT_EQ(last_box().title, QStringLiteral("Import trung tâm từ Excel"));
    EXPECT_EQ(table()->rowCount(), 3);
}

class CampusesDialogTest : public CentersViewTest {
protected:
    void SetUp() override {
        CentersViewTest::SetUp();
        center = add_center(QStringLiteral("Ánh Dương"), true, with_code(QStringLiteral("ANHDUONG")));
        first = add_branch(center, QStringLiteral("Cơ sở 1"), QStringLiteral("CS1"));
        sign_in(QStringLiteral("root"));
    }

    std::unique_ptr<SuperAdminCampusesDialog> open_dialog() {
        return std::make_unique<SuperAdminCampusesDialog>(*center_named(QStringLiteral("Ánh Dương")),
                                                          user_actor_of(auth));
    }

    Document branch(const QString& id) {
        return *server_collection(QStringLiteral("branches"))
                    ->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }
    Document user(const QString& id) {
        return *server_collection(QStringLiteral("users"))
                    ->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }

    QString center, first;
};

TEST_F(CampusesDialogTest, TheLastCampusCannotBeDeleted) {
    auto dialog = open_dialog();
    ASSERT_EQ(dialog->table()->rowCount(), 1);
    EXPECT_EQ(dialog->table()->item(0, 3)->text(), QStringLiteral("— Chưa có —"));
    // Locked campuses count too.
    server_collection(QStringLiteral("branches"))
        ->update_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(first))}},
                     Document{{QStringLiteral("$set"), Document{{QStringLiteral("is_active"), false}}}});
    dialog = open_dialog();
    EXPECT_EQ(dialog->table()->item(0, 4)->text(), QStringLiteral("🔒 Đã khóa"));
    dialog->delete_campus(dialog->campuses().front(), std::nullopt);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lỗi"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, QStringLiteral("Trung tâm phải còn ít nhất một cơ sở."));
    EXPECT_EQ(server_collection(QStringLiteral("branches"))->count_documents(), 1);
}

TEST_F(CampusesDialogTest, LockingACampusDeactivatesItsAdminAndDeletingAnotherToo) {
    const QString second = add_branch(center, QStringLiteral("Cơ sở 2"), QStringLiteral("CS2"));
    const QString admin1 = add_user(QStringLiteral("admin.cs1"), UserRole::CENTER_ADMIN, center, first);
    const QString admin2 = add_user(QStringLiteral("admin.cs2"), UserRole::CENTER_ADMIN, center, second);
    auto dialog = open_dialog();
    ASSERT_EQ(dialog->table()->rowCount(), 2);
    EXPECT_EQ(dialog->table()->item(0, 3)->text(), QStringLiteral("admin.cs1"));

    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    dialog->toggle_campus(dialog->campuses().front(), user(admin1));
    EXPECT_FALSE(branch(first).value(u"is_active").truthy());
    EXPECT_FALSE(user(admin1).value(u"is_active").truthy());
    EXPECT_EQ(last_box().title, QStringLiteral("Kết quả"));
    EXPECT_EQ(dialog->table()->item(0, 3)->text(), QStringLiteral("admin.cs1 (khóa)"));
    EXPECT_EQ(dialog->table()->item(0, 4)->text(), QStringLiteral("🔒 Đã khóa"));

    // Unlocking lets the administrator back in.
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    dialog->toggle_campus(dialog->campuses().front(), user(admin1));
    EXPECT_TRUE(branch(first).value(u"is_active").truthy());
    EXPECT_TRUE(user(admin1).value(u"is_active").truthy());

    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    dialog->delete_campus(dialog->campuses().back(), user(admin2));
    EXPECT_EQ(server_collection(QStringLiteral("branches"))->count_documents(), 1);
    EXPECT_FALSE(user(admin2).value(u"is_active").truthy());
    EXPECT_EQ(dialog->table()->rowCount(), 1);
}

TEST_F(CampusesDialogTest, ANewCampusNeedsNameAndCode) {
    auto dialog = open_dialog();
    answer_dialogs([](QDialog& form) {
        if (auto* campus = qobject_cast<CampusFormDialog*>(&form)) {
            campus->code_edit()->setText(QStringLiteral("cs9"));
            return press(form, QStringLiteral("Lưu"));
        }
        return press(form, QStringLiteral("OK"));
    });
    dialog->add_campus();
    EXPECT_EQ(last_box().text, QStringLiteral("Nhập tên và mã cơ sở."));
    EXPECT_EQ(server_collection(QStringLiteral("branches"))->count_documents(), 1);
}

}  // namespace
