#pragma once

// Shared by the teachers and staff page tests: a seeded center, profiles
// written straight into the store, a look at the table's cells and row
// actions, and a script that acts on each dialog as it opens for real.

#include "repositories/base_repository.h"
#include "services/user_service.h"
#include "support/automatic_dialogs.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "views/personnel/personnel_page.h"
#include "views/personnel/save_file_chooser.h"
#include "widgets/file_picker.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <functional>
#include <memory>

inline QStringList table_headers(const QTableWidget* table) {
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->horizontalHeaderItem(column)->text();
    return texts;
}

inline QStringList table_column(const QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Acts on the boxes and dialogs that open, in order, one step each; a box
// that opens after the last step is rejected (a question answers "Không").
// The text of the last message box shown with this title; empty when none was.
inline QString last_shown_text(const QString& title) {
    QString text;
    for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
        if (shown.title == title)
            text = shown.text;
    return text;
}

class DialogScript {
public:
    using Step = std::function<void(QDialog&)>;

    explicit DialogScript(std::deque<Step> steps) : _steps(std::move(steps)) {
        MessageBoxSeam::set_automatic(false);
        MessageBoxSeam::set_open_hook([this](QDialog& dialog) {
            Step step = [](QDialog& d) { d.reject(); };
            if (!_steps.empty()) {
                step = std::move(_steps.front());
                _steps.pop_front();
            }
            // Runs inside the dialog's own modal loop.
            QTimer::singleShot(0, &dialog, [&dialog, step] { step(dialog); });
        });
    }
    ~DialogScript() {
        MessageBoxSeam::set_open_hook({});
        MessageBoxSeam::set_automatic(true);
    }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    bool finished() const { return _steps.empty(); }

    // Presses the button with this text.
    static Step press(const QString& text) {
        return [text](QDialog& dialog) {
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
                if (button->text().remove(u'&') == text) {
                    button->click();
                    return;
                }
            }
            ADD_FAILURE() << "no button " << text.toStdString() << " in "
                          << dialog.windowTitle().toStdString();
            dialog.reject();
        };
    }
    // Fills a dialog of the type, then presses the button.
    template <typename D>
    static Step fill(std::function<void(D&)> filler, const QString& button) {
        return [filler, button](QDialog& dialog) {
            auto* typed = qobject_cast<D*>(&dialog);
            if (!typed) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                dialog.reject();
                return;
            }
            filler(*typed);
            press(button)(dialog);
        };
    }

private:
    std::deque<Step> _steps;
};

class PersonnelViewTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SaveFileChooserSeam::reset();
        FileChooserSeam::reset();
        center = add_center(QStringLiteral("Hoa Mai"));
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    }
    void TearDown() override {
        page.reset();
        SaveFileChooserSeam::reset();
        FileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // Writes the profile as it is, then sets `extra` on it (no builder
    // default can stand in the way); returns its id.
    static QString store(BaseRepository&& repo, Document doc, const Document& extra = {}) {
        const QString id = repo.insert(doc);
        if (!extra.empty())
            repo.update(oid(id), extra);
        return id;
    }

    template <typename View>
    void open_page(const QString& username) {
        sign_in(username);
        page = std::make_unique<View>(auth);
        page->resize(1300, 800);
        page->refresh();
        ASSERT_TRUE(wait_until([this] { return page->table()->columnCount() > 0; }));
    }

    // Refreshes and waits until the reload ran.
    void reload() {
        page->table()->setColumnCount(0);
        page->refresh();
        ASSERT_TRUE(wait_until([this] { return page->table()->columnCount() > 0; }));
    }

    QTableWidget* table() const { return page->table(); }
    int action_column() const { return table()->columnCount() - 1; }

    QStringList headers() const { return table_headers(table()); }
    QStringList column_texts(int column) const { return table_column(table(), column); }
    int row_of(const QString& name, int column) const {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, column)->text() == name)
                return row;
        return -1;
    }
    bool row_muted(int row) const {
        const QColor muted(Palette::current().TEXT_MUTED);
        for (int column = 0; column < action_column(); ++column)
            if (table()->item(row, column)->foreground().color() != muted)
                return false;
        return true;
    }

    QToolButton* drop_down(int row) const {
        QWidget* cell = table()->cellWidget(row, action_column());
        return cell ? cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME) : nullptr;
    }
    // The row's operations: the drop-down's items, or the lone visible button.
    QStringList actions(int row) const {
        QStringList texts;
        if (QToolButton* drop = drop_down(row)) {
            for (QAction* action : drop->menu()->actions())
                texts << action->text();
            return texts;
        }
        if (QWidget* cell = table()->cellWidget(row, action_column()))
            for (QPushButton* button : cell->findChildren<QPushButton*>())
                if (!button->isHidden())
                    texts << button->text();
        return texts;
    }
    // Runs one of the row's operations.
    void act(int row, const QString& text) {
        if (QToolButton* drop = drop_down(row)) {
            for (QAction* action : drop->menu()->actions()) {
                if (action->text() == text) {
                    action->trigger();
                    return;
                }
            }
        } else if (QWidget* cell = table()->cellWidget(row, action_column())) {
            for (QPushButton* button : cell->findChildren<QPushButton*>()) {
                if (button->text() == text) {
                    button->click();
                    return;
                }
            }
        }
        ADD_FAILURE() << "row " << row << " offers no " << text.toStdString();
    }

    QString result_count() const { return page->shell().meta_label()->text(); }

    // The boxes shown so far as "title: text".
    static QStringList boxes() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            texts << shown.title + u": " + shown.text;
        return texts;
    }
    static QStringList titles() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            texts << shown.title;
        return texts;
    }
    static QString last_text_titled(const QString& title) { return last_shown_text(title); }

    QString center;
    std::unique_ptr<PersonnelPage> page;
};
