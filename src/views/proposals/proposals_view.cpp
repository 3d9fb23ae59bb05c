/*
 * Builds the page that shows pending and decided class proposals in two tables, and carries out
 * the actions of their row buttons. `refresh` reads both lists for the signed-in user and rebuilds
 * the rows; each row's buttons hold their own copy of the proposal, so a click works on the data
 * as last loaded. Creating and editing both go through `_dialog_data`, which gathers the choices,
 * runs the form and hands back its content. Changes are sent to the proposal service, and the page
 * reloads only when `show_result` returns true. The constructor loads no proposals, so the tables
 * stay empty until `refresh` is called.
 */
#include "views/proposals/proposals_view.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "models/class_proposal.h"
#include "models/schedule_slot.h"
#include "reports/class_proposal_image.h"
#include "reports/learning_result_image.h"
#include "services/auth_service.h"
#include "utils/formatting.h"
#include "views/personnel/save_file_chooser.h"
#include "views/proposals/class_proposal_dialog.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString PROPOSAL_CONFIRM_TITLE = QStringLiteral("Xác nhận");

// These indexes must follow the order of the `addTab` calls in the constructor, because captions
// and tab switches address the tabs by number.
constexpr int PENDING_TAB = 0;
constexpr int HISTORY_TAB = 1;
// The last of the seven columns. `_fill` writes text into columns 0 to 5 and puts the button
// widget here, so a new text column has to move this index too.
constexpr int PROPOSAL_ACTION_COLUMN = 6;

// The weekly hours as the slots give them; older proposals without slots
// show their stored summary.
QString schedule_label(const Document& proposal) {
    // Slots win over the stored text even when a proposal has both. The text is read only when no
    // slot comes back.
    const std::vector<Document> slot_docs = proposal_slots(proposal.value(u"schedule_slots"));
    if (!slot_docs.empty())
        return format_schedule_summary(slot_docs);
    return blank_as_dash(field_text(proposal, u"schedule_text"));
}

// An approved proposal gets the longer label only when it also carries the id of a created class.
// Every other status falls through to the general label.
QString history_result(const Document& proposal) {
    const QString status = field_text(proposal, u"status");
    if (status == PROPOSAL_STATUS_APPROVED)
        return proposal.value(u"created_class_id").truthy() ? QStringLiteral("Đã duyệt · đã mở lớp")
                                                            : QStringLiteral("Đã duyệt");
    return proposal_status_label(status);
}

// Both tabs use the same columns, so `_fill` can serve either table; only the sixth heading
// differs. Columns 1, 3 and 5 and the action column take 50 + 90 + 110 + 220 = 470, and the three
// stretching columns share the width that is left.
QTableWidget* make_proposal_table(QWidget* parent, const QString& result_heading) {
    auto* table = new QTableWidget(0, 7, parent);
    table->setHorizontalHeaderLabels({QStringLiteral("Tên lớp"), QStringLiteral("HV"), QStringLiteral("GV"),
                                      QStringLiteral("Phòng"), QStringLiteral("Thời gian"), result_heading,
                                      QStringLiteral("Thao tác")});
    // The cells only display the proposal: text typed into one would never reach the service.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Fixed, 50},
                              {2, QHeaderView::Stretch, {}},
                              {3, QHeaderView::Fixed, 90},
                              {4, QHeaderView::Stretch, {}, ColumnText::Free},
                              {5, QHeaderView::Fixed, 110}},
                             {.action_col = PROPOSAL_ACTION_COLUMN, .action_width = 220});
    return table;
}

}  // namespace

ProposalsView::ProposalsView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("proposalsView"));
    const Palette& palette = Palette::current();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Phiếu đề xuất mở lớp"), this);
    title->setObjectName(QStringLiteral("proposalsTitle"));
    title->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 20px; font-weight: 700;")
            .arg(palette.TEXT_PRIMARY));
    header->addWidget(title, 1);
    _create_button = new QPushButton(QStringLiteral("+ Tạo phiếu"), this);
    _create_button->setObjectName(QStringLiteral("createProposalButton"));
    style_primary_button(_create_button);
    connect(_create_button, &QPushButton::clicked, this, [this] { _create(); });
    header->addWidget(_create_button);
    root->addLayout(header);

    auto* tip =
        new QLabel(QStringLiteral("Nhân viên tạo phiếu (học viên, giáo viên, lịch học). Khi quản trị viên "
                                  "duyệt: hệ thống tạo lớp với đúng danh sách học viên trên phiếu, rồi "
                                  "chuyển phiếu sang Lịch sử."),
                   this);
    tip->setObjectName(QStringLiteral("proposalsTip"));
    tip->setWordWrap(true);
    tip->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 12px;").arg(palette.TEXT_MUTED));
    root->addWidget(tip);

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("proposalsTabs"));
    _tabs->setDocumentMode(true);
    _pending_table = make_proposal_table(_tabs, QStringLiteral("Trạng thái"));
    _pending_table->setObjectName(QStringLiteral("pendingProposalsTable"));
    _history_table = make_proposal_table(_tabs, QStringLiteral("Kết quả"));
    _history_table->setObjectName(QStringLiteral("historyProposalsTable"));
    // These captions stand only until the first `refresh`, which replaces them with ones that
    // include the row count.
    _tabs->addTab(_pending_table, QStringLiteral("Chờ duyệt"));
    _tabs->addTab(_history_table, QStringLiteral("Lịch sử"));
    root->addWidget(_tabs, 1);
}

// Built anew on each call, so lists and changes go by the user signed in at that moment, not by
// the one present when the page was made.
ActorScope ProposalsView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Decides only which buttons a row offers. The service calls receive the whole actor and judge the
// request themselves.
bool ProposalsView::_is_owner() const {
    return is_center_owner(_actor().role);
}

void ProposalsView::refresh() {
    // One actor serves both queries, so the two tabs describe the same user's view.
    const ActorScope actor = _actor();
    _pending = _proposals.list_pending(actor);
    _history = _proposals.list_history(actor);
    _fill(_pending_table, _pending, false);
    _fill(_history_table, _history, true);
    // With three pending proposals the caption reads "Chờ duyệt (3)"; an empty list shows 0.
    _tabs->setTabText(PENDING_TAB, QStringLiteral("Chờ duyệt (%1)").arg(_pending.size()));
    _tabs->setTabText(HISTORY_TAB, QStringLiteral("Lịch sử (%1)").arg(_history.size()));
}

void ProposalsView::_fill(QTableWidget* table, const std::vector<Document>& proposals, bool history) {
    // Going through zero rows discards the old items and button widgets, so no button from an
    // earlier load remains beside new data.
    table->setRowCount(0);
    table->setRowCount(int(proposals.size()));
    for (int row = 0; row < int(proposals.size()); ++row) {
        const Document& proposal = proposals[size_t(row)];
        // The order must match the headings in `make_proposal_table`. The second cell is the
        // number of entries in `students`; the last takes the pending label for all rows of the
        // pending tab, whatever status the document holds.
        const QStringList cells = {
            field_text(proposal, u"class_name"),
            QString::number(proposal.value(u"students").as_array().size()),
            blank_as_dash(field_text(proposal, u"teacher_name")),
            blank_as_dash(field_text(proposal, u"room_name")),
            schedule_label(proposal),
            history ? history_result(proposal) : proposal_status_label(PROPOSAL_STATUS_PENDING),
        };
        for (int column = 0; column < int(cells.size()); ++column)
            table->setItem(row, column, make_table_item(cells[column]));
        table->setCellWidget(row, PROPOSAL_ACTION_COLUMN, _row_actions(proposal, history));
        table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// An owner gets five buttons on a pending row and two on a decided one; other users get three and
// one.
QWidget* ProposalsView::_row_actions(const Document& proposal, bool history) {
    const bool owner = _is_owner();
    QList<QPushButton*> buttons;
    // The handlers capture the proposal by value. `refresh` replaces the vectors it came from, so
    // a captured reference could point at an element that is gone.
    const auto export_action = [this, proposal] { _export(proposal); };
    const auto delete_action = [this, proposal] { _delete(proposal); };
    if (!history) {
        buttons << make_outline_action(QStringLiteral("Sửa"), [this, proposal] { _edit(proposal); });
        buttons << make_outline_action(QStringLiteral("Xuất ảnh"), export_action);
        if (owner) {
            buttons << make_outline_action(QStringLiteral("Duyệt"), [this, proposal] {
                _set_status(proposal, PROPOSAL_STATUS_APPROVED);
            });
            buttons << make_danger_action(QStringLiteral("Từ chối"), [this, proposal] {
                _set_status(proposal, PROPOSAL_STATUS_REJECTED);
            });
        }
        // Offered to everyone: the service refuses those without the right.
        buttons << make_danger_action(QStringLiteral("Xóa"), delete_action);
    } else {
        buttons << make_outline_action(QStringLiteral("Xuất ảnh"), export_action);
        // Unlike on the pending tab, deletion is not offered here to users who are not owners.
        if (owner)
            buttons << make_danger_action(QStringLiteral("Xóa"), delete_action);
    }
    return make_action_widget(buttons);
}

// Serves both new and existing proposals: without one the form starts as a new proposal. An empty
// result means the dialog was not accepted, and the callers then stop without a message.
std::optional<Document> ProposalsView::_dialog_data(const std::optional<Document>& proposal) {
    const ActorScope actor = _actor();
    ClassProposalDialogOptions options;
    // The dialog gives rows only to the students passed here, so this query also decides which
    // students of an edited proposal can be kept.
    options.students = _students.list_students(actor, {}, {.active_only = true});
    options.teachers = _teachers.list_teachers(actor, {.active_only = true});
    options.rooms = _rooms.list_rooms(actor);
    for (const Document& cls : _classes.list_classes(actor))
        options.class_names.insert(field_text(cls, u"_id"), field_text(cls, u"name"));
    options.actor = actor;
    options.proposal = proposal;
    const std::optional<Document> user = _auth.current_user();
    // The full name is preferred and the login name fills in when it is blank: "  " with username
    // "lan01" gives "lan01". With nobody signed in the name stays empty.
    if (user) {
        options.proposer_name = field_text(*user, u"full_name").trimmed();
        if (options.proposer_name.isEmpty())
            options.proposer_name = field_text(*user, u"username").trimmed();
    }
    ClassProposalDialog dialog(std::move(options), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return std::nullopt;
    // The form is read while the dialog still exists; it is destroyed on return, so the caller
    // gets a document of its own.
    return dialog.get_data();
}

void ProposalsView::_create() {
    const std::optional<Document> data = _dialog_data(std::nullopt);
    if (!data)
        return;
    if (show_result(this, _proposals.create_proposal(_actor(), *data), RESULT_TITLE, ERROR_TITLE)) {
        refresh();
        // Brings the pending tab forward, since the button can also be pressed while the history
        // is showing.
        _tabs->setCurrentIndex(PENDING_TAB);
    }
}

void ProposalsView::_edit(const Document& proposal) {
    // Tests the status held by the row's copy, before the lists are queried and the form opens.
    // Any status other than the two decided ones, a blank one included, may be edited.
    const QString status = field_text(proposal, u"status");
    if (status == PROPOSAL_STATUS_APPROVED || status == PROPOSAL_STATUS_REJECTED)
        return show_warning(this, QStringLiteral("Lịch sử"),
                            QStringLiteral("Phiếu đã vào lịch sử — không thể sửa."));
    const std::optional<Document> data = _dialog_data(proposal);
    if (!data)
        return;
    // The id comes from the row because the form data does not contain one.
    if (show_result(this, _proposals.update_proposal(_actor(), field_text(proposal, u"_id"), *data),
                    RESULT_TITLE, ERROR_TITLE))
        refresh();
}

void ProposalsView::_set_status(const Document& proposal, const QString& status) {
    // Approval lists its effects, with the empty string making a blank line before the final
    // question. Any other status gets the rejection wording, so a third status would need its own
    // text here.
    const QString question =
        status == PROPOSAL_STATUS_APPROVED
            ? QStringList{QStringLiteral("Duyệt phiếu sẽ tự động:"),
                          QStringLiteral("• Tạo lớp học mới"),
                          QStringLiteral("• Gán giáo viên đề xuất"),
                          QStringLiteral("• Thêm học viên trên phiếu (bỏ qua HV đã xóa khỏi danh sách)"),
                          QStringLiteral("• Lưu lịch học — nếu trùng phòng/giờ sẽ báo và không mở lớp"),
                          QStringLiteral("• Chuyển phiếu sang Lịch sử"),
                          QString(),
                          QStringLiteral("Tiếp tục duyệt phiếu này?")}
                  .join(u'\n')
            : QStringLiteral("%1 phiếu đề xuất này? Phiếu sẽ chuyển sang Lịch sử.")
                  .arg(proposal_status_label(PROPOSAL_STATUS_REJECTED));
    if (!confirm(this, PROPOSAL_CONFIRM_TITLE, question))
        return;
    if (show_result(this, _proposals.set_status(_actor(), field_text(proposal, u"_id"), status), RESULT_TITLE,
                    ERROR_TITLE)) {
        // The reload discards the row whose button started this call, so `proposal` must not be
        // read after it.
        refresh();
        _tabs->setCurrentIndex(HISTORY_TAB);
    }
}

// Serves both tabs and, unlike `_set_status`, leaves the current tab in front.
void ProposalsView::_delete(const Document& proposal) {
    if (!confirm(this, PROPOSAL_CONFIRM_TITLE, QStringLiteral("Xóa phiếu đề xuất này?")))
        return;
    if (show_result(this, _proposals.delete_proposal(_actor(), field_text(proposal, u"_id")), RESULT_TITLE,
                    ERROR_TITLE))
        refresh();
}

void ProposalsView::_export(const Document& proposal) {
    const ActorScope actor = _actor();
    // An actor without a centre id skips the lookup, and the name and logo path then go to the
    // export as empty strings.
    std::optional<Document> center;
    if (!actor.center_id.isEmpty())
        center = _centers.get_center(actor.center_id);
    // The class name is typed by people: a separator in it would steer the
    // proposed file into another folder.
    const QString proposed = QStringLiteral("phieu_de_xuat_") +
                             safe_filename(field_text(proposal, u"class_name")) + QStringLiteral(".png");
    const QString path = SaveFileChooserSeam::get_save_file_name(
        this, QStringLiteral("Xuất ảnh phiếu đề xuất"), proposed, QStringLiteral("PNG (*.png)"));
    // An empty path means the file chooser was cancelled, so nothing is written.
    if (path.isEmpty())
        return;
    // The two fields are overwritten with readable text, so this happens on a copy: the stored
    // status code must survive for the other actions. The schedule is worded exactly as in the
    // table.
    Document sheet = proposal;
    sheet.set(QStringLiteral("schedule_text"), schedule_label(proposal));
    sheet.set(QStringLiteral("status"), proposal_status_label(field_text(proposal, u"status")));
    try {
        const QString written =
            export_class_proposal_image(path, center ? field_text(*center, u"name") : QString(),
                                        center ? field_text(*center, u"logo_path") : QString(), sheet);
        // Shows the path the export returned, not the one that was chosen.
        show_info(this, QStringLiteral("Thành công"), QStringLiteral("Đã xuất ảnh:\n") + written);
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không xuất được ảnh: ") + QString::fromUtf8(error.what()));
    }
}
