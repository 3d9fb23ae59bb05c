#pragma once

#include <QString>

// Message box titles and stored setting values the screens share.

inline const QString ERROR_TITLE = QStringLiteral("Lỗi");
inline const QString RESULT_TITLE = QStringLiteral("Kết quả");
inline const QString SUCCESS_TITLE = QStringLiteral("Thành công");
inline const QString EXPORT_TITLE = QStringLiteral("Xuất Excel");
inline const QString MISSING_INFO = QStringLiteral("Thiếu thông tin");
inline const QString TUITION_TITLE = QStringLiteral("Học phí");
inline const QString EXPENSE_TITLE = QStringLiteral("Chi phí");
inline const QString CLOSED_TITLE = QStringLiteral("Buổi đã kết thúc");

// The table column width modes as the settings store them.
inline const QString AUTO_MODE = QStringLiteral("auto");
inline const QString FIXED_MODE = QStringLiteral("fixed");

// Length of the passwords the account dialogs generate.
inline constexpr int RANDOM_PASSWORD_LENGTH = 10;
