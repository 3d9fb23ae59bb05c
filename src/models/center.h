#pragma once

#include "core/value.h"

#include <QString>

// A center of the `centers` collection: the tenant whose id every document of
// the center carries as `center_id`. The document itself has no `center_id`;
// the local store adds its own id there when it files it. Whether it has
// campuses is is_multi_campus (models/center_features.h).

// The optional fields of build_center_doc; every one is stored trimmed.
struct CenterDocFields {
    QString address{};
    QString phone{};
    QString email{};
    QString website{};
    QString representative{};
    QString tax_code{};
    QString tax_authority{};
    QString bank_info{};
    QString bank_account_number{};
    QString bank_name{};
    QString bank_bin{};
    QString bank_account_holder{};
    QString report_info{};
};

// A new unlocked single-campus center, not yet stored: created_at,
// updated_at, name, code, logo_path, signature_path, the contact, legal and
// bank fields, report_info, last_receipt_number, is_locked, multi_campus,
// multi_campus_at, in that order. `_id` comes from the insert and
// `bank_accounts` from a later update.
Document build_center_doc(const QString& name, const QString& code, const CenterDocFields& fields = {});

// A center code as it is stored and compared: trimmed, upper case.
QString normalize_center_code(const QString& code);

// Whether a (normalised) code holds only A-Z, 0-9, "_" and "-" and is not
// empty: backup folders are named after it.
bool is_valid_center_code(const QString& code);

// The code used when a name gives nothing to build one from.
inline const QString DEFAULT_CENTER_CODE = QStringLiteral("TT");

// A code suggested from a center's name: a single word in upper case; the
// initials of several words when they make at least three letters, else the
// words joined. The fallback (the admin's user name) stands in for a name
// without letters or digits, DEFAULT_CENTER_CODE for both. Only A-Z and 0-9,
// at most `max_length` characters, never empty.
QString suggest_center_code(const QString& name, const QString& fallback = {}, int max_length = 12);
