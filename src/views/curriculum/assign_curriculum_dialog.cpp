/*
 * Fills a combo box with the plans the service lists for the actor, then attaches the chosen one
 * on the button click. Each entry carries the plan id as its data and the bare plan name in a
 * second role; the click handler reads both back from the current entry. When attaching would lose
 * attendance sessions, the user has to confirm first. The dialog is accepted once show_result
 * returns true, and the free function at the end turns that into its bool.
 */
#include "views/curriculum/assign_curriculum_dialog.h"

#include "core/document_helpers.h"
#include "services/curriculum_service.h"
#include "services/teacher_profile_service.h"
#include "views/centers/center_form_kit.h"
#include "views/curriculum/curriculum_plan_dialog.h"
#include "views/view_helpers.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString ASSIGN_CONFIRM_TITLE = QStringLiteral("Gắn khung CTDH");

}  // namespace

// The service is held by reference and has to outlive the dialog, while the actor and the class id
// are copied. The plans are loaded last, because _load_plans writes into the combo box created
// here.
AssignCurriculumDialog::AssignCurriculumDialog(CurriculumService& curriculum, const ActorScope& actor,
                                               const QString& class_id, const QString& class_name,
                                               QWidget* parent)
    : QDialog(parent), _curriculum(curriculum), _actor(actor), _class_id(class_id) {
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Gắn khung CTDH — ") + class_name, 520, 12);

    const QString attached = _curriculum.get_attached_plan_name(actor, class_id);
    _current = new QLabel(this);
    _current->setWordWrap(true);
    if (attached.isEmpty()) {
        _current->setText(QStringLiteral("Lớp chưa gắn khung CTDH. Chọn khung bên dưới."));
    } else {
        // The plan name is escaped because this label renders rich text; a name holding "<" would
        // otherwise be read as markup.
        _current->setTextFormat(Qt::RichText);
        _current->setText(QStringLiteral("Khung CTDH đang gắn: <b>%1</b>").arg(attached.toHtmlEscaped()));
    }
    root->addWidget(_current);

    auto* form = new QFormLayout();
    _plans = new QComboBox(this);
    _plans->setMinimumWidth(320);
    style_combo_box(_plans);
    form->addRow(QStringLiteral("Khung CTDH *"), _plans);
    root->addLayout(form);

    // The hint differs by role: a curriculum admin is told that the taught history is deleted,
    // others are told which plans the list holds.
    _hint = new QLabel(
        is_curriculum_admin(actor.role)
            ? QStringLiteral("Khi gắn, hệ thống copy danh sách buổi vào lớp này và đặt lại tiến độ buổi "
                             "(xóa lịch sử đã dạy của lớp). Mỗi lớp có bản buổi & tiến độ riêng.")
            : QStringLiteral("Hiện khung dùng chung của admin và khung riêng của bạn. Sau khi gắn, lớp "
                             "này có bản buổi riêng và tiến độ bắt đầu lại từ đầu."),
        this);
    _hint->setWordWrap(true);
    _hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Palette::current().TEXT_MUTED));
    root->addWidget(_hint);
    root->addStretch(1);

    _attach = add_form_footer(root, this, QStringLiteral("Gắn vào lớp"));
    connect(_attach, &QPushButton::clicked, this, [this] { _on_attach(); });
    _load_plans();
}

// Labels depend on who looks. For a plan "A" with 24 sessions an admin reads "A — Dùng chung (24
// buổi)" when it is shared and the owning teacher's name in that place otherwise; other roles read
// "Chung" or "Của tôi".
void AssignCurriculumDialog::_load_plans() {
    const std::vector<Document> plans = _curriculum.list_plans(_actor);
    if (plans.empty()) {
        // The placeholder is added without data, so its currentData() is empty; _on_attach
        // recognizes the "no plan" case by that.
        _plans->addItem(QStringLiteral("— Chưa có khung CTDH —"));
        return;
    }
    const bool admin = is_curriculum_admin(_actor.role);
    // Names are looked up for admins alone, since the other labels don't show a teacher. A plan
    // whose teacher isn't in the map falls back to "Giáo viên".
    QHash<QString, QString> teachers;
    if (admin)
        for (const Document& teacher : TeacherProfileService().list_teachers(_actor))
            teachers.insert(id_of(teacher), teacher.value(u"full_name").text());
    for (const Document& plan : plans) {
        const QString name = plan.value(u"name").text();
        const qint64 count = plan.value(u"session_count").as_int();
        const bool shared = CurriculumService::is_shared_plan(plan);
        QString text;
        if (admin && shared)
            text = QStringLiteral("%1 — Dùng chung (%2 buổi)").arg(name).arg(count);
        else if (admin)
            text = QStringLiteral("%1 — %2 (%3 buổi)")
                       .arg(name, teachers.value(trimmed_field(plan, u"teacher_profile_id"),
                                                 QStringLiteral("Giáo viên")))
                       .arg(count);
        else
            text = QStringLiteral("%1 — %2 (%3 buổi)")
                       .arg(name, shared ? QStringLiteral("Chung") : QStringLiteral("Của tôi"))
                       .arg(count);
        _plans->addItem(text, id_of(plan));
        // The visible text also holds the owner and the session count, so the bare name is kept
        // under its own role for the confirmation text. It has to be set after addItem, when
        // count() - 1 is the new entry.
        _plans->setItemData(_plans->count() - 1, name, Qt::UserRole + 1);
    }
}

// The order matters: first a plan must be chosen, then the loss is confirmed, and the service is
// called last. Declining the question leaves the class untouched and the dialog open.
void AssignCurriculumDialog::_on_attach() {
    const QString plan_id = _plans->currentData().toString();
    if (plan_id.isEmpty()) {
        show_warning(this, QStringLiteral("Lỗi"),
                     QStringLiteral("Chưa có khung CTDH. Vào mục Khung CTDH để soạn khung mới."));
        return;
    }
    // Attaching deletes the class's attendance sessions; that is asked first,
    // with the number that would be lost.
    const qint64 progress = _curriculum.progress_lost_on_attach(_actor, _class_id);
    // With zero sessions to lose there is nothing to ask, and the plan is attached at once.
    if (progress > 0) {
        const QString plan_name = _plans->currentData(Qt::UserRole + 1).toString();
        if (!confirm(this, ASSIGN_CONFIRM_TITLE,
                     QStringLiteral(
                         "Lớp đã có %1 buổi điểm danh. Gắn khung \"%2\" sẽ đặt lại tiến độ và xóa %1 buổi "
                         "điểm danh cũ của lớp, cùng điểm danh và ghi chú của từng học viên trong các buổi "
                         "đó. Bạn có chắc muốn tiếp tục?")
                         .arg(progress)
                         .arg(plan_name)))
            return;
    }
    // When show_result returns false the dialog stays open, so another plan can be tried.
    if (show_result(this, _curriculum.attach_plan_to_class(_actor, _class_id, plan_id),
                    QStringLiteral("Kết quả")))
        accept();
}

// Cancelling, or closing the dialog after a failed attempt, gives false.
bool open_assign_curriculum_dialog(QWidget* parent, CurriculumService& curriculum, const ActorScope& actor,
                                   const QString& class_id, const QString& class_name) {
    AssignCurriculumDialog dialog(curriculum, actor, class_id, class_name, parent);
    return MessageBoxSeam::run(dialog) == QDialog::Accepted;
}
