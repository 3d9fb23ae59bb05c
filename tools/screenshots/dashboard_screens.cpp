// The dashboard of a center owner (activity, finance table and the monthly
// chart with a hovered bar) and of a teacher, over a year of seeded money.

#include "app_screen_kit.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/tuition.h"
#include "support/object_ids.h"
#include "views/dashboard/dashboard_view.h"
#include "widgets/period_filters.h"
#include "widgets/yearly_finance_panel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>

namespace {

// A page of the signed-in user after its first reload, shown at a desktop size.
bool shoot_dashboard(AuthService& auth, const QString& path,
                     const std::function<void(DashboardView&)>& before = {}) {
    // Every call opens a new window, so a tab chosen for one picture does not carry over to the
    // next.
    WindowPage shot(auth, QStringLiteral("dashboard"));
    if (!shot.page<DashboardView>())
        return false;
    DashboardView& view = *shot.page<DashboardView>();
    view.refresh();
    // Waits for the first reload, for at most 50 rounds. If the count stays at 0, the loop ends
    // and the picture is still taken.
    for (int i = 0; i < 50 && view.reload_count() == 0; ++i)
        let_paint(100);
    // Runs after the wait, so a tab change or a hover acts on loaded data. An empty function tests
    // false and is skipped.
    if (before)
        before(view);
    // Gives the changes made by before time to be painted ahead of the save.
    let_paint(400);
    return shot.save(path);
}

// Inserts most documents straight into the server collections with ids made here, so that they can
// refer to one another. The pictures are then taken as the owner and as the teacher.
bool write_dashboard(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    const QString teacher_user = run.add_user(QStringLiteral("gv"), UserRole::TEACHER, center);
    // The profile has its own id, apart from the login. Its user_id leads to the account, while
    // the class names the profile as its teacher, so both links are needed to get from the
    // teacher's login to the class.
    const ObjectId profile = new_id();
    run.server_collection(QStringLiteral("teacher_profiles"))
        ->insert_one(Document{{"_id", profile},
                              {"center_id", oid(center)},
                              {"user_id", oid(teacher_user)},
                              {"full_name", "Nguyễn Thu Hạnh"},
                              {"is_active", true}});

    const int year = today_year();
    // The same ids are collected twice: as an Array for the class document and as a vector for the
    // tuition lines.
    Array roster;
    std::vector<ObjectId> students;
    const QStringList names{QStringLiteral("Nguyễn Minh Anh"), QStringLiteral("Trần Gia Bảo"),
                            QStringLiteral("Lê Thu Hà"),       QStringLiteral("Phạm Quốc Huy"),
                            QStringLiteral("Võ Ngọc Lan"),     QStringLiteral("Đặng Hải Nam")};
    for (const QString& name : names) {
        Document doc = build_student_doc(center, name);
        const ObjectId id = new_id();
        // The id is set by hand before the insert, so the class and the bills can use it without
        // reading the student back.
        doc.set(QStringLiteral("_id"), id);
        run.server_collection(QStringLiteral("students"))->insert_one(doc);
        students.push_back(id);
        roster.push_back(id);
    }
    const ObjectId klass = new_id();
    Document classroom = build_classroom_doc(center, QStringLiteral("IELTS 6.5 - Tối 2-4-6"), 1, year);
    classroom.set(QStringLiteral("_id"), klass);
    classroom.set(QStringLiteral("student_ids"), roster);
    classroom.set(QStringLiteral("teacher_id"), profile);
    classroom.set(QStringLiteral("expected_start_date"), QStringLiteral("05/01/%1").arg(year));
    run.server_collection(QStringLiteral("classrooms"))->insert_one(classroom);

    // Tuition every month up to this one, a few lines left unpaid; costs that
    // outrun the income in two months.
    for (int month = 1; month <= today_month(); ++month) {
        std::vector<TuitionLine> lines;
        for (size_t i = 0; i < students.size(); ++i) {
            const qint64 due = 1'800'000;
            // Skips a payment when index plus month divides by 5. In month 1 that is index 4
            // alone; in month 5 it is indexes 0 and 5. With six students, every month has one or
            // two unpaid lines.
            const qint64 paid = (i + size_t(month)) % 5 == 0 ? 0 : due;
            lines.push_back(build_tuition_line(
                students[i], {.amount_due = due,
                              .amount_paid = paid,
                              .line_status = paid ? LINE_STATUS_PAID : LINE_STATUS_UNPAID}));
        }
        run.server_collection(QStringLiteral("tuition_bills"))
            ->insert_one(
                build_tuition_bill_doc(center, klass, year, month, CALC_MODE_FULL_MONTH, 1'800'000, lines));
        // In months 3 and 8 one student is unpaid, so income is 5 x 1,800,000 = 9,000,000 against
        // a cost of 12,500,000. Other months cost from 4,350,000 in month 1 to 6,000,000 in month
        // 12, below the lowest income of 7,200,000.
        const qint64 cost = month == 3 || month == 8 ? 12'500'000 : 4'200'000 + month * 150'000;
        run.server_collection(QStringLiteral("expenses"))
            ->insert_one(Document{{"center_id", oid(center)},
                                  {"year", year},
                                  {"month", month},
                                  {"amount", cost},
                                  {"category", month % 2 ? "Lương" : "Điện nước"},
                                  {"is_active", true}});
    }
    // Stops before any picture if the setup failed or the owner cannot sign in.
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;

    ok &= shoot_dashboard(run.auth, out.filePath(QStringLiteral("dashboard_owner.png")));
    ok &= shoot_dashboard(run.auth, out.filePath(QStringLiteral("dashboard_owner_finance.png")),
                          [](DashboardView& view) { view.tabs()->setCurrentIndex(1); });
    ok &= shoot_dashboard(run.auth, out.filePath(QStringLiteral("dashboard_owner_chart.png")),
                          [](DashboardView& view) {
                              // The chart's tab is opened first and given time to paint, because
                              // the bar rectangles read below are used as positions on the chart.
                              view.tabs()->setCurrentIndex(2);
                              let_paint(200);
                              MonthlyCompareChart* chart = view.finance_chart();
                              for (const MonthlyCompareChart::Bar& bar : chart->bars()) {
                                  // Month index and series must both match to single out one bar.
                                  // With no match no event is sent, and the picture shows the
                                  // chart without a hover.
                                  if (bar.month_index == 2 && bar.series == QStringLiteral("Chi phí")) {
                                      const QPointF at = bar.rect.center();
                                      // A move with no button pressed, aimed at the middle of the
                                      // bar. The event carries the position in the chart and also
                                      // on the screen.
                                      QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at),
                                                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                                      // sendEvent delivers at once and does not take ownership, so
                                      // an event on the stack is enough here.
                                      QApplication::sendEvent(chart, &move);
                                      break;
                                  }
                              }
                          });

    // The account changes on the same run, so the teacher's dashboard draws on the same seeded
    // year.
    if (!run.sign_in(QStringLiteral("gv")))
        return false;
    ok &= shoot_dashboard(run.auth, out.filePath(QStringLiteral("dashboard_teacher.png")));
    return ok;
}

QList<Screen> dashboard_screens() {
    return {
        {QStringLiteral("dashboard"),
         QStringLiteral("the dashboard of a center owner (activity, finance table, chart with a hovered bar) "
                        "and of a teacher"),
         write_dashboard},
    };
}

// Registers the list at static initialisation, as a side effect of constructing this object.
const ScreenListRegistrar dashboard_screens_registrar(dashboard_screens);

}  // namespace
