/*
 * Builds a modal form for a curriculum plan and hands its contents to CurriculumService. An empty
 * _plan_id means a new plan, and that one field decides whether stored sessions are loaded, which
 * id the editor files its attachments under and whether saving creates or updates. The sessions
 * live in the embedded CurriculumSessionsEditor until saving collects them together with the name,
 * description and owner. The role test that decides who gets the owner list is shared with the
 * plans page.
 */
#include "views/curriculum/curriculum_plan_dialog.h"

#include "core/document_helpers.h"
#include "services/curriculum_service.h"
#include "services/teacher_profile_service.h"
#include "views/centers/center_form_kit.h"
#include "views/curriculum/curriculum_sessions_editor.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Roles outside these three get false, so they see a fixed ownership note instead of the owner
// list and the private-plan wording on the plans page.
bool is_curriculum_admin(UserRole role) {
    return role == UserRole::CENTER_OWNER || role == UserRole::CENTER_ADMIN ||
           role == UserRole::BRANCH_MANAGER;
}

namespace {

QLabel* bold_caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    return label;
}

QLabel* plan_hint_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::current().TEXT_MUTED));
    return label;
}

}  // namespace

CurriculumPlanDialog::CurriculumPlanDialog(CurriculumService& curriculum, FileService& files,
                                           AuthService& auth, const ActorScope& actor,
                                           const std::optional<Document>& plan, QWidget* parent)
    : FormDialog(parent), _curriculum(curriculum), _actor(actor) {
    // Stays empty for a new plan until create_plan returns an id.
    if (plan)
        _plan_id = plan->value(u"_id").text();
    const QString plan_name = plan ? plan->value(u"name").text() : QString();
    setWindowTitle(plan ? QStringLiteral("Sửa khung CTDH — ") + plan_name
                        : QStringLiteral("Thêm khung CTDH"));
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(10);

    auto* form = new QFormLayout();
    form->setVerticalSpacing(10);
    _name = new QLineEdit(plan_name, this);
    _name->setPlaceholderText(QStringLiteral("VD: Khung CTDH Tiếng Anh cơ bản"));
    form->addRow(bold_caption(QStringLiteral("Tên giáo trình *"), this), _name);
    _description = new QLineEdit(plan ? plan->value(u"description").text() : QString(), this);
    _description->setPlaceholderText(QStringLiteral("Mô tả ngắn về giáo trình..."));
    form->addRow(QStringLiteral("Mô tả"), _description);

    if (is_curriculum_admin(actor.role)) {
        _owner = new QComboBox(this);
        style_combo_box(_owner);
        // The empty item data stands for a shared plan. It sits at index 0, so it is the current
        // choice unless a teacher is selected below.
        _owner->addItem(QStringLiteral("— Dùng chung (tất cả giáo viên) —"), QString());
        for (const Document& teacher : TeacherProfileService().list_teachers(actor, {.active_only = true}))
            _owner->addItem(QStringLiteral("Chỉ ") + teacher.value(u"full_name").text(),
                            teacher.value(u"_id").text());
        // findData gives the position of the stored teacher id, or -1 when no entry carries it.
        // Index 0 is already current, so only a later entry needs selecting.
        if (plan) {
            const int index = _owner->findData(trimmed_field(*plan, u"teacher_profile_id"));
            if (index > 0)
                _owner->setCurrentIndex(index);
        }
        auto* owner_box = new QVBoxLayout();
        owner_box->setSpacing(4);
        owner_box->addWidget(_owner);
        owner_box->addWidget(
            plan_hint_label(QStringLiteral("Dùng chung: mọi giáo viên đều thấy. Chỉ 1 giáo viên: giáo "
                                           "viên khác không thấy (admin vẫn xem được)."),
                            this));
        form->addRow(bold_caption(QStringLiteral("Phạm vi sử dụng"), this), owner_box);
    } else {
        form->addRow(QStringLiteral("Sở hữu"),
                     plan_hint_label(
                         QStringLiteral("Giáo trình riêng của bạn — giáo viên khác không xem được."), this));
    }
    root->addLayout(form);

    // Attachments can be added before a new plan has an id, so the editor starts with DRAFT_ID and
    // gets the real id after creation.
    _editor = new CurriculumSessionsEditor(
        files, auth, _plan_id.isEmpty() ? CurriculumSessionsEditor::DRAFT_ID : _plan_id, this);
    // A new plan skips this and keeps the blank rows the editor starts with.
    if (!_plan_id.isEmpty())
        _editor->load_sessions(_curriculum.list_plan_sessions(actor, _plan_id));
    root->addWidget(_editor, 1);

    _save = add_form_footer(root, this, QStringLiteral("Lưu giáo trình"));

    watch_unsaved_changes(_save);
    // Enter finishes a typed number of hours; it must not save the whole plan.
    _save->setDefault(false);
    // Clearing the default flag is not enough: a QPushButton inside a QDialog is auto-default from
    // the start, and Enter could still press it.
    _save->setAutoDefault(false);
    connect(_save, &QPushButton::clicked, this, [this] { _on_save(); });

    fit_dialog_to_window(this, parent, {.maximize = true});
}

// Checks the name before anything is collected, then sends the whole plan in one service call. The
// dialog closes only when show_result returns true.
void CurriculumPlanDialog::_on_save() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Nhập tên giáo trình."));
        return;
    }
    const std::vector<Document> rows = _editor->collect_rows();
    const QString description = _description->text().trimmed();
    // Without the owner list, or with the shared entry chosen, the service receives an empty
    // owner; _actor tells it who is asking.
    const QString owner = _owner ? _owner->currentData().toString() : QString();
    ServiceResult result;
    if (!_plan_id.isEmpty()) {
        result = _curriculum.update_plan(_actor, _plan_id, name, description, rows, owner);
    } else {
        result = _curriculum.create_plan(_actor, name, description, rows, owner);
        // Keeping the new id turns a further save from this dialog into an update of the same plan
        // instead of a second creation.
        if (result.ok && result.id) {
            _plan_id = *result.id;
            _editor->set_related_id(_plan_id);
        }
    }
    if (show_result(this, result, QStringLiteral("Kết quả")))
        accept();
}
