#pragma once

#include "core/value.h"

#include <QString>

// An amount of đồng in Vietnamese words, as written on receipts: "Một triệu
// năm trăm nghìn đồng chẵn". The amount is made whole as parse_money does
// (halves to even; negative or unreadable amounts count as 0), and 0 reads
// "Không đồng".
QString amount_to_vn_words(const Value& amount);
