/*
 * Checks date, time and money fields, and the shortening of account texts, by sending keys or
 * clicks to real widgets and by setting values, then reading back what they hold. The table-driven
 * field tests make a new field for each row, so no text or caret carries over between cases. Dates
 * and times are read through helpers such as date_line_edit_text, because a masked date field also
 * holds its separators when nothing was typed. The clock source is shared by the whole program, so
 * the one test that sets it also clears it.
 */
#include "widgets/inputs.h"

#include "core/clock.h"
#include "core/date_time.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Types the keys into the edit as a person would.
void type_text(QLineEdit& edit, const QString& keys) {
    QTest::keyClicks(&edit, keys);
}

TEST(DateInputTest, ReadsBackWhatWasTyped) {
    struct Case {
        const char* typed;
        const char* expected;
    };
    // A complete date is padded to two digits, so "1/2/2024" reads 01/02/2024. Text that is no
    // date comes back unpadded, as "12/0/2024" does with its month 0. The 29th of February 2023
    // does not exist, yet its eight digits are still returned, so reading a field is no check that
    // the day is real.
    const Case cases[] = {
        {"", ""},
        {"12/0", "12/0/"},  // half typed: no date, returned as the field holds it
        {"29022023", "29/02/2023"},
        {"29022024", "29/02/2024"},
        {"1/2/2024", "01/02/2024"},
        {"12/0/2024", "12/0/2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::unique_ptr<QLineEdit> edit(make_date_line_edit());
        edit->setFocus();
        // A masked field takes keys from the caret onward, so the first digit must land in the
        // first place of the day.
        edit->setCursorPosition(0);
        type_text(*edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(date_line_edit_text(edit.get()), QString::fromUtf8(c.expected))
            << edit->text().toStdString();
    }
}

TEST(DateInputTest, ShowsStoredValuesAsTheirOwnCalendarDay) {
    struct Case {
        const char* name;
        Value value;
        const char* shown;
    };
    // Slashed and dashed text is read day first: "5/3/2024" is 5 March, not 3 May. A time of day
    // never moves the date, so 23:30 stays on the 5th. Text without a possible date leaves the
    // field blank instead of showing the text itself.
    const Case cases[] = {
        {"midnight UTC", DateTime::from_civil(2024, 3, 5), "05/03/2024"},
        {"late UTC", DateTime::from_civil(2024, 3, 5, 23, 30), "05/03/2024"},
        {"iso text", "2024-3-5", "05/03/2024"},
        {"iso with time", "2024-03-05T10:11:12.123456", "05/03/2024"},
        {"slashes", "5/3/2024", "05/03/2024"},
        {"dashes", "05-03-2024", "05/03/2024"},
        {"embedded", "ngày 2024-03-05 10:00", "05/03/2024"},
        {"nothing", Value(), ""},
        {"no date", "sớm thôi", ""},
        {"impossible", "31/02/2024", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QLineEdit> edit(make_date_line_edit(c.value));
        EXPECT_EQ(edit->inputMask(), DATE_INPUT_MASK);
        EXPECT_EQ(date_line_edit_text(edit.get()), QString::fromUtf8(c.shown));
    }
    // The blank field paints its template although date_line_edit_text reads it as empty, so the
    // two must not be confused.
    std::unique_ptr<QLineEdit> blank(make_date_line_edit());
    EXPECT_EQ(blank->displayText(), DATE_INPUT_TEMPLATE);
    EXPECT_EQ(blank->placeholderText(), QStringLiteral("dd/MM/yyyy"));
}

TEST(DateInputTest, TodayOnlyWhenTheValueGivesNothing) {
    set_clock_source([] { return DateTime::from_civil(2026, 7, 9, 12).msecs(); });  // tests run with TZ=UTC
    std::unique_ptr<QLineEdit> today(make_date_line_edit(Value(), true));
    // The same flag is passed here, but a value that gives a date wins over today.
    std::unique_ptr<QLineEdit> given(make_date_line_edit("01/01/2020", true));
    // Cleared before the fields are read, so the fixed day must have been put into the field when
    // it was made.
    set_clock_source({});
    EXPECT_EQ(date_line_edit_text(today.get()), QStringLiteral("09/07/2026"));
    EXPECT_EQ(date_line_edit_text(given.get()), QStringLiteral("01/01/2020"));
}

TEST(DateInputTest, EmptyInputForms) {
    // Blanks, underscores and slashes alone count as empty, in whatever arrangement; a single
    // digit, as in "1//" below, is enough to make the input count as filled.
    for (const char* text : {"", "  ", "__/__/____", "//", "_/ /_"})
        EXPECT_TRUE(is_date_input_empty(QString::fromUtf8(text))) << text;
    for (const char* text : {"1//", "__/__/2024"})
        EXPECT_FALSE(is_date_input_empty(QString::fromUtf8(text))) << text;
}

TEST(TimeInputTest, ReadsHoursAndMinutesOrFallsBackToEight) {
    struct Case {
        const char* value;
        const char* shown;
    };
    // Hours and minutes are padded, so "7:5" becomes 07:05. 24:00 lies just past the last allowed
    // time, 23:59, and falls back to 08:00 like text that is no time; midnight is a real value and
    // must not fall back.
    const Case cases[] = {{"7:5", "07:05"},   {"23:59", "23:59"}, {"00:00", "00:00"},
                          {"24:00", "08:00"}, {"ab", "08:00"},    {"", "08:00"}};
    for (const Case& c : cases) {
        std::unique_ptr<QTimeEdit> edit(make_time_edit(QString::fromUtf8(c.value)));
        EXPECT_EQ(time_edit_text(edit.get()), QString::fromUtf8(c.shown)) << c.value;
    }
    std::unique_ptr<QTimeEdit> edit(make_time_edit());
    EXPECT_EQ(edit->displayFormat(), QStringLiteral("HH:mm"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Định dạng giờ:phút (vd: 08:00)"));
    EXPECT_EQ(edit->maximumTime(), QTime(23, 59));
}

// Digits typed into a time field replace the part under the caret, however
// the field was focused; they were refused unless that part was selected.
TEST(TimeInputTest, TypedDigitsReplaceThePartUnderTheCaret) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // The host owns this edit as its child and deletes it, so no smart pointer holds it here.
    QTimeEdit* edit = make_time_edit(QStringLiteral("08:00"), &host);
    layout->addWidget(edit);
    host.show();
    // Qt gives keyboard focus only inside the active window, and the clicks below depend on focus.
    QApplication::setActiveWindow(&host);
    // The editor inside the time field receives the clicks, since their position in its text
    // decides which part is under the caret.
    QLineEdit* line = edit->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // A click at the end of the text: the minutes.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(line->width() - 4, line->height() / 2));
    // Lets the event loop run, so that anything the click left for later is done before the digits
    // arrive.
    QTest::qWait(20);
    QTest::keyClicks(edit, QStringLiteral("45"));
    EXPECT_EQ(time_edit_text(edit), QStringLiteral("08:45"));
    // A click at the start: the hours.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
    QTest::qWait(20);
    QTest::keyClicks(edit, QStringLiteral("17"));
    // The 45 typed earlier is still there, so replacing one part leaves the other alone.
    EXPECT_EQ(time_edit_text(edit), QStringLiteral("17:45"));
}

TEST(MoneyInputTest, RegroupsWhileTypingAndKeepsTheCaret) {
    MoneyLineEdit edit;
    type_text(edit, QStringLiteral("1250000"));
    EXPECT_EQ(edit.text(), QStringLiteral("1,250,000"));
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());
    EXPECT_EQ(edit.value(), 1250000);

    // Deleting the digit after the first comma regroups at once, with the
    // caret still behind the first digit.
    edit.setCursorPosition(2);
    // The caret stands behind the comma of "1,250,000", so Delete takes the 2 and leaves 150000.
    // One digit was before the caret, and after regrouping the caret is again behind one digit, at
    // position 1.
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("150,000"));
    EXPECT_EQ(edit.cursorPosition(), 1);

    // Typing in the middle keeps the caret behind the typed digit.
    QTest::keyClick(&edit, Qt::Key_9);
    // The 9 goes in behind the 1, giving 1950000. Two digits now precede the caret, and the new
    // comma between them makes that position 3, not 2.
    EXPECT_EQ(edit.text(), QStringLiteral("1,950,000"));
    EXPECT_EQ(edit.cursorPosition(), 3);

    type_text(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit.text(), QStringLiteral("1,950,000"));
}

TEST(MoneyInputTest, ALoneZeroEmptiesTheField) {
    MoneyLineEdit edit;
    type_text(edit, QStringLiteral("0"));
    EXPECT_EQ(edit.text(), QString());
    EXPECT_EQ(edit.value(), 0);
    EXPECT_EQ(edit.cursorPosition(), 0);
}

TEST(MoneyInputTest, SetValueReadsAmountsNotTypedText) {
    struct Case {
        const char* name;
        Value amount;
        const char* shown;
    };
    // Text counts as an amount only when it is a plain number: "2500" is shown, while the already
    // grouped "1,250,000" empties the field. Fractions are rounded, so 999.6 shows as 1,000, and
    // zero or negative amounts show nothing.
    const Case cases[] = {
        {"number", 1250000, "1,250,000"},
        {"rounded", 999.6, "1,000"},
        {"grouped text", "1,250,000", ""},
        {"plain text", "2500", "2,500"},
        {"negative", -5, ""},
        {"null", Value(), ""},
        {"empty", "", ""},
        {"zero", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 42 proves that an amount which shows nothing clears the old text instead
        // of leaving it.
        MoneyLineEdit edit(42);
        edit.set_value(c.amount);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown));
    }
    MoneyLineEdit initial(3000);
    EXPECT_EQ(initial.text(), QStringLiteral("3,000"));
}

TEST(MoneyInputTest, AnyLineEditIsReadTheSameWay) {
    MoneyLineEdit money(1500);
    QLineEdit plain(QStringLiteral("1.500.000 đ"));
    QLineEdit empty;
    EXPECT_EQ(money_line_edit_value(&money), 1500);
    // Grouping dots and the currency sign are passed over, so "1.500.000 đ" reads as 1500000.
    EXPECT_EQ(money_line_edit_value(&plain), 1500000);
    EXPECT_EQ(money_line_edit_value(&empty), 0);
}

}  // namespace

namespace {

// An account's number is read whole whatever the width: the holder goes
// first, then the bank's name, and the number is never cut.
TEST(KeyTextTest, TheWholePartIsNeverElided) {
    const QFont font;
    const QFontMetrics metrics(font);
    const QString number = QStringLiteral("1903456789012");
    const QString text =
        QStringLiteral("Chính — Techcombank · ") + number + QStringLiteral(" · Nguyễn Thị Thu Hà");
    const int whole_width = metrics.horizontalAdvance(text);
    // The widths run from roomy, through slightly short, to 20 px, where even the number has no
    // room.
    for (const int width : {whole_width + 10, whole_width - 40, metrics.horizontalAdvance(number) + 60,
                            metrics.horizontalAdvance(number) + 5, 20}) {
        SCOPED_TRACE(width);
        const QString shown = elide_keeping(text, number, metrics, width);
        EXPECT_TRUE(shown.contains(number)) << shown.toStdString();
        // The width is a limit only while the number fits; below that the result may be wider,
        // because keeping the number comes first.
        if (width >= metrics.horizontalAdvance(number)) {
            EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        }
    }
    EXPECT_EQ(elide_keeping(text, number, metrics, whole_width + 10), text);
    const QString narrow = elide_keeping(text, number, metrics, metrics.horizontalAdvance(number) + 60);
    EXPECT_TRUE(narrow.endsWith(number)) << "the holder went first: " << narrow.toStdString();
    EXPECT_TRUE(narrow.contains(QStringLiteral("· ") + number)) << narrow.toStdString();

    KeyTextComboBox combo;
    combo.addItem(text);
    // The item's own data names the part to keep.
    combo.setItemData(0, number, KeyTextComboBox::KEY_TEXT_ROLE);
    combo.resize(metrics.horizontalAdvance(number) + 120, 34);
    EXPECT_TRUE(combo.shown_text().contains(number)) << combo.shown_text().toStdString();
}

}  // namespace
