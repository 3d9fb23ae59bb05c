// The students page of a center owner and of the group administrator, over a
// center with students of every pipeline status, at school and in classes.

#include "app_screen_kit.h"

#include "models/classroom.h"
#include "models/student.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "views/students/students_view.h"
#include "widgets/period_filters.h"

#include <QCheckBox>
#include <QTableWidget>

namespace {

// Seeds one center with seven students and photographs its students page twice, first signed in as
// the center owner and then as the group administrator. Students are stored before the class,
// because the ids that come back from storing them fill its roster. Both pictures use the session
// in the same run. A setup or sign-in that fails ends the function at once with false, while a
// picture that can't be saved only clears the result and the next one is still tried.
struct SeedStudent {
    const char* name;
    const char* code;
    const char* birth;
    const char* school;
    const char* school_class;
    const char* phone;
    const char* status;
    bool active;
};

bool write_students_page(const QDir& out) {
    SeededRun run;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    run.add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    if (!run.ready())
        return false;

    const QString year = QString::number(today_year());
    const std::vector<SeedStudent> seeds = {
        {"Nguyễn Thị Minh Khai", "HV024", "14/03/2012", "THCS Nguyễn Du", "7A3", "0903123456", "confirmed",
         true},
        {"Trần Thị Ngọc Mai", "HV025", "02/11/2013", "THCS Lê Quý Đôn", "6A1", "0912345678", "consulted",
         true},
        {"Lê Hoàng Gia Huy", "", "21/07/2011", "THCS Trần Văn Ơn", "8A2", "0987654321", "potential", true},
        {"Phạm Bảo Ngân", "HV027", "09/01/2014", "Tiểu học Nguyễn Bỉnh Khiêm", "5A", "0938111222", "Chờ lớp",
         true},
        {"Hoàng Quốc Bảo", "HV028", "30/05/2012", "THCS Nguyễn Du", "7A1", "0909222333", "confirmed", false},
        {"Võ Thu Hà", "HV029", "17/08/2010", "THPT Bùi Thị Xuân", "10A5", "0977444555", "confirmed", true},
        {"Đỗ Khánh Linh", "HV030", "05/12/2013", "THCS Lê Quý Đôn", "6A4", "0966777888", "consulted", true},
    };
    Array roster;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const SeedStudent& seed = seeds[i];
        StudentFields fields;
        fields.student_code = QString::fromUtf8(seed.code);
        fields.date_of_birth = QString::fromUtf8(seed.birth);
        fields.school_name = QString::fromUtf8(seed.school);
        fields.school_class = QString::fromUtf8(seed.school_class);
        fields.contact_phone = QString::fromUtf8(seed.phone);
        fields.pipeline_status = QString::fromUtf8(seed.status);
        // The day is padded to two digits and differs for each student: index 0 gives 02/09 and
        // index 6 gives 08/09 of the current year.
        fields.admission_date = QStringLiteral("%1/09/%2").arg(2 + i, 2, 10, QLatin1Char('0')).arg(year);
        fields.is_active = seed.active;
        const QString id =
            store_doc<StudentRepository>(build_student_doc(center, QString::fromUtf8(seed.name), fields));
        // Students at 0, 2, 4 and 6 join the class while 1, 3 and 5 stay out of it, so the page
        // has both cases to show. The dereference needs an id that parses as an object id.
        if (i % 2 == 0)
            roster.push_back(*to_object_id(QStringView(id)));
    }
    ClassroomFields class_fields;
    class_fields.student_ids = roster;
    store_doc<ClassroomRepository>(
        build_classroom_doc(center, QStringLiteral("Tiếng Anh A2 — Tối"), 9, today_year(), class_fields));

    if (!run.sign_in(QStringLiteral("chu")))
        return false;
    bool ok = true;
    {
        // Two rows ticked, as before a bulk deletion.
        WindowPage shot(run.auth, QStringLiteral("students"));
        if (!shot.page<StudentsView>())
            return false;
        StudentsView& view = *shot.page<StudentsView>();
        view.refresh();
        // Gives the refreshed table time in the event loop before its cell widgets are looked up.
        let_paint(400);
        // Rows count from zero, so these are the second and fourth in the table. A row that is
        // missing or has no check box is passed over, and the picture is then taken with fewer
        // ticks.
        for (int row : {1, 3})
            if (QWidget* cell = view.table()->cellWidget(row, 0))
                if (auto* box = cell->findChild<QCheckBox*>())
                    box->setChecked(true);
        let_paint(200);
        ok &= shot.save(out.filePath(QStringLiteral("students_page.png")));
    }
    // The owner's window is already destroyed by the closing brace above, so it doesn't outlive
    // the session it was given.
    run.auth.logout();
    if (!run.sign_in(QStringLiteral("tong")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("students"),
                     out.filePath(QStringLiteral("students_page_read_only.png")));
    return ok;
}

QList<Screen> students_page_screens() {
    return {{QStringLiteral("students_page"),
             QStringLiteral("the students page of a center owner and of the group administrator"),
             write_students_page}};
}

// The list function has internal linkage, so this object is its only way out of the file.
const ScreenListRegistrar students_page_screens_registrar(students_page_screens);

}  // namespace
