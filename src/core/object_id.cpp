/*
 * Makes, parses and prints 12-byte document ids. Generation joins the current second, five bytes
 * drawn once per process and a shared atomic counter, so ids made within the same second still
 * differ in their last three bytes. Parsing accepts exactly 24 hex digits in either case and
 * yields nothing otherwise, while printing gives lower case.
 */
#include "core/object_id.h"

#include "core/clock.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <atomic>

namespace {

struct ProcessPart {
    std::array<quint8, 5> random{};
    std::atomic<quint32> counter{0};
    ProcessPart() {
        auto* gen = QRandomGenerator::system();
        for (auto& b : random)
            b = static_cast<quint8>(gen->bounded(256));
        // A random start below 2^24, so the counter fits the three bytes it is written to.
        counter = gen->generate() & 0xFFFFFF;
    }
};

// A function-local static is built once, on first use, even when several threads arrive together.
ProcessPart& process_part() {
    static ProcessPart part;
    return part;
}

int hex_digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

}  // namespace

ObjectId ObjectId::generate() {
    Bytes b{};
    const auto secs = static_cast<quint32>(clock_now_ms() / 1000);
    b[0] = static_cast<quint8>(secs >> 24);
    b[1] = static_cast<quint8>(secs >> 16);
    b[2] = static_cast<quint8>(secs >> 8);
    b[3] = static_cast<quint8>(secs);
    auto& part = process_part();
    for (int i = 0; i < 5; ++i)
        b[4 + i] = part.random[i];
    // The mask wraps the count from 0xFFFFFF to 0. The 32-bit counter itself overflows at a
    // multiple of 2^24, so the masked sequence continues without a jump.
    const quint32 count = part.counter.fetch_add(1) & 0xFFFFFF;
    b[9] = static_cast<quint8>(count >> 16);
    b[10] = static_cast<quint8>(count >> 8);
    b[11] = static_cast<quint8>(count);
    return ObjectId(b);
}

bool ObjectId::is_valid_hex(QStringView hex) {
    if (hex.size() != 24)
        return false;
    for (QChar c : hex)
        if (hex_digit(c) < 0)
            return false;
    return true;
}

std::optional<ObjectId> ObjectId::from_hex(QStringView hex) {
    if (!is_valid_hex(hex))
        return std::nullopt;
    Bytes b{};
    for (int i = 0; i < 12; ++i)
        b[i] = static_cast<quint8>(hex_digit(hex[2 * i]) << 4 | hex_digit(hex[2 * i + 1]));
    return ObjectId(b);
}

// Checks and decodes in one pass: "a7" gives 10 << 4 | 7 = 167.
std::optional<ObjectId> ObjectId::from_hex(QLatin1StringView hex) {
    if (hex.size() != 24)
        return std::nullopt;
    Bytes b{};
    for (int i = 0; i < 12; ++i) {
        const int high = hex_digit(hex[2 * i]);
        const int low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        b[i] = static_cast<quint8>(high << 4 | low);
    }
    return ObjectId(b);
}

QString ObjectId::hex() const {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString out(24, Qt::Uninitialized);
    QChar* p = out.data();
    for (quint8 byte : _bytes) {
        *p++ = QChar(digits[byte >> 4]);
        *p++ = QChar(digits[byte & 0xF]);
    }
    return out;
}

// Widening before the shift keeps a first byte of 0x80 or more from turning the result negative.
qint64 ObjectId::timestamp() const {
    return qint64(_bytes[0]) << 24 | qint64(_bytes[1]) << 16 | qint64(_bytes[2]) << 8 | qint64(_bytes[3]);
}

size_t qHash(const ObjectId& id, size_t seed) noexcept {
    return qHashBits(id.bytes().data(), id.bytes().size(), seed);
}
