#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// What the program reads from a MongoDB connection string by its text alone,
// without any lookup.

// The hosts as "host:port", lower case, in the order written; port 27017
// where none is given; IPv6 addresses keep their brackets ("[::1]:27017").
// The user part, database and options are left out. Empty for the file
// stand-in and for text without "://".
QStringList connection_string_hosts(const QString& uri);

// A host ("host", "host:port" or "[v6]:port") on this machine: exactly
// "localhost", an IPv4 address in 127.0.0.0/8 or ::1.
bool is_loopback_host(const QString& host);

// The four numbers of an IPv4 address written in full ("10.0.0.2"); nothing
// for any other text.
std::optional<std::array<int, 4>> ipv4_octets(const QString& host);

// Whether the options ask for TLS: tls=true or ssl=true, names and values in
// any case.
bool connection_string_requests_tls(const QString& uri);
