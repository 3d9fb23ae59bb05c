/*
 * Checks the theme from its colour arithmetic up to painted pixels. Cases built on ThemeTest start
 * from the default theme, then lay colours over it with apply_theme_colors, which changes one
 * process-wide palette, and read the result back through Palette::current, global_style, the
 * settings file or a live widget. Changing the colours and repainting the program are two steps:
 * apply_theme_to_application or a fresh application sheet has to follow before existing widgets
 * show the new look. The later tests grab controls as images and count or compare pixels, since a
 * sheet can parse and still draw the wrong thing.
 */
#include "widgets/styles.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "core/json_codec.h"
#include "support/test_env.h"
#include "widgets/icons.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Every test starts from the default theme with a temporary program folder,
// so the settings file it reads and writes is its own.
class ThemeTest : public TempEnvTest {
protected:
    // The base class goes first because program_dir() comes from the environment it prepares.
    // Automatic mode is switched on after the seam's reset, so the reset can't undo it. The
    // palette is process-wide and TearDown leaves it alone, so applying DEFAULT_THEME here is what
    // removes the colours of the test before. The persist flag is left out, and the test starts
    // with no settings file of its own making.
    void SetUp() override {
        TempEnvTest::SetUp();
        set_base_dir_override(program_dir());
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        apply_theme_colors(DEFAULT_THEME);
        qApp->setStyleSheet(QString());
    }
    // Undoes SetUp in reverse: the base folder override goes before the temporary environment it
    // points into is torn down.
    void TearDown() override {
        qApp->setStyleSheet(QString());
        MessageBoxSeam::reset();
        set_base_dir_override(QString());
        TempEnvTest::TearDown();
    }

    // Writes to a fixed relative path, while settings_bytes reads from AppConfig::config_path().
    // The two must name the same file under the base folder override, so a change to the settings
    // file's name has to be made here too.
    void write_settings(const QByteArray& json) const {
        write_file(QStringLiteral("program/tesmora_config.json"), json);
    }
    // A missing file and an empty one both give empty bytes, so tests that care about absence ask
    // QFile::exists instead.
    QByteArray settings_bytes() const {
        QFile file(AppConfig::config_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Warnings Qt prints while parsing style sheets, collected while in scope.
class QtWarnings {
public:
    // qInstallMessageHandler returns the handler it replaces; keeping it lets the destructor put
    // it back. The handler is process-wide, so nested instances must end in the reverse order of
    // their creation, which scopes give for free.
    QtWarnings() { _previous = qInstallMessageHandler(&QtWarnings::handle); }
    ~QtWarnings() { qInstallMessageHandler(_previous); }
    // Qt takes a plain function pointer as handler, so the messages can't live in an instance. The
    // list is shared and outlives each object, and the constructor does not empty it: a test that
    // wants just its own messages clears it first.
    static QStringList& seen() {
        static QStringList list;
        return list;
    }

private:
    // Debug and info messages are dropped; warnings and anything graver are kept. Nothing is
    // passed on to the previous handler, so these messages don't reach the test's output while an
    // instance is alive.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            seen() << text;
    }
    QtMessageHandler _previous;
};

// Spelling out the hex values, instead of calling shade_color for them, makes a changed factor or
// rounding fail here.
TEST_F(ThemeTest, DefaultThemeDerivesTheListedPalette) {
    const Palette& p = Palette::current();
    // The darker and lighter roles are shades of the primary and the accent. PRIMARY_DARK is
    // #007ACC by 0.78: 122 becomes 95.16 and 204 becomes 159.12, rounded to 5F and 9F.
    // ACCENT_ORANGE_DARK is #F88820 by the same factor: 193.44, 106.08 and 24.96 give C1, 6A and
    // 19.
    const std::pair<const char*, QString> expected[] = {
        {"#007ACC", p.PRIMARY_COLOR},
        {"#005F9F", p.PRIMARY_DARK},
        {"#004776", p.PRIMARY_DEEP},
        {"#73B6E3", p.PRIMARY_LIGHT},
        {"#D6EAF7", p.PRIMARY_SOFT},
        {"#007ACC", p.SUCCESS_COLOR},
        {"#007ACC", p.SIDEBAR_BG},
        {"#005F9F", p.SIDEBAR_GROUP_BG},
        {"#006BB4", p.SIDEBAR_HOVER},
        {"#004776", p.SIDEBAR_TEXT_ACTIVE},
        {"#F88820", p.ACCENT_ORANGE},
        {"#C16A19", p.ACCENT_ORANGE_DARK},
        {"#FDE5CE", p.ACCENT_ORANGE_SOFT},
        {"#FFFFFF", p.CONTENT_BG},
        {"#FFFFFF", p.BG_COLOR},
        {"#F0F0F0", p.SHELL_BG},
        {"#E0E0E0", p.BORDER_COLOR},
        {"#EEEEEE", p.TABLE_ROW_LINE},
        {"#F5F5F5", p.TABLE_GRID_LINE},
        {"#111111", p.TEXT_PRIMARY},
        {"#333333", p.TEXT_SECONDARY},
        {"#666666", p.TEXT_MUTED},
        {"#C5CDD8", p.CONTENT_SELECT},
        {"#F5F5F5", p.CONTENT_HEADER},
        {"#FFFFFF", p.SIDEBAR_ACTIVE},
        {"#FFFFFF", p.SIDEBAR_TEXT},
        {"#FFFFFF", p.CARD_BG},
        {"#FFFFFF", p.INPUT_BG},
        {"#B91C1C", p.DANGER_COLOR},
        {"#5A6A72", p.SECONDARY_COLOR},
    };
    int i = 0;
    for (const auto& [want, got] : expected)
        EXPECT_EQ(got, QString::fromLatin1(want)) << "entry " << i++;
    EXPECT_EQ(current_theme(), DEFAULT_THEME);
}

// Up to 1 the factor multiplies each channel. Above 1 it moves the channel toward 255 by the part
// over 1: #007ACC by 1.45 gives 0 + 255 × 0.45 = 114.75, 122 + 133 × 0.45 = 181.85 and 204 + 51 ×
// 0.45 = 226.95, rounded to 73, B6 and E3.
TEST(ShadeColor, MixesTowardBlackOrWhiteWithTiesToEven) {
    struct Case {
        const char* color;
        double factor;
        const char* expected;
    } cases[] = {
        {"#FF0000", 0.5, "#800000"},  // 127.5 goes up to the even 128
        {"#FD0000", 0.5, "#7E0000"},  // 126.5 goes down to the even 126
        {"#007ACC", 1.0, "#007ACC"},    {"#007ACC", 2.0, "#FFFFFF"},
        {"#007ACC", 2.7, "#FFFFFF"},     // beyond white is still white
        {"#000000", 1.5, "#808080"},     // 127.5 → 128
        {" ##00ff00 ", 0.5, "#008000"},  // blanks and repeated "#" dropped, lower case read
        {"#12345", 0.78, "#005F9F"},     // not six digits: shaded as the default primary
        {"", 1.45, "#73B6E3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shade_color(QString::fromLatin1(c.color), c.factor), QString::fromLatin1(c.expected))
            << c.color << " by " << c.factor;
    // Six characters that aren't hexadecimal throw, while a wrong number of digits falls back to
    // the default primary. The theme tests below depend on this difference.
    EXPECT_THROW(shade_color(QStringLiteral("#GG0000"), 0.5), std::invalid_argument);
}

// With the usual weights of 0.299, 0.587 and 0.114, #F88820 comes to 157.6 of 255, or 0.618, and
// still gets white text, while #D6EAF7 comes to about 0.90 and gets the dark one. Unlike
// shade_color, this function answers for "#ZZZZZZ" too and does not throw.
TEST(ContrastTextColor, PicksDarkTextOnlyOnLightBackgrounds) {
    const std::pair<const char*, const char*> cases[] = {
        {"#F88820", "#FFFFFF"},  // luma 0.618, just under the threshold
        {"#007ACC", "#FFFFFF"}, {"#FFFFFF", "#0F172A"},
        {"#D6EAF7", "#0F172A"}, {"nonsense", "#FFFFFF"},  // read as #007ACC
        {"#ZZZZZZ", "#FFFFFF"},
    };
    for (const auto& [background, expected] : cases)
        EXPECT_EQ(contrast_text_color(QString::fromLatin1(background)), QString::fromLatin1(expected))
            << background;
}

TEST_F(ThemeTest, ApplyingLaysTheRecordOverTheDefaultAndPersistsOnRequest) {
    // The blanks round the colour are trimmed, and an empty field means the default for that
    // field, so the accent and the page background stay as they were in DEFAULT_THEME.
    const QString style = apply_theme_colors({QStringLiteral(" #336699 "), QString(), QString()});
    const Palette& p = Palette::current();
    EXPECT_EQ(p.PRIMARY_COLOR, u"#336699");
    EXPECT_EQ(p.SIDEBAR_BG, u"#336699");
    EXPECT_EQ(p.PRIMARY_DARK, shade_color(QStringLiteral("#336699"), 0.78));
    EXPECT_EQ(p.ACCENT_ORANGE, u"#F88820");
    EXPECT_EQ(p.CONTENT_BG, u"#FFFFFF");
    // The returned sheet is the one global_style() builds after the change, so a caller can set it
    // without asking again.
    EXPECT_EQ(style, global_style());
    EXPECT_TRUE(style.contains(u"#336699"));
    EXPECT_FALSE(QFile::exists(AppConfig::config_path())) << "not persisted without the flag";

    // The file holds a setting unrelated to the theme, to show that saving merges into the file
    // and does not replace it.
    write_settings(R"({"setup_completed": true})");
    apply_theme_colors({QStringLiteral("#112233"), QStringLiteral("#445566"), QStringLiteral("#fafafa")},
                       true);
    // Compared byte for byte: the older key stays first, the indent is two spaces, and "#fafafa"
    // is written in the case it was given.
    EXPECT_EQ(settings_bytes(), QByteArray(R"({
  "setup_completed": true,
  "ui_theme": {
    "primary": "#112233",
    "accent": "#445566",
    "content_bg": "#fafafa"
  }
})"));
}

// "#XYZ123" has the right length, so it gets past the fallback and fails while being shaded. The
// palette must not be half changed by then: a colour theme set earlier, #336699, has to survive
// whole, and comparing the complete sheet catches a derived role that was overwritten before the
// throw.
TEST_F(ThemeTest, AColourThatCannotBeShadedLeavesThePaletteAsItWas) {
    apply_theme_colors({QStringLiteral("#336699"), QString(), QString()});
    const QString before = global_style();
    EXPECT_THROW(apply_theme_colors({QStringLiteral("#XYZ123"), QString(), QString()}),
                 std::invalid_argument);
    EXPECT_EQ(Palette::current().PRIMARY_COLOR, u"#336699");
    EXPECT_EQ(global_style(), before);
}

// Three digits are too few to shade, so PRIMARY_COLOR keeps "#ABC" while PRIMARY_DARK comes from
// #007ACC. No exception is thrown, which sets this apart from the six-character case above.
TEST_F(ThemeTest, AMalformedColourIsKeptAsGivenButShadedAsTheDefault) {
    apply_theme_colors({QStringLiteral("#ABC"), QString(), QStringLiteral("white")});
    const Palette& p = Palette::current();
    EXPECT_EQ(p.PRIMARY_COLOR, u"#ABC");
    EXPECT_EQ(p.PRIMARY_DARK, u"#005F9F");
    EXPECT_EQ(p.CONTENT_BG, u"white");  // the page background is never parsed
    EXPECT_EQ(p.BG_COLOR, u"white");
}

// Two things are checked for each file: the theme that results, and whether loading touched the
// file. Just the former default is replaced on disk; absent, incomplete or unusable themes fall
// back in memory and leave the file as it was.
TEST_F(ThemeTest, LoadingTheSavedTheme) {
    struct Case {
        const char* name;
        QByteArray file;  // empty: no settings file
        Theme expected;
        // True where loading is expected to write the theme back, as it does for the former
        // default, matched here despite its lower case and a trailing blank.
        bool rewritten;
    } cases[] = {
        {"no file", {}, DEFAULT_THEME, false},
        {"no ui_theme", R"({"sidebar_mode": "full"})", DEFAULT_THEME, false},
        {"not a map", R"({"ui_theme": "#123456"})", DEFAULT_THEME, false},
        {"empty map", R"({"ui_theme": {}})", DEFAULT_THEME, false},
        {"former default, other case and blanks",
         R"({"ui_theme": {"primary": "#126da6", "accent": "#F88820", "content_bg": "#ffffff "}})",
         DEFAULT_THEME, true},
        {"only primary",
         R"({"ui_theme": {"primary": "#204060"}})",
         {QStringLiteral("#204060"), QStringLiteral("#F88820"), QStringLiteral("#FFFFFF")},
         false},
        {"saved theme",
         R"({"ui_theme": {"primary": "#204060", "accent": "#aa5500", "content_bg": "#F7F7F7"}})",
         {QStringLiteral("#204060"), QStringLiteral("#aa5500"), QStringLiteral("#F7F7F7")},
         false},
        {"not hexadecimal", R"({"ui_theme": {"primary": "#12GG56"}})", DEFAULT_THEME, false},
        {"unreadable file", "{not json", DEFAULT_THEME, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed so that the file of one case can't be read by the next, above all by a case that
        // expects no file.
        QFile::remove(AppConfig::config_path());
        if (!c.file.isEmpty())
            write_settings(c.file);
        // A grey that no case expects. If load_saved_theme did nothing, the theme would still be
        // #999999 and the comparison below would fail, even in cases that expect the default.
        apply_theme_colors({QStringLiteral("#999999"), QStringLiteral("#999999"), QStringLiteral("#999999")});

        load_saved_theme();

        EXPECT_EQ(current_theme(), c.expected);
        if (c.file.isEmpty()) {
            // Loading must not create a settings file merely because there was none.
            EXPECT_FALSE(QFile::exists(AppConfig::config_path()));
        } else if (!c.rewritten) {
            // The exact bytes are compared, so reading the file and saving it again in another
            // layout would fail too. That includes the unreadable file, which must stay as it is.
            EXPECT_EQ(settings_bytes(), c.file);
        } else {
            // The rewritten file is compared by its values, since its layout is covered by the
            // persisting test. The dereference relies on the file being valid JSON after the
            // rewrite.
            const Document saved = parse_json_value(settings_bytes())->as_document();
            const Document theme = saved["ui_theme"].as_document();
            EXPECT_EQ(theme.string("primary"), u"#007ACC");
            EXPECT_EQ(theme.string("accent"), u"#F88820");
            EXPECT_EQ(theme.string("content_bg"), u"#FFFFFF");
        }
    }
}

TEST_F(ThemeTest, GlobalStyleParsesAndFollowsTheTheme) {
    QtWarnings warnings;
    // All three colours differ from the default, so finding #007ACC in the sheet would mean a
    // colour that doesn't follow the theme.
    apply_theme_colors({QStringLiteral("#2E7D32"), QStringLiteral("#6A1B9A"), QStringLiteral("#FAFAFA")});
    const QString style = global_style();
    // The closing quote is left out, so the family may be followed by anything.
    EXPECT_TRUE(style.contains(QStringLiteral("font-family: \"") + UI_FONT_FAMILY));
    EXPECT_FALSE(style.contains(u"@")) << "every placeholder filled";
    EXPECT_TRUE(style.contains(u"#2E7D32"));
    EXPECT_TRUE(style.contains(u"#FAFAFA"));
    EXPECT_FALSE(style.contains(u"#007ACC"));

    // Qt reports a sheet it cannot parse only when it styles a widget with it.
    qApp->setStyleSheet(style);
    // A shown window with a child field makes Qt polish real widgets with the sheet, which is when
    // a parse error would be reported.
    QMainWindow window;
    window.setCentralWidget(new QLineEdit(&window));
    window.show();
    QApplication::processEvents();
    // Filtered by the word "style", because the handler also receives messages that have nothing
    // to do with the sheet, such as those of the platform plugin.
    for (const QString& w : QtWarnings::seen())
        EXPECT_FALSE(w.contains(u"style", Qt::CaseInsensitive)) << w.toStdString();
}

TEST_F(ThemeTest, LightThemeSetsFusionAndTheApplicationPalette) {
    // The colours go in first: apply_light_theme reads the current palette, so in the other order
    // the highlight would still be the default blue.
    apply_theme_colors({QStringLiteral("#2E7D32"), QString(), QString()});
    apply_light_theme(qApp);
    EXPECT_EQ(QApplication::style()->name().toLower(), u"fusion");
    const QPalette pal = QApplication::palette();
    // The groups are sampled separately because QPalette keeps colours per group. A role set for
    // Active alone would look right until the window lost the focus or a control was disabled.
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Highlight), QColor(0x2E, 0x7D, 0x32));
    EXPECT_EQ(pal.color(QPalette::Inactive, QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Text), QColor(0x11, 0x11, 0x11));
    EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Text), QColor(0x66, 0x66, 0x66));
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::PlaceholderText), QColor(0x66, 0x66, 0x66));
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Mid), QColor(0xE0, 0xE0, 0xE0));
}

// Nothing restyles the widgets after the colour change here, so the popup has to pick up the
// current colours when it opens, not when the combo box is built.
TEST_F(ThemeTest, ComboPopupsShowTheCurrentPrimaryColour) {
    apply_light_theme(qApp);
    QComboBox combo;  // built before the theme changes
    combo.addItems({QStringLiteral("Một"), QStringLiteral("Hai")});
    combo.show();
    apply_theme_colors({QStringLiteral("#2E7D32"), QString(), QString()});

    combo.showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = combo.view();
    EXPECT_EQ(view->palette().color(QPalette::Highlight), QColor(0x2E, 0x7D, 0x32));
    EXPECT_TRUE(view->styleSheet().contains(u"#2E7D32"));
    // The list sits in a top-level container of its own. The assertion makes sure that container
    // was found; otherwise the border check would be reading the combo box itself.
    QWidget* popup = view->window();
    ASSERT_NE(popup, &combo);
    EXPECT_TRUE(popup->styleSheet().contains(u"border: 1px solid #E0E0E0"));
    combo.hidePopup();
}

// An open drop-down shows as many whole rows as it has, up to its limit, the
// first time it opens too: the popup takes the program's look before its
// height is worked out, not after.
TEST_F(ThemeTest, AnOpenComboShowsSeveralWholeRows) {
    // Sets the application sheet as the running program does, since the popup's height depends on
    // the row padding that sheet gives.
    apply_theme_to_application(qApp);
    QWidget window;
    // As the main window carries it.
    window.setStyleSheet(global_style());
    auto* layout = new QVBoxLayout(&window);
    // Makes a combo box with the given first row plus items − 1 numbered ones, so 5 items are the
    // first text and rooms 101 to 104. The first row may be blank, which matters because the row
    // height below is measured on row 0.
    const auto filled = [](QComboBox* combo, bool editable, int items, const QString& first) {
        combo->setEditable(editable);
        combo->addItem(first);
        for (int i = 1; i < items; ++i)
            combo->addItem(QStringLiteral("Phòng %1").arg(100 + i));
        return combo;
    };
    struct Case {
        const char* what;
        QComboBox* combo;
    };
    // A combo box in a table cell has a sheet of its own with smaller padding, which its popup
    // inherits as well. The column is made wide enough for the long first text.
    auto* table = new QTableWidget(1, 1, &window);
    table->setColumnWidth(0, 260);
    QComboBox* in_cell = filled(new QComboBox(), true, 6, QStringLiteral("— Chọn sản phẩm —"));
    in_cell->setStyleSheet(
        QStringLiteral("QLineEdit, QSpinBox, QComboBox { background: #FFFFFF; "
                       "border: 1px solid #E0E0E0; border-radius: 6px; padding: 2px 6px; }"));
    // The table takes ownership of the combo box, which is why it was created without a parent.
    table->setCellWidget(0, 0, in_cell);
    const std::vector<Case> cases{
        {"choice", filled(new QComboBox(&window), false, 5, QStringLiteral("— Chọn GV —"))},
        {"typed, blank first", filled(new QComboBox(&window), true, 6, QString())},
        {"longer than its limit", filled(new QComboBox(&window), true, 14, QString())},
        {"in a table cell", in_cell},
    };
    // The combo box in the cell is left out: adding it to the layout would take it away from the
    // table and turn the case into an ordinary one.
    for (const Case& c : cases)
        if (c.combo != in_cell)
            layout->addWidget(c.combo);
    layout->addWidget(table);
    window.resize(420, 360);
    window.show();
    QApplication::processEvents();
    // Each combo box is opened once, so what is measured is its first opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.combo->showPopup();
        QApplication::processEvents();
        QAbstractItemView* view = c.combo->view();
        ASSERT_TRUE(view->window()->isVisible());
        // The limit wins for long lists: with Qt's default of 10 visible items, the box of 14 has
        // to show 10 rows, the one of 5 all of its 5.
        const int rows = std::min(c.combo->count(), c.combo->maxVisibleItems());
        const int row_height = view->sizeHintForRow(0);
        EXPECT_GE(row_height, 24);
        // Compares the visible height with whole rows. At the smallest accepted height of 24 px,
        // five rows need a viewport of at least 120 px; a popup sized before its padding was
        // applied would fall short.
        EXPECT_GE(view->viewport()->height(), rows * row_height)
            << rows << " rows of " << row_height << " px in " << view->viewport()->height() << " px";
        c.combo->hidePopup();
        QApplication::processEvents();
    }
    qApp->setStyleSheet(QString());
}

TEST_F(ThemeTest, ContextMenusOfTextInputsAreLightUnderADarkScheme) {
    apply_light_theme(qApp);
    // Stands for a desktop with a dark colour scheme: the menu would take these colours from the
    // application palette if nothing gave it its own.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    // Kept because the application palette is process-wide and TearDown doesn't restore it.
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(dark);

    QLineEdit edit;
    edit.show();
    // The caller owns the menu. Declared after the field, it is destroyed before it, so the
    // field's destructor finds no menu left to delete.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    // popup() returns at once, where exec() would block the test until someone closed the menu.
    menu->popup(QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_EQ(menu->palette().color(QPalette::Active, QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(menu->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(menu->palette().color(QPalette::Disabled, QPalette::Text), QColor(0x88, 0x88, 0x88));
    EXPECT_EQ(menu->palette().color(QPalette::Active, QPalette::Highlight), QColor(0xD6, 0xEA, 0xF7));
    EXPECT_EQ(menu->styleSheet(), light_menu_style());
    EXPECT_TRUE(menu->autoFillBackground());
    // The palette tells just what the menu was given, so a pixel near its lower edge is looked at
    // too, away from the text of the entries.
    const QImage image = menu->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 4), QColor(Qt::white));
    menu->hide();
    QApplication::setPalette(saved);
}

// ---- Stylers and live restyling ----

TEST_F(ThemeTest, ThemedButtonsKeepTheirWidthThroughAThemeChange) {
    // The window is never shown: restyling has to reach hidden widgets as well. The four buttons
    // cover a width stored in the tag, a tag of 0 with a minimum set by hand, a tag of 0 without
    // one, and a button taken out of the theme.
    QWidget window;
    auto* wide = new QPushButton(QStringLiteral("Lưu"), &window);
    style_primary_button(wide, 180);
    auto* zero = new QPushButton(QStringLiteral("Hủy"), &window);
    style_outline_button(zero, 0);
    zero->setMinimumWidth(130);  // its current minimum is used when the tag has none
    auto* bare = new QPushButton(QStringLiteral("Thêm"), &window);
    // Neither the tag nor the button has a width, and it ends with a minimum of 100.
    style_accent_button(bare, 0);
    auto* own = new QPushButton(QStringLiteral("Màu"), &window);
    style_primary_button(own);
    // An empty tag takes the button out of restyling, so the sheet set next must come through the
    // theme change unaltered. A button showing a chosen colour depends on this.
    own->setProperty(THEME_BUTTON_PROPERTY, QString());
    own->setStyleSheet(QStringLiteral("background-color: #123456;"));

    // The first call changes the palette, the second carries it to the existing widgets and the
    // application sheet. In the other order the buttons would get the old colours.
    apply_theme_colors({QStringLiteral("#2E7D32"), QStringLiteral("#6A1B9A"), QString()});
    apply_theme_to_application(qApp);

    EXPECT_EQ(wide->minimumWidth(), 180);
    EXPECT_EQ(wide->property(THEME_MIN_WIDTH_PROPERTY).toInt(), 180);
    EXPECT_TRUE(wide->styleSheet().contains(u"background-color: #2E7D32"));
    EXPECT_EQ(zero->minimumWidth(), 130);
    EXPECT_EQ(bare->minimumWidth(), 100);
    EXPECT_TRUE(bare->styleSheet().contains(u"#6A1B9A"));
    EXPECT_EQ(own->styleSheet(), u"background-color: #123456;");
    EXPECT_EQ(qApp->styleSheet(), global_style());
}

// Every look, enabled and disabled: a disabled filled button is grey, the
// danger and secondary ones too, which their variant rules once kept coloured.
// The danger styler keeps its red inside a container whose sheet clears the
// backgrounds below it, as scroll bodies of the profile forms do.
TEST_F(ThemeTest, StyledButtonsPaintTheirVariantColours) {
    qApp->setStyleSheet(global_style());
    const QColor red(0xB9, 0x1C, 0x1C);
    const QColor grey(0xCB, 0xD5, 0xE1);
    // Each look is given as a function, so the stylers and the class names of style_button run
    // through the same checks. The outline look is the one that stays white when disabled.
    struct Case {
        const char* name;
        std::function<void(QPushButton*)> style;
        QColor fill;
        QColor disabled_fill;
    } cases[] = {
        {"primary styler", [](QPushButton* b) { style_primary_button(b); }, QColor(0x00, 0x7A, 0xCC), grey},
        {"accent styler", [](QPushButton* b) { style_accent_button(b); }, QColor(0xF8, 0x88, 0x20), grey},
        {"outline styler", [](QPushButton* b) { style_outline_button(b); }, QColor(Qt::white),
         QColor(Qt::white)},
        {"danger styler", [](QPushButton* b) { style_danger_button(b); }, red, grey},
        {"danger class", [](QPushButton* b) { style_button(b, QStringLiteral("danger")); }, red, grey},
        {"primary class", [](QPushButton* b) { style_button(b, QStringLiteral("primary")); },
         QColor(0x00, 0x7A, 0xCC), grey},
        {"secondary class", [](QPushButton* b) { style_button(b, QStringLiteral("secondary")); },
         QColor(0x5A, 0x6A, 0x72), grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button for each case, so no sheet, tag or disabled state carries over. grab()
        // paints it without it being shown.
        QPushButton button(QStringLiteral("Nút"));
        c.style(&button);
        button.resize(160, 44);
        const QImage image = button.grab().toImage();
        // Halfway across and 6 px down lies inside the fill: below the border and above the text,
        // which is centred in the 44 px.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 6), c.fill);
        button.setEnabled(false);
        const QImage disabled = button.grab().toImage();
        EXPECT_EQ(disabled.pixelColor(disabled.width() / 2, 6), c.disabled_fill) << "disabled";
    }

    QWidget clearing;
    // A declaration without a selector applies to the children as well, so it would clear the
    // button's red unless the danger sheet states its background strongly enough.
    clearing.setStyleSheet(QStringLiteral("background: transparent;"));
    auto* remove = new QPushButton(QStringLiteral("Xóa"), &clearing);
    style_danger_button(remove, 64);
    remove->resize(100, 44);
    const QImage image = remove->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 2, 6), red) << "inside a clearing container";
}

// A stand-in for the shell's containers, which answer a theme change
// themselves; it records the calls it receives.
class ThemedShellPart : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Holds the calls in order, so a test can check their number and sequence, not merely that
    // they happened.
    QStringList calls;
    // The program can't know this class, so it has to reach these methods by name through the
    // meta-object. That takes Q_INVOKABLE and Q_OBJECT, and, for a class declared in a .cpp file,
    // the generated .moc included after the namespace closes.
    Q_INVOKABLE void refresh_theme() { calls << QStringLiteral("refresh_theme"); }
    Q_INVOKABLE void _refresh_round_overlays() { calls << QStringLiteral("_refresh_round_overlays"); }
    Q_INVOKABLE void _attach_round_overlays() { calls << QStringLiteral("_attach_round_overlays"); }
};

TEST_F(ThemeTest, ApplyingToTheApplicationRestylesTheNamedContainers) {
    ThemedShellPart main_window;
    main_window.setObjectName(QStringLiteral("mainWindow"));
    // A sheet that must be replaced, not added to: the comparison below is for the whole text.
    main_window.setStyleSheet(QStringLiteral("background: red;"));
    auto* shell = new QWidget(&main_window);
    shell->setObjectName(QStringLiteral("contentShell"));
    auto* area = new QWidget(shell);
    area->setObjectName(QStringLiteral("contentArea"));
    auto* sidebar = new ThemedShellPart(&main_window);
    sidebar->setObjectName(QStringLiteral("sidebarRoot"));
    auto* title_bar = new ThemedShellPart(&main_window);
    title_bar->setObjectName(QStringLiteral("appTitleBar"));
    // Has the same methods but no object name. It must receive no calls, which shows that
    // containers are found by their name and not by the methods they offer.
    auto* unnamed = new ThemedShellPart(&main_window);

    // A second top-level widget, so restyling can't stop at the children of the main window.
    QWidget login;
    login.setObjectName(QStringLiteral("loginRoot"));
    auto* left = new QFrame(&login);
    left->setObjectName(QStringLiteral("loginLeftPanel"));

    // The accent is left empty and keeps its default. The page background differs from SHELL_BG,
    // so the main window's grey and the content area's #FAFAFA can be told apart.
    apply_theme_colors({QStringLiteral("#2E7D32"), QString(), QStringLiteral("#FAFAFA")});
    apply_theme_to_application(qApp);

    EXPECT_EQ(main_window.styleSheet(), u"#mainWindow { background-color: #F0F0F0; }");
    // Without this attribute a widget may not paint the background its sheet gives it.
    EXPECT_TRUE(shell->testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(shell->styleSheet(), u"QWidget#contentShell { background-color: #FAFAFA; border: none; }");
    EXPECT_TRUE(area->styleSheet().contains(u"background-color: #FAFAFA"));
    EXPECT_TRUE(sidebar->styleSheet().contains(u"QWidget#sidebarRoot { background-color: #2E7D32"));
    // Equality with a list of one also rules out a second call.
    EXPECT_EQ(sidebar->calls, QStringList{QStringLiteral("refresh_theme")});
    EXPECT_EQ(title_bar->calls, QStringList{QStringLiteral("refresh_theme")});
    EXPECT_TRUE(unnamed->calls.isEmpty());
    // The order counts: the overlays are refreshed first and attached afterwards. The main window
    // has a refresh_theme too, and it must not be called.
    EXPECT_EQ(main_window.calls, (QStringList{QStringLiteral("_refresh_round_overlays"),
                                              QStringLiteral("_attach_round_overlays")}));
    EXPECT_TRUE(login.styleSheet().contains(u"#FAFAFA"));
    const QString dark = Palette::current().PRIMARY_DARK;
    EXPECT_TRUE(left->styleSheet().contains(QStringLiteral("stop:0.55 ") + dark));
    EXPECT_TRUE(left->styleSheet().contains(u"color: #E8EEF9"));
    EXPECT_TRUE(left->autoFillBackground());
}

TEST_F(ThemeTest, PickColorAnswersInUpperCaseOrNothing) {
    // An answer serves the one dialog that follows it, so it is set again before each call. The
    // last call has none prepared and counts as dismissed.
    MessageBoxSeam::set_next_answer(QStringLiteral("OK"));
    EXPECT_EQ(pick_color(nullptr, QStringLiteral("#1a2b3c")), QStringLiteral("#1A2B3C"));
    MessageBoxSeam::set_next_answer(QStringLiteral("OK"));
    // An empty or unreadable starting colour becomes the default primary, so confirming at once
    // gives #007ACC and not an invalid colour.
    EXPECT_EQ(pick_color(nullptr, QString()), QStringLiteral("#007ACC"));
    MessageBoxSeam::set_next_answer(QStringLiteral("OK"));
    EXPECT_EQ(pick_color(nullptr, QStringLiteral("not a colour")), QStringLiteral("#007ACC"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Cancel"));
    EXPECT_EQ(pick_color(nullptr, QColor(Qt::red)), std::nullopt);
    EXPECT_EQ(pick_color(nullptr, QColor(Qt::red), QStringLiteral("Màu chính")), std::nullopt) << "dismissed";
    // One record per call, the cancelled ones included; the first shows the default title and the
    // fifth the title passed in.
    ASSERT_EQ(MessageBoxSeam::shown().size(), 5u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, u"Chọn màu");
    EXPECT_EQ(MessageBoxSeam::shown()[4].title, u"Màu chính");
}

TEST_F(ThemeTest, PickColorMakesTheConfirmingButtonTheFilledDefault) {
    // Turned off so that a real dialog is built, whose buttons can be looked at.
    MessageBoxSeam::set_automatic(false);
    QStringList default_sheets, other_sheets;
    // The sheets are copied as strings, because the dialog is gone when pick_color returns. The
    // rejection goes through a zero timer so that it comes once the dialog's event loop is
    // running; with the dialog as its context, the timer can't fire after the dialog is destroyed.
    MessageBoxSeam::set_open_hook([&](QDialog& dialog) {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            (b->isDefault() ? default_sheets : other_sheets) << b->styleSheet();
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
    });
    EXPECT_EQ(pick_color(nullptr, QStringLiteral("#FF0000")), std::nullopt);
    // Exactly one default button, so Enter has a single meaning. The search is recursive and also
    // finds the buttons inside the colour chooser, which must have the quiet look.
    ASSERT_EQ(default_sheets.size(), 1);
    EXPECT_TRUE(default_sheets[0].contains(u"background-color: #007ACC; color: #FFFFFF"));
    ASSERT_FALSE(other_sheets.isEmpty());
    for (const QString& sheet : other_sheets)
        EXPECT_TRUE(sheet.contains(u"#F1F5F9"));
}

}  // namespace

#include "styles_test.moc"

namespace {

// Pixels of the picture inside the rectangle that pass the test.
int count_pixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& test) {
    // The rectangle is cut to the picture first, because pixelColor has no valid answer outside
    // it. An area wholly outside gives an empty rectangle and a count of 0. QRect's right and
    // bottom are the last pixels inside, hence the <= in both loops.
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

// Each channel has to be under 144, so the text colours from #111111 to #666666 count as ink,
// while the border's #E0E0E0 and the primary #007ACC, with a blue of 204, do not.
bool dark(const QColor& c) {
    return c.red() < 0x90 && c.green() < 0x90 && c.blue() < 0x90;
}

// The limit itself is excluded: #F0F0F0 is not near white, #F5F5F5 is.
bool near_white(const QColor& c) {
    return c.red() > 0xF0 && c.green() > 0xF0 && c.blue() > 0xF0;
}

// The bounding box of the pixels in the colour, give or take antialiasing.
QRect box_of(const QImage& image, const QColor& color) {
    // Starts as a null rectangle, which |= replaces with the first match and then widens. With no
    // match it stays null with a width of 0, so a caller has to check the size before using it.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A channel may be up to 7 off: for the 204 of the primary's blue, 197 to 211 are
            // accepted.
            if (std::abs(c.red() - color.red()) < 8 && std::abs(c.green() - color.green()) < 8 &&
                std::abs(c.blue() - color.blue()) < 8)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace

// The painted arrows, ticks and dots are files in the user's cache folder,
// whose name may hold blanks and Vietnamese letters: the sheet must still
// parse and the controls must still show them.
TEST_F(ThemeTest, PaintedControlsShowWhateverTheCacheFolderIsCalled) {
    // Blanks, accents, brackets and above all double quotes, which would end a quoted url early if
    // they weren't escaped.
    const QString cache = home() + QStringLiteral("/Tesmora – Quản lý cơ sở dạy học \"bản\" (thử)/cache");
    // Must come before the theme calls, because the sheet holds the paths of the icons. The
    // assertion then proves that the cache folder follows the variable, and wasn't fixed by a test
    // that ran earlier.
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    ASSERT_TRUE(icon_cache_folder().startsWith(cache));

    QtWarnings warnings;
    // The list may still hold messages of an earlier test; see QtWarnings.
    QtWarnings::seen().clear();
    apply_theme_colors(DEFAULT_THEME);
    apply_light_theme(qApp);
    qApp->setStyleSheet(global_style());

    QWidget window;
    window.resize(320, 260);
    auto* combo = new QComboBox(&window);
    combo->addItem(QStringLiteral("Một"));
    combo->setGeometry(10, 10, 220, 44);
    auto* spin = new QSpinBox(&window);
    // A value between the limits leaves both steps enabled; at 0 or 10 one arrow would be drawn as
    // disabled and might be too pale to count.
    spin->setRange(0, 10);
    spin->setValue(5);
    spin->setGeometry(10, 64, 220, 44);
    auto* date = new QDateEdit(QDate(2026, 12, 18), &window);
    // With the calendar popup the field draws a drop-down arrow in place of the two step arrows.
    date->setCalendarPopup(true);
    date->setGeometry(10, 118, 220, 44);
    auto* tick = new QCheckBox(&window);
    tick->setChecked(true);
    tick->setGeometry(10, 172, 40, 30);
    auto* radio = new QRadioButton(&window);
    radio->setChecked(true);
    radio->setGeometry(60, 172, 40, 30);
    window.show();
    QApplication::processEvents();

    // The right end of the control without its outer 4 px: for 220 by 44 it covers x 192 to 215
    // and y 4 to 39. Leaving the edge out keeps a dark focus frame from passing for an arrow.
    const auto right_strip = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        return std::make_pair(image, QRect(image.width() - 28, 4, 24, image.height() - 8));
    };
    for (QWidget* w : std::initializer_list<QWidget*>{combo, spin, date}) {
        const auto [image, strip] = right_strip(w);
        EXPECT_GT(count_pixels(image, strip, dark), 6) << w->metaObject()->className() << " shows its arrow";
    }
    const QColor primary(DEFAULT_THEME.primary);
    for (QWidget* w : std::initializer_list<QWidget*>{tick, radio}) {
        const QImage image = w->grab().toImage();
        const QRect filled = box_of(image, primary);
        // Also guards the next step: with no primary colour found, the box is empty and has no
        // middle.
        ASSERT_GE(filled.width(), 12) << w->metaObject()->className() << " is filled when ticked";
        // The inner half of the box: a 20 px mark gives 5 px off each side and 10 px left. The
        // white around a round mark stays outside, so what is counted is the tick or the dot.
        const QRect middle = filled.adjusted(filled.width() / 4, filled.height() / 4, -filled.width() / 4,
                                             -filled.height() / 4);
        EXPECT_GT(count_pixels(image, middle, near_white), 3)
            << w->metaObject()->className() << " shows its white mark";
    }
    // A badly quoted path shows up as a parse message, so those are the messages looked for.
    for (const QString& w : QtWarnings::seen())
        EXPECT_FALSE(w.contains(u"parse", Qt::CaseInsensitive)) << w.toStdString();
    qApp->setStyleSheet(QString());
}

// The step arrows of a spin box and the drop-down of a calendar date field
// are parts of the field: inside its rounded border, on its own white, and
// the focus frame goes round all of it. They used to sit on a pale grey strip
// laid over the border's right side.
TEST_F(ThemeTest, StepArrowsAndDropDownsSitInsideTheFieldsBorder) {
    apply_light_theme(qApp);
    qApp->setStyleSheet(global_style());
    struct Case {
        const char* what;
        // Returns a field without a parent; the test window takes it over below.
        std::function<QAbstractSpinBox*()> make;
    };
    const Case cases[] = {
        {"spin box", [] { return new QSpinBox; }},
        {"decimal spin box", [] { return new QDoubleSpinBox; }},
        {"time field", [] { return new QTimeEdit(QTime(8, 0)); }},
        {"calendar date field",
         [] {
             auto* date = new QDateEdit(QDate(2026, 12, 18));
             date->setCalendarPopup(true);
             return date;
         }},
    };
    // The parts a field draws on its right: the two steps, or the drop-down.
    const auto right_parts = [](QAbstractSpinBox* field) {
        // The style lays out a date field with a calendar popup as a combo box, so its drop-down
        // must be asked for as one. A time field is a QDateTimeEdit as well but has no popup, so
        // it goes on to the spin box part with the plain spin boxes.
        auto* date = qobject_cast<QDateTimeEdit*>(field);
        if (date && date->calendarPopup()) {
            QStyleOptionComboBox option;
            // Copies the field's rectangle, state and palette into the option. subControlRect
            // works from that rectangle, so without it the parts would come out in the wrong
            // place.
            option.initFrom(field);
            option.editable = true;
            option.subControls = QStyle::SC_All;
            return QList<QRect>{field->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxArrow, field)};
        }
        QStyleOptionSpinBox option;
        option.initFrom(field);
        option.buttonSymbols = field->buttonSymbols();
        option.subControls = QStyle::SC_All;
        option.frame = true;
        QList<QRect> parts;
        for (const QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown})
            parts << field->style()->subControlRect(QStyle::CC_SpinBox, &option, part, field);
        return parts;
    };
    const QColor border(Palette::current().BORDER_COLOR);
    // Far enough from the border's colour, #111111 against #E0E0E0, that the tolerance of close_to
    // can't confuse the two.
    const QColor focus_frame(Palette::current().TEXT_PRIMARY);
    const auto close_to = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(300, 110);
        // Created before the field, so it comes first in the focus order and the field is painted
        // without its focus frame at first.
        auto* first = new QLineEdit(&window);  // takes the focus when the window opens
        first->setGeometry(10, 60, 220, 40);
        QAbstractSpinBox* field = c.make();
        // The window now owns the field and deletes it at the end of the case.
        field->setParent(&window);
        field->setGeometry(10, 10, 220, 40);
        window.show();
        QApplication::processEvents();

        // One pixel less on each side. For a field of 220 by 40, a part may reach x 218 but not
        // 219, the column of the border.
        const QRect inside_border = field->rect().adjusted(1, 1, -1, -1);
        const QList<QRect> parts = right_parts(field);
        QImage image = field->grab().toImage();
        for (const QRect& part : parts) {
            EXPECT_TRUE(inside_border.contains(part))
                << "part at x " << part.left() << " to " << part.right();
            // Left of the arrow, the part shows the field's own white.
            EXPECT_EQ(image.pixelColor(part.left() + 2, part.center().y()), QColor(Qt::white));
        }
        // Summed over the parts, because each step arrow by itself is small; the threshold applies
        // to the pair.
        int arrow_ink = 0;
        for (const QRect& part : parts)
            arrow_ink += count_pixels(image, part, dark);
        EXPECT_GT(arrow_ink, 6) << "the arrows are painted";
        // Looked at halfway up, away from the rounded corners.
        const int middle = image.height() / 2;
        EXPECT_TRUE(close_to(image.pixelColor(image.width() - 1, middle), border))
            << "the border closes the field on its right";

        field->setFocus();
        QApplication::processEvents();
        // Stops here if the window did not become active: the field would then have no frame to
        // look at, and the colour check would fail for another reason.
        ASSERT_TRUE(field->hasFocus());
        image = field->grab().toImage();
        EXPECT_TRUE(close_to(image.pixelColor(image.width() - 1, middle), focus_frame))
            << "the focus frame goes round the whole field";
    }
    qApp->setStyleSheet(QString());
}

// A box of several lines is a field like a one-line field: the same rounded
// border and the same face, where it used to show the square frame of the
// platform style in a smaller face.
TEST_F(ThemeTest, TextBoxesLookLikeLineFields) {
    apply_light_theme(qApp);
    qApp->setStyleSheet(global_style());
    QWidget window;
    window.resize(300, 300);
    // Keeps the focus off the three fields, whose borders would otherwise differ by the focus
    // frame.
    auto* first = new QPushButton(&window);  // takes the focus when the window opens
    first->setGeometry(240, 10, 40, 40);
    auto* line = new QLineEdit(QStringLiteral("Ghi chú"), &window);
    // The three fields have the same size, so the same position in each image is the same place on
    // the border.
    line->setGeometry(10, 10, 220, 60);
    auto* plain = new QPlainTextEdit(QStringLiteral("Ghi chú"), &window);
    plain->setGeometry(10, 80, 220, 60);
    auto* rich = new QTextEdit(QStringLiteral("Ghi chú"), &window);
    rich->setGeometry(10, 150, 220, 60);
    window.show();
    QApplication::processEvents();

    const QImage line_image = line->grab().toImage();
    for (QWidget* box : std::initializer_list<QWidget*>{plain, rich}) {
        SCOPED_TRACE(box->metaObject()->className());
        EXPECT_EQ(box->font().pixelSize(), line->font().pixelSize());
        EXPECT_EQ(box->font().weight(), line->font().weight());
        const QImage image = box->grab().toImage();
        // With a rounded border, the outermost corner pixel shows what lies behind the field; a
        // square frame would paint its border colour there.
        EXPECT_EQ(image.pixelColor(0, 0), line_image.pixelColor(0, 0)) << "a rounded corner";
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), line_image.pixelColor(0, line_image.height() / 2))
            << "the border colour";
    }
    qApp->setStyleSheet(QString());
}

// setText leaves the cursor at the end, and a field too narrow for its text
// showed the end of it when its form opened. Fields whose text fits keep the
// cursor where typing goes on, and the field selected to be typed over stays
// selected.
TEST_F(ThemeTest, AFormOpensWithLongFieldsShowingTheirStart) {
    apply_light_theme(qApp);
    qApp->setStyleSheet(global_style());
    const QString long_text = QStringLiteral("an.nguyen.thi.minh.khai@trungtam-hoamai.edu.vn");
    QWidget window;
    window.resize(400, 200);
    auto* long_field = new QLineEdit(&window);
    // At 160 px the long address doesn't fit and "GV001" does, which are the two cases to tell
    // apart.
    long_field->setGeometry(10, 10, 160, 40);
    long_field->setText(long_text);
    auto* short_field = new QLineEdit(&window);
    short_field->setGeometry(10, 60, 160, 40);
    short_field->setText(QStringLiteral("GV001"));
    auto* selected = new QLineEdit(&window);
    selected->setGeometry(10, 110, 160, 40);
    selected->setText(long_text);
    // Selected for the user to type over: it keeps the selection.
    selected->setFocus();
    // Comes after setText, which would drop a selection. Moving the cursor to the start would drop
    // it too, so this field has to be left alone although its text is too long.
    selected->selectAll();
    window.show();
    // The fields are looked at once the events queued by the showing have run.
    QApplication::processEvents();
    // The second pass picks up what the handlers of the first one queued.
    QApplication::processEvents();

    EXPECT_EQ(long_field->cursorPosition(), 0);
    // "GV001" has five characters, so 5 is the end of the text, where typing goes on.
    EXPECT_EQ(short_field->cursorPosition(), 5);
    EXPECT_EQ(selected->selectedText(), long_text);
    qApp->setStyleSheet(QString());
}

// Within double quotes, blanks and accented letters can stand as they are; a double quote in the
// path gets a backslash. The test of the oddly named cache folder above rests on this.
TEST(StyleUrl, QuotesAndEscapesThePath) {
    EXPECT_EQ(style_url(QStringLiteral("/a b/Quản lý/x.png")), QStringLiteral("url(\"/a b/Quản lý/x.png\")"));
    EXPECT_EQ(style_url(QStringLiteral("/a\"b/x.png")), QStringLiteral("url(\"/a\\\"b/x.png\")"));
}

// Stacked Vietnamese marks rise above the font's ascent: a field, a combo box
// or a label at its own height, or a field a page squeezed to 34 px, must
// paint as much of "Ốm", "Ca tối" or "TỔNG QUAN" as the same control given
// plenty of room.
TEST_F(ThemeTest, StackedMarksAreNeverCut) {
    apply_light_theme(qApp);
    qApp->setStyleSheet(global_style());
    const QString text = QStringLiteral("TỔNG QUAN Ốm Ca tối Ặ");
    struct Case {
        const char* what;
        // Called twice per case, to build the control to be judged and its twin with room to
        // spare, with the same text and sheet.
        std::function<QWidget*()> make;
        int height;  // 0: its own height
    };
    const auto line_edit = [text] { return new QLineEdit(text); };
    const auto combo = [text] {
        auto* box = new QComboBox;
        box->addItem(text);
        return box;
    };
    const auto label = [text] { return new QLabel(text); };
    const auto heading = [text] {
        auto* title = new QLabel(text);
        // A label with a sheet of its own, smaller and bold, so the room for the marks has to hold
        // for a font other than the general one.
        title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold;"));
        return title;
    };
    const Case cases[] = {
        {"field", line_edit, 0}, {"field squeezed", line_edit, 34},
        {"combo", combo, 0},     {"combo squeezed", combo, 34},
        {"label", label, 0},     {"bold heading", heading, 0},
    };
    // Counts the dark pixels of the whole control. A field's pale #E0E0E0 border isn't dark, so
    // the extra height of the roomy twin adds nothing along its sides, and a difference points to
    // letters that were cut.
    const auto ink = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        return count_pixels(image, image.rect(), dark);
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> shown(c.make());
        // The same 320 px as the roomy control, so the text has the same width in both and the
        // height is what differs.
        shown->setFixedWidth(320);
        if (c.height > 0)
            shown->setFixedHeight(c.height);
        shown->show();
        QApplication::processEvents();
        std::unique_ptr<QWidget> roomy(c.make());
        // 90 px is plenty for one line, so its pixel count is the measure. The counts have to be
        // equal, with no tolerance: one clipped row of an accent is enough to fail.
        roomy->setFixedSize(320, 90);
        roomy->show();
        QApplication::processEvents();
        EXPECT_EQ(ink(shown.get()), ink(roomy.get())) << c.what << " at " << shown->height() << " px";
    }
}
