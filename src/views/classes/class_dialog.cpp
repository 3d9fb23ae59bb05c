#include "views/classes/class_dialog.h"

// Placeholder body until the form is built.
struct ClassDialog::Impl {
    std::optional<Document> cls{};
    ClassDialogOptions options{};
};

ClassDialog::ClassDialog(const std::optional<Document>& cls, const std::vector<Document>& /*teachers*/,
                         ClassDialogOptions options, QWidget* parent)
    : QDialog(parent), impl_(std::make_unique<Impl>()) {
    impl_->cls = cls;
    impl_->options = std::move(options);
}

ClassDialog::~ClassDialog() = default;

Document ClassDialog::get_data() const {
    return {};
}

std::vector<Document> ClassDialog::get_schedule_slots() const {
    return impl_->options.existing_slots;
}
