/*
 * Builds the document of a new center and handles its short code. Building starts from base_fields
 * and sets each field in stored order, passing the code through normalize_center_code. Suggesting
 * a code splits the name into plain ASCII words, shortens them to initials or joins them, then
 * cuts the result to length. The functions share no state, and validity is a separate check that
 * the builder does not make.
 */
#include "models/center.h"

#include "core/document_helpers.h"
#include "models/model_helpers.h"
#include "utils/vietnamese_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// The runs of ASCII letters and digits, after the diacritics are gone.
QStringList ascii_words(const QString& text) {
    // Any other character, such as a blank, hyphen or dot, ends the current word; runs of them add
    // no empty words, so a caller may take front() of each word.
    QStringList words;
    QString word;
    for (const QChar c : strip_vietnamese(text)) {
        if (is_ascii_letter_or_digit(c)) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // A text that ends in a letter or digit has no separator after it to close its last word.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

}  // namespace

Document build_center_doc(const QString& name, const QString& code, const CenterDocFields& fields) {
    Document doc = base_fields();
    doc.set(QStringLiteral("name"), name.trimmed());
    doc.set(QStringLiteral("code"), normalize_center_code(code));
    doc.set(QStringLiteral("logo_path"), QString());
    doc.set(QStringLiteral("signature_path"), QString());
    doc.set(QStringLiteral("address"), fields.address.trimmed());
    doc.set(QStringLiteral("phone"), fields.phone.trimmed());
    doc.set(QStringLiteral("email"), fields.email.trimmed());
    doc.set(QStringLiteral("website"), fields.website.trimmed());
    doc.set(QStringLiteral("representative"), fields.representative.trimmed());
    doc.set(QStringLiteral("tax_code"), fields.tax_code.trimmed());
    doc.set(QStringLiteral("tax_authority"), fields.tax_authority.trimmed());
    doc.set(QStringLiteral("bank_info"), fields.bank_info.trimmed());
    doc.set(QStringLiteral("bank_account_number"), fields.bank_account_number.trimmed());
    doc.set(QStringLiteral("bank_name"), fields.bank_name.trimmed());
    doc.set(QStringLiteral("bank_bin"), fields.bank_bin.trimmed());
    doc.set(QStringLiteral("bank_account_holder"), fields.bank_account_holder.trimmed());
    doc.set(QStringLiteral("report_info"), fields.report_info.trimmed());
    doc.set(QStringLiteral("last_receipt_number"), QString());
    doc.set(QStringLiteral("is_locked"), false);
    doc.set(QStringLiteral("multi_campus"), false);
    doc.set(QStringLiteral("multi_campus_at"), Value());
    return doc;
}

QString normalize_center_code(const QString& code) {
    return code.trimmed().toUpper();
}

// Expects a code already normalised: "AB-1" passes, while "ab-1" and " AB" do not.
bool is_valid_center_code(const QString& code) {
    // Anchored at the very end: "$" alone would let a trailing line break through.
    static const QRegularExpression PATTERN(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9_-]+")));
    return PATTERN.match(code).hasMatch();
}

QString suggest_center_code(const QString& name, const QString& fallback, int max_length) {
    QStringList words = ascii_words(name);
    if (words.isEmpty())
        words = ascii_words(fallback);
    if (words.isEmpty())
        return DEFAULT_CENTER_CODE;

    QString code;
    if (words.size() == 1) {
        code = words.front();
    } else {
        for (const QString& word : words)
            code.append(word.front());
        // Fewer than three initials say too little, so "Anh Ngu" gives "AN" and then "ANHNGU",
        // while "Trung tam Binh Minh" stays at "TTBM".
        if (code.size() < 3)
            code = words.join(QString());
    }
    // QString::left returns the whole text for a negative length, so the length is raised to 0
    // first; the empty code that results then becomes the default.
    code = code.toUpper().left(qMax(max_length, 0));
    return code.isEmpty() ? DEFAULT_CENTER_CODE : code;
}
