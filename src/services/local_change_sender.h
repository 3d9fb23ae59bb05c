#pragma once

#include "access/actor_scope.h"
#include "db/local/sqlite_store.h"
#include "services/service_result.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Writes made in local mode reach the server: each change the copy marked
// (or a kept file holds) is sent as a conditional write. A new document is
// inserted when the server has none with its id; a changed or deleted one is
// replaced or deleted only while the server's document still equals the
// document as the copy held it before the change. A change is sent at most
// once: it leaves its mark or its file only after its write, and a write
// found already made (the server holds exactly the change) only takes the
// mark away. A change the server has moved past is not sent; it waits for
// the user's choice.

// A change that was not sent, with the server's document as it is now.
struct UnsentChange {
    SqliteStore::LocalChange change;
    QString kept_file;               // empty: still marked in the copy
    std::optional<Document> server;  // nothing when the server has none
};

// One field that differs between the change and the server's document, as
// text for a person.
struct ChangedField {
    QString field;
    QString label;  // the field's name for a person, the key where none is known
    QString local_value;
    QString server_value;
};

struct SendOutcome {
    qint64 sent = 0;
    std::vector<UnsentChange> unsent;
};

class LocalChangeSender {
public:
    // True when the center has changes waiting: marks in its copy or kept files.
    static bool has_pending(const QString& center_id);

    // Sends the center's changes, oldest first: the copy's marks when the copy
    // is the center's, then its kept files. Each sent change gets an audit
    // entry naming who made it offline. Afterwards the copy is no longer at
    // any version, so the next sync replaces it. Server errors reach the
    // caller; the changes sent before stay sent.
    SendOutcome send_pending(const QString& center_id);

    // The center's changes that are waiting, with the server's documents now.
    std::vector<UnsentChange> unsent_changes(const QString& center_id);

    // The user's choice for one change: send it as it is whatever the server
    // holds now, or drop it. Refused for another center's change and for
    // read-only accounts.
    ServiceResult send_anyway(const ActorScope& actor, const UnsentChange& unsent);
    ServiceResult drop(const ActorScope& actor, const UnsentChange& unsent);
};

// The fields in which the change differs from the server's document.
std::vector<ChangedField> changed_fields(const UnsentChange& unsent);
// A line for a person naming the record: its kind and its name or code.
QString describe_change(const SqliteStore::LocalChange& change);

// Called after each change's write reached the server and before its mark
// goes (tests stop the program there). Empty: nothing.
void set_local_change_sent_hook(std::function<void(const SqliteStore::LocalChange&)> hook);
