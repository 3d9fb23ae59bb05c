/*
 * Fills a combo with school years or terms and turns a pick of its add item into a new entry.
 * populate_term_combo rebuilds the list; handle_term_combo_add asks for text, passes it to the
 * matching add function and gives the list that comes back to populate_term_combo.
 */
#include "widgets/term_combos.h"

#include "services/school_terms.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QInputDialog>
#include <QSignalBlocker>

void populate_term_combo(QComboBox* combo, const QStringList& terms, const TermComboOptions& options) {
    if (!combo)
        return;
    const QSignalBlocker blocker(combo);
    combo->clear();
    if (options.include_all)
        combo->addItem(options.all_label, QString());
    for (const QString& term : terms)
        combo->addItem(term, term);
    if (options.offer_add)
        combo->addItem(ADD_NEW_LABEL, ADD_NEW_MARKER);
    if (!options.current.isEmpty()) {
        int index = combo->findData(options.current);
        if (index < 0)
            index = combo->findText(options.current);
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
}

bool handle_term_combo_add(QWidget* parent, QComboBox* combo, const QString& center_id,
                           const QString& term_type, const QString& title, const QString& prompt,
                           const TermPrompt& ask) {
    if (!combo || combo->currentData().toString() != ADD_NEW_MARKER)
        return false;
    // Signals are not blocked here, so leaving the add item sends the combo's usual change
    // signals.
    const auto back_to_first = [combo] {
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        return false;
    };
    if (center_id.isEmpty())
        return back_to_first();
    std::optional<QString> typed;
    if (ask) {
        typed = ask(parent, title, prompt);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, {}, &ok);
        if (ok)
            typed = text;
    }
    if (!typed || typed->trimmed().isEmpty())
        return back_to_first();

    const QString term = typed->trimmed();
    QString error;
    const QStringList terms = term_type == u"year" ? add_school_year(center_id, term, &error)
                                                   : add_semester(center_id, term, &error);
    // On an error the refill is skipped and the combo keeps the items it had.
    if (!error.isEmpty()) {
        show_warning(parent, QStringLiteral("Lỗi"), error);
        return back_to_first();
    }
    TermComboOptions options;
    options.current = term;
    // The all item is recognised by the empty data of item 0, so a combo that had one keeps it.
    options.include_all = combo->count() > 0 && combo->itemData(0).toString().isEmpty();
    options.offer_add = true;
    // The refill is silent, so callers learn of the new selection from the true result.
    populate_term_combo(combo, terms, options);
    return true;
}
