/*
 * Checks the icon drawings by painting them and looking at the pixels, since a wrong or missing
 * symbol shows up nowhere else. Pixmaps and widgets are turned into images of one format, which
 * are then compared with each other, with the fallback drawing, or by their stroke colour. The app
 * icons are looked up by kind or alias, the menu icons by menu key. The last tests cover the cache
 * of painted icon files, using a counter to tell a reused file from a newly painted one. Tests
 * that change the theme put the default one back.
 */
#include "widgets/icons.h"

#include "support/test_env.h"
#include "widgets/styles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// One pixel format for all, so comparing two images or their raw bytes compares what was painted
// and not how it is stored.
QImage image_of(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts faint antialiased edge pixels too, as anything above zero alpha is taken as painted.
int painted_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// The colour of the most opaque pixel: where the stroke is fully covered,
// antialiasing cannot have mixed it with the transparent background.
QColor stroke_color(const QImage& image) {
    // Starts fully transparent, so an image with nothing painted returns a colour of alpha 0.
    // Among equally opaque pixels the first one found wins.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
    return QColor::fromRgba(best);
}

// The widget's own strokes, without a window background behind them.
QImage rendered(QWidget& widget) {
    QPixmap pixmap(widget.size());
    // A new QPixmap holds undefined pixels; without this fill they would be counted as strokes.
    pixmap.fill(Qt::transparent);
    widget.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return image_of(pixmap);
}

QImage menu_icon_image(const QString& key, const QString& color = QStringLiteral("#000000")) {
    MenuIcon icon(key, color);
    return rendered(icon);
}

class AppIconTones : public ::testing::Test {
protected:
    // The theme colours are shared by the whole process, so a changed primary would leak into
    // later tests.
    void TearDown() override { apply_theme_colors(DEFAULT_THEME); }
};

// The cache folder lies under the temporary XDG_CACHE_HOME of TempEnvTest.
class IconFileCache : public TempEnvTest {
protected:
    // A filled square; counts how often it was painted.
    QString file(const QString& kind, int size, const QColor& color) {
        // The painter callback runs only when the cache has to make the file, so the counter
        // inside it shows whether a call was served from disk.
        return cached_icon_file(kind, size, color, [this](QPainter& painter, int side, const QColor& c) {
            ++paints;
            painter.fillRect(QRect(0, 0, side, side), c);
        });
    }
    int paints = 0;
};

}  // namespace

TEST(AppIcons, EveryKindAndAliasPaintsItsOwnSymbolAtEverySizeInUse) {
    // 18: title bar and sidebar; 22: the default; 24: the table kit's buttons.
    for (const int size : {18, 22, 24}) {
        // The fallback drawing at this size. A kind whose own symbol is missing would come out
        // identical to it.
        const QImage plain = image_of(icon_pixmap(QStringLiteral("default"), ICON_BLUE, size));
        QSet<QString> seen_images;
        for (const QString& kind : APP_ICON_KINDS) {
            SCOPED_TRACE(kind.toStdString() + " at " + std::to_string(size));
            const QPixmap pixmap = icon_pixmap(kind, ICON_BLUE, size);
            ASSERT_EQ(pixmap.size(), QSize(size, size));
            const QImage image = image_of(pixmap);
            // Loose bounds that hold at each size: at 22 px, more than 22 and fewer than 484
            // painted pixels.
            EXPECT_GT(painted_pixels(image), size);         // more than the outline of a dot
            EXPECT_LT(painted_pixels(image), size * size);  // transparent around the circle
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
            if (kind != u"default") {
                EXPECT_NE(image, plain) << "kind falls back to the default symbol";
            }
            // The raw bytes serve as a set key for the whole picture. ARGB32 takes four bytes a
            // pixel, so rows carry no padding that could make equal drawings differ.
            const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
            EXPECT_FALSE(seen_images.contains(QString::fromLatin1(bytes.toBase64())))
                << "two kinds share one drawing";
            seen_images.insert(QString::fromLatin1(bytes.toBase64()));
        }
        for (auto it = EMOJI_TO_KIND.cbegin(); it != EMOJI_TO_KIND.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(image_of(icon_pixmap(it.key(), ICON_BLUE, size)),
                      image_of(icon_pixmap(it.value(), ICON_BLUE, size)));
        }
    }
    // Pins the table sizes, so adding or removing a kind or an alias has to be done here as well.
    EXPECT_EQ(APP_ICON_KINDS.size(), 19);
    EXPECT_EQ(EMOJI_TO_KIND.size(), 28);
}

TEST(AppIcons, PaintsInTheRequestedColour) {
    for (const QString& color : {ICON_BLUE, ICON_WHITE, ICON_RED, ICON_GREEN, ICON_GRAY}) {
        const QImage image = image_of(icon_pixmap(QStringLiteral("plus"), color, 24));
        EXPECT_EQ(stroke_color(image).name(QColor::HexRgb).toUpper(), color.toUpper());
        EXPECT_EQ(stroke_color(image).alpha(), 255);
    }
    const QIcon icon = icon_qicon(QStringLiteral("trash"), ICON_RED, 24);
    ASSERT_FALSE(icon.isNull());
    // The constant is compared as it stands, so it has to be written with capital hex digits.
    EXPECT_EQ(stroke_color(image_of(icon.pixmap(24, 24))).name().toUpper(), ICON_RED);
}

TEST(AppIcons, ResolvesKindsAndAliases) {
    struct Case {
        QString input;
        QString kind;
    };
    // Surrounding blanks are trimmed, and an empty result means the default kind. An unknown word
    // such as rocket is returned unchanged; the fallback to the default circle happens later, when
    // it is painted.
    const Case cases[] = {
        {QStringLiteral("  \U0001F50D "), QStringLiteral("search")},
        {QString(), QStringLiteral("default")},
        {QStringLiteral("   "), QStringLiteral("default")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("\uFF0B"), QStringLiteral("plus")},
        {QStringLiteral("?"), QStringLiteral("help")},
        {QStringLiteral("\u2610"), QStringLiteral("uncheck")},
        {QStringLiteral("rocket"), QStringLiteral("rocket")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_icon_kind(c.input), c.kind) << c.input.toStdString();
    // Iterating the map directly gives its values, so this checks that the kinds the aliases lead
    // to all exist.
    for (const QString& kind : EMOJI_TO_KIND)
        EXPECT_TRUE(APP_ICON_KINDS.contains(kind)) << kind.toStdString();

    // A word that names no kind paints the default circle.
    EXPECT_EQ(image_of(icon_pixmap(QStringLiteral("rocket"))),
              image_of(icon_pixmap(QStringLiteral("default"))));
}

TEST(AppIcons, SizesAndStrokeWidth) {
    // These results fit the height less 10, with a floor of 18: 34 gives 24, 40 gives 30, and 20
    // would give 10 but gets 18.
    EXPECT_EQ(preferred_icon_size(34), QSize(24, 24));
    EXPECT_EQ(preferred_icon_size(), QSize(24, 24));
    EXPECT_EQ(preferred_icon_size(20), QSize(18, 18));
    EXPECT_EQ(preferred_icon_size(40), QSize(30, 30));
    // An 18-pixel pixmap paints into a 17-wide rectangle: the floor holds.
    EXPECT_DOUBLE_EQ(app_icon_pen_width(17), 1.4);
    // 1.61 is 0.07 of 23. The same share of 17 would be 1.19, which is why the case above lands on
    // the 1.4 floor.
    EXPECT_NEAR(app_icon_pen_width(23), 1.61, 1e-9);
    // Default pixmap: blue at 22.
    const QPixmap pixmap = icon_pixmap(QStringLiteral("check"));
    EXPECT_EQ(pixmap.size(), QSize(22, 22));
    EXPECT_EQ(stroke_color(image_of(pixmap)).name().toUpper(), ICON_BLUE);
}

TEST_F(AppIconTones, ToneColoursFollowTheLivePrimaryOnly) {
    struct Case {
        QString tone;
        bool on_dark;
        QString color;  // empty: the live primary colour
    };
    // On a dark ground the tones tested are white. On a light one, danger, success and muted have
    // fixed colours, while primary and an unknown tone take the live primary.
    const Case cases[] = {
        {QStringLiteral("danger"), true, ICON_WHITE}, {QStringLiteral("primary"), true, ICON_WHITE},
        {QStringLiteral("danger"), false, ICON_RED},  {QStringLiteral("success"), false, ICON_GREEN},
        {QStringLiteral("muted"), false, ICON_GRAY},  {QStringLiteral("primary"), false, {}},
        {QStringLiteral("anything"), false, {}},
    };
    // Two primaries are tried, so a colour fixed in the code could not pass for the live one.
    for (const QString& primary : {QStringLiteral("#007ACC"), QStringLiteral("#AA3300")}) {
        apply_theme_colors(Theme{primary, {}, {}});
        for (const Case& c : cases)
            EXPECT_EQ(tone_icon_color(c.tone, c.on_dark), c.color.isEmpty() ? primary : c.color)
                << c.tone.toStdString() << " under " << primary.toStdString();
    }

    apply_theme_colors(DEFAULT_THEME);
    const QPixmap before =
        icon_pixmap(QStringLiteral("plus"), tone_icon_color(QStringLiteral("primary")), 24);
    apply_theme_colors(Theme{QStringLiteral("#AA3300"), {}, {}});
    const QPixmap after = icon_pixmap(QStringLiteral("plus"), tone_icon_color(QStringLiteral("primary")), 24);
    // Both are read after the switch: a pixmap keeps the colour it was painted with, so icons
    // already made must be built again to follow a new theme.
    EXPECT_EQ(stroke_color(image_of(before)).name().toUpper(), QStringLiteral("#007ACC"));
    EXPECT_EQ(stroke_color(image_of(after)).name().toUpper(), QStringLiteral("#AA3300"));
}

TEST(MenuIcons, EveryMenuKeyHasItsDrawing) {
    EXPECT_EQ(MENU_ICON_DRAWINGS.size(), 23);
    // An unknown key paints the default box, the picture that no real key may show. For the same
    // reason "default" cannot itself be an entry of the table.
    const QImage box = menu_icon_image(QStringLiteral("no_such_menu"));
    QSet<QString> drawings;
    for (auto it = MENU_ICON_DRAWINGS.cbegin(); it != MENU_ICON_DRAWINGS.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(icon_kind_for(it.key()), it.key());
        const QImage image = menu_icon_image(it.key());
        EXPECT_EQ(image.size(), QSize(22, 22));
        EXPECT_GT(painted_pixels(image), 20);
        EXPECT_NE(image, box) << "menu key falls back to the default box";
        drawings.insert(it.value());
    }
    // As many different drawings as keys, so no two menu keys share an entry.
    EXPECT_EQ(drawings.size(), 23);
    EXPECT_EQ(icon_kind_for(QStringLiteral("no_such_menu")), QStringLiteral("default"));
    EXPECT_GT(painted_pixels(box), 20);
}

// One sidebar shows "Lớp học" beside "Khung chương trình", "Giáo viên" beside
// "Học viên" and "Cơ sở" beside "Thông tin cơ sở": they once shared a drawing.
// Every menu key paints a picture of its own.
TEST(MenuIcons, EveryMenuKeyLooksItsOwn) {
    QHash<QString, QImage> images;
    for (const QString& key : MENU_ICON_DRAWINGS.keys())
        images.insert(key, menu_icon_image(key));
    // Starting the inner loop after the outer position compares each pair once and never an image
    // with itself: 23 keys make 253 pairs.
    for (auto a = images.cbegin(); a != images.cend(); ++a)
        for (auto b = std::next(a); b != images.cend(); ++b)
            EXPECT_NE(a.value(), b.value()) << a.key().toStdString() << " and " << b.key().toStdString();
    EXPECT_EQ(menu_icon_image(QStringLiteral("unknown")), menu_icon_image(QStringLiteral("default")));
}

TEST(MenuIcons, ColourSwitchRepaintsAndClicksPassThrough) {
    MenuIcon icon(QStringLiteral("settings"), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(icon.size(), QSize(22, 22));
    // The icon must not swallow the mouse, or clicks on it would not reach the widget underneath.
    EXPECT_TRUE(icon.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(stroke_color(rendered(icon)).name().toUpper(), QStringLiteral("#FFFFFF"));
    icon.set_color(QStringLiteral("#004776"));
    EXPECT_EQ(icon.color(), QStringLiteral("#004776"));
    EXPECT_EQ(stroke_color(rendered(icon)).name().toUpper(), QStringLiteral("#004776"));
}

TEST_F(IconFileCache, OneFilePerKindSizeAndColourInTheUsersCacheFolder) {
    const QString folder = icon_cache_folder();
    EXPECT_TRUE(folder.startsWith(home() + QStringLiteral("/.cache/"))) << folder.toStdString();

    const QString red = file(QStringLiteral("tick"), 18, QColor(QStringLiteral("#EF4444")));
    EXPECT_EQ(QFileInfo(red).absolutePath(), folder);
    const QImage image(red);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(18, 18));
    // The centre of the 18 px square, well away from its edges, so the colour must come back from
    // the file exactly.
    EXPECT_EQ(image.pixelColor(9, 9), QColor(QStringLiteral("#EF4444")));

    struct Variant {
        const char* what;
        QString kind;
        int size;
        QColor color;
    };
    // Each variant differs from the first file in a single property. The last has the same red,
    // green and blue but an alpha of 0x80, so a file name built from the RGB part alone would
    // collide.
    const Variant variants[] = {
        {"another kind", QStringLiteral("eye-open"), 18, QColor(QStringLiteral("#EF4444"))},
        {"another size", QStringLiteral("tick"), 32, QColor(QStringLiteral("#EF4444"))},
        {"another colour", QStringLiteral("tick"), 18, QColor(QStringLiteral("#22C55E"))},
        {"another opacity", QStringLiteral("tick"), 18, QColor(0xEF, 0x44, 0x44, 0x80)},
    };
    // Seeded with the first file, so the variants are compared with it and with one another. It
    // ends with five names, and the folder must hold exactly that many files.
    QSet<QString> names{QFileInfo(red).fileName()};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        const QString path = file(v.kind, v.size, v.color);
        EXPECT_FALSE(names.contains(QFileInfo(path).fileName()));
        names.insert(QFileInfo(path).fileName());
        EXPECT_EQ(QImage(path).size(), QSize(v.size, v.size));
    }
    // Written through a temporary name: only the finished files remain.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), names.size());
}

TEST_F(IconFileCache, AFileThatIsThereIsUsedAndAVanishedOneIsPaintedAgain) {
    const QColor white(Qt::white);
    const QString path = file(QStringLiteral("tick"), 18, white);
    EXPECT_EQ(file(QStringLiteral("tick"), 18, white), path);
    // The second call returned the same path without painting again.
    EXPECT_EQ(paints, 1);

    ASSERT_TRUE(QFile::remove(path));
    // The cache looks at the disk and does not rely on having painted the file before, so a user
    // may empty the folder while the program runs. The path stays the same, and places that
    // already refer to it remain valid.
    EXPECT_EQ(file(QStringLiteral("tick"), 18, white), path);
    EXPECT_EQ(paints, 2);
    EXPECT_TRUE(QFileInfo::exists(path));
}
