#pragma once

#include <QString>

// bcrypt password hashes in the standard 60-character text form, so hashes
// made elsewhere verify here and the other way round.

// The cost factor of every new hash.
inline constexpr int PASSWORD_HASH_COST = 12;

// bcrypt of the password's UTF-8 bytes with a fresh random salt at
// PASSWORD_HASH_COST. bcrypt reads at most the first 72 bytes; hashing and
// verifying treat longer passwords alike. Throws std::invalid_argument for a
// password holding U+0000, which bcrypt would silently cut short there.
QString hash_password(const QString& password);

// Whether the password matches a stored bcrypt hash ($2a$, $2b$ or $2y$, any
// cost). An empty or malformed hash gives false, never an error.
bool verify_password(const QString& password, const QString& stored_hash);

// A password of `length` characters (at least 6): one ASCII letter, one digit
// and the rest from letters and digits, drawn from the system's secure random
// source and shuffled with it.
QString generate_random_password(int length = 10);

// The work factor of new hashes: PASSWORD_HASH_COST unless another cost is set
// here (bcrypt accepts 4 to 31); 0 restores the default. Existing hashes keep
// the cost they were made with.
void set_password_hash_cost(int cost);
