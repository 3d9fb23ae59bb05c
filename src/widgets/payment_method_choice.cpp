/*
 * Builds a row of two exclusive payment buttons with bank transfer checked and returns its
 * pointers to the caller.
 */
#include "widgets/payment_method_choice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>

PaymentMethodChoice make_payment_method_choice(QWidget* parent) {
    PaymentMethodChoice choice;
    choice.layout = new QHBoxLayout();
    choice.layout->setSpacing(16);
    choice.transfer = new QRadioButton(QStringLiteral("Chuyển khoản"), parent);
    choice.cash = new QRadioButton(QStringLiteral("Tiền mặt"), parent);
    // Owned by `parent`, the group outlives this call and limits exclusivity to these two,
    // whatever other radio buttons share the parent.
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    group->addButton(choice.transfer);
    group->addButton(choice.cash);
    choice.transfer->setChecked(true);
    choice.layout->addWidget(choice.transfer);
    choice.layout->addWidget(choice.cash);
    choice.layout->addStretch(1);
    return choice;
}
