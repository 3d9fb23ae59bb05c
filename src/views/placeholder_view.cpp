/*
 * Builds a page of two labels, a title and a fixed notice, once in the constructor; the colours
 * come from the palette current at that moment, and refresh() changes nothing.
 */
#include "views/placeholder_view.h"

#include "access/permissions.h"
#include "widgets/styles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString NOTICE_TEXT = QStringLiteral("Trang này đang được xây dựng.");

}  // namespace

PlaceholderView::PlaceholderView(const QString& key, AuthService& /*auth*/, QWidget* parent)
    : QWidget(parent), _key(key) {
    setObjectName(QStringLiteral("placeholder_") + key);
    const Palette& palette = Palette::current();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    const MenuItem* item = find_menu_item(key);
    // A key that no menu item carries is shown as the title itself, so the page still opens with
    // some heading.
    _title = new QLabel(item ? item->label : key, this);
    _title->setObjectName(QStringLiteral("placeholderTitle"));
    _title->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 22px; font-weight: 700;")
            .arg(palette.TEXT_PRIMARY));
    layout->addWidget(_title);

    _notice = new QLabel(NOTICE_TEXT, this);
    _notice->setObjectName(QStringLiteral("placeholderNotice"));
    _notice->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 14px;").arg(palette.TEXT_SECONDARY));
    layout->addWidget(_notice);
    // The stretch takes all spare height and keeps both labels at the top.
    layout->addStretch(1);
}

void PlaceholderView::refresh() {}
