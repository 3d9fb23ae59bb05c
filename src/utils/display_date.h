#pragma once

#include "core/value.h"

#include <QDate>
#include <QString>

#include <optional>

// Dates are shown and typed as dd/mm/yyyy; stored documents hold them as that
// text, as year-month-day text (with or without a time) or as date-times.

// dd/mm/yyyy with two-digit day and month.
QString format_dmy(int year, int month, int day);
QString format_dmy(const QDate& date);

// The date of text in one of the whole forms dates are stored or typed in
// (yyyy-mm-dd, yyyy-mm-ddTHH:MM:SS[.ffffff], dd/mm/yyyy, dd-mm-yyyy, one-digit
// day and month allowed); nothing when the text is no such form or no real date.
std::optional<QDate> read_whole_date_form(const QString& text);

// The stored date forms as dd/mm/yyyy (a date-time gives its own UTC day);
// empty text for an empty value; text that holds no date comes back trimmed
// but otherwise unchanged.
QString format_display_date(const Value& value);

// The calendar date format_display_date shows for the value, when what it
// shows is a real dd/mm/yyyy date; nothing otherwise.
std::optional<QDate> parse_display_date(const Value& value);
