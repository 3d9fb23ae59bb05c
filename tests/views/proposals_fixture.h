#pragma once

// Shared by the proposal dialog and proposals page tests: the classes
// fixture's center with a staff member who files proposals, its students and
// proposals written straight into the store.

#include "models/class_proposal.h"
#include "repositories/class_proposal_repository.h"
#include "repositories/student_repository.h"
#include "views/classes_view_fixture.h"
#include "views/personnel_view_fixture.h"
#include "views/proposals/class_proposal_dialog.h"

class ProposalsFixture : public ClassesFixture {
protected:
    void SetUp() override {
        ClassesFixture::SetUp();
        SaveFileChooserSeam::reset();
        proposer =
            add_user(QStringLiteral("nv.dx"), UserRole::STAFF, center, {}, {QStringLiteral("proposals")});
    }
    void TearDown() override {
        SaveFileChooserSeam::reset();
        ClassesFixture::TearDown();
    }

    QString pupil(const QString& name, const QString& school_class = {}, const QString& tuition = {}) {
        StudentFields fields;
        fields.school_class = school_class;
        Document doc = build_student_doc(center, name, fields);
        if (!tuition.isEmpty())
            doc.set(QStringLiteral("tuition_status"), tuition);
        return StudentRepository().insert(doc);
    }

    static Document slot(int day, const char* start, const char* end, const char* room) {
        return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end},
                        {"room", room},       {"subject", ""},       {"notes", ""}};
    }
    static Document entry(const QString& id, const QString& name) {
        return Document{{"student_id", id},
                        {"full_name", name},
                        {"school_class", ""},
                        {"registered_by", "Người dùng nv.dx"},
                        {"tuition_status", ""}};
    }

    // A proposal of the staff member, created `day` days into June 2026, so
    // that the lists' newest-first order is known.
    QString add_proposal(const QString& name, int day, ClassProposalFields fields = {}) {
        if (fields.proposer_name.isEmpty())
            fields.proposer_name = QStringLiteral("Người dùng nv.dx");
        Document doc = build_class_proposal_doc(center, name, proposer, fields);
        doc.set(QStringLiteral("created_at"), DateTime::from_civil(2026, 6, day, 8));
        return ClassProposalRepository().insert(doc);
    }
    static std::optional<Document> stored_proposal(const QString& id) {
        return ClassProposalRepository().find_by_id(id);
    }

    QString proposer;
};
