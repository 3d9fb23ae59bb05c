#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <compare>
#include <optional>

// The 12-byte identifier every document carries in `_id`, laid out like the
// database server's own: 4 bytes of seconds since the epoch (big-endian),
// 5 random bytes fixed per process, and a 3-byte counter.
class ObjectId {
public:
    using Bytes = std::array<quint8, 12>;

    ObjectId() = default;  // all zero bytes
    explicit ObjectId(const Bytes& bytes) : _bytes(bytes) {}

    static ObjectId generate();
    static std::optional<ObjectId> from_hex(QStringView hex);
    // The same rule for 8-bit text (hex digits are ASCII).
    static std::optional<ObjectId> from_hex(QLatin1StringView hex);
    static bool is_valid_hex(QStringView hex);

    QString hex() const;
    const Bytes& bytes() const { return _bytes; }
    // Seconds since the epoch at which the id was made.
    qint64 timestamp() const;

    friend auto operator<=>(const ObjectId&, const ObjectId&) = default;

private:
    Bytes _bytes{};
};

size_t qHash(const ObjectId& id, size_t seed = 0) noexcept;
