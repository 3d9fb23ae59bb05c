/*
 * Fills in accessible names for input controls and buttons as they are shown. An event filter on
 * the application reacts to Show events; when the widget counts as a control and has an empty
 * accessible name, found_name searches for one and the filter stores it. The search runs from a
 * button's own text to its buddy label, the label placed beside it in the layout, the placeholder
 * and last the tooltip, and the first non-empty text wins. accessible_name_for runs the same
 * search on demand without storing the result.
 */
#include "widgets/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSlider>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

// A label's text as it is read: no markup, mnemonic, trailing colon or
// "required" star.
QString label_text(const QLabel* label) {
    QString text = label->text();
    if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    // Drops an ampersand unless another follows it, so "&Name" becomes "Name" and "A && B" becomes
    // "A & B".
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    text = text.simplified();
    // Loops because the marks can be stacked: "Name *:" loses the colon, then the star and the
    // space before it. A label of marks alone ends up empty, and found_name then moves on to its
    // next source.
    while (text.endsWith(u'*') || text.endsWith(u':'))
        text = text.chopped(1).trimmed();
    return text;
}

// The label whose buddy the control is, anywhere in its window.
const QLabel* buddy_label(const QWidget* control) {
    const QWidget* window = control->window();
    for (const QLabel* label : window->findChildren<const QLabel*>())
        if (label->buddy() == control)
            return label;
    return nullptr;
}

// The layout that holds the widget, searched from its parent's layout down.
QLayout* holding_layout(QLayout* layout, const QWidget* widget, int& index) {
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            index = i;
            return layout;
        }
        // A plain widget item has no layout, so the recursion ends at the null check above. The
        // index set there counts within the nested layout that is returned, not within the outer
        // one.
        if (QLayout* inner = holding_layout(item->layout(), widget, index))
            return inner;
    }
    return nullptr;
}

// The label set beside the control in its layout: a form's label, the cell
// to its left in a grid, or the item just before it in a row.
const QLabel* layout_label(const QWidget* control) {
    const QWidget* parent = control->parentWidget();
    if (!parent)
        return nullptr;
    int index = -1;
    QLayout* layout = holding_layout(parent->layout(), control, index);
    if (!layout)
        return nullptr;
    // A form row without a label falls through to the final null, as a form is neither a grid nor
    // a box.
    if (auto* form = qobject_cast<QFormLayout*>(layout))
        if (QWidget* label = form->labelForField(const_cast<QWidget*>(control)))
            return qobject_cast<QLabel*>(label);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        // Empty cells are skipped and the nearest occupied one decides. With the field in column 2
        // and column 1 empty, a label in column 0 is found; a non-label in column 1 would end the
        // walk and leave the cell above as the last chance.
        for (int left = column - 1; left >= 0; --left)
            if (QLayoutItem* item = grid->itemAtPosition(row, left)) {
                if (const auto* label = qobject_cast<const QLabel*>(item->widget()))
                    return label;
                break;
            }
        // A label stacked over its field.
        if (row > 0)
            if (QLayoutItem* item = grid->itemAtPosition(row - 1, column))
                return qobject_cast<const QLabel*>(item->widget());
        return nullptr;
    }
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        for (int before = index - 1; before >= 0; --before) {
            QLayoutItem* item = box->itemAt(before);
            // Spacing and stretches are passed over. The first other item decides, so a nested
            // layout or a non-label there gives null instead of a label further back.
            if (item->spacerItem())
                continue;
            return qobject_cast<const QLabel*>(item->widget());
        }
    return nullptr;
}

QString found_name(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        QString text = button->text();
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        if (!text.trimmed().isEmpty())
            return text.simplified();
    }
    // An explicit buddy goes before a label that is merely adjacent. A label whose cleaned text is
    // empty does not stop the search.
    for (const QLabel* label : {buddy_label(control), layout_label(control)})
        if (label) {
            const QString text = label_text(label);
            if (!text.isEmpty())
                return text;
        }
    QString placeholder;
    // An editable combo box shows its line edit's placeholder, so that one is read in place of the
    // combo's own.
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        placeholder = edit->placeholderText();
    else if (const auto* combo = qobject_cast<const QComboBox*>(control))
        placeholder = combo->lineEdit() ? combo->lineEdit()->placeholderText() : combo->placeholderText();
    else if (const auto* text = qobject_cast<const QTextEdit*>(control))
        placeholder = text->placeholderText();
    else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        placeholder = plain->placeholderText();
    if (!placeholder.trimmed().isEmpty())
        return placeholder.simplified();
    return control->toolTip().simplified();
}

class NameGiver : public QObject {
public:
    using QObject::QObject;

protected:
    // A stored name is non-empty, so later shows leave it alone even if the label has changed
    // since. When nothing was found, the next show tries again. Returning false lets the event
    // reach the widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->accessibleName().isEmpty() && is_named_control(widget)) {
                const QString name = found_name(widget);
                if (!name.isEmpty())
                    widget->setAccessibleName(name);
            }
        }
        return false;
    }
};

}  // namespace

bool is_named_control(const QWidget* widget) {
    if (!widget)
        return false;
    // The editor inside a combo box or a spin box is read as part of it.
    if (qobject_cast<const QLineEdit*>(widget) && widget->parentWidget() &&
        (qobject_cast<const QComboBox*>(widget->parentWidget()) ||
         qobject_cast<const QAbstractSpinBox*>(widget->parentWidget())))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QSlider*>(widget);
}

QString accessible_name_for(const QWidget* control) {
    const QString own = control->accessibleName();
    return own.isEmpty() ? found_name(control) : own;
}

void install_accessible_names(QApplication* app) {
    // The application owns the filter as its parent. The pointer clears itself when the filter is
    // destroyed with the application, so a later application gets a filter of its own, while
    // repeated calls before that do nothing.
    static QPointer<NameGiver> giver;
    if (giver)
        return;
    giver = new NameGiver(app);
    app->installEventFilter(giver);
}
