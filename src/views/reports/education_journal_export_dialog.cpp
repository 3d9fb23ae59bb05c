/*
 * Asks for a year and shows the classes that go into the education journal, without writing the
 * file itself. The constructor fills the year box and a list of classes that cannot be changed;
 * both buttons just close the dialog. The caller reads the choice with `get_data`, which takes
 * everything back out of the two widgets, so they are the only store of the ids and names.
 */
#include "views/reports/education_journal_export_dialog.h"

#include "core/document_helpers.h"
#include "reports/education_journal.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The visible text is a composed label, so the plain id and name travel with each item under these
// roles.
constexpr int CLASS_ID_ROLE = Qt::UserRole;
constexpr int CLASS_NAME_ROLE = Qt::UserRole + 1;

}  // namespace

EducationJournalExportDialog::EducationJournalExportDialog(const std::vector<Document>& classes,
                                                           const std::vector<int>& available_years,
                                                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Xuất sổ nhật ký kinh doanh giáo dục"));
    setMinimumSize(560, 480);
    setModal(true);
    style_dialog(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);

    auto* hint = new QLabel(QStringLiteral(
        "Chọn năm thu. Sổ nhật ký gồm toàn bộ lớp bên dưới (doanh thu học phí đã thu trong năm + bán hàng), "
        "gộp một sheet «SỔ S1a», sắp xếp theo thời gian."));
    hint->setObjectName(QStringLiteral("journalHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    layout->addWidget(hint);

    auto* year_row = new QHBoxLayout;
    year_row->addWidget(new QLabel(QStringLiteral("Năm thu:")));
    _year = new QComboBox;
    _year->setObjectName(QStringLiteral("journalYear"));
    const int current = today_year();
    std::vector<int> years = available_years;
    // The current year is offered even when no data exists for it. `unique` drops only
    // neighbouring duplicates, hence the sort first: 2023, 2024, 2023 with current year 2025
    // becomes 2025, 2024, 2023.
    years.push_back(current);
    std::sort(years.begin(), years.end(), std::greater<>());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    for (int year : years)
        _year->addItem(QString::number(year), year);
    // The lookup cannot fail, as the current year was added above. Selecting by value matters
    // because a later year in the data would stand first.
    _year->setCurrentIndex(_year->findData(current));
    year_row->addWidget(_year, 1);
    layout->addLayout(year_row);

    const std::vector<Document> ordered = sort_classes_by_time(classes);
    layout->addWidget(new QLabel(
        QStringLiteral("Danh sách lớp xuất (%1 lớp — luôn gồm tất cả):").arg(qsizetype(ordered.size()))));
    _classes = new QListWidget;
    _classes->setObjectName(QStringLiteral("journalClasses"));
    // The list only informs: every class is exported, so nothing can be picked or left out.
    _classes->setSelectionMode(QAbstractItemView::NoSelection);
    _classes->setFocusPolicy(Qt::NoFocus);
    for (const Document& cls : ordered) {
        // The item has no owner until `addItem` hands it to the list, which then deletes it.
        auto* item = new QListWidgetItem(class_display_label(cls));
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(CLASS_ID_ROLE, field_text(cls, u"_id"));
        item->setData(CLASS_NAME_ROLE, field_text(cls, u"name"));
        _classes->addItem(item);
    }
    layout->addWidget(_classes, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"));
    cancel->setObjectName(QStringLiteral("journalCancel"));
    style_outline_button(cancel);
    auto* accept_button = new QPushButton(QStringLiteral("Xuất Excel"));
    accept_button->setObjectName(QStringLiteral("journalExport"));
    style_primary_button(accept_button, 120);
    buttons->addWidget(cancel);
    buttons->addWidget(accept_button);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept_button, &QPushButton::clicked, this, &QDialog::accept);
}

// Ids and names are appended together, so index i in both lists means the same class, in the order
// shown. Without classes both lists are empty and the year is still set.
EducationJournalExportData EducationJournalExportDialog::get_data() const {
    EducationJournalExportData data;
    data.year = _year->currentData().toInt();
    for (int i = 0; i < _classes->count(); ++i) {
        data.class_ids << _classes->item(i)->data(CLASS_ID_ROLE).toString();
        data.class_names << _classes->item(i)->data(CLASS_NAME_ROLE).toString();
    }
    return data;
}
