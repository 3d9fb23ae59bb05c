/*
 * Turns a proposer's input into a proposal document and answers questions about its status. The
 * builder reduces the slots to the entries that are maps, uses them to fill in a blank schedule
 * text or room name, and checks the status against the same table that supplies the labels.
 * Storing the result is left to the caller.
 */
#include "models/class_proposal.h"

#include "core/document_helpers.h"
#include "models/schedule_slot.h"

#include <algorithm>

// Both the status check and the label lookup scan this table, so a status without a row here is
// shown as its raw key and is replaced by pending when a proposal is built.
const std::vector<ProposalStatusLabel> PROPOSAL_STATUS_LABELS = {
    {PROPOSAL_STATUS_DRAFT, QStringLiteral("Nháp")},
    {PROPOSAL_STATUS_PENDING, QStringLiteral("Chờ duyệt")},
    {PROPOSAL_STATUS_APPROVED, QStringLiteral("Đã duyệt")},
    {PROPOSAL_STATUS_REJECTED, QStringLiteral("Từ chối")},
};

bool is_proposal_status(const QString& status) {
    // The match is exact: "Approved" or "approved " with a trailing space is not a known status.
    return std::any_of(PROPOSAL_STATUS_LABELS.begin(), PROPOSAL_STATUS_LABELS.end(),
                       [&](const ProposalStatusLabel& entry) { return entry.key == status; });
}

QString proposal_status_label(const QString& status) {
    for (const ProposalStatusLabel& entry : PROPOSAL_STATUS_LABELS)
        if (entry.key == status)
            return entry.label;
    return status;
}

// Keeps the slots in their stored order and copies them, so the result stays valid after the value
// is gone.
std::vector<Document> proposal_slots(const Value& value) {
    std::vector<Document> slot_list;
    for (const Value& entry : value.as_array())
        if (entry.is_document())
            slot_list.push_back(entry.as_document());
    return slot_list;
}

namespace {

Value id_or_null(const QString& text) {
    if (const std::optional<ObjectId> oid = to_object_id(QStringView(text)))
        return *oid;
    return Value();
}

}  // namespace

Document build_class_proposal_doc(const QString& center_id, const QString& class_name,
                                  const QString& proposer_user_id, const ClassProposalFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    const std::vector<Document> slot_list = proposal_slots(fields.schedule_slots);
    // Text made only of spaces counts as not given, because the test comes after trimming. The
    // room name below follows the same rule.
    QString schedule_text = fields.schedule_text.trimmed();
    if (schedule_text.isEmpty())
        schedule_text = format_schedule_summary(slot_list);
    QString room_name = fields.room_name.trimmed();
    if (room_name.isEmpty())
        room_name = summarize_schedule_rooms(slot_list);

    doc.set(QStringLiteral("class_name"), class_name.trimmed());
    doc.set(QStringLiteral("proposer_user_id"), id_or_null(proposer_user_id));
    doc.set(QStringLiteral("proposer_name"), fields.proposer_name.trimmed());
    doc.set(QStringLiteral("students"), fields.students);
    doc.set(QStringLiteral("teacher_id"), id_or_null(fields.teacher_id));
    doc.set(QStringLiteral("teacher_name"), fields.teacher_name.trimmed());
    doc.set(QStringLiteral("room_id"), id_or_null(fields.room_id));
    doc.set(QStringLiteral("room_name"), room_name);
    doc.set(QStringLiteral("schedule_text"), schedule_text);
    // The list is stored as it was given, including entries that are no maps; the filtered copy
    // only feeds the two derived texts.
    doc.set(QStringLiteral("schedule_slots"), fields.schedule_slots);
    doc.set(QStringLiteral("opening_date"), fields.opening_date.trimmed());
    doc.set(QStringLiteral("preparation"), fields.preparation.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("status"),
            is_proposal_status(fields.status) ? fields.status : PROPOSAL_STATUS_PENDING);
    doc.set(QStringLiteral("admin_note"), fields.admin_note.trimmed());
    doc.set(QStringLiteral("created_class_id"), id_or_null(fields.created_class_id));
    return doc;
}
