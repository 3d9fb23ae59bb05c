#pragma once

#include "access/actor_scope.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "models/classroom.h"
#include "services/classroom_service.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

// One center with two campuses, a center beside it, two teachers with
// profiles and one without, and classes added on demand.

inline const QString CLASSROOMS = QStringLiteral("classrooms");

inline QStringList names(const std::vector<Document>& classes) {
    QStringList out;
    for (const Document& classroom : classes)
        out << classroom.string(u"name");
    out.sort();
    return out;
}

class ClassroomServiceTest : public TwoCentersTest {
protected:
    void SetUp() override {
        TwoCentersTest::SetUp();
        teacher_user = add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
        assistant_user = add_user(QStringLiteral("trogiang"), UserRole::TEACHER, center);
        bare_teacher_user = add_user(QStringLiteral("chuahoso"), UserRole::TEACHER, center);
        if (use_local_store())
            go_local();
        teacher_profile = add_profile(teacher_user);
        assistant_profile = add_profile(assistant_user);
    }

    // Whether the class data lives in the local copy, the program working in
    // local mode; otherwise on the server stand-in.
    virtual bool use_local_store() const { return false; }

    void go_local() {
        seed_copy(center, 1, false);
        set_hybrid_session(user_id, center);
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        FileServerFaults::refuse_connections();
    }

    // An account of the role (any stored value) and page keys, stored where
    // the program reads now, and its scope.
    ActorScope account(const Value& role, const QStringList& permissions = {}) {
        const ObjectId id = new_id();
        Array keys;
        for (const QString& key : permissions)
            keys.push_back(key);
        store(QStringLiteral("users"))
            ->insert_one(Document{{QStringLiteral("_id"), id},
                                  {QStringLiteral("username"), QString(u"tk-" + id.hex())},
                                  {QStringLiteral("role"), role},
                                  {QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                                  {QStringLiteral("permissions"), keys}});
        return ActorScope::from_user(
            store(QStringLiteral("users"))->find_one(Document{{QStringLiteral("_id"), id}}));
    }

    // A collection of the store the program writes to now.
    std::shared_ptr<Collection> store(const QString& name) { return get_database()->collection(name); }

    QString add_profile(const QString& user) {
        const ObjectId id = new_id();
        store(QStringLiteral("teacher_profiles"))
            ->insert_one(Document{{QStringLiteral("_id"), id},
                                  {QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                                  {QStringLiteral("user_id"), *to_object_id(QStringView(user))},
                                  {QStringLiteral("full_name"), QStringLiteral("Hồ sơ")}});
        return id.hex();
    }

    // A class stored as it is given, on top of the builder's defaults.
    QString add_class(const QString& name, const QString& campus, const Document& extra = {},
                      const QString& owner_center = {}) {
        ClassroomFields fields;
        if (!campus.isEmpty())
            fields.branch_id = campus;
        Document doc =
            build_classroom_doc(owner_center.isEmpty() ? center : owner_center, name, 9, 2025, fields);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        store(CLASSROOMS)->insert_one(doc);
        return id.hex();
    }

    std::optional<Document> stored(const QString& id) {
        return store(CLASSROOMS)->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }
    ActorScope teacher() const { return {UserRole::TEACHER, center, {}, teacher_user}; }
    ActorScope assistant() const { return {UserRole::TEACHER, center, {}, assistant_user}; }

    ClassroomService service;
    QString teacher_user;
    QString assistant_user;
    QString bare_teacher_user;
    QString teacher_profile;
    QString assistant_profile;
};
