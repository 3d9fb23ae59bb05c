/*
 * Takes a connection string apart by cutting its text at fixed marks. split_uri makes the first
 * cut for both the host list and the TLS test, so the two agree on where the hosts end and the
 * options begin. The loopback test works on a single host instead: it strips port and brackets,
 * then compares the name or the first octet. No state is kept between calls, and text without a
 * scheme gives an empty or false answer, not an error.
 */
#include "db/connection_string.h"

#include <algorithm>

namespace {

// The text after "://" split at the end of the user part: the host list and
// what follows it (database and options). Empty without a scheme.
struct Parts {
    QString hosts;
    QString rest;
};

Parts split_uri(const QString& uri) {
    const QString text = uri.trimmed();
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme < 0 || text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return {};
    QString after = text.mid(scheme + 3);
    // A password may not hold a raw "/", so the host list ends at the first
    // "/" or "?" after the user part.
    const qsizetype end_of_authority = [&after] {
        const qsizetype slash = after.indexOf(u'/');
        const qsizetype question = after.indexOf(u'?');
        if (slash < 0)
            return question;
        return question < 0 ? slash : std::min(slash, question);
    }();
    QString authority = end_of_authority < 0 ? after : after.left(end_of_authority);
    const QString rest = end_of_authority < 0 ? QString() : after.mid(end_of_authority);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    return {authority, rest};
}

// The host without its port and brackets.
QString bare_host(QString host) {
    host = host.trimmed().toLower();
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        return close < 0 ? host.mid(1) : host.mid(1, close - 1);
    }
    // A single colon sets off a port, as in "db:27017"; several mean an IPv6 address without
    // brackets, such as "::1", which stays whole.
    if (host.count(u':') == 1)
        host = host.section(u':', 0, 0);
    return host;
}

}  // namespace

QStringList connection_string_hosts(const QString& uri) {
    QStringList hosts;
    for (QString host : split_uri(uri).hosts.split(u',', Qt::SkipEmptyParts)) {
        host = host.trimmed().toLower();
        const bool bracketed = host.startsWith(u'[');
        const qsizetype close = bracketed ? host.indexOf(u']') : -1;
        // Colons inside brackets belong to the address, so the search starts at the closing one:
        // "[::1]" has no port and becomes "[::1]:27017".
        const bool has_port = bracketed ? host.indexOf(u':', close) > 0 : host.contains(u':');
        if (!has_port)
            host += QStringLiteral(":27017");
        hosts << host;
    }
    return hosts;
}

std::optional<std::array<int, 4>> ipv4_octets(const QString& host) {
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // With three digits at most, toInt cannot overflow; the range check below then refuses 256
        // to 999.
        if (part.isEmpty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        octets[size_t(i)] = part.toInt();
        if (octets[size_t(i)] > 255)
            return std::nullopt;
    }
    return octets;
}

bool is_loopback_host(const QString& host) {
    const QString name = bare_host(host);
    if (name == u"localhost" || name == u"::1")
        return true;
    const std::optional<std::array<int, 4>> octets = ipv4_octets(name);
    // A name such as "127.example.com" is not a full address, so it does not count as loopback.
    return octets && (*octets)[0] == 127;
}

bool connection_string_requests_tls(const QString& uri) {
    const QString rest = split_uri(uri).rest;
    const qsizetype question = rest.indexOf(u'?');
    if (question < 0)
        return false;
    QString options = rest.mid(question + 1);
    options.replace(u';', u'&');  // the older separator
    for (const QString& option : options.split(u'&', Qt::SkipEmptyParts)) {
        const QString name = option.section(u'=', 0, 0).trimmed();
        const QString value = option.section(u'=', 1).trimmed();
        if ((name.compare(u"tls", Qt::CaseInsensitive) == 0 ||
             name.compare(u"ssl", Qt::CaseInsensitive) == 0) &&
            value.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
