/*
 * Lists and searches the file records of one center. An id text that is not valid ends either call
 * before a query, and LIST_LIMIT caps both results.
 */
#include "repositories/file_repository.h"

#include "core/document_helpers.h"
#include "utils/search_text.h"

FileRepository::FileRepository() : BaseRepository(QStringLiteral("files")) {}

std::vector<Document> FileRepository::find_by_center(const QString& center_id, const QString& module) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter{{QStringLiteral("center_id"), *center}};
    // An empty module adds no condition, so files of every module are listed.
    if (!module.isEmpty())
        filter.set(QStringLiteral("module"), module);
    return find_all(filter, 0, LIST_LIMIT, {{QStringLiteral("upload_date"), -1}});
}

std::vector<Document> FileRepository::search(const QString& center_id, const QString& keyword) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    // The keyword is escaped so that it is matched as plain text: the dot in "a.b" stands for a
    // dot, not for any character. The pattern has no anchors, so it may match anywhere in the
    // name, in upper or lower case.
    const Document filter{
        {QStringLiteral("center_id"), *center},
        {QStringLiteral("file_name"), Document{{QStringLiteral("$regex"), escape_mongo_regex(keyword)},
                                               {QStringLiteral("$options"), "i"}}},
    };
    return find_all(filter, 0, LIST_LIMIT);
}
