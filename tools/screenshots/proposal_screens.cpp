// The class proposals page of an owner and of the staff member who filed
// them, the proposal form new and edited, and the painted proposal sheet.

#include "app_screen_kit.h"
#include "models/class_proposal.h"
#include "models/room.h"
#include "models/schedule_slot.h"
#include "models/teacher_profile.h"
#include "reports/class_proposal_image.h"
#include "repositories/room_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "services/class_proposal_service.h"
#include "services/student_service.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "views/proposals/class_proposal_dialog.h"
#include "views/proposals/proposals_view.h"
#include "widgets/dialog_utils.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace {

// Days count from 0 for Monday, so slot(5, "08:00", "09:30", "P201") is a Saturday morning. The
// room is given by name, not by id.
Document slot(int day, const char* start, const char* end, const char* room) {
    return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end},
                    {"room", room},       {"subject", ""},       {"notes", ""}};
}

// Copies a run of students into the shape a proposal stores. A range reaching past the end is cut
// short: from 8 with count 4 takes 8 to 11 of twelve students, and of ten students it would take
// only 8 and 9.
Array picked(const std::vector<Document>& students, int from, int count) {
    Array list;
    for (int i = from; i < from + count && i < int(students.size()); ++i) {
        const Document& student = students[size_t(i)];
        // The id and names are copied as text, while the tuition label depends only on the
        // position in the list: 0, 3, 6 and 9 are shown as paid, the others as unpaid. It is not
        // read from the student.
        list.push_back(Document{{"student_id", student.value(u"_id").text()},
                                {"full_name", student.value(u"full_name").text()},
                                {"school_class", student.value(u"school_class").text()},
                                {"registered_by", "Nguyễn Thị Lan"},
                                {"tuition_status", i % 3 ? "Chưa đóng" : "Nộp hoàn thành"}});
    }
    return list;
}

// Works in a fixed order: people, rooms and students, then proposals filed by the staff member,
// then the owner's decisions, and only then the pictures. The owner's pictures come before the
// staff member's because both use run.auth.
bool write_proposals(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // The list at the end holds the key of the page this account opens for the last picture.
    const QString staff =
        run.add_user(QStringLiteral("nv"), UserRole::STAFF, center, {}, {QStringLiteral("proposals")});
    // Two actors are needed because the proposals are filed as the staff member and decided as the
    // owner, without either of them being signed in yet.
    const ActorScope owner_scope{UserRole::CENTER_OWNER, center, {}, owner};
    const ActorScope staff_scope{UserRole::STAFF, center, {}, staff};

    // Kept in the order of the names, since the proposals below pair teachers[0] to teachers[2]
    // with names written out by hand. A reordering here has to be repeated there.
    QStringList teachers;
    for (const char* name : {"Cô Nguyễn Thu Hạnh", "Thầy Trần Văn Nam", "Cô Lê Minh Thư"})
        teachers << store_doc<TeacherProfileRepository>(
            build_teacher_profile_doc(center, QString::fromUtf8(name)));
    // The same room names appear in the slots below, so a renamed room has to be changed in both
    // places.
    for (const char* room : {"P101", "P102", "P201", "Phòng Lab"})
        store_doc<RoomRepository>(build_room_doc(center, QString::fromUtf8(room)));

    StudentService students;
    const char* names[] = {"Nguyễn Minh Anh", "Trần Gia Bảo",  "Lê Thu Hà",      "Phạm Quốc Huy",
                           "Đỗ Khánh Linh",   "Vũ Đức Mạnh",   "Hoàng Bảo Ngọc", "Bùi Thanh Tâm",
                           "Ngô Phương Vy",   "Đặng Hải Long", "Lý Gia Hân",     "Mai Tuấn Kiệt"};
    // Six values shared by twelve students through i % 6, so student 6 gets "10A1" again, as
    // student 0 did. The empty one leaves students 3 and 9 without a school class.
    const char* school_classes[] = {"10A1", "10A2", "9B", "", "10A1", "8C"};
    for (int i = 0; i < int(std::size(names)); ++i)
        ok &= students
                  .create_student(owner_scope,
                                  Document{{"full_name", QString::fromUtf8(names[i])},
                                           {"school_class", QString::fromUtf8(school_classes[i % 6])},
                                           {"tuition_status", i % 3 ? "unpaid" : "paid"}})
                  .ok;
    // Read back once so that the students carry their stored ids. The same list feeds the
    // proposals and both dialogs, which keeps the positions used below consistent.
    const std::vector<Document> offered = students.list_students(owner_scope, {}, {.active_only = true});

    ClassProposalService proposals;
    // Files one proposal and returns its id, or an empty text on failure. It captures by
    // reference, so a failure clears the outer ok and stops the run before the pictures, while the
    // remaining proposals are still tried.
    const auto file = [&](const char* name, int from, int count, const QString& teacher,
                          const char* teacher_name, Array slot_values, const char* opening) {
        const ServiceResult result =
            proposals.create_proposal(staff_scope, Document{{"class_name", QString::fromUtf8(name)},
                                                            {"opening_date", opening},
                                                            {"teacher_id", teacher},
                                                            {"teacher_name", teacher_name},
                                                            {"schedule_slots", slot_values},
                                                            {"students", picked(offered, from, count)},
                                                            {"proposer_name", "Nguyễn Thị Lan"},
                                                            {"preparation", "Giáo trình, phòng có máy chiếu"},
                                                            {"notes", "Lớp tối cho học sinh THCS"}});
        ok &= result.ok;
        return result.id.value_or(QString());
    };
    // Students 0 to 5 on Monday and Wednesday evenings. The id is kept because this proposal is
    // approved below.
    const QString opened =
        file("IELTS Foundation 10A", 0, 6, teachers[0], "Cô Nguyễn Thu Hạnh",
             Array{slot(0, "18:00", "19:30", "P101"), slot(2, "18:00", "19:30", "P101")}, "05/01/2027");
    // Students 6 to 8 and no opening date, so one proposal shows that field empty. Its id is kept
    // for the rejection.
    const QString refused = file("Toán nâng cao 9", 6, 3, teachers[1], "Thầy Trần Văn Nam",
                                 Array{slot(5, "08:00", "09:30", "P201")}, "");
    // The ids of this proposal and the next are dropped because both stay pending. Students 3 to 5
    // are also in the first proposal, so one student can appear in several.
    file("Tiếng Anh giao tiếp 8", 3, 5, teachers[2], "Cô Lê Minh Thư",
         Array{slot(1, "17:30", "19:00", "P102"), slot(3, "17:30", "19:00", "P102"),
               slot(5, "14:00", "15:30", "Phòng Lab")},
         "12/01/2027");
    // Starts at position 8 and takes the last four of the twelve students, with a single Sunday
    // slot.
    file("Luyện đề Văn 9", 8, 4, teachers[1], "Thầy Trần Văn Nam", Array{slot(6, "09:00", "10:30", "P201")},
         "10/01/2027");
    // Deciding two of the four proposals gives both tabs something to show: one approved and one
    // rejected in the history, two still pending.
    ok &= proposals.set_status(owner_scope, opened, PROPOSAL_STATUS_APPROVED, QStringLiteral("Đồng ý mở lớp"))
              .ok;
    ok &=
        proposals.set_status(owner_scope, refused, PROPOSAL_STATUS_REJECTED, QStringLiteral("Chưa đủ sĩ số"))
            .ok;
    // One check covers all the seeding above, since each step only cleared ok. The pages are
    // opened after it, so they load the finished data.
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;

    ok &=
        shoot_page(run.auth, QStringLiteral("proposals"), out.filePath(QStringLiteral("proposals_view.png")));
    {
        WindowPage shot(run.auth, QStringLiteral("proposals"));
        if (!shot.page<ProposalsView>())
            return false;
        // A reference to the page inside shot, valid only while that window lives, hence the
        // surrounding block.
        ProposalsView& view = *shot.page<ProposalsView>();
        view.refresh();
        // Tab 1 holds the decided proposals, as the picture's name says. Moving the tabs means
        // changing this index.
        view.tabs()->setCurrentIndex(1);
        let_paint(400);
        ok &= shot.save(out.filePath(QStringLiteral("proposals_view_history.png")));
    }

    // Rooms and teachers are read once through the services, in the owner's scope, and handed to
    // both dialogs below.
    std::vector<Document> rooms = RoomService().list_rooms(owner_scope);
    std::vector<Document> teacher_docs =
        TeacherProfileService().list_teachers(owner_scope, {.active_only = true});
    {
        // Leaving .proposal out is what makes this a new form; the second dialog differs only in
        // passing one.
        ClassProposalDialog dialog({.students = offered,
                                    .teachers = teacher_docs,
                                    .rooms = rooms,
                                    .actor = owner_scope,
                                    .proposer_name = QStringLiteral("Chủ trung tâm")});
        // Typed in lower case while the seeded classes are written "10A1" and "10A2". The search
        // is entered before the ticks, so the picture shows both together.
        dialog.search_edit()->setText(QStringLiteral("10a"));
        // Ticks at most the first two students of the whole list, not of the search result. A
        // student without a box is skipped, so the picture is still taken.
        for (int i = 0; i < 2 && i < int(offered.size()); ++i)
            if (QCheckBox* box = dialog.student_box(offered[size_t(i)].value(u"_id").text()))
                box->setChecked(true);
        // Opened without a host window, it would not be fitted over one.
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("proposal_dialog_new.png")));
    }
    // Holds the two proposals left undecided, so back() below has an entry to return. The edit
    // form and the painted sheet both use that last one and therefore show the same class.
    const std::vector<Document> pending = proposals.list_pending(owner_scope);
    {
        ClassProposalDialog dialog({.students = offered,
                                    .teachers = teacher_docs,
                                    .rooms = rooms,
                                    .actor = owner_scope,
                                    .proposal = pending.back(),
                                    .proposer_name = QStringLiteral("Chủ trung tâm")});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("proposal_dialog_edit.png")));
        // The slot rows further down the left pane.
        for (QWidget* up = dialog.schedule_editor(); up; up = up->parentWidget())
            if (auto* pane = qobject_cast<QScrollArea*>(up)) {
                // The maximum is only right once the pane has been laid out, which the picture
                // just taken has done. Scrolling before it could leave the pane at the top.
                pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
                // Stops at the innermost scroll area around the editor, so an outer one would keep
                // its position.
                break;
            }
        // The same dialog is pictured a second time, now scrolled down to the slot rows.
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("proposal_dialog_edit_slots.png")));
    }

    // A copy, because the two values set below are texts for the reader and must not reach the
    // pending list.
    Document sheet = pending.back();
    // Turns the stored slots into one readable summary for the sheet.
    sheet.set(QStringLiteral("schedule_text"),
              format_schedule_summary(proposal_slots(sheet.value(u"schedule_slots"))));
    // Reads the status code and writes its label over it in the same field, so this can be done
    // only once per copy.
    sheet.set(QStringLiteral("status"), proposal_status_label(sheet.value(u"status").text()));
    export_class_proposal_image(out.filePath(QStringLiteral("proposal_sheet.png")),
                                QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"), {}, sheet);

    if (!run.sign_in(QStringLiteral("nv")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("proposals"),
                     out.filePath(QStringLiteral("proposals_view_staff.png")));
    // False if any picture taken through ok failed, even when later ones succeeded. The tool then
    // reports the screen as failed.
    return ok;
}

// The name is what is typed on the command line, the description is listed in the usage text, and
// the function writes all the pictures of this entry.
QList<Screen> proposal_screens() {
    return {
        {QStringLiteral("proposals"),
         QStringLiteral(
             "the class proposals of an owner (pending and history) and of the staff member who filed "
             "them, the proposal form new and edited (and its slot rows), and the painted proposal sheet"),
         write_proposals},
    };
}

const ScreenListRegistrar proposal_screens_registrar(proposal_screens);

}  // namespace
