/*
 * Gives buttons, dialogs and named containers their style sheets from the live palette, and redoes
 * buttons and containers when a new theme is pushed. A sheet holds its colours as plain text, put
 * in by themed() when it is set, so a later palette change does not reach it by itself. The button
 * stylers therefore leave look and width on the button as properties, from which
 * refresh_themed_buttons styles it again. apply_theme_to_application runs the whole pass:
 * application style and sheet, named containers from the outside in, the windows' overlay methods,
 * tagged buttons last. pick_color stands apart and runs a modal colour dialog.
 */
#include "widgets/stylers.h"

#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QColorDialog>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>

namespace {

// "@NAME@" in the text becomes the live palette entry of that name.
QString themed(QString text) {
    const Palette& p = Palette::current();
    // Pointers into the live palette, so no colour text is copied. A marker whose name has no row
    // here stays in the sheet as written.
    const std::pair<const char*, const QString*> entries[] = {
        {"SIDEBAR_BG", &p.SIDEBAR_BG},
        {"PRIMARY_COLOR", &p.PRIMARY_COLOR},
        {"PRIMARY_DARK", &p.PRIMARY_DARK},
        {"PRIMARY_DEEP", &p.PRIMARY_DEEP},
        {"PRIMARY_LIGHT", &p.PRIMARY_LIGHT},
        {"PRIMARY_SOFT", &p.PRIMARY_SOFT},
        {"TEXT_PRIMARY", &p.TEXT_PRIMARY},
        {"TEXT_SECONDARY", &p.TEXT_SECONDARY},
        {"BORDER_COLOR", &p.BORDER_COLOR},
        {"CONTENT_SELECT", &p.CONTENT_SELECT},
        {"ACCENT_ORANGE", &p.ACCENT_ORANGE},
        {"ACCENT_ORANGE_DARK", &p.ACCENT_ORANGE_DARK},
        {"CARD_BG", &p.CARD_BG},
        {"CONTENT_BG", &p.CONTENT_BG},
        {"SHELL_BG", &p.SHELL_BG},
        {"BG_COLOR", &p.BG_COLOR},
    };
    // The closing "@" is part of the search, so "@ACCENT_ORANGE@" does not match inside
    // "@ACCENT_ORANGE_DARK@" and the order of the rows does not matter.
    for (const auto& [name, value] : entries)
        text.replace(u'@' + QLatin1String(name) + u'@', *value);
    return text;
}

void tag_and_style(QPushButton* button, const char* tag, int min_width, const QString& sheet) {
    if (!button)
        return;
    // refresh_themed_buttons reads both properties back: the text says which styler to call, the
    // number which width to hand it.
    button->setProperty(THEME_BUTTON_PROPERTY, QString::fromLatin1(tag));
    button->setProperty(THEME_MIN_WIDTH_PROPERTY, min_width);
    button->setMinimumHeight(42);
    button->setMinimumWidth(min_width);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(themed(sheet));
}

// Calls a no-argument method that the widget's class offers to the meta
// object system; widgets without it are left alone.
void invoke_if_offered(QObject* object, const char* method) {
    const QMetaObject* meta = object->metaObject();
    const QByteArray signature = QByteArray(method) + QByteArrayLiteral("()");
    // The lookup comes first because invokeMethod prints a warning for a method the class does not
    // have.
    if (meta->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()).constData()) < 0)
        return;
    // A direct call has finished when this returns, so two calls in a row run in the order they
    // are written.
    QMetaObject::invokeMethod(object, method, Qt::DirectConnection);
}

QApplication* application_or_running(QApplication* app) {
    // The cast gives null when there is no application or the running one is a plain
    // QCoreApplication; both callers test for that.
    return app ? app : qobject_cast<QApplication*>(QCoreApplication::instance());
}

void restyle_named_widget(QWidget* widget) {
    const QString name = widget->objectName();
    if (name.isEmpty())
        return;
    // Each sheet names the widget, so its children keep the global rules.
    if (name == u"contentArea" || name == u"pageContainer") {
        widget->setStyleSheet(themed(u'#' + name + QStringLiteral(" { background-color: @CONTENT_BG@; }")));
    } else if (name == u"mainWindow") {
        widget->setStyleSheet(themed(QStringLiteral("#mainWindow { background-color: @SHELL_BG@; }")));
    } else if (name == u"contentShell") {
        widget->setAttribute(Qt::WA_StyledBackground, true);
        widget->setStyleSheet(
            themed(QStringLiteral("QWidget#contentShell { background-color: @CONTENT_BG@; border: none; }")));
    } else if (name == u"loginRoot") {
        widget->setStyleSheet(themed(QStringLiteral("#loginRoot { background-color: @BG_COLOR@; }")));
    } else if (name == u"loginLeftPanel") {
        widget->setAttribute(Qt::WA_StyledBackground, true);
        // The later `background` gradient takes the place of the flat colour before it. It runs
        // from the top left to the bottom right corner, and the second rule makes the labels and
        // widgets inside transparent so that it shows through them.
        widget->setStyleSheet(
            themed(QStringLiteral("QFrame#loginLeftPanel { background-color: @PRIMARY_DEEP@; "
                                  "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 "
                                  "@PRIMARY_DEEP@, stop:0.55 @PRIMARY_DARK@, "
                                  "stop:1 @PRIMARY_COLOR@); color: #FFFFFF; border: none; }\n"
                                  "QFrame#loginLeftPanel QLabel, QFrame#loginLeftPanel QWidget { background: "
                                  "transparent; color: #E8EEF9; }")));
        // After the sheet: polishing with a sheet switches auto-fill off again.
        widget->setAutoFillBackground(true);
    } else if (name == u"sidebarRoot") {
        widget->setStyleSheet(
            themed(QStringLiteral("QWidget#sidebarRoot { background-color: @SIDEBAR_BG@; border: none; }")));
        // After the sheet above, because setting a sheet repolishes the widgets inside and could
        // undo what refresh_theme() gives them.
        invoke_if_offered(widget, "refresh_theme");
    } else if (name == u"appTitleBar") {
        invoke_if_offered(widget, "refresh_theme");
    }
}

}  // namespace

void style_primary_button(QPushButton* button, int min_width) {
    // Normal, hover and pressed go darker step by step: palette_for sets SIDEBAR_BG to the primary
    // colour itself, PRIMARY_DARK to 0.78 and PRIMARY_DEEP to 0.58 of it.
    tag_and_style(button, "primary", min_width,
                  QStringLiteral("QPushButton { background-color: @SIDEBAR_BG@; color: #FFFFFF; font-weight: "
                                 "600; font-size: 14px; "
                                 "border: none; border-radius: 8px; padding: 8px 20px; }\n"
                                 "QPushButton:hover { background-color: @PRIMARY_DARK@; color: #FFFFFF; }\n"
                                 "QPushButton:pressed { background-color: @PRIMARY_DEEP@; color: #FFFFFF; }\n"
                                 "QPushButton:disabled { background-color: #CBD5E1; color: #64748B; }"));
}

void style_outline_button(QPushButton* button, int min_width) {
    tag_and_style(
        button, "outline", min_width,
        QStringLiteral(
            "QPushButton { background-color: #FFFFFF; color: @TEXT_PRIMARY@; font-weight: 600; font-size: "
            "14px; "
            "border: 1px solid @BORDER_COLOR@; border-radius: 8px; padding: 8px 16px; }\n"
            "QPushButton:hover { background-color: @CONTENT_SELECT@; border: 1px solid @TEXT_SECONDARY@; }"));
}

void style_accent_button(QPushButton* button, int min_width) {
    tag_and_style(
        button, "accent", min_width,
        QStringLiteral("QPushButton { background-color: @ACCENT_ORANGE@; color: #FFFFFF; font-weight: 600; "
                       "font-size: 14px; "
                       "border: none; border-radius: 8px; padding: 8px 20px; }\n"
                       "QPushButton:hover { background-color: @ACCENT_ORANGE_DARK@; color: #FFFFFF; }\n"
                       "QPushButton:disabled { background-color: #CBD5E1; color: #64748B; }"));
}

void style_danger_button(QPushButton* button, int min_width) {
    // The colour goes in through .arg because themed() has no row for DANGER_COLOR; the text then
    // holds no markers and passes through themed() unchanged.
    tag_and_style(button, "danger", min_width,
                  QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; font-weight: "
                                 "600; font-size: 14px; "
                                 "border: none; border-radius: 8px; padding: 8px 16px; }\n"
                                 "QPushButton:hover { background-color: #991B1B; color: #FFFFFF; }\n"
                                 "QPushButton:pressed { background-color: #7F1D1D; color: #FFFFFF; }\n"
                                 "QPushButton:disabled { background-color: #CBD5E1; color: #64748B; }")
                      .arg(Palette::current().DANGER_COLOR));
}

void style_button(QWidget* widget, const QString& variant) {
    if (!widget)
        return;
    // Selectors such as [class="danger"] are not matched again when a property changes, hence the
    // repolish that follows.
    widget->setProperty("class", variant);
    repolish_widget(widget);
}

void repolish_widget(QWidget* widget) {
    if (!widget)
        return;
    QStyle* style = widget->style();
    // Unpolishing first drops what the style had worked out for the widget; polishing then matches
    // the rules against its present properties. update() only schedules the repaint.
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

void style_report_box(QWidget* box) {
    // The global sheet gives text fields size 15 and weight 600. This one overrides just those
    // two, so border, padding and colours still follow the global sheet and the theme.
    if (box)
        box->setStyleSheet(
            QStringLiteral("QPlainTextEdit, QTextEdit { font-size: 14px; font-weight: 500; }"));
}

void style_dialog(QWidget* dialog) {
    if (!dialog)
        return;
    // The colours are those of the moment. apply_theme_to_application does not set this sheet
    // again, so a dialog kept open over a theme change needs another call.
    dialog->setStyleSheet(
        themed(QStringLiteral("QDialog { background-color: @CARD_BG@; }\n"
                              "QLabel { background: transparent; color: @TEXT_PRIMARY@; }")));
}

std::optional<QString> pick_color(QWidget* parent, const QColor& current, const QString& title) {
    QColor start = current;
    if (!start.isValid())
        start = QColor(QStringLiteral("#007ACC"));

    QColorDialog dialog(start, parent);
    // A platform dialog would ignore the sheets below. With the alpha channel off, the "#RRGGBB"
    // returned at the end loses nothing.
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setOption(QColorDialog::ShowAlphaChannel, false);
    dialog.setWindowTitle(title);
    dialog.setStyleSheet(themed(QStringLiteral(
        "QColorDialog { background-color: #FFFFFF; color: @TEXT_PRIMARY@; }\n"
        "QLabel { background: transparent; color: @TEXT_PRIMARY@; }\n"
        "QPushButton { background-color: #FFFFFF; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; "
        "border-radius: 6px; padding: 8px 18px; font-weight: 600; min-height: 28px; min-width: 80px; }\n"
        "QPushButton:hover { background-color: @PRIMARY_LIGHT@; }\n"
        "QPushButton:default { background-color: @PRIMARY_COLOR@; color: #FFFFFF; border: none; }\n"
        "QPushButton:default:hover { background-color: @PRIMARY_DARK@; }\n"
        "QLineEdit, QSpinBox { background-color: #FFFFFF; color: @TEXT_PRIMARY@; border: 1px solid "
        "@BORDER_COLOR@; }")));

    const QString confirming_sheet = themed(QStringLiteral(
        "QPushButton { background-color: @PRIMARY_COLOR@; color: #FFFFFF; border: none; border-radius: 6px; "
        "padding: 8px 18px; font-weight: 600; }\n"
        "QPushButton:hover { background-color: @PRIMARY_DARK@; }"));
    const QString other_sheet = themed(QStringLiteral(
        "QPushButton { background-color: #FFFFFF; color: @TEXT_PRIMARY@; border: 1px solid @BORDER_COLOR@; "
        "border-radius: 6px; padding: 8px 18px; font-weight: 600; }\n"
        "QPushButton:hover { background-color: #F1F5F9; }"));
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QString text = button->text().toLower();
        // Buttons are told apart by their lower-cased text: "&OK" becomes "&ok" and counts as
        // confirming, while "Cancel" holds none of the three pieces and gets the plain look unless
        // it is the default.
        const bool confirming =
            button->isDefault() || text.contains(u"ok") || text.contains(u"lưu") || text.contains(u"&o");
        if (confirming)
            button->setDefault(true);
        button->setStyleSheet(confirming ? confirming_sheet : other_sheet);
    }

    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return std::nullopt;
    // name() writes lower-case digits, so 0, 122, 204 comes as "#007acc" and leaves as "#007ACC".
    return chosen.name(QColor::HexRgb).toUpper();
}

std::optional<QString> pick_color(QWidget* parent, const QString& current, const QString& title) {
    const QString text = current.trimmed();
    // Text that is no colour makes an invalid QColor, and the overload above then starts at
    // "#007ACC" as well.
    return pick_color(parent, QColor(text.isEmpty() ? QStringLiteral("#007ACC") : text), title);
}

void refresh_themed_buttons(QApplication* app) {
    if (!application_or_running(app))
        return;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (!button)
            continue;
        const QString tag = button->property(THEME_BUTTON_PROPERTY).toString();
        if (tag.isEmpty())
            continue;
        // A button tagged without a stored width gives 0 here; its present minimum width is tried
        // next and 100 last. The styler sets the result as the new minimum.
        int width = button->property(THEME_MIN_WIDTH_PROPERTY).toInt();
        if (width <= 0)
            width = button->minimumWidth();
        if (width <= 0)
            width = 100;
        // A tag that is none of these four leaves the button as it is.
        if (tag == u"primary")
            style_primary_button(button, width);
        else if (tag == u"outline")
            style_outline_button(button, width);
        else if (tag == u"accent")
            style_accent_button(button, width);
        else if (tag == u"danger")
            style_danger_button(button, width);
    }
}

void apply_theme_to_application(QApplication* app) {
    app = application_or_running(app);
    if (!app)
        return;
    apply_light_theme(app);
    app->setStyleSheet(global_style());

    // Parents before their children: a new sheet on a parent repolishes the
    // widgets inside it, which would undo what was set on them already.
    const QWidgetList all = QApplication::allWidgets();
    std::vector<std::pair<int, QWidget*>> by_depth;
    by_depth.reserve(all.size());
    for (QWidget* widget : all) {
        // Depth counts the parents: a window without a parent has 0, its central widget 1, a label
        // in that 2. The list holds plain pointers, so a refresh_theme() called from the loop
        // below must not delete widgets still waiting in it.
        int depth = 0;
        for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
            ++depth;
        by_depth.emplace_back(depth, widget);
    }
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, widget] : by_depth) {
        try {
            restyle_named_widget(widget);
        } catch (...) {
            // One widget that cannot be restyled must not stop the others.
        }
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        try {
            // Refresh comes before attach. A window that throws in the first is not asked for the
            // second, but the next window still gets both.
            invoke_if_offered(window, "_refresh_round_overlays");
            invoke_if_offered(window, "_attach_round_overlays");
        } catch (...) {
        }
    }
    // Last, because a container's new sheet repolishes the buttons inside it, and until now their
    // own sheets still hold the old colours.
    refresh_themed_buttons(app);
}
