#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QWidget;

// Combos of school years or terms, optionally led by an all item (empty
// data) and closed by an item through which the user adds a new term.

inline const QString ADD_NEW_LABEL = QStringLiteral("➕ Thêm mới...");
inline const QString ADD_NEW_MARKER = QStringLiteral("__add_new__");

struct TermComboOptions {
    QString current{};
    bool include_all = false;
    QString all_label = QStringLiteral("Tất cả");
    bool offer_add = false;
};

// Refills the combo without sending change signals; the current text is
// selected by data, else by text, else the first item stays selected.
void populate_term_combo(QComboBox* combo, const QStringList& terms, const TermComboOptions& options = {});

// Asks for the new term's text; nothing when the user cancels.
using TermPrompt =
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& prompt)>;

// When the combo's selected item is the add item: asks for a term, adds it
// to the center's school years (term type "year") or terms, refills the combo
// with it selected and returns true. Anything else (no center, cancelled,
// blank) puts the combo back on its first item and returns false.
bool handle_term_combo_add(QWidget* parent, QComboBox* combo, const QString& center_id,
                           const QString& term_type, const QString& title, const QString& prompt,
                           const TermPrompt& ask = {});
