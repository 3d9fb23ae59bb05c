// Any pasted text gives the quick entry's fields; only known fields come out.
#include "fuzz/fuzz_target.h"
#include "models/center_quick_entry.h"

#include <cstdlib>

// Feeds raw bytes to the quick entry parser as text and aborts on an unexpected key; fromUtf8
// replaces invalid sequences, so no input is turned away.
TESMORA_FUZZ_TARGET(quick_entry) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QuickCenterFields fields = parse_quick_center_text(text);
    static const QStringList known{
        QStringLiteral("name"),  QStringLiteral("address"),         QStringLiteral("email"),
        QStringLiteral("phone"), QStringLiteral("admin_full_name"), QStringLiteral("admin_username")};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Aborting is what makes the fuzzer record the input as a failure.
        if (!known.contains(it.key()))
            std::abort();
    }
    (void)missing_quick_center_fields(fields);
    return 0;
}
