/*
 * Checks the school-year and semester lists kept per center, the combo boxes that offer them, and
 * the month and year filters that start on today's date. The SchoolTermsTest cases store additions
 * in the settings and read them back, so an expected list is the built-in one followed by the
 * center's own terms. The PeriodFilters cases work on combos in memory and, where the date
 * matters, on a replaced clock. Faults, the database client factory and recorded message boxes are
 * state shared beyond one test body, so the cases that set them also reset them.
 */
#include "widgets/period_filters.h"

#include "access/permissions.h"
#include "core/date_time.h"
#include "db/connection.h"
#include "services/school_terms.h"
#include "services/settings_service.h"
#include "support/counting_database.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "widgets/message_box.h"
#include "widgets/term_combos.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

QStringList items(const QComboBox& combo) {
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

// Row 0 is the all item and carries no data; month m then sits at index m with the integer m as
// its data. With skip_current the month of today_month() is left out and later ones move up a row:
// in March, April lands at index 3.
void fill_months(QComboBox& combo, bool skip_current = false) {
    combo.addItem(QStringLiteral("Tất cả"));
    for (int m = 1; m <= 12; ++m)
        if (!(skip_current && m == today_month()))
            combo.addItem(QStringLiteral("Tháng %1").arg(m), m);
}

}  // namespace

class SchoolTermsTest : public ServerTest {};

TEST_F(SchoolTermsTest, CentersAddTermsOnceAndTrimmed) {
    EXPECT_EQ(get_school_years(), SCHOOL_YEARS);
    EXPECT_EQ(get_semesters(), SEMESTERS);

    // A term the built-in list already holds returns the list unchanged and writes no setting.
    EXPECT_EQ(add_semester(center_a, QStringLiteral("Học kỳ 1")), SEMESTERS);
    EXPECT_TRUE(SettingsService().get_setting(CUSTOM_SEMESTERS_KEY, center_a).is_null()) << "nothing stored";
    // The text is trimmed before it is compared and stored, so the second call finds "Hè 2"
    // already there and adds nothing.
    EXPECT_EQ(add_semester(center_a, QStringLiteral("  Hè 2 ")), SEMESTERS + QStringList{"Hè 2"});
    EXPECT_EQ(add_semester(center_a, QStringLiteral("Hè 2")), SEMESTERS + QStringList{"Hè 2"});
    EXPECT_EQ(get_semesters(center_b), SEMESTERS) << "another center's list is its own";

    // Stored values that are no list are ignored; blank entries and repeats are skipped.
    SettingsService().set_setting(CUSTOM_SCHOOL_YEARS_KEY, QStringLiteral("2030-2031"), center_b);
    EXPECT_EQ(get_school_years(center_b), SCHOOL_YEARS);
    // Once trimmed, the first entry repeats a built-in year and the second is empty, which leaves
    // only 2030-2031 to append.
    SettingsService().set_setting(CUSTOM_SCHOOL_YEARS_KEY, Array{" 2024-2025 ", "  ", "2030-2031"}, center_b);
    EXPECT_EQ(get_school_years(center_b), SCHOOL_YEARS + QStringList{"2030-2031"});
}

TEST_F(SchoolTermsTest, TheAddItemAsksAddsAndSelects) {
    QComboBox combo;
    // The requested current term is in no row, so the selection falls back to index 0, the all
    // item. The add item goes last.
    populate_term_combo(&combo, get_semesters(center_a),
                        {.current = QStringLiteral("không có"),
                         .include_all = true,
                         .all_label = QStringLiteral("Mọi học kỳ"),
                         .offer_add = true});
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(items(combo).last(), ADD_NEW_LABEL);

    int asked = 0;
    // Builds a prompt that counts its calls in the shared asked and returns a fixed text; nullopt
    // plays the user who cancels. The text is captured by value because the parameter is gone when
    // the inner lambda runs.
    const auto answer = [&](std::optional<QString> text) {
        return [&asked, text](QWidget*, const QString&, const QString&) {
            ++asked;
            return text;
        };
    };
    // handle_term_combo_add acts only while the add item, the last row, is selected. A refused or
    // cancelled call moves the selection back to index 0, so the row has to be selected again
    // before each further attempt.
    combo.setCurrentIndex(combo.count() - 1);
    EXPECT_FALSE(handle_term_combo_add(nullptr, &combo, {}, QStringLiteral("semester"), {}, {},
                                       answer(QStringLiteral("X"))));
    EXPECT_EQ(asked, 0) << "no center: nothing is asked";
    EXPECT_EQ(combo.currentIndex(), 0);

    combo.setCurrentIndex(combo.count() - 1);
    EXPECT_FALSE(handle_term_combo_add(nullptr, &combo, center_a, QStringLiteral("semester"), {}, {},
                                       answer(std::nullopt)));
    EXPECT_EQ(combo.currentIndex(), 0);

    combo.setCurrentIndex(combo.count() - 1);
    // The combo held semesters, but the kind given here is "year": on success it is refilled with
    // the center's school years, and the trimmed new one is selected.
    EXPECT_TRUE(handle_term_combo_add(nullptr, &combo, center_a, QStringLiteral("year"), {}, {},
                                      answer(QStringLiteral(" 2031-2032 "))));
    EXPECT_EQ(combo.currentText(), QStringLiteral("2031-2032"));
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Tất cả"))
        << "the all item comes back with its default label";
    EXPECT_EQ(get_school_years(center_a).last(), QStringLiteral("2031-2032"));
    // The selection now rests on the new year and not on the add item, so the same call returns
    // false.
    EXPECT_FALSE(handle_term_combo_add(nullptr, &combo, center_a, QStringLiteral("year"), {}, {},
                                       answer(QStringLiteral("x"))))
        << "only the add item asks";
}

TEST_F(SchoolTermsTest, TwoAddsAtOnceKeepBoth) {
    add_semester(center_a, QStringLiteral("Hè 1"));
    // Another user's addition lands between this one's read and its write.
    bool done = false;
    // At this point the outer call has read a list with only "Hè 1". Writing that list plus "Hè 3"
    // would drop the "Hè 2" stored in between, so all three must survive, in the order they were
    // added.
    run_before_write(QStringLiteral("settings"), 1, [&] {
        done = true;
        add_semester(center_a, QStringLiteral("Hè 2"));
    });
    reset_connection_state();
    QString error;
    const QStringList terms = add_semester(center_a, QStringLiteral("Hè 3"), &error);
    // The empty factory and the second reset undo the setup for the interrupted write, so the list
    // below is read over a fresh connection.
    set_database_client_factory({});
    reset_connection_state();
    EXPECT_TRUE(done);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(terms, SEMESTERS + QStringList({"Hè 1", "Hè 2", "Hè 3"}));
    EXPECT_EQ(get_semesters(center_a), terms);
}

TEST_F(SchoolTermsTest, AFailedSaveIsShown) {
    // The checks below count the recorded boxes, so boxes left by an earlier test must be dropped
    // first.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    QComboBox combo;
    populate_term_combo(&combo, get_school_years(center_a), {.include_all = true, .offer_add = true});
    combo.setCurrentIndex(combo.count() - 1);
    // Only one write to settings fails. The prompt is still answered, but the save does not go
    // through, so the call returns false, warns, selects the all item and leaves the stored years
    // as they were.
    FileServerFaults::fail_next_writes(1, QStringLiteral("settings"));
    EXPECT_FALSE(handle_term_combo_add(nullptr, &combo, center_a, QStringLiteral("year"), {}, {},
                                       [](QWidget*, const QString&, const QString&) {
                                           return std::optional<QString>(QStringLiteral("2031-2032"));
                                       }));
    FileServerFaults::clear();
    // Stops the test when no box was recorded, since the next lines index element 0.
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].kind, MessageBoxSeam::Kind::Warning);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lỗi"));
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.startsWith(QStringLiteral("Lỗi khi lưu cài đặt: ")))
        << MessageBoxSeam::shown()[0].text.toStdString();
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(get_school_years(center_a), SCHOOL_YEARS);
    QString error;
    add_semester(center_a, QStringLiteral("Hè 9"), &error);
    EXPECT_TRUE(error.isEmpty()) << "the store works again";
    MessageBoxSeam::reset();
}

TEST(PeriodFilters, ComboValuesMatchAcrossNumbersAndText) {
    QComboBox years;
    years.addItem(QStringLiteral("Tất cả"));
    years.addItem(QStringLiteral("2025"), QStringLiteral("2025"));
    years.addItem(QStringLiteral("2026"), QStringLiteral(" 2026 "));
    // Values match by content and not by type: the number 2026 finds the text " 2026 ". A null
    // value finds the item without data, while an absent value or a null combo gives -1.
    EXPECT_EQ(find_combo_data_index(&years, 2026), 2);
    EXPECT_EQ(find_combo_data_index(&years, QVariant()), 0);
    EXPECT_EQ(find_combo_data_index(&years, 2027), -1);
    EXPECT_EQ(find_combo_data_index(nullptr, 1), -1);

    QComboBox months;
    fill_months(months);
    // The text "05" matches the number 5, and 5.7 is cut to 5 instead of being rounded to 6.
    EXPECT_EQ(find_combo_data_index(&months, QStringLiteral("05")), 5);
    EXPECT_EQ(find_combo_data_index(&months, 5.7), 5);

    QComboBox empty;
    // A value the combo lacks is added and selected when a label comes with it; without a label,
    // as for 2030 below, the call returns false.
    EXPECT_TRUE(select_combo_value(&empty, 7, QStringLiteral("Tháng 07")));
    EXPECT_EQ(items(empty), QStringList{"Tháng 07"});
    EXPECT_FALSE(select_combo_value(&years, 2030));
}

TEST(PeriodFilters, AnUntouchedBinderFollowsTodayAndATouchedOneKeepsTheChoice) {
    qint64 now = DateTime::from_civil(2026, 3, 10, 12).msecs();
    // The clock reads now by reference, so assigning to now later in the test moves today's date.
    const ScopedClock clock([&now] { return now; });
    EXPECT_EQ(today_month_label(), QStringLiteral("Tháng 03"));

    QComboBox missing_month;
    fill_months(missing_month, true);
    // March was left out of this combo, so it is inserted right after the all item, with the
    // two-digit label of today_month_label().
    ASSERT_TRUE(select_current_month(&missing_month));
    EXPECT_EQ(missing_month.currentIndex(), 1);
    EXPECT_EQ(missing_month.itemText(1), QStringLiteral("Tháng 03"));

    QComboBox months;
    fill_months(months);
    QComboBox years;
    years.addItem(QStringLiteral("Tất cả"));
    years.addItem(QStringLiteral("2025"), 2025);
    int calls = 0;
    // The constructor already selects today's period: month 3 is found, and 2026 is added because
    // the combo only offers 2025. Neither step runs the callback.
    PeriodFilterBinder binder(&months, &years, [&calls] { ++calls; });
    EXPECT_EQ(months.currentData().toInt(), 3);
    EXPECT_EQ(years.currentText(), QStringLiteral("2026"));
    EXPECT_EQ(calls, 0);

    now = DateTime::from_civil(2026, 4, 1, 12).msecs();
    // While touched is false, ensure() selects today's period again; its own selection neither
    // sets touched nor counts as a change.
    binder.ensure();
    EXPECT_EQ(months.currentData().toInt(), 4) << "untouched: the next refresh follows the calendar";
    EXPECT_FALSE(binder.touched);
    EXPECT_EQ(calls, 0);

    // A change from outside the binder sets touched and runs the callback once. From then on
    // ensure() leaves the choice alone, so January stays although the clock moves to May.
    months.setCurrentIndex(1);  // the user picks January
    EXPECT_TRUE(binder.touched);
    EXPECT_EQ(calls, 1);
    now = DateTime::from_civil(2026, 5, 2, 12).msecs();
    binder.ensure();
    EXPECT_EQ(months.currentData().toInt(), 1);

    // Either combo may be null. With only a month combo the binder still selects the current
    // month, which is May by now.
    PeriodFilterBinder no_combos(nullptr, nullptr);
    no_combos.ensure();
    QComboBox only_month;
    fill_months(only_month);
    PeriodFilterBinder month_only(&only_month, nullptr);
    EXPECT_EQ(only_month.currentData().toInt(), 5);
}
