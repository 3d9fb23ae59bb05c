/*
 * Supplies the fixed list of guided tours and runs them over a host widget. The list is built
 * once, on first use, and the lookup by id and start() read from it. start() finds the tour, ends
 * a running one, fits the overlay to the host and hands the tour over; from there the overlay
 * moves through the steps with its own timers and clicks. The manager then just follows the host's
 * resize events so that the overlay keeps covering it. Manager and overlay are both Qt children of
 * the host, which deletes them.
 */
#include "widgets/tours/tour_manager.h"

#include "config/settings.h"
#include "widgets/tours/tour_targets.h"

#include <QEvent>

// These strings get their values during static initialisation and build_tours() copies them on its
// first run. guided_tours() must therefore not be called from another file's static initialiser,
// which may run before they are set.
const QString TOUR_CLICK =
    QStringLiteral("Bấm vào vùng được khoanh sáng để mở chức năng, rồi hướng dẫn sang bước tiếp.");
const QString TOUR_DROPDOWN = QStringLiteral(
    "Một số thao tác nằm trong nút «Xem dữ liệu» (mục xổ xuống) trên từng dòng bảng — bấm nút đó để xem các "
    "mục con.");
const QString TOUR_MENU_GROUP = QStringLiteral(
    "Nếu không thấy mục menu, hãy bấm tiêu đề nhóm (Tổng quan / Tuyển sinh / …) để xổ danh sách mục con.");

namespace {

QString body(const QString& sentence, std::initializer_list<QString> endings = {}) {
    QStringList parts{sentence};
    for (const QString& ending : endings)
        parts << ending;
    return parts.join(u' ');
}

// pad is not set here, so these steps keep TourStep's default of 10. The steps for
// ATTENDANCE_PANEL, REPORTS_PANEL and STUDENTS_TABLE pass false for click_advances: a click in
// their hole does nothing, and the user goes on with the forward button.
TourStep step(const QString& title, const QString& text, const QString& page, const QString& target,
              bool click_advances = true) {
    TourStep result;
    result.title = title;
    result.body = text;
    result.page = page;
    result.target = target;
    result.click_advances = click_advances;
    return result;
}

// The tours that open a page begin with a menu step that has no page of its own, then name that
// page in the step that follows. If the user skips the menu step with the forward button, the
// overlay still asks for the page before it looks for the next control.
QList<GuidedTour> build_tours() {
    namespace t = tour_targets;
    const QString none;
    const TourStep open_students =
        step(QStringLiteral("Mở menu Học viên"),
             body(QStringLiteral("Bấm «Học viên» trên menu trái."), {TOUR_MENU_GROUP}), none,
             t::nav(QStringLiteral("students")));
    // find_guided_tour() returns the first match, so ids must stay unique. The numbers in the
    // titles are plain text: inserting or moving a tour means renumbering the others by hand.
    return {
        {QStringLiteral("import_students"),
         QStringLiteral("1. Import học viên từ Excel"),
         {open_students,
          step(QStringLiteral("Import Excel"),
               body(QStringLiteral("Bấm biểu tượng Import (mũi tên lên) trên thanh công cụ."), {TOUR_CLICK}),
               QStringLiteral("students"), t::IMPORT_STUDENTS)}},
        {QStringLiteral("create_class"),
         QStringLiteral("2. Tạo lớp"),
         {step(
              QStringLiteral("Mở menu Lớp học"),
              body(QStringLiteral("Bấm «Lớp học» trên menu trái (nhóm Tổ chức dạy học)."), {TOUR_MENU_GROUP}),
              none, t::nav(QStringLiteral("classes"))),
          step(QStringLiteral("Tạo lớp mới"),
               body(QStringLiteral("Bấm biểu tượng \uFF0B (Thêm/Tạo lớp) trên thanh công cụ."), {TOUR_CLICK}),
               QStringLiteral("classes"), t::CREATE_CLASS)}},
        {QStringLiteral("create_student"),
         QStringLiteral("3. Thêm học viên mới"),
         {open_students,
          step(
              QStringLiteral("Thêm học viên"),
              body(QStringLiteral("Bấm biểu tượng \uFF0B (Thêm học viên) trên thanh công cụ."), {TOUR_CLICK}),
              QStringLiteral("students"), t::CREATE_STUDENT)}},
        {QStringLiteral("assign_class"),
         QStringLiteral("4. Thêm học viên vào lớp"),
         {open_students,
          step(QStringLiteral("Thêm vào lớp"),
               body(QStringLiteral("Bấm biểu tượng nhóm người (Thêm học viên vào lớp). Trong cửa sổ mở ra: "
                                   "tick học viên → bấm \uFF0B."),
                    {TOUR_CLICK}),
               QStringLiteral("students"), t::ASSIGN_CLASS)}},
        {QStringLiteral("create_teacher"),
         QStringLiteral("5. Thêm giáo viên"),
         {step(QStringLiteral("Mở menu Giáo viên"),
               body(QStringLiteral("Bấm «Giáo viên» trên menu trái (nhóm Tổng quan)."), {TOUR_MENU_GROUP}),
               none, t::nav(QStringLiteral("teachers"))),
          step(QStringLiteral("Thêm giáo viên"),
               body(QStringLiteral("Bấm biểu tượng \uFF0B (Thêm giáo viên) trên thanh công cụ."),
                    {TOUR_CLICK}),
               QStringLiteral("teachers"), t::CREATE_TEACHER)}},
        {QStringLiteral("tuition"),
         QStringLiteral("6. Tạo phiếu học phí"),
         {step(QStringLiteral("Mở menu Học phí"),
               body(QStringLiteral("Bấm «Học phí» trên menu trái (nhóm Tài chính, Kho)."), {TOUR_MENU_GROUP}),
               none, t::nav(QStringLiteral("tuition"))),
          step(QStringLiteral("Tạo học phí"),
               body(QStringLiteral("Bấm biểu tượng \uFF0B (Tạo học phí) trên thanh trên trang."),
                    {TOUR_CLICK, TOUR_DROPDOWN}),
               QStringLiteral("tuition"), t::CREATE_TUITION)}},
        {QStringLiteral("attendance"),
         QStringLiteral("7. Điểm danh lớp"),
         {step(QStringLiteral("Mở menu Điểm danh"),
               body(QStringLiteral("Bấm «Điểm danh» trên menu trái (nhóm Tổ chức dạy học)."),
                    {TOUR_MENU_GROUP}),
               none, t::nav(QStringLiteral("attendance"))),
          step(QStringLiteral("Chọn lớp trên bảng"),
               body(QStringLiteral(
                        "Trên bảng điểm danh, dùng nút «Xem dữ liệu» (mục xổ xuống) ở cột Thao tác để "
                        "mở Điểm danh / xem buổi học."),
                    {TOUR_DROPDOWN, TOUR_CLICK}),
               QStringLiteral("attendance"), t::ATTENDANCE_PANEL, false)}},
        {QStringLiteral("reports"),
         QStringLiteral("8. Xem và xuất báo cáo"),
         {step(QStringLiteral("Mở menu Báo cáo"),
               body(QStringLiteral("Bấm «Báo cáo» trên menu trái (nhóm Tổng quan)."), {TOUR_MENU_GROUP}),
               none, t::nav(QStringLiteral("reports"))),
          step(QStringLiteral("Danh sách báo cáo"),
               QStringLiteral(
                   "Trên một trang có đủ: Danh sách học viên, Điểm danh, Điểm số theo lớp, Điểm số theo "
                   "học viên, Sổ theo dõi dạy học, Thu-chi-lợi nhuận, Xuất toàn bộ theo tháng. Bấm từng "
                   "dòng hoặc chữ «Xuất» để xuất."),
               QStringLiteral("reports"), t::REPORTS_PANEL, false),
          step(QStringLiteral("Xuất toàn bộ theo tháng"),
               body(QStringLiteral("Chọn tháng/năm rồi bấm «Xuất» ở dòng «Xuất toàn bộ theo tháng»."),
                    {TOUR_CLICK}),
               QStringLiteral("reports"), t::EXPORT_ALL_MONTHLY)}},
        {QStringLiteral("finance"),
         QStringLiteral("9. Ghi nhận chi phí / lương"),
         {step(QStringLiteral("Mở menu Chi phí"),
               body(QStringLiteral("Bấm «Chi phí» trên menu trái (nhóm Tài chính, Kho)."), {TOUR_MENU_GROUP}),
               none, t::nav(QStringLiteral("finance"))),
          step(QStringLiteral("Thêm khoản chi"),
               body(QStringLiteral("Bấm biểu tượng \uFF0B (Thêm khoản chi). Có thể chọn loại «Lương»."),
                    {TOUR_CLICK, TOUR_DROPDOWN}),
               QStringLiteral("finance"), t::ADD_EXPENSE)}},
        {QStringLiteral("community"),
         QStringLiteral("10. Cộng đồng Tesmora"),
         {step(QStringLiteral("Mở Cộng đồng"),
               body(QStringLiteral("Bấm biểu tượng quả địa cầu trên thanh cửa sổ để mở ") + COMMUNITY_URL +
                        QStringLiteral("."),
                    {TOUR_CLICK}),
               none, t::COMMUNITY_LINK)}},
        {QStringLiteral("row_actions"),
         QStringLiteral("11. Thao tác trong mục xổ xuống"),
         {step(QStringLiteral("Mở trang Học viên (ví dụ)"),
               body(QStringLiteral("Bấm «Học viên» để xem bảng có cột Thao tác."), {TOUR_MENU_GROUP}), none,
               t::nav(QStringLiteral("students"))),
          step(
              QStringLiteral("Nút «Xem dữ liệu»"),
              QStringLiteral("Trên mỗi dòng bảng, bấm «Xem dữ liệu» để xổ các mục con (xem / sửa / xóa / gán "
                             "lớp…). Đây là nơi chứa nhiều chức năng phụ."),
              QStringLiteral("students"), t::STUDENTS_TABLE, false)}},
    };
}

}  // namespace

const QList<GuidedTour>& guided_tours() {
    // Built on the first call and unchanged afterwards, so references and pointers into the list
    // stay valid until static objects are destroyed at exit.
    static const QList<GuidedTour> tours = build_tours();
    return tours;
}

const GuidedTour* find_guided_tour(const QString& tour_id) {
    for (const GuidedTour& tour : guided_tours())
        if (tour.id == tour_id)
            return &tour;
    return nullptr;
}

// Takes a step's page or, if it has none, the key in its menu target, in first-seen order without
// duplicates. For import_students the first step gives "students" from "nav_students" and the
// second names the same page, so the result is one entry. The community tour has neither page nor
// menu target and gives an empty list.
QStringList guided_tour_pages(const GuidedTour& tour) {
    QStringList keys;
    for (const TourStep& step : tour.steps) {
        QString key = step.page;
        if (key.isEmpty() && step.target.startsWith(tour_targets::NAV_PREFIX))
            key = step.target.mid(tour_targets::NAV_PREFIX.size());
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    return keys;
}

// host must not be null, as the event filter is installed on it here. ensure_nav may be empty; the
// overlay then skips that call.
TourManager::TourManager(QWidget* host, GuidedTourOverlay::ResolveTarget find_target,
                         GuidedTourOverlay::KeyAction navigate, GuidedTourOverlay::KeyAction ensure_nav)
    : QObject(host), _host(host), _overlay(new GuidedTourOverlay(host)) {
    _overlay->configure(std::move(find_target), std::move(navigate), std::move(ensure_nav));
    host->installEventFilter(this);
}

bool TourManager::start(const QString& tour_id) {
    const GuidedTour* tour = find_guided_tour(tour_id);
    if (!tour || !_host)
        return false;
    // Stopping first makes the overlay emit finished() for the old tour before step_changed(0)
    // comes for the new one, so a listener sees the two runs apart.
    if (_overlay->is_running())
        _overlay->stop();
    // Resizes are ignored while the overlay is hidden, so its geometry may be out of date here;
    // raise() puts it above siblings added to the host since.
    _overlay->setGeometry(_host->rect());
    _overlay->raise();
    _overlay->start(*tour);
    return true;
}

void TourManager::stop() {
    // The overlay's stop() emits finished() even with no tour running, so the check keeps
    // listeners from hearing an end that had no start.
    if (_overlay->is_running())
        _overlay->stop();
}

bool TourManager::is_running() const {
    return _overlay->is_running();
}

bool TourManager::eventFilter(QObject* watched, QEvent* event) {
    // The host already has its new size when the resize event reaches this filter, so rect() is
    // current. Setting the overlay's geometry triggers its own resizeEvent(), which places the
    // card again.
    if (watched == _host && event->type() == QEvent::Resize && _overlay->isVisible()) {
        _overlay->setGeometry(_host->rect());
        _overlay->raise();
    }
    return QObject::eventFilter(watched, event);
}
