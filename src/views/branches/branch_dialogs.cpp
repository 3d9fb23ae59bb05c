/*
 * Builds the two dialogs of the branch page: a form that adds or edits one branch, and a read-only
 * window listing the people of one campus. The form only gathers text; its caller runs it and,
 * once it is accepted, collects the fields with get_data. The people window copies what it shows
 * out of the campus summary while it is being constructed, turning each list into a table through
 * a per-tab description, so the summary need not outlive the constructor.
 */
#include "views/branches/branch_dialogs.h"

#include "views/centers/center_form_kit.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Blank and whitespace-only text both become a dash, so an unfilled field shows as such instead of
// leaving an empty cell.
QString trimmed_or_dash(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
}

// Describes one tab: its title, its column headers and the function that turns one person into a
// row. The cells must match the headers in order and number, because make_people_table places them
// by position.
struct PeopleTab {
    QString title;
    QStringList headers;
    std::function<QStringList(const Document&)> cells;
};

// Fills one row per person in list order, taking the column count from the headers and the texts
// from the tab's cells function.
QTableWidget* make_people_table(QWidget* parent, const PeopleTab& tab, const std::vector<Document>& people) {
    auto* table = new QTableWidget(parent);
    table->setColumnCount(int(tab.headers.size()));
    table->setHorizontalHeaderLabels(tab.headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    QHeaderView* header = table->horizontalHeader();
    // Column 2 holds the short texts, a role or a phone number, and shrinks to fit them; the other
    // columns share the remaining width.
    for (int column = 0; column < table->columnCount(); ++column)
        header->setSectionResizeMode(column,
                                     column == 2 ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
    // An empty list gets a single row whose message spans the whole width, 1 by 4 cells under four
    // headers. The item has no flags, so it cannot be selected like a person's row.
    if (people.empty()) {
        table->setRowCount(1);
        auto* empty = make_table_item(QStringLiteral("Chưa có dữ liệu"), true);
        empty->setTextAlignment(Qt::AlignCenter);
        empty->setFlags(Qt::NoItemFlags);
        table->setItem(0, 0, empty);
        table->setSpan(0, 0, 1, table->columnCount());
        return table;
    }
    table->setRowCount(int(people.size()));
    for (int row = 0; row < int(people.size()); ++row) {
        const QStringList cells = tab.cells(people[size_t(row)]);
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(row, column, make_table_item(cells[column]));
    }
    return table;
}

}  // namespace

// A null branch opens the form for adding, any other pointer for editing with the fields
// prefilled. The pointer is read only here and not kept.
BranchDialog::BranchDialog(const Document* branch, QWidget* parent)
    : FormDialog(parent), _editing(branch != nullptr) {
    // Has to be a named local, since source may refer to it for every row below. It lets adding
    // and editing share the same row code.
    const Document empty;
    const Document& source = branch ? *branch : empty;
    QVBoxLayout* root = start_center_form(
        this, _editing ? QStringLiteral("Sửa chi nhánh") : QStringLiteral("Thêm chi nhánh"), 460);
    auto* form = new QFormLayout();
    form->setSpacing(10);
    _name = add_form_text_row(form, QStringLiteral("Tên chi nhánh *"), source.value(u"name").text());
    _code = add_form_text_row(form, QStringLiteral("Mã *"), source.value(u"code").text());
    // While editing, the code stays visible but cannot be changed; get_data leaves it out to
    // match.
    _code->setEnabled(!_editing);
    _address = add_form_text_row(form, QStringLiteral("Địa chỉ"), source.value(u"address").text());
    _phone = add_form_text_row(form, QStringLiteral("SĐT"), source.value(u"phone").text());
    _manager = add_form_text_row(form, QStringLiteral("Quản lý"), source.value(u"manager_name").text());
    root->addLayout(form);
    QPushButton* save = add_form_footer(root, this, QStringLiteral("Lưu"));
    watch_unsaved_changes(save);
    // Accepting closes the dialog but leaves the fields alive, so get_data still reads them after
    // the dialog has run.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

Document BranchDialog::get_data() const {
    Document data{
        {QStringLiteral("name"), _name->text().trimmed()},
        {QStringLiteral("address"), _address->text().trimmed()},
        {QStringLiteral("phone"), _phone->text().trimmed()},
        {QStringLiteral("manager_name"), _manager->text().trimmed()},
    };
    // An edit carries no code key at all, rather than the text of the disabled field.
    if (!_editing)
        data.set(QStringLiteral("code"), _code->text().trimmed());
    return data;
}

CampusPeopleDialog::CampusPeopleDialog(const CampusSummary& campus, QWidget* parent) : QDialog(parent) {
    // A blank name falls back to a general word, so neither the window title nor the heading is
    // left without one.
    const QString name = campus.name.trimmed().isEmpty() ? QStringLiteral("Cơ sở") : campus.name.trimmed();
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Cơ sở: ") + name, 720, 12);
    setMinimumHeight(480);

    auto* heading = new QLabel(name, this);
    // The name is data and is shown literally; a label's automatic format would render text that
    // looks like markup.
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 800;"));
    root->addWidget(heading);

    // Gathers only the parts that have text, so no separator is left dangling: code "A1", a blank
    // address and phone "090" give "Mã: A1  ·  090".
    QStringList parts;
    const QString code = campus.code.trimmed();
    // A lone dash stands for a missing code and is skipped like an empty one.
    if (!code.isEmpty() && code != u"—")
        parts << QStringLiteral("Mã: ") + code;
    for (const QString& part : {campus.address.trimmed(), campus.phone.trimmed()})
        if (!part.isEmpty())
            parts << part;
    _meta = new QLabel(parts.join(QStringLiteral("  ·  ")), this);
    _meta->setTextFormat(Qt::PlainText);
    _meta->setWordWrap(true);
    _meta->setVisible(!parts.isEmpty());
    root->addWidget(_meta);

    // These totals come from the summary's count fields, while the tab titles below show the sizes
    // of the lists. Students have a total here but no tab.
    _summary = new QLabel(QStringLiteral("Admin: %1  ·  Nhân viên: %2  ·  Giáo viên: %3  ·  Học viên: %4")
                              .arg(campus.admin_count)
                              .arg(campus.staff_count)
                              .arg(campus.teacher_count)
                              .arg(campus.student_count),
                          this);
    root->addWidget(_summary);

    const PeopleTab tabs[] = {
        {QStringLiteral("Admin cơ sở"),
         {QStringLiteral("Họ tên"), QStringLiteral("Tài khoản"), QStringLiteral("Vai trò"),
          QStringLiteral("Email")},
         [](const Document& account) {
             return QStringList{trimmed_or_dash(account.value(u"full_name").text()),
                                trimmed_or_dash(account.value(u"username").text()),
                                CampusOversightService::user_role_label(account),
                                trimmed_or_dash(account.value(u"email").text())};
         }},
        {QStringLiteral("Nhân viên"),
         {QStringLiteral("Họ tên"), QStringLiteral("Vị trí"), QStringLiteral("SĐT"), QStringLiteral("Email")},
         [](const Document& profile) {
             return QStringList{trimmed_or_dash(profile.value(u"full_name").text()),
                                trimmed_or_dash(profile.value(u"position").text()),
                                trimmed_or_dash(profile.value(u"phone").text()),
                                trimmed_or_dash(profile.value(u"email").text())};
         }},
        {QStringLiteral("Giáo viên"),
         {QStringLiteral("Họ tên"), QStringLiteral("Chuyên môn"), QStringLiteral("SĐT"),
          QStringLiteral("Email")},
         [](const Document& profile) {
             return QStringList{trimmed_or_dash(profile.value(u"full_name").text()),
                                trimmed_or_dash(profile.value(u"specialty").text()),
                                trimmed_or_dash(profile.value(u"phone").text()),
                                trimmed_or_dash(profile.value(u"email").text())};
         }},
    };
    // Runs parallel to tabs: entry i supplies the people for description i. A new tab needs an
    // entry in both arrays and a higher loop bound.
    const std::vector<Document>* lists[] = {&campus.admins, &campus.staff, &campus.teachers};
    _tabs = new QTabWidget(this);
    for (int i = 0; i < 3; ++i)
        _tabs->addTab(make_people_table(_tabs, tabs[i], *lists[i]),
                      QStringLiteral("%1 (%2)").arg(tabs[i].title).arg(lists[i]->size()));
    root->addWidget(_tabs, 1);

    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    // Buttons in a dialog are auto-default unless told otherwise; without this, Enter could press
    // the close button.
    close->setAutoDefault(false);
    style_outline_button(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    footer->addWidget(close);
    root->addLayout(footer);
}

// An index outside the tabs gives null, because the tab widget returns null for it and the cast
// passes that on.
QTableWidget* CampusPeopleDialog::table(int tab) const {
    return qobject_cast<QTableWidget*>(_tabs->widget(tab));
}
