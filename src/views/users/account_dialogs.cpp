/*
 * Builds three modal forms around login accounts: one creates an account from scratch, one creates
 * it for an existing profile, and one edits an account. Each constructor lays its fields into the
 * body and footer from build_frame(), adds a permissions panel where the STAFF role calls for it,
 * and connects the buttons. A submit handler checks the input, shows the first problem in a
 * warning and keeps the dialog open, or calls accept(). The result is then read through
 * get_data(), which repeats none of those checks, so it is meant to be called after acceptance. No
 * account is written here; the services are used for reading profiles and testing user names.
 */
#include "views/users/account_dialogs.h"

#include "access/passwords.h"
#include "services/staff_profile_service.h"
#include "services/teacher_profile_service.h"
#include "utils/validators.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/icons.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString USERNAME_PLACEHOLDER = QStringLiteral("VD: nguyen.van.a");
// The wording is shared so that the same gap reads the same in each form: the name message serves
// all three dialogs, the user name and password messages both create dialogs.
const QString MSG_FULL_NAME_REQUIRED = QStringLiteral("Vui lòng nhập họ tên.");
const QString MSG_USERNAME_REQUIRED = QStringLiteral("Vui lòng nhập tên đăng nhập.");
const QString MSG_PASSWORD_REQUIRED = QStringLiteral("Vui lòng nhập mật khẩu.");
const QString MSG_PROFILE_REQUIRED =
    QStringLiteral("Vui lòng chọn hồ sơ để liên kết với tài khoản giáo viên/nhân viên.");

// The profiles the create dialog offers, read with the profile services'
// scope rules.
std::vector<Document> list_profiles(UserRole role, const ActorScope& actor) {
    // Everything that is not a teacher role goes to the staff service, a role without a profile
    // included. Callers therefore have to rule out AccountProfile::None first, as
    // _on_role_changed() does before it loads the list.
    if (account_profile_of(role) != AccountProfile::Teacher)
        return StaffProfileService().list_staff(actor);
    ListTeachersOptions options;
    options.active_only = true;
    return TeacherProfileService().list_teachers(actor, options);
}

// Uses the same split between the two services as list_profiles(), so an id taken from that list
// is looked up where it came from. The caller must be ready for both an exception and an empty
// result.
std::optional<Document> get_profile(UserRole role, const ActorScope& actor, const QString& id) {
    return account_profile_of(role) == AccountProfile::Teacher
               ? TeacherProfileService().get_teacher(actor, id)
               : StaffProfileService().get_staff(actor, id);
}

// The selectors name widget classes, not object names, so the sheet reaches the line edits and
// combo boxes inside whatever widget it is set on.
QString field_style() {
    const Palette& p = Palette::current();
    return QStringLiteral(
               "QLineEdit, QComboBox { min-height: 40px; padding: 6px 12px; border: 1px solid %1; "
               "border-radius: 8px; background: #FFFFFF; font-size: 13px; }"
               "QLineEdit:focus, QComboBox:focus { border: 2px solid %2; }")
        .arg(p.BORDER_COLOR, p.PRIMARY_COLOR);
}

// The frame shared by the account dialogs: a frameless scrolling body over a
// white footer with a top line. Returns the body layout; the footer layout
// comes back through `footer`.
QVBoxLayout* build_frame(QDialog* dialog, bool horizontal_scroll, const QString& footer_name,
                         const QMargins& footer_margins, QHBoxLayout*& footer) {
    // Set on the dialog itself so that fields added later, at any depth, take the style without a
    // call of their own.
    dialog->setStyleSheet(field_style());
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Without the bar, content wider than the window cannot be scrolled to sideways, so forms that
    // pass false have to fit their width. EditUserDialog passes true and keeps the bar.
    if (!horizontal_scroll)
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(28, 24, 28, 16);
    scroll->setWidget(body);
    // The stretch of 1 gives spare height to the scrolling body; the footer has none, so the
    // buttons stay in view however long the form grows.
    root->addWidget(scroll, 1);

    auto* bar = new QFrame(dialog);
    // The name is also the selector of the style below. Selecting by id keeps the top border on
    // the bar alone; a bare rule would be inherited by the buttons inside it.
    bar->setObjectName(footer_name.isEmpty() ? QStringLiteral("accountDialogFooter") : footer_name);
    bar->setStyleSheet(QStringLiteral("#%1 { background-color: #FFFFFF; border-top: 1px solid %2; }")
                           .arg(bar->objectName(), Palette::current().BORDER_COLOR));
    footer = new QHBoxLayout(bar);
    footer->setContentsMargins(footer_margins);
    footer->setSpacing(12);
    // Comes before any button, so the buttons gather at the right edge in the order they are
    // added.
    footer->addStretch(1);
    root->addWidget(bar);
    return body_layout;
}

// Takes the button's parent from the footer layout, which must already be installed on its bar, as
// build_frame() leaves it. The order of calls is the order on screen, left to right: both create
// dialogs add cancel first and submit second.
QPushButton* footer_button(const QString& text, bool primary, int min_width, QHBoxLayout* footer) {
    auto* button = new QPushButton(text, footer->parentWidget());
    if (primary)
        style_primary_button(button, min_width);
    else
        style_outline_button(button, min_width);
    footer->addWidget(button);
    return button;
}

// The masked password field with "Tạo ngẫu nhiên" beside it.
QWidget* password_row(QWidget* parent, int button_width, QLineEdit*& edit, QPushButton*& random) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    edit = new QLineEdit(row);
    edit->setEchoMode(QLineEdit::Password);
    random = new QPushButton(QStringLiteral("Tạo ngẫu nhiên"), row);
    style_outline_button(random, button_width);
    random->setCursor(Qt::PointingHandCursor);
    layout->addWidget(edit, 1);
    layout->addWidget(random);
    // The lambda copies the pointer, since the reference parameter `edit` ends with this call.
    // Naming the field as context drops the connection when the field is destroyed.
    QObject::connect(random, &QPushButton::clicked, edit, [edit] {
        // Shown in clear so that the administrator can read it and hand it on.
        edit->setText(generate_random_password(RANDOM_PASSWORD_LENGTH));
        edit->setEchoMode(QLineEdit::Normal);
    });
    return row;
}

// Steps shared by both create dialogs: name, user name, password presence and length.
std::optional<QString> check_account_fields(const QLineEdit* name, const QLineEdit* username,
                                            const QLineEdit* password) {
    // Returns the first problem found, so the order of the tests is the order in which messages
    // appear, top field first. An empty result means all passed. The callers add their own checks
    // after it and skip them once there is an error. Names made only of blanks count as empty.
    if (name->text().trimmed().isEmpty())
        return MSG_FULL_NAME_REQUIRED;
    if (username->text().trimmed().isEmpty())
        return MSG_USERNAME_REQUIRED;
    // Blanks are characters of a password: nothing is trimmed here.
    if (password->text().isEmpty())
        return MSG_PASSWORD_REQUIRED;
    return validate_password(password->text());
}

// A document without an _id gives an empty string, which is also the data of the "-- Chọn hồ sơ
// --" entry, so such an item counts as no choice.
QString account_id_text(const Document& doc) {
    const Value* id = doc.find(u"_id");
    return id ? id->text() : QString();
}

// The key being present is not enough: a user_id stored with a value that is not truthy still
// counts as a profile without an account.
bool has_user_link(const Document& profile) {
    const Value* link = profile.find(u"user_id");
    return link && link->truthy();
}

QString checkbox_style() {
    const Palette& p = Palette::current();
    return QStringLiteral(
               "QCheckBox { font-size: 13px; color: %1; spacing: 10px; padding: 6px 4px; "
               "min-height: 28px; background: transparent; }")
        .arg(p.TEXT_PRIMARY);
}

}  // namespace

QStringList PermissionsPanel::checked_keys() const {
    // Walks the option table instead of the map, so the keys come out in the order shown on
    // screen. A panel that was never built has no boxes and gives an empty list.
    QStringList keys;
    for (const KeyLabel& option : STAFF_PERMISSION_OPTIONS) {
        const auto it = boxes.find(option.key);
        if (it != boxes.end() && it->second->isChecked())
            keys << option.key;
    }
    return keys;
}

// Replaces the whole selection: boxes missing from `keys` are unticked, and keys without a box are
// ignored. Each box that really changes emits toggled, which refreshes the count label, so callers
// need not do it.
void PermissionsPanel::set_checked(const QStringList& keys) {
    for (const auto& [key, box] : boxes)
        box->setChecked(keys.contains(key));
}

// Creates the card with all its widgets as children and returns a struct of plain pointers to
// them. The card belongs to `parent`, so the struct can be copied freely but must not be used
// after that parent is gone.
PermissionsPanel build_permissions_panel(const PermissionsPanelOptions& options, QWidget* parent) {
    const Palette& p = Palette::current();
    PermissionsPanel panel;
    QStringList initial = options.selected;
    // The defaults step in only when no selection was given; a selection with even one key is
    // taken exactly as it is.
    if (options.defaults && initial.isEmpty())
        initial = DEFAULT_STAFF_PERMISSIONS;

    panel.card = new QFrame(parent);
    panel.card->setObjectName(QStringLiteral("permsCard"));
    panel.card->setStyleSheet(
        QStringLiteral("#permsCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(p.CARD_BG, p.BORDER_COLOR));
    auto* layout = new QVBoxLayout(panel.card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout();
    auto* title = new QLabel(options.title, panel.card);
    title->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: 700; color: %1; background: transparent;")
            .arg(p.TEXT_PRIMARY));
    panel.count_label = new QLabel(panel.card);
    panel.count_label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(p.PRIMARY_COLOR));
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(panel.count_label);
    layout->addLayout(head);

    auto* tools = new QHBoxLayout();
    panel.select_all = new QPushButton(QStringLiteral("Chọn tất cả"), panel.card);
    style_primary_button(panel.select_all, 130);
    panel.clear_all = new QPushButton(QStringLiteral("Bỏ chọn"), panel.card);
    style_outline_button(panel.clear_all, 110);
    tools->addWidget(panel.select_all);
    tools->addWidget(panel.clear_all);
    tools->addStretch(1);
    layout->addLayout(tools);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    const QString box_style = checkbox_style();
    QList<QCheckBox*> ordered;
    for (size_t i = 0; i < STAFF_PERMISSION_OPTIONS.size(); ++i) {
        const KeyLabel& option = STAFF_PERMISSION_OPTIONS[i];
        auto* box = new QCheckBox(option.label, panel.card);
        box->setStyleSheet(box_style);
        box->setChecked(initial.contains(option.key));
        // Fills two columns row by row: option 0 goes to row 0, column 0, option 1 to row 0,
        // column 1, and option 5 to row 2, column 1.
        grid->addWidget(box, int(i / 2), int(i % 2));
        panel.boxes[option.key] = box;
        ordered << box;
    }
    layout->addLayout(grid);

    QLabel* count_label = panel.count_label;
    const int total = int(ordered.size());
    // Captures the label and the list by value, because the connections outlive this function and
    // its local `panel`. It counts all boxes afresh each time, so the number cannot drift from the
    // ticks.
    auto update_count = [count_label, ordered, total] {
        int ticked = 0;
        for (const QCheckBox* box : ordered)
            ticked += box->isChecked() ? 1 : 0;
        count_label->setText(QStringLiteral("Đã chọn %1/%2").arg(ticked).arg(total));
    };
    for (QCheckBox* box : ordered)
        QObject::connect(box, &QCheckBox::toggled, count_label, update_count);
    // Goes through setChecked() on each box, so the count label follows by the toggled signal.
    // Boxes already ticked emit nothing, and the label still ends on the full total.
    QObject::connect(panel.select_all, &QPushButton::clicked, panel.card, [ordered] {
        for (QCheckBox* box : ordered)
            box->setChecked(true);
    });
    QObject::connect(panel.clear_all, &QPushButton::clicked, panel.card, [ordered] {
        for (QCheckBox* box : ordered)
            box->setChecked(false);
    });
    // The initial ticks were set before toggled was connected, so the first count has to be made
    // by hand. With 3 of 10 boxes ticked the label reads "Đã chọn 3/10".
    update_count();
    return panel;
}

// ---------------------------------------------------------------- create

CreateUserDialog::CreateUserDialog(UserRole actor_role, const QString& center_id, const QString& center_name,
                                   const ActorScope& actor, bool multi_campus, QWidget* parent)
    : FormDialog(parent),
      _actor_role(actor_role),
      _center_id(center_id),
      _center_name(center_name),
      _actor(actor),
      _multi_campus(multi_campus) {
    setWindowTitle(QStringLiteral("Tạo tài khoản mới"));
    setModal(true);
    QHBoxLayout* footer = nullptr;
    QVBoxLayout* body =
        build_frame(this, false, QStringLiteral("createUserFooter"), QMargins(28, 16, 28, 16), footer);
    // The layout's parent is the scrolled widget. The fields are created on it, not on the dialog,
    // so that they scroll with the body.
    QWidget* body_widget = body->parentWidget();

    if (!center_name.isEmpty()) {
        auto* center_label = new QLabel(QStringLiteral("Trung tâm: %1").arg(center_name), body_widget);
        center_label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px;"));
        body->addWidget(center_label);
    }

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignLeft);
    form->setSpacing(12);
    _name_edit = new QLineEdit(body_widget);
    _name_edit->setPlaceholderText(QStringLiteral("Họ và tên hiển thị"));
    _username_edit = new QLineEdit(body_widget);
    _username_edit->setPlaceholderText(USERNAME_PLACEHOLDER);
    QWidget* password = password_row(body_widget, 140, _password_edit, _random_button);
    _email_edit = new QLineEdit(body_widget);
    _role_combo = new QComboBox(body_widget);
    // The list holds just the roles this actor may create. Each item carries role_value() as its
    // data, which _selected_role() turns back into a UserRole, so the label can be reworded
    // freely.
    for (UserRole role : get_creatable_roles(actor_role, {.multi_campus = multi_campus}))
        _role_combo->addItem(role_label(role), role_value(role));
    form->addRow(QStringLiteral("Họ tên *"), _name_edit);
    form->addRow(QStringLiteral("Tên đăng nhập *"), _username_edit);
    form->addRow(QStringLiteral("Mật khẩu *"), password);
    form->addRow(QStringLiteral("Email"), _email_edit);
    form->addRow(QStringLiteral("Vai trò *"), _role_combo);
    body->addLayout(form);

    _profile_box = new QGroupBox(QStringLiteral("Liên kết hồ sơ"), body_widget);
    auto* profile_layout = new QVBoxLayout(_profile_box);
    auto* profile_form = new QFormLayout();
    _profile_combo = new QComboBox(_profile_box);
    _profile_label = new QLabel(QStringLiteral("Hồ sơ *"), _profile_box);
    profile_form->addRow(_profile_label, _profile_combo);
    profile_layout->addLayout(profile_form);
    _profile_status = new QLabel(_profile_box);
    _profile_status->setWordWrap(true);
    _profile_status->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    profile_layout->addWidget(_profile_status);
    _profile_box->hide();
    body->addWidget(_profile_box);

    _perms = build_permissions_panel(
        {.title = QStringLiteral("Quyền truy cập (Nhân viên)"), .defaults = true}, body_widget);
    // Starts hidden, like the profile box above; _on_role_changed() decides which of the two the
    // chosen role needs.
    _perms.card->hide();
    body->addWidget(_perms.card, 1);

    _cancel_button = footer_button(QStringLiteral("Hủy"), false, 120, footer);
    _submit_button = footer_button(QStringLiteral("Tạo tài khoản"), true, 180, footer);
    connect(_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit_button, &QPushButton::clicked, this, &CreateUserDialog::_on_submit);
    watch_unsaved_changes(_submit_button);
    // Connected only after the combo was filled: the first addItem() changes the current index,
    // and the handler would then have run before the profile box and the permissions panel
    // existed.
    connect(_role_combo, &QComboBox::currentIndexChanged, this, &CreateUserDialog::_on_role_changed);
    connect(_profile_combo, &QComboBox::currentIndexChanged, this, &CreateUserDialog::_on_profile_chosen);

    apply_responsive_minimum(this, parent, {.preferred_width = 560, .preferred_height = 420});
    // Run by hand to bring the form in line with the preselected role, since no signal was caught
    // while the combo was filled. It has to follow the minimum size set above, because the handler
    // reads minimumSize().
    _on_role_changed();
}

// Depends on the item data, not on the visible text. An empty combo or a value that
// role_from_value() does not know reads as STAFF.
UserRole CreateUserDialog::_selected_role() const {
    return role_from_value(_role_combo->currentData().toString()).value_or(UserRole::STAFF);
}

void CreateUserDialog::_on_role_changed() {
    // With no role on offer _selected_role() would answer STAFF and open the permissions panel, so
    // the empty combo is dealt with first and both optional parts stay hidden.
    if (_role_combo->count() == 0) {
        _perms.card->hide();
        _profile_box->hide();
        return;
    }
    const UserRole role = _selected_role();
    if (role == UserRole::STAFF) {
        // The ticks start from the defaults each time STAFF is chosen, so changes made by hand are
        // dropped by switching to another role and back.
        _perms.set_checked(DEFAULT_STAFF_PERMISSIONS);
        _perms.card->show();
    } else {
        _perms.card->hide();
    }
    if (account_profile_of(role) != AccountProfile::None) {
        // An accountant's link to her staff profile is hers to make or not.
        _profile_label->setText(account_needs_profile(role) ? QStringLiteral("Hồ sơ *")
                                                            : QStringLiteral("Hồ sơ"));
        _profile_box->show();
        // Teachers and staff come from different lists, so each change of role reloads the combo
        // and clears the earlier choice.
        _load_profiles(role);
    } else {
        // Only hides the box. The combo keeps its items and its choice, which is why get_data()
        // looks at the role before it uses the chosen id.
        _profile_box->hide();
    }
    // The form is as large as what it shows: the staff's permissions make it
    // taller; without them it is not stretched over the screen.
    const QSize wanted = role == UserRole::STAFF ? QSize(720, 720) : sizeHint().expandedTo(minimumSize());
    resize_about_middle(this,
                        clamp_size_to_screen(std::max(640, wanted.width()), wanted.height(), parentWidget()));
}

void CreateUserDialog::_load_profiles(UserRole role) {
    {
        // Clearing and refilling would emit currentIndexChanged and call _on_profile_chosen()
        // halfway through. The inner braces end the blocker before the handler is called once on
        // purpose below.
        const QSignalBlocker blocker(_profile_combo);
        _profile_combo->clear();
        _profile_combo->addItem(QStringLiteral("-- Chọn hồ sơ --"), QString());
        _profile_status->clear();
        // Without a center in the actor's scope no list is read: the combo holds the placeholder
        // alone and the status line stays blank.
        if (_actor.center_id.isEmpty())
            return;

        const bool teacher = account_profile_of(role) == AccountProfile::Teacher;
        int added = 0;
        try {
            for (const Document& profile : list_profiles(role, _actor)) {
                // A profile that already has an account is not offered again, and the count below
                // leaves it out too: of 5 profiles with 2 linked, the status line reports 3.
                if (has_user_link(profile))
                    continue;
                QString text = profile.string(u"full_name");
                const QString extra = profile.string(teacher ? u"specialty" : u"position");
                if (!extra.isEmpty())
                    text += QStringLiteral(" — ") + extra;
                // The item keeps the id alone as its data; the rest of the profile is read again
                // when the item is chosen.
                _profile_combo->addItem(text, account_id_text(profile));
                ++added;
            }
            _profile_status->setText(
                teacher ? QStringLiteral("Có %1 hồ sơ giáo viên chưa có tài khoản.").arg(added)
                        : QStringLiteral("Có %1 hồ sơ nhân viên chưa có tài khoản.").arg(added));
        } catch (const std::exception&) {
            // A failed read does not close the form. With the placeholder still chosen, a role
            // that needs a profile is stopped in _on_submit(), while one that does not can go on.
            _profile_status->setText(QStringLiteral("Không thể tải danh sách hồ sơ."));
        }
    }
    // After a reload the placeholder is the current item, so its empty id makes this call return
    // without touching the name or the email.
    _on_profile_chosen();
}

void CreateUserDialog::_on_profile_chosen() {
    // The placeholder carries an empty id, so going back to it changes nothing in the form.
    const QString id = _profile_combo->currentData().toString();
    if (id.isEmpty())
        return;
    const UserRole role = _selected_role();
    if (account_profile_of(role) == AccountProfile::None)
        return;
    std::optional<Document> profile;
    try {
        profile = get_profile(role, _actor, id);
    } catch (const std::exception&) {
        // Filling in the name and email is only a convenience, so a failed or empty lookup is
        // passed over without a message and the user types them instead.
        return;
    }
    if (!profile)
        return;
    // Only empty fields take the profile's values: what was typed stays.
    if (_name_edit->text().trimmed().isEmpty())
        _name_edit->setText(profile->string(u"full_name"));
    if (_email_edit->text().trimmed().isEmpty())
        _email_edit->setText(profile->string(u"email"));
}

void CreateUserDialog::_on_submit() {
    std::optional<QString> error = check_account_fields(_name_edit, _username_edit, _password_edit);
    const UserRole role = _selected_role();
    // Tested after the common fields and only when those passed. It uses account_needs_profile(),
    // the same rule that puts the star on the profile label, so label and check agree.
    if (!error && account_needs_profile(role) && _profile_combo->currentData().toString().isEmpty())
        error = MSG_PROFILE_REQUIRED;
    if (error) {
        show_warning(this, ERROR_TITLE, *error);
        return;
    }
    accept();
}

NewAccountData CreateUserDialog::get_data() const {
    NewAccountData data;
    data.full_name = _name_edit->text().trimmed();
    data.username = _username_edit->text().trimmed();
    // Taken exactly as typed, unlike the fields around it, so that what is handed on is the string
    // check_account_fields() tested.
    data.password = _password_edit->text();
    data.email = _email_edit->text().trimmed();
    data.role = _selected_role();
    data.center_id = _center_id;
    // The hidden panel keeps its ticks under other roles, so they are read for STAFF alone.
    if (data.role == UserRole::STAFF)
        data.permissions = _perms.checked_keys();
    const QString profile_id = _profile_combo->currentData().toString();
    // Turns the placeholder's empty id into "no profile", so a role with an optional link does not
    // end up with an empty string as its id.
    std::optional<QString> chosen = profile_id.isEmpty() ? std::nullopt : std::optional<QString>(profile_id);
    // Sets at most one of the two ids, by the role chosen last. If a teacher profile was picked
    // and the role then changed to one without a profile, the hidden combo still holds that id and
    // the None case drops it.
    switch (account_profile_of(data.role)) {
        case AccountProfile::Teacher:
            data.teacher_profile_id = chosen;
            break;
        case AccountProfile::Staff:
            data.staff_profile_id = chosen;
            break;
        case AccountProfile::None:
            break;
    }
    return data;
}

// ---------------------------------------------------------------- from a profile

CreateAccountFromProfileDialog::CreateAccountFromProfileDialog(const Document& profile, UserRole role,
                                                               const QString& center_id, QWidget* parent,
                                                               const QList<UserRole>& roles)
    : FormDialog(parent), _profile(profile), _role(role), _center_id(center_id) {
    const Palette& p = Palette::current();
    setWindowTitle(QStringLiteral("Tạo tài khoản cho ") + role_label(role));
    setModal(true);
    QHBoxLayout* footer = nullptr;
    QVBoxLayout* body =
        build_frame(this, false, QStringLiteral("profileAccountFooter"), QMargins(28, 16, 28, 16), footer);
    QWidget* body_widget = body->parentWidget();

    const QString full_name = profile.string(u"full_name");
    // The label is rich text for the sake of the bold name, so the name is escaped: "A & B" goes
    // in as "A &amp; B" and shows as it was entered.
    auto* intro = new QLabel(
        QStringLiteral("Tạo tài khoản đăng nhập cho hồ sơ: <b>%1</b>").arg(full_name.toHtmlEscaped()),
        body_widget);
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(p.TEXT_PRIMARY));
    body->addWidget(intro);
    const QString email = profile.string(u"email");
    const QString phone = profile.string(u"phone");
    // The line is left out when both values are missing; when one is missing, a dash takes its
    // place. Both go into a single arg() call, so a "%2" inside the email is not taken for a
    // placeholder.
    if (!email.isEmpty() || !phone.isEmpty()) {
        const QString dash = QStringLiteral("—");
        auto* contact = new QLabel(QStringLiteral("Email: %1 · SĐT: %2")
                                       .arg(email.isEmpty() ? dash : email, phone.isEmpty() ? dash : phone),
                                   body_widget);
        contact->setTextFormat(Qt::PlainText);
        contact->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(p.TEXT_SECONDARY));
        body->addWidget(contact);
    }

    auto* form = new QFormLayout();
    form->setSpacing(14);
    form->setLabelAlignment(Qt::AlignLeft);
    _name_edit = new QLineEdit(full_name, body_widget);
    _username_edit = new QLineEdit(body_widget);
    _username_edit->setPlaceholderText(USERNAME_PLACEHOLDER);
    QWidget* password = password_row(body_widget, 150, _password_edit, _random_button);
    _email_edit = new QLineEdit(email, body_widget);
    form->addRow(QStringLiteral("Họ tên *"), _name_edit);
    form->addRow(QStringLiteral("Tên đăng nhập *"), _username_edit);
    form->addRow(QStringLiteral("Mật khẩu *"), password);
    form->addRow(QStringLiteral("Email"), _email_edit);
    // The role passed in comes first and so becomes the combo's preselected item. Repeats are
    // skipped: role STAFF with roles {STAFF} leaves one entry, and then no combo is built.
    QList<UserRole> offered{role};
    for (const UserRole other : roles)
        if (!offered.contains(other))
            offered << other;
    if (offered.size() > 1) {
        _role_combo = new QComboBox(body_widget);
        for (const UserRole choice : offered)
            _role_combo->addItem(role_label(choice), role_value(choice));
        form->addRow(QStringLiteral("Vai trò *"), _role_combo);
    }
    body->addLayout(form);

    // Where STAFF is not on offer the panel is not built and _perms.card stays null, so the other
    // methods test the card before using it.
    if (offered.contains(UserRole::STAFF)) {
        _perms = build_permissions_panel(
            {.title = QStringLiteral("Quyền truy cập (Nhân viên)"), .defaults = true}, body_widget);
        body->addWidget(_perms.card, 1);
    }
    // Where the role has no modules to pick, the fields keep to the top: the
    // stretch takes what room the hidden panel leaves.
    body->addStretch(0);
    if (_role_combo)
        connect(_role_combo, &QComboBox::currentIndexChanged, this,
                &CreateAccountFromProfileDialog::_on_role_changed);

    QPushButton* cancel = footer_button(QStringLiteral("Hủy"), false, 120, footer);
    _submit_button = footer_button(QStringLiteral("Tạo tài khoản"), true, 180, footer);
    // Makes Enter in a text field submit the form.
    _submit_button->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit_button, &QPushButton::clicked, this, &CreateAccountFromProfileDialog::_on_submit);
    watch_unsaved_changes(_submit_button);

    // Settles whether the panel shows for the preselected role, which no signal has announced,
    // before the window is sized.
    _on_role_changed();
    // Asks whether the panel exists, not whether it shows: a later change of role may bring it up,
    // and the window then already has the room.
    if (_perms.card) {
        fit_dialog_to_window(this, parent, {.maximize = true});
    } else {
        // Four fields: the form opens at the size they need, never past the screen.
        const QSize wanted = sizeHint().expandedTo(QSize(560, 0));
        resize(clamp_size_to_screen(wanted.width(), wanted.height(), parent));
    }
}

UserRole CreateAccountFromProfileDialog::_selected_role() const {
    // No combo means a single role was offered, so the constructor's role stands. It is also the
    // fallback when the item's value is not recognised.
    if (!_role_combo)
        return _role;
    return role_from_value(_role_combo->currentData().toString()).value_or(_role);
}

void CreateAccountFromProfileDialog::_on_role_changed() {
    if (!_perms.card)
        return;
    // Modules belong to a staff member's account; each time it is chosen it
    // starts from the defaults, as in the users screen's form.
    const bool staff = _selected_role() == UserRole::STAFF;
    if (staff)
        _perms.set_checked(DEFAULT_STAFF_PERMISSIONS);
    _perms.card->setVisible(staff);
}

void CreateAccountFromProfileDialog::_on_submit() {
    std::optional<QString> error = check_account_fields(_name_edit, _username_edit, _password_edit);
    // Looks at the profile as it was passed to the constructor; an account linked to it elsewhere
    // while the form is open does not show here.
    if (!error && has_user_link(_profile))
        error = QStringLiteral("Hồ sơ \"%1\" đã có tài khoản đăng nhập.").arg(_profile.string(u"full_name"));
    // The lookup comes last, so it runs only once the entries themselves have passed. The name is
    // trimmed and lowered for it: " Nguyen.Van.A" is looked up as "nguyen.van.a".
    if (!error && _users.username_exists(_username_edit->text().trimmed().toLower()))
        error = QStringLiteral("Tên đăng nhập đã tồn tại. Vui lòng chọn tên khác.");
    if (error) {
        show_warning(this, ERROR_TITLE, *error);
        return;
    }
    accept();
}

NewAccountData CreateAccountFromProfileDialog::get_data() const {
    // Leaves both profile ids unset. The caller supplied the profile and has to make the link
    // itself.
    NewAccountData data;
    data.full_name = _name_edit->text().trimmed();
    data.username = _username_edit->text().trimmed();
    data.password = _password_edit->text();
    data.email = _email_edit->text().trimmed();
    data.role = _selected_role();
    data.center_id = _center_id;
    if (data.role == UserRole::STAFF && _perms.card)
        data.permissions = _perms.checked_keys();
    return data;
}

// ---------------------------------------------------------------- edit

EditUserDialog::EditUserDialog(const Document& user, UserRole, QWidget* parent)
    : FormDialog(parent), _user(user), _role(role_from_field(user.value(u"role")).value_or(UserRole::STAFF)) {
    // The role comes from the user's own record, with STAFF where that cannot be read; the
    // constructor's unnamed role argument plays no part. It is fixed for the life of the dialog,
    // which offers no way to change it.
    const Palette& p = Palette::current();
    setWindowTitle(QStringLiteral("Sửa tài khoản"));
    setModal(true);
    QHBoxLayout* footer = nullptr;
    QVBoxLayout* body = build_frame(this, true, {}, QMargins(28, 14, 28, 14), footer);
    body->setSpacing(16);
    QWidget* body_widget = body->parentWidget();

    const QString label = role_label(_role);
    QString username = user.string(u"username");
    // The dash is for display only; get_data() does not return the user name.
    if (username.isEmpty())
        username = QStringLiteral("—");
    const QString full_name = user.string(u"full_name");

    auto* hero = new QFrame(body_widget);
    hero->setObjectName(QStringLiteral("userHero"));
    hero->setStyleSheet(
        QStringLiteral("#userHero { background-color: #F0F9FF; border: 1px solid #BAE6FD; "
                       "border-radius: 14px; } #userHero QLabel { background: transparent; }"));
    auto* hero_layout = new QVBoxLayout(hero);
    hero_layout->setContentsMargins(18, 16, 18, 16);
    hero_layout->setSpacing(6);
    // Falls back to the user name, and through it to the dash, so the heading is not blank. Plain
    // text format keeps markup in a name from being interpreted, so no escaping is needed here,
    // unlike in the line below.
    auto* hero_name = new QLabel(full_name.isEmpty() ? username : full_name, hero);
    hero_name->setTextFormat(Qt::PlainText);
    hero_name->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: 800; color: %1;").arg(p.TEXT_PRIMARY));
    auto* hero_line = new QLabel(QStringLiteral("Tên đăng nhập: <b>%1</b> &nbsp;·&nbsp; Vai trò: <b>%2</b>")
                                     .arg(username.toHtmlEscaped(), label.toHtmlEscaped()),
                                 hero);
    hero_line->setTextFormat(Qt::RichText);
    hero_line->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(p.TEXT_SECONDARY));
    hero_layout->addWidget(hero_name);
    hero_layout->addWidget(hero_line);
    body->addWidget(hero);

    auto* card = new QFrame(body_widget);
    card->setObjectName(QStringLiteral("formCard"));
    card->setStyleSheet(QStringLiteral("#formCard { background-color: %1; border: 1px solid %2; "
                                       "border-radius: 12px; } #formCard QLabel { background: transparent; }")
                            .arg(p.CARD_BG, p.BORDER_COLOR));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(18, 16, 18, 16);
    auto* card_title = new QLabel(QStringLiteral("Thông tin tài khoản"), card);
    card_title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700;"));
    card_layout->addWidget(card_title);
    auto* form = new QFormLayout();
    _name_edit = new QLineEdit(full_name, card);
    _name_edit->setPlaceholderText(QStringLiteral("Họ và tên hiển thị"));
    _email_edit = new QLineEdit(user.string(u"email"), card);
    _email_edit->setPlaceholderText(QStringLiteral("ten@trungtam.edu.vn"));
    form->addRow(QStringLiteral("Họ tên *"), _name_edit);
    form->addRow(QStringLiteral("Email"), _email_edit);
    card_layout->addLayout(form);
    body->addWidget(card);

    // Staff accounts get the panel, ticked from effective_staff_permissions() instead of the raw
    // stored value. Other roles get a note, and the stretch after it takes the room the panel
    // would fill.
    if (_role == UserRole::STAFF) {
        _perms =
            build_permissions_panel({.title = QStringLiteral("Quyền truy cập"),
                                     .selected = effective_staff_permissions(user.value(u"permissions"))},
                                    body_widget);
        body->addWidget(_perms.card, 1);
    } else {
        _role_note = new QLabel(QStringLiteral("Tài khoản vai trò «%1» dùng quyền mặc định của hệ thống "
                                               "(không cần cấu hình module).")
                                    .arg(label),
                                body_widget);
        _role_note->setWordWrap(true);
        _role_note->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(p.TEXT_MUTED));
        body->addWidget(_role_note);
        body->addStretch(1);
    }

    QPushButton* cancel = footer_button(QStringLiteral("Hủy"), false, 100, footer);
    _save_button = footer_button(QStringLiteral("Lưu"), true, 120, footer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save_button, &QPushButton::clicked, this, &EditUserDialog::_on_submit);
    watch_unsaved_changes(_save_button);

    fit_dialog_to_window(this, parent, {.maximize = true});
}

void EditUserDialog::_on_submit() {
    // The name is the one field this form insists on; the email may be left empty or cleared.
    if (_name_edit->text().trimmed().isEmpty()) {
        show_warning(this, ERROR_TITLE, MSG_FULL_NAME_REQUIRED);
        return;
    }
    accept();
}

Document EditUserDialog::get_data() const {
    // Holds just what this form can change, so user name and role are absent. It is a partial
    // record to apply over the existing account, not a replacement for it.
    Document data{{QStringLiteral("full_name"), _name_edit->text().trimmed()},
                  {QStringLiteral("email"), _email_edit->text().trimmed()}};
    // For staff the key is present even when nothing is ticked, as an empty array, which tells "no
    // permissions" apart from "not edited here". Other roles have no panel and get no key.
    if (_role == UserRole::STAFF) {
        std::vector<Value> keys;
        for (const QString& key : _perms.checked_keys())
            keys.emplace_back(key);
        data.set(QStringLiteral("permissions"), Array(std::move(keys)));
    }
    return data;
}
