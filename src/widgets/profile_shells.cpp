/*
 * Builds the widgets of two profile screens, one for editing and one for viewing, plus the small
 * form pieces they share with other dialogs. Both shells stack a coloured hero band over panels
 * whose content scrolls. The edit shell starts empty and is filled afterwards through
 * add_form_grid and add_document_row, which append to columns kept from its constructor. The view
 * shell builds everything at once from its options and later reacts only to the open-file buttons.
 * Colours are read from Palette::current() while a widget is built and written into its
 * stylesheet, so a later palette change does not reach widgets that already exist.
 */
#include "widgets/profile_shells.h"

#include "widgets/file_picker.h"
#include "widgets/inputs.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace {

// The same colours are also written as literals in the shells' stylesheets below, so a change here
// has to be repeated there.
const QString SOFT_BG = QStringLiteral("#F8FAFC");
const QString OK_BG = QStringLiteral("#DCFCE7");
const QString OK_TEXT = QStringLiteral("#166534");

QLabel* make_avatar(QWidget* parent, const QString& text) {
    auto* avatar = new QLabel(text, parent);
    // The radius of 32px in the stylesheet is half of this side, which makes the square a circle;
    // the two numbers have to change together.
    avatar->setFixedSize(64, 64);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(
        QStringLiteral("background: rgba(255,255,255,0.18); border: 2px solid rgba(255,255,255,0.45);"
                       " border-radius: 32px; color: white; font-size: 20px; font-weight: 800;"));
    return avatar;
}

QLabel* make_role_badge(QWidget* parent, const QString& text) {
    auto* badge = new QLabel(text, parent);
    // The hero's stylesheet gives its labels a transparent background, but Qt prefers a widget's
    // own stylesheet over an inherited one, so the orange still shows.
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 3px 10px;"
                       " font-size: 11px; font-weight: 800;")
            .arg(Palette::current().ACCENT_ORANGE));
    return badge;
}

QLabel* make_name_label(QWidget* parent, const QString& text) {
    auto* name = new QLabel(text, parent);
    name->setStyleSheet(
        QStringLiteral("background: transparent; color: white; font-size: 22px; font-weight: 800;"));
    return name;
}

// The coloured band at the top of both shells; the caller fills the column
// to the right of the avatar.
QFrame* make_hero(QWidget* parent, const QString& object_name, int min_height, QLabel* avatar_out[1],
                  const QString& initials, QVBoxLayout** text_column) {
    const Palette& palette = Palette::current();
    auto* hero = new QFrame(parent);
    // The name is used as the selector of the stylesheet, so each shell passes its own. QLabel
    // derives from QFrame, and a bare QFrame rule would give the gradient to the labels inside as
    // well.
    hero->setObjectName(object_name);
    hero->setMinimumHeight(min_height);
    hero->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                       " stop:0 %2, stop:0.55 %3, stop:1 %4); border: none; border-radius: 16px; }"
                       " QFrame#%1 QLabel { background: transparent; color: white; }")
            .arg(object_name, palette.PRIMARY_DEEP, palette.PRIMARY_DARK, palette.PRIMARY_COLOR));
    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    // The one-element array serves as an output parameter: the edit shell keeps the pointer to
    // change the initials later, the view shell does not need it.
    avatar_out[0] = make_avatar(hero, initials);
    row->addWidget(avatar_out[0]);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    // The stretch gives the text column all the width that the fixed avatar leaves.
    row->addLayout(column, 1);
    *text_column = column;
    return hero;
}

// A panel frame with its heading over a frameless transparent scroll area;
// returns the scroll content's column.
QVBoxLayout* add_scroll_body(QFrame* panel, QVBoxLayout* panel_layout, bool horizontal_bar = true) {
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport, and grow as rows are added to its column
    // after this function has returned.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // Viewport and content are both kept unpainted, so the background of the panel shows through
    // the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    if (!horizontal_bar)
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    // The scroll area takes ownership of the content. Its layout is installed before this call, as
    // Qt requires for the content to become visible; the returned column belongs to the content
    // and lives as long as it does.
    scroll->setWidget(content);
    panel_layout->addWidget(scroll, 1);
    return column;
}

// Pill look for the document rows of the edit shell. The profileStatusOk and profileStatusMiss
// rules of the view shell repeat the same radius, padding and font, so both places have to change
// to stay alike.
QString status_style(const QString& background, const QString& text) {
    return QStringLiteral(
               "background: %1; color: %2; border-radius: 9px; padding: 2px 8px; font-size: 11px;"
               " font-weight: 700;")
        .arg(background, text);
}

}  // namespace

namespace profile_shells {

// Takes the first letters of the first and last word, or the first two letters of a single word:
// "one two three" gives "OT" and "one" gives "ON". Runs of spaces count as one separator, and a
// blank name gives "?", so the avatar is never empty.
QString initials(const QString& name) {
    const QStringList words =
        name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() == 1)
        return words.front().left(2).toUpper();
    return (words.front().left(1) + words.back().left(1)).toUpper();
}

// Compares the whole key, trimmed and in lower case, so " Email " is wide but "Email 2" is not.
// New entries in the list have to be written in lower case or they will never match.
bool is_wide_field(const QString& key) {
    static const QStringList WIDE = {QStringLiteral("ghi chú"), QStringLiteral("phân công"),
                                     QStringLiteral("địa chỉ"), QStringLiteral("email"),
                                     QStringLiteral("notes")};
    return WIDE.contains(key.trimmed().toLower());
}

// Pairs neighbouring short fields and gives wide ones a row of their own, keeping the order and
// using each index once. For short, short, wide, short, short the rows are {0,1}, {2}, {3,4}; for
// short, wide, short each field stands alone, because a short field is not moved past a wide one.
// No keys give no rows.
std::vector<std::vector<int>> field_rows(const QStringList& keys) {
    std::vector<std::vector<int>> rows;
    const int count = int(keys.size());
    int i = 0;
    while (i < count) {
        // The test for the last index has to come before the look at keys[i + 1]: it ends the
        // condition early, so nothing is read past the end of the list.
        if (is_wide_field(keys[i]) || i == count - 1 || is_wide_field(keys[i + 1])) {
            rows.push_back({i});
            i += 1;
        } else {
            rows.push_back({i, i + 1});
            i += 2;
        }
    }
    return rows;
}

}  // namespace profile_shells

// ---- edit shell -----------------------------------------------------------

ProfileEditShell::ProfileEditShell(const QString& title, const QString& role_label, bool is_edit,
                                   const QString& placeholder_name, QWidget* parent)
    : QWidget(parent), _placeholder_name(placeholder_name) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("profileEditShell"));
    // A QWidget subclass does not paint the background from a stylesheet by itself; without this
    // attribute the rule for #profileEditShell would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    // The input rules sit on the shell and reach all its descendants, so fields that add_form_grid
    // places later take this look without styling of their own.
    setStyleSheet(
        QStringLiteral(
            "QWidget#profileEditShell { background: %1; }"
            " QLineEdit, QTextEdit, QPlainTextEdit { background: #F8FAFC; border: 1px solid %2; "
            "border-radius: 10px;"
            " padding: 6px 12px; color: %3; selection-background-color: %4; }"
            " QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1px solid %5; background: "
            "white; }"
            " QCheckBox { font-weight: 700; color: %3; spacing: 8px; }"
            " QCheckBox::indicator { width: 18px; height: 18px; border-radius: 5px; border: 1px solid %2;"
            " background: white; }"
            " QCheckBox::indicator:checked { background: %5; border: 1px solid %5; }")
            .arg(palette.CONTENT_BG, palette.BORDER_COLOR, palette.TEXT_PRIMARY, palette.PRIMARY_SOFT,
                 palette.PRIMARY_COLOR));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(14);

    // Filled by make_hero. "?" and the placeholder name are what set_person_name shows for a blank
    // name, so a new shell looks the same as one whose name was cleared.
    QLabel* avatar[1] = {nullptr};
    QVBoxLayout* text_column = nullptr;
    QFrame* hero =
        make_hero(this, QStringLiteral("profileEditHero"), 100, avatar, QStringLiteral("?"), &text_column);
    _avatar = avatar[0];
    auto* eyebrow =
        new QLabel(is_edit ? QStringLiteral("Cập nhật hồ sơ") : QStringLiteral("Tạo hồ sơ mới"), hero);
    eyebrow->setStyleSheet(
        QStringLiteral("font-size: 11px; font-weight: 700; letter-spacing: 0.8px;"
                       " color: rgba(255,255,255,0.78);"));
    text_column->addWidget(eyebrow);
    _name = make_name_label(hero, placeholder_name);
    text_column->addWidget(_name);
    auto* badge_row = new QHBoxLayout();
    badge_row->setSpacing(8);
    badge_row->addWidget(make_role_badge(hero, role_label));
    auto* title_label = new QLabel(title, hero);
    title_label->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 600; color: rgba(255,255,255,0.88);"));
    badge_row->addWidget(title_label);
    badge_row->addStretch(1);
    text_column->addLayout(badge_row);
    root->addWidget(hero);

    // Makes a titled panel with a scroll area in it and returns both ends: the panel, to be placed
    // in the row, and the column inside the scroll area, to be filled with content.
    auto make_panel = [&](const QString& heading) {
        QVBoxLayout* layout = nullptr;
        QFrame* panel = make_titled_panel(heading, this, layout);
        QVBoxLayout* body = add_scroll_body(panel, layout);
        body->setSpacing(12);
        return std::pair{panel, body};
    };
    auto* body_row = new QHBoxLayout();
    body_row->setSpacing(14);
    auto [form_panel, form_body] = make_panel(QStringLiteral("Thông tin"));
    auto [docs_panel, docs_body] = make_panel(QStringLiteral("Hồ sơ giấy tờ"));
    // These are the columns inside the scroll areas, not the panels' own layouts, so whatever is
    // added later scrolls while the headings stay in place.
    _form_layout = form_body;
    _docs_layout = docs_body;
    // The stretch factors share the width 3 to 2: of 1014 pixels, 14 are spacing and the panels
    // get 600 and 400, unless a minimum size asks for more.
    body_row->addWidget(form_panel, 3);
    body_row->addWidget(docs_panel, 2);
    // Only the body stretches. Hero and footer keep their height, so a long form scrolls inside
    // its panel and the save button remains in view.
    root->addLayout(body_row, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("profileEditFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#profileEditFooter { background: %1; border: 1px solid %2;"
                                         " border-radius: 14px; }")
                              .arg(palette.CARD_BG, palette.BORDER_COLOR));
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(16, 10, 16, 10);
    footer_row->setSpacing(10);
    auto* required_hint = new QLabel(QStringLiteral("Các mục có dấu * là bắt buộc."), footer);
    required_hint->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 12px;").arg(palette.TEXT_MUTED));
    footer_row->addWidget(required_hint);
    footer_row->addStretch(1);
    // Both buttons are kept as members; this constructor connects nothing to their clicks.
    _cancel_btn = new QPushButton(QStringLiteral("Hủy"), footer);
    style_outline_button(_cancel_btn, 110);
    _save_btn = new QPushButton(QStringLiteral("Lưu hồ sơ"), footer);
    style_primary_button(_save_btn, 150);
    footer_row->addWidget(_cancel_btn);
    footer_row->addWidget(_save_btn);
    root->addWidget(footer);
}

// Appends a label at the current end of the documents column, so the order of calls decides its
// place: called before add_document_row it stands above the rows. A second call adds a second
// label.
void ProfileEditShell::set_docs_hint(const QString& text) {
    auto* hint = new QLabel(text);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 12px;")
                            .arg(Palette::current().TEXT_SECONDARY));
    _docs_layout->addWidget(hint);
}

// Keeps the hero in step with the name being typed. Surrounding spaces are dropped, and a blank
// name brings back the placeholder and the "?" avatar.
void ProfileEditShell::set_person_name(const QString& name) {
    const QString trimmed = name.trimmed();
    _name->setText(trimmed.isEmpty() ? _placeholder_name : trimmed);
    _avatar->setText(profile_shells::initials(trimmed));
}

// Each call adds a new grid below the earlier ones and returns it, so the caller can adjust it
// further. Widgets fill it row by row.
QGridLayout* ProfileEditShell::add_form_grid(const QList<QWidget*>& widgets, int columns) {
    // Zero or a negative count becomes one column; the division and remainder below would fail on
    // zero.
    columns = std::max(1, columns);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // With 2 columns, the widget at index 3 goes to row 1, column 1, and the one at index 4 to row
    // 2, column 0.
    for (int i = 0; i < widgets.size(); ++i)
        grid->addWidget(widgets[i], i / columns, i % columns);
    // Widgets without a parent get one here, when the filled grid joins a layout that already
    // belongs to the scroll content.
    _form_layout->addLayout(grid);
    return grid;
}

// Appends one document card and returns its checkbox and picker for the caller to read; the card
// itself is owned by the documents column. `checked` and `existing_path` are independent: a path
// does not tick the box, and a ticked box does not change the status pill.
ProfileEditShell::DocumentRow ProfileEditShell::add_document_row(const QString& label, bool checked,
                                                                 const QString& existing_path) {
    const Palette& palette = Palette::current();
    auto* row = new QFrame();
    row->setObjectName(QStringLiteral("profileDocRow"));
    row->setStyleSheet(
        QStringLiteral("QFrame#profileDocRow { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(SOFT_BG, palette.BORDER_COLOR));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    auto* checkbox = new QCheckBox(label, row);
    checkbox->setChecked(checked);
    top->addWidget(checkbox, 1);
    // Decides the pill's text and colours from the path handed in, once, while the row is built.
    const bool has_file = !existing_path.isEmpty();
    auto* status = new QLabel(has_file ? QStringLiteral("Đã có file") : QStringLiteral("Chưa tải"), row);
    status->setObjectName(QStringLiteral("profileDocStatus"));
    status->setStyleSheet(has_file ? status_style(OK_BG, OK_TEXT)
                                   : status_style(palette.PRIMARY_SOFT, palette.PRIMARY_DARK));
    top->addWidget(status);
    column->addLayout(top);

    auto* picker = new FilePickerWidget(QStringLiteral("Tải lên"), profile_shells::DOC_FILTER, false, row);
    picker->set_file_path(existing_path);
    column->addWidget(picker);

    _docs_layout->addWidget(row);
    return {checkbox, picker};
}

// Creates the panel and hands its layout back through `column`. The heading is already the first
// item there, so what the caller adds comes below it.
QFrame* make_titled_panel(const QString& heading, QWidget* parent, QVBoxLayout*& column) {
    const Palette& palette = Palette::current();
    auto* panel = new QFrame(parent);
    // Ties the stylesheet to this frame alone. Labels are QFrames too, and without the name in the
    // selector the border would also be drawn around the heading.
    panel->setObjectName(QStringLiteral("titledPanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#titledPanel { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR));
    column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* label = new QLabel(heading, panel);
    label->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 14px; font-weight: 800;")
            .arg(palette.PRIMARY_DARK));
    column->addWidget(label);
    return panel;
}

QPushButton* make_form_button(const QString& text, const QString& name, QWidget* parent, bool primary) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (primary)
        style_primary_button(button);
    else
        style_outline_button(button);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // could then press this one.
    button->setAutoDefault(false);
    return button;
}

// The returned scroll area takes ownership of `content`, which must not be null.
QScrollArea* make_frameless_scroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Content whose minimum width is larger than the viewport is cut off rather than scrolled
    // sideways, so it has to be able to shrink.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setAttribute(Qt::WA_TranslucentBackground);
    scroll->setWidget(content);
    return scroll;
}

// Stacks a caption, the input and an optional hint in a wrapper that takes over the input. The
// wrapper has no parent until the caller places it. `required` only adds the star to the caption;
// nothing here checks the value.
QWidget* labeled_field(const QString& label, QWidget* widget, bool required, const QString& hint) {
    const Palette& palette = Palette::current();
    auto* wrapper = new QWidget();
    wrapper->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto* caption = new QLabel(required ? label + QStringLiteral(" *") : label, wrapper);
    caption->setStyleSheet(
        QStringLiteral(
            "background: transparent; color: %1; font-size: 11px; font-weight: 700; letter-spacing: 0.3px;")
            .arg(palette.TEXT_SECONDARY));
    column->addWidget(caption);

    // Replaces whatever minimum height the widget had. Together with the Fixed policy below, an
    // input whose own height hint is 30 ends up 38 high. Only a policy of exactly Expanding is
    // left alone; MinimumExpanding is fixed as well.
    widget->setMinimumHeight(38);
    // Multi-line editors that already grow keep growing.
    if (widget->sizePolicy().verticalPolicy() != QSizePolicy::Expanding)
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(widget);

    if (!hint.isEmpty()) {
        auto* hint_label = new QLabel(hint, wrapper);
        hint_label->setStyleSheet(
            QStringLiteral("background: transparent; color: %1; font-size: 11px;").arg(palette.TEXT_MUTED));
        column->addWidget(hint_label);
    }
    return wrapper;
}

// The label is returned without a parent, so it belongs to the caller until it is put into a
// layout.
QLabel* section_title(const QString& text) {
    auto* label = new QLabel(text.toUpper());
    label->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 12px; font-weight: 800;"
                       " letter-spacing: 0.7px; padding-top: 4px; padding-bottom: 2px;")
            .arg(Palette::current().PRIMARY_DARK));
    return label;
}

// ---- view shell -----------------------------------------------------------

ProfileViewShell::ProfileViewShell(const ProfileViewOptions& options, QWidget* parent)
    : QWidget(parent), _on_open_file(options.on_open_file) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("profileViewShell"));
    setAttribute(Qt::WA_StyledBackground);
    // Most of the screen's look is kept here and bound by object name. The names are set in
    // make_view_panel, make_panel_title, make_field_card and _build_documents_panel; renaming one
    // on one side only makes that piece lose its style.
    setStyleSheet(
        QStringLiteral(
            "QWidget#profileViewShell { background: #F1F5F9; }"
            " QFrame#profilePanel { background: %1; border: 1px solid %2; border-radius: 14px; }"
            " QLabel#profilePanelTitle { background: transparent; color: %3; font-size: 13px; font-weight: "
            "800;"
            " letter-spacing: 0.6px; }"
            " QFrame#profileField { background: #F8FAFC; border: 1px solid %2; border-radius: 10px; }"
            " QLabel#profileFieldKey { background: transparent; border: none; color: %4; font-size: 11px;"
            " font-weight: 700; letter-spacing: 0.4px; }"
            " QLabel#profileFieldVal { background: transparent; border: none; color: %5; font-size: 13px;"
            " font-weight: 600; }"
            " QFrame#profileDocRow { background: #F8FAFC; border: 1px solid %2; border-radius: 10px; }"
            " QLabel#profileDocName { background: transparent; border: none; color: %5; font-size: 13px;"
            " font-weight: 700; }"
            " QLabel#profileDocMeta { background: transparent; border: none; color: %6; font-size: 11px; }"
            " QLabel#profileStatusOk { background: #DCFCE7; color: #166534; border: none; border-radius: 9px;"
            " padding: 2px 8px; font-size: 11px; font-weight: 700; }"
            " QLabel#profileStatusMiss { background: #F1F5F9; color: %4; border: none; border-radius: 9px;"
            " padding: 2px 8px; font-size: 11px; font-weight: 700; }"
            " QPushButton#profileOpenFile { background: %7; color: %3; font-weight: bold; font-size: 12px;"
            " border: 1px solid %8; border-radius: 8px; padding: 4px 12px; }"
            " QPushButton#profileOpenFile:hover { background: %8; border: 1px solid %9; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR, palette.PRIMARY_DARK, palette.TEXT_MUTED,
                 palette.TEXT_PRIMARY, palette.TEXT_SECONDARY, palette.PRIMARY_SOFT, palette.PRIMARY_LIGHT,
                 palette.PRIMARY_COLOR));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(14);

    QLabel* avatar[1] = {nullptr};
    QVBoxLayout* text_column = nullptr;
    QFrame* hero = make_hero(this, QStringLiteral("profileHero"), 96, avatar,
                             profile_shells::initials(options.full_name), &text_column);
    // The trimmed copy only decides whether a dash is shown; a name that is not blank appears as
    // it was given.
    const QString name = options.full_name.trimmed();
    text_column->addWidget(make_name_label(hero, name.isEmpty() ? QStringLiteral("—") : options.full_name));
    auto* badge_row = new QHBoxLayout();
    badge_row->setSpacing(8);
    badge_row->addWidget(make_role_badge(hero, options.role_label));
    if (!options.subtitle.isEmpty()) {
        auto* subtitle = new QLabel(options.subtitle, hero);
        subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.88); font-size: 12px;"));
        badge_row->addWidget(subtitle);
    }
    badge_row->addStretch(1);
    text_column->addLayout(badge_row);
    root->addWidget(hero);

    auto* body_row = new QHBoxLayout();
    body_row->setSpacing(14);
    body_row->addWidget(_build_fields_panel(options.fields), 3);
    // Without a document list there is no second panel and the fields take the full width. A list
    // that is present but empty still gets its panel, with "0/0" and the hint.
    if (options.documents)
        body_row->addWidget(_build_documents_panel(*options.documents), 2);
    root->addLayout(body_row, 1);
}

namespace {

// Sets no style of its own: the frame is drawn by the profilePanel rule of ProfileViewShell, so it
// needs that shell as an ancestor.
QFrame* make_view_panel(QWidget* parent, QVBoxLayout** layout_out) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("profilePanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    *layout_out = layout;
    return panel;
}

QLabel* make_panel_title(QWidget* parent, const QString& text) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("profilePanelTitle"));
    return title;
}

QFrame* make_field_card(QWidget* parent, const QString& key, const QString& value) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("profileField"));
    // Lets the cards of a row widen to fill it, while their height follows the wrapped text.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto* key_label = new QLabel(key.toUpper(), card);
    key_label->setObjectName(QStringLiteral("profileFieldKey"));
    // A blank value is shown as a dash, so the card keeps its second line. The text can be
    // selected with the mouse for copying.
    const QString trimmed = value.trimmed();
    auto* value_label = new QLabel(trimmed.isEmpty() ? QStringLiteral("—") : trimmed, card);
    value_label->setObjectName(QStringLiteral("profileFieldVal"));
    value_label->setWordWrap(true);
    value_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(key_label);
    column->addWidget(value_label);
    return card;
}

}  // namespace

QFrame* ProfileViewShell::_build_fields_panel(const std::vector<std::pair<QString, QString>>& fields) {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = make_view_panel(this, &layout);
    // Added to the panel before the scroll area, so the title stays in place while the fields
    // scroll.
    layout->addWidget(make_panel_title(panel, QStringLiteral("THÔNG TIN CHI TIẾT")));
    // No horizontal bar here: the values wrap to the width of the panel instead.
    QVBoxLayout* column = add_scroll_body(panel, layout, false);
    column->setSpacing(8);

    // Built in the order of `fields`, so the indexes that field_rows returns for the keys also
    // point into `fields`.
    QStringList keys;
    for (const auto& field : fields)
        keys << field.first;
    for (const std::vector<int>& indexes : profile_shells::field_rows(keys)) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        // Equal stretch splits a pair into halves and lets a single card take the whole row.
        for (const int i : indexes)
            row->addWidget(make_field_card(panel, fields[i].first, fields[i].second), 1);
        column->addLayout(row);
    }
    // Takes up the height left over, so a few rows stay at the top instead of being spread over
    // the panel.
    column->addStretch(1);
    return panel;
}

QFrame* ProfileViewShell::_build_documents_panel(const std::vector<ProfileDocument>& documents) {
    QVBoxLayout* layout = nullptr;
    QFrame* panel = make_view_panel(this, &layout);

    int done = 0;
    bool any_path = false;
    // A document counts when it is marked done or has a path. With three documents, one only
    // marked, one with a file and one with neither, the header reads "2/3".
    for (const ProfileDocument& doc : documents) {
        if (doc.done || !doc.path.isEmpty())
            ++done;
        any_path = any_path || !doc.path.isEmpty();
    }
    auto* header = new QHBoxLayout();
    header->addWidget(make_panel_title(panel, QStringLiteral("HỒ SƠ ĐÃ TẢI LÊN")));
    header->addStretch(1);
    auto* summary = new QLabel(QStringLiteral("%1/%2").arg(done).arg(documents.size()), panel);
    summary->setObjectName(QStringLiteral("profileDocSummary"));
    summary->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-weight: 800; font-size: 12px;")
            .arg(Palette::current().PRIMARY_COLOR));
    header->addWidget(summary);
    layout->addLayout(header);

    QVBoxLayout* column = add_scroll_body(panel, layout);
    column->setSpacing(8);
    for (const ProfileDocument& doc : documents) {
        auto* row = new QFrame(panel);
        row->setObjectName(QStringLiteral("profileDocRow"));
        auto* row_column = new QVBoxLayout(row);
        row_column->setContentsMargins(12, 10, 12, 10);
        row_column->setSpacing(6);

        auto* top = new QHBoxLayout();
        auto* name = new QLabel(doc.label, row);
        name->setObjectName(QStringLiteral("profileDocName"));
        top->addWidget(name, 1);
        // The same test as in the count above, so the number of green pills equals the first
        // number of the header. Change both together.
        const bool present = doc.done || !doc.path.isEmpty();
        auto* status = new QLabel(present ? QStringLiteral("Đã có") : QStringLiteral("Thiếu"), row);
        status->setObjectName(present ? QStringLiteral("profileStatusOk")
                                      : QStringLiteral("profileStatusMiss"));
        status->setAlignment(Qt::AlignCenter);
        top->addWidget(status);
        row_column->addLayout(top);

        auto* bottom = new QHBoxLayout();
        // Follows the path alone, so a document that is marked done without a file shows "Đã có"
        // above "Chưa có file" and gets no button.
        if (doc.path.isEmpty()) {
            auto* meta = new QLabel(QStringLiteral("Chưa có file"), row);
            meta->setObjectName(QStringLiteral("profileDocMeta"));
            bottom->addWidget(meta, 1);
        } else {
            // Shows just the last part of the path, "a/b/scan.pdf" as "scan.pdf"; the tooltip has
            // the full path.
            auto* meta = new QLabel(QFileInfo(doc.path).fileName(), row);
            meta->setObjectName(QStringLiteral("profileDocMeta"));
            meta->setWordWrap(true);
            meta->setToolTip(doc.path);
            bottom->addWidget(meta, 1);
            auto* open = new QPushButton(QStringLiteral("Mở file"), row);
            open->setObjectName(QStringLiteral("profileOpenFile"));
            open->setMinimumSize(88, 32);
            keep_off_return(open);
            open->setCursor(Qt::PointingHandCursor);
            // Copied into the lambda because the click comes long after this loop, when the
            // caller's document list may be gone.
            const QString path = doc.path;
            connect(open, &QPushButton::clicked, this, [this, path] {
                // The callback is optional; without one the button is still shown and a click does
                // nothing.
                if (_on_open_file)
                    _on_open_file(path);
            });
            bottom->addWidget(open);
        }
        row_column->addLayout(bottom);
        column->addWidget(row);
    }
    // Looks at files, not at the count: documents that are all marked done but have no path still
    // bring up the hint.
    if (!any_path) {
        auto* hint = new QLabel(QStringLiteral("Chưa tải hồ sơ nào. Dùng «Sửa» để tải file lên."), panel);
        hint->setObjectName(QStringLiteral("profileDocHint"));
        hint->setWordWrap(true);
        hint->setStyleSheet(
            QStringLiteral("background: transparent; color: %1; font-size: 12px; padding: 8px;"
                           " border: 1px dashed %2; border-radius: 8px;")
                .arg(Palette::current().TEXT_SECONDARY, Palette::current().BORDER_COLOR));
        column->addWidget(hint);
    }
    column->addStretch(1);
    return panel;
}

// Adds the footer at the end of the layout as it stands, so it has to be called after the dialog's
// other content has been added. The layout's widget then becomes the owner of the footer.
void attach_profile_footer(QVBoxLayout* dialog_layout, const std::function<void()>& on_close) {
    const Palette& palette = Palette::current();
    auto* footer = new QFrame();
    footer->setObjectName(QStringLiteral("profileFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#profileFooter { background: %1; border: none; border-top: 1px solid %2; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 12, 20, 12);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), footer);
    style_outline_button(close, 120);
    // `on_close` is captured by value, as the caller's object may no longer exist when the button
    // is clicked. The connection ends with the footer, and an empty function makes the click do
    // nothing.
    QObject::connect(close, &QPushButton::clicked, footer, [on_close] {
        if (on_close)
            on_close();
    });
    row->addWidget(close);
    dialog_layout->addWidget(footer);
}
