#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The parts a bank-transfer note of a tuition payment is made of, in the
// order they are offered, with their labels.
inline const std::vector<std::pair<QString, QString>> TRANSFER_NOTE_TOKENS = {
    {QStringLiteral("name"), QStringLiteral("Họ tên học viên")},
    {QStringLiteral("code"), QStringLiteral("Mã học viên")},
    {QStringLiteral("phone"), QStringLiteral("SĐT (PH / học viên)")},
    {QStringLiteral("class"), QStringLiteral("Tên lớp")},
    {QStringLiteral("month"), QStringLiteral("Tháng (MM)")},
    {QStringLiteral("year"), QStringLiteral("Năm (YYYY)")},
    {QStringLiteral("hp"), QStringLiteral("Tiền tố HP")},
};

inline const QStringList DEFAULT_TRANSFER_NOTE_PARTS = {QStringLiteral("name"), QStringLiteral("phone"),
                                                        QStringLiteral("class")};

// The known token keys of a list, or of text split at ",", "|" or ";", each
// trimmed and kept once in first-seen order; the default parts when nothing
// known remains, so a class always has a usable note.
QStringList normalize_transfer_note_parts(const Value& parts);
