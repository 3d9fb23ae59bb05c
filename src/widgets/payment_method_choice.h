#pragma once

class QHBoxLayout;
class QRadioButton;
class QWidget;

// How money came in, as one exclusive row of two choices: "Chuyển khoản"
// (chosen at first) and "Tiền mặt". The caller places the layout.
struct PaymentMethodChoice {
    QHBoxLayout* layout = nullptr;
    QRadioButton* transfer = nullptr;
    QRadioButton* cash = nullptr;
};

PaymentMethodChoice make_payment_method_choice(QWidget* parent);
