/*
 * Builds the date, time and money fields of forms and adjusts how combo boxes and the Return key
 * behave in them. Values enter a field through the shared formatters and are read back from its
 * visible text through the shared parsers, so no second copy of the value is kept. Text too long
 * for a combo box is either given room by measuring it or shortened only while painting, which
 * leaves the stored text untouched. Helper objects that filter events are children of a field they
 * serve and are deleted with it.
 */
#include "widgets/inputs.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/time_range.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>

QString format_display_date(const Value& value) {
    return format_admission_date(value);
}

// A masked field that nobody typed in still returns its separators, so text made only of '_', '/'
// and spaces counts as empty. "__/__/____" is reduced to nothing and is empty; "1_/__/____" leaves
// "1" and is not.
bool is_date_input_empty(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == DATE_INPUT_TEMPLATE)
        return true;
    QString rest = trimmed;
    rest.remove(u'_').remove(u'/');
    return rest.trimmed().isEmpty();
}

QLineEdit* make_date_line_edit(const Value& value, bool default_today, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setInputMask(DATE_INPUT_MASK);
    edit->setPlaceholderText(QStringLiteral("dd/MM/yyyy"));
    QString shown = format_display_date(value);
    // Text that holds no date would land in the mask as stray digits.
    if (!parse_display_date(shown))
        shown.clear();
    // Today also replaces a value that was given but held no date, since that text was cleared
    // just above. The day is taken in local time, which can differ from the UTC day around
    // midnight.
    if (shown.isEmpty() && default_today)
        shown = format_admission_date(QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime().date());
    if (!shown.isEmpty())
        edit->setText(shown);
    return edit;
}

// An invalid date becomes a null value and so takes the same path as a missing one.
QLineEdit* make_date_line_edit(const QDate& value, bool default_today, QWidget* parent) {
    return make_date_line_edit(value.isValid() ? Value(format_admission_date(value)) : Value(), default_today,
                               parent);
}

QString date_line_edit_text(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    if (is_date_input_empty(text))
        return {};
    return format_display_date(text);
}

int combo_width_for(QComboBox* combo, const QStringList& texts) {
    // The style sheet's font must be in place before measuring; an unpolished combo could be
    // measured with another font.
    combo->ensurePolished();
    const QFontMetrics metrics =
        combo->isEditable() ? combo->lineEdit()->fontMetrics() : combo->fontMetrics();
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // What the style keeps around the text field, measured on a probe of
    // known width, and the margin the text keeps inside the field.
    constexpr int PROBE_WIDTH = 400;
    constexpr int TEXT_MARGINS = 4;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.rect = QRect(0, 0, PROBE_WIDTH, std::max(combo->minimumHeight(), combo->sizeHint().height()));
    const int field = combo->style()
                          ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                          .width();
    // The probe width less its field is what the frame and arrow take. With a widest text of 120
    // and a field of 370 within the 400 probe, the result is 120 + 30 + 4 = 154.
    return widest + PROBE_WIDTH - field + TEXT_MARGINS;
}

// Shortens text to the width without cutting the part named by whole. The part after it gives way
// first, then the part before it, and at last whole stands alone, even if it is wider than the
// width. When whole is empty or not found, the text is cut at its right end as usual; when it
// occurs twice, the first one is kept.
QString elide_keeping(const QString& text, const QString& whole, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const qsizetype at = whole.isEmpty() ? -1 : text.indexOf(whole);
    if (at < 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    const QString before = text.left(at);
    const QString after = text.mid(at + whole.size());
    const int kept = metrics.horizontalAdvance(before + whole);
    if (kept <= width)
        return before + whole + metrics.elidedText(after, Qt::ElideRight, width - kept);
    // The part before loses its text but keeps the separator that leads
    // into the whole part (" · ").
    qsizetype cut = before.size();
    // With "Anna · " before the whole part, cut goes from 7 back to 4, so " · " stays and only
    // "Anna" is shortened.
    while (cut > 0 && !before[cut - 1].isLetterOrNumber())
        --cut;
    const QString lead = before.mid(cut);
    const int room = width - metrics.horizontalAdvance(lead + whole);
    // Without more room than the ellipsis itself, no letter of the first part could show, so it is
    // dropped with its separator.
    if (room > metrics.horizontalAdvance(QStringLiteral("…")))
        return metrics.elidedText(before.left(cut), Qt::ElideRight, room) + lead + whole;
    return whole;
}

int KeyTextComboBox::_text_room() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The label's own margin inside the field.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() -
           6;
}

// An entry without key text yields an empty string here, which makes elide_keeping cut at the
// right end.
QString KeyTextComboBox::shown_text() const {
    return elide_keeping(currentText(), currentData(KEY_TEXT_ROLE).toString(), fontMetrics(), _text_room());
}

void KeyTextComboBox::showPopup() {
    widen_combo_popup(this);
    QComboBox::showPopup();
}

// Sets the list at least as wide as the combo and its longest entry: a combo of 150 with a longest
// text of 200 gets a list of 240. The width is worked out from the entries present at the call, so
// it has to be repeated after they change.
void widen_combo_popup(QComboBox* combo) {
    // What the list keeps beside an entry's text: its margins and a scroll bar.
    constexpr int ENTRY_MARGINS = 40;
    int widest = combo->width();
    const QFontMetrics metrics = combo->view()->fontMetrics();
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)) + ENTRY_MARGINS);
    combo->view()->setMinimumWidth(widest);
}

QRect ElidingComboEdit::_text_rect() const {
    // Where QLineEdit itself lays out its text: the contents less the text
    // margins and the small margin it keeps at each side.
    constexpr int SIDE_MARGIN = 2;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(SIDE_MARGIN, 0, -SIDE_MARGIN, 0);
}

QString ElidingComboEdit::shown_text() const {
    const QString whole = text();
    // While editing, the caret and selection need the full text. Other echo modes must also leave
    // here, because text() holds the real characters and painting them would reveal a password.
    if (hasFocus() || echoMode() != QLineEdit::Normal)
        return whole;
    return fontMetrics().elidedText(whole, Qt::ElideRight, _text_rect().width());
}

void ElidingComboEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shown_text();
    // When nothing is shortened, the base class paints, which keeps the caret, selection,
    // placeholder and hidden echo modes working. The code below draws only the panel and the text.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(_text_rect(), int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void use_eliding_edit(QComboBox* combo) {
    // Given to a combo that is not yet editable: a field that replaces the
    // one an editable combo already has misses the style sheet's font.
    combo->setLineEdit(new ElidingComboEdit);
    // The whole text is at hand whatever width the field is given later.
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo](const QString& text) {
        combo->setToolTip(text.trimmed().isEmpty() ? QString() : text);
    });
}

void KeyTextComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only this local option gets the shortened text; the entry and currentText() stay whole.
    option.currentText = shown_text();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void keep_combo_text_whole(QComboBox* combo, const QStringList& texts, int max_width) {
    if (texts.isEmpty())
        return;
    // The cap wins over the texts: a measured 260 with a max_width of 200 gives a minimum of 200.
    combo->setMinimumWidth(std::min(combo_width_for(combo, texts), max_width));
}

namespace {

// Digits typed into a time field replace the part they land in: focused by
// a click or by Tab, the hour or minute part under the caret is selected,
// so "9" typed after "08:00" is not refused for making the minutes "009".
class TimeSectionSelector : public QObject {
public:
    explicit TimeSectionSelector(QTimeEdit* edit) : QObject(edit), _edit(edit) {
        edit->installEventFilter(this);
        // A click lands on the field's own line edit.
        if (QLineEdit* line = edit->findChild<QLineEdit*>())
            line->installEventFilter(this);
    }

protected:
    // The filter sees the event before the field does, so the caret has not reached its new place
    // yet. The zero timer delays the selection until the event has been handled, and by then the
    // field may have lost focus or be gone, hence the checks. Returning false lets the field
    // process the event normally.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, _edit, [edit = QPointer<QTimeEdit>(_edit)] {
                if (edit && edit->hasFocus() && edit->currentSection() != QDateTimeEdit::NoSection)
                    edit->setSelectedSection(edit->currentSection());
            });
        return false;
    }

private:
    QTimeEdit* _edit;
};

}  // namespace

QTimeEdit* make_time_edit(const QString& value, QWidget* parent) {
    auto* edit = new QTimeEdit(parent);
    new TimeSectionSelector(edit);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setAccelerated(true);
    edit->setTimeRange(QTime(0, 0), QTime(23, 59));
    edit->setToolTip(QStringLiteral("Định dạng giờ:phút (vd: 08:00)"));
    // Text that cannot be read as a time starts the field at 08:00 (480 minutes). A result of 605
    // becomes 10:05.
    const int minutes = parse_hhmm(value).value_or(8 * 60);
    edit->setTime(QTime(minutes / 60, minutes % 60));
    return edit;
}

QString time_edit_text(const QTimeEdit* edit) {
    return edit->time().toString(QStringLiteral("HH:mm"));
}

MoneyLineEdit::MoneyLineEdit(const Value& amount, QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!_updating)
            _regroup();
    });
    set_value(amount);
}

// Zero, null and empty text all show as an empty field, so they cannot be told apart afterwards.
void MoneyLineEdit::set_value(const Value& amount) {
    const qint64 whole =
        amount.is_null() || (amount.is_string() && amount.as_string().isEmpty()) ? 0 : parse_money(amount);
    // setText emits textChanged at once; the flag keeps that signal from running _regroup on text
    // that is already formatted.
    _updating = true;
    setText(whole == 0 ? QString() : format_money(whole));
    _updating = false;
}

qint64 MoneyLineEdit::value() const {
    return parse_money_input(text());
}

// Formats the amount again after each edit and puts the caret back behind the same digit. Digits
// are counted rather than positions because separators come and go. With dots between groups,
// typing 9 into "123.456" after the 1 gives "1923.456" with the caret at 2; two digits precede it,
// and in "1.923.456" the second digit ends at 3.
void MoneyLineEdit::_regroup() {
    const QString old_text = text();
    const int caret = cursorPosition();
    int digits_before = 0;
    for (int i = 0; i < caret && i < old_text.size(); ++i) {
        if (old_text[i].isDigit())
            ++digits_before;
    }

    const qint64 amount = parse_money_input(old_text);
    const QString new_text = amount == 0 ? QString() : format_money(amount);

    _updating = true;
    setText(new_text);
    _updating = false;

    int position = 0;
    if (digits_before > 0) {
        int seen = 0;
        // The end is the fallback when the new text has fewer digits than were counted, as when
        // leading zeros disappear. With no digit before the caret, it stays at the start.
        position = new_text.size();
        for (int i = 0; i < new_text.size(); ++i) {
            if (new_text[i].isDigit() && ++seen == digits_before) {
                position = i + 1;
                break;
            }
        }
    }
    setCursorPosition(position);
}

// Accepts a plain line edit too, whose text goes through the same parser.
qint64 money_line_edit_value(const QLineEdit* edit) {
    if (const auto* money = qobject_cast<const MoneyLineEdit*>(edit))
        return money->value();
    return parse_money_input(edit->text());
}

// In a dialog, push buttons are auto-default and Return in a field could click one. Other kinds of
// button have no such setting and are left as they are.
void keep_off_return(QAbstractButton* button) {
    auto* push = qobject_cast<QPushButton*>(button);
    if (!push)
        return;
    push->setAutoDefault(false);
    push->setDefault(false);
}

namespace {

class ReturnMover : public QObject {
public:
    ReturnMover(const std::vector<QLineEdit*>& fields, QWidget* last, QObject* parent)
        : QObject(parent), _last(last) {
        // The fields must not be null here. They are kept as guarded pointers, so one deleted
        // later turns null and is skipped.
        for (QLineEdit* field : fields) {
            _fields.emplace_back(field);
            field->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Return with Shift, Ctrl or Alt keeps its usual meaning. The keypad flag is ignored
        // because the number pad's Enter carries it.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        const auto at = std::find(_fields.begin(), _fields.end(), watched);
        if (at == _fields.end())
            return false;
        // Hidden and disabled fields are passed over. The text of the next one is selected so that
        // typing replaces it.
        for (auto next = std::next(at); next != _fields.end(); ++next)
            if (*next && (*next)->isEnabled() && (*next)->isVisible()) {
                (*next)->setFocus(Qt::TabFocusReason);
                (*next)->selectAll();
                return true;
            }
        // The last widget only receives focus and is not clicked. The key is consumed even when
        // there is nowhere to go, so it does not reach a dialog's default button.
        if (_last && _last->isEnabled())
            _last->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    std::vector<QPointer<QLineEdit>> _fields;
    QPointer<QWidget> _last;
};

}  // namespace

void move_on_return(const std::vector<QLineEdit*>& fields, QWidget* last) {
    if (fields.empty())
        return;
    // The first field owns the mover, so Return stops moving between the other fields once that
    // one is deleted.
    new ReturnMover(fields, last, fields.front());
}
