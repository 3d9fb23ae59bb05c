#pragma once

#include "core/value.h"

#include <QString>

#include <optional>
#include <vector>

// A request to open a class (`class_proposals`): the students who confirmed,
// the teacher, the weekly slots with their rooms and the opening day, as the
// proposer saved them. An administrator approves it (which opens the class)
// or rejects it; both decisions are final.

inline const QString PROPOSAL_STATUS_DRAFT = QStringLiteral("draft");
inline const QString PROPOSAL_STATUS_PENDING = QStringLiteral("pending");
inline const QString PROPOSAL_STATUS_APPROVED = QStringLiteral("approved");
inline const QString PROPOSAL_STATUS_REJECTED = QStringLiteral("rejected");

struct ProposalStatusLabel {
    QString key;
    QString label;
};
// The four statuses with their labels, in display order.
extern const std::vector<ProposalStatusLabel> PROPOSAL_STATUS_LABELS;
bool is_proposal_status(const QString& status);
// The status's label; the key itself when it names none.
QString proposal_status_label(const QString& status);

struct ClassProposalFields {
    QString proposer_name{};
    std::optional<QString> branch_id{};
    // Snapshots of the students as they were when saved; stored as given.
    Array students{};
    QString teacher_id{};
    QString teacher_name{};
    QString room_id{};
    QString room_name{};
    QString schedule_text{};
    Array schedule_slots{};
    QString opening_date{};
    QString preparation{};
    QString notes{};
    QString status = PROPOSAL_STATUS_PENDING;
    QString admin_note{};
    QString created_class_id{};
};

// A new proposal, not yet stored: scope fields, trimmed texts, ids as
// ObjectIds (null when empty or invalid), the schedule summary and rooms
// derived from the slots when not given, and `pending` for an unknown status.
Document build_class_proposal_doc(const QString& center_id, const QString& class_name,
                                  const QString& proposer_user_id, const ClassProposalFields& fields = {});

// The slot maps of a stored or typed `schedule_slots` value; anything that
// is no map is left out.
std::vector<Document> proposal_slots(const Value& value);
