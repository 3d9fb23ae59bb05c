#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The history of exported tuition notices (`tuition_notices`). Notices are
// only ever added; readers skip those marked inactive.
class TuitionNoticeRepository : public BaseRepository {
public:
    TuitionNoticeRepository();

    // The center's notices of the bill, newest first, at most `limit`.
    // Empty when either id is no valid id.
    std::vector<Document> find_for_bill(const QString& center_id, const QString& bill_id,
                                        qint64 limit = 500) const;
    // The same for one student.
    std::vector<Document> find_for_student(const QString& center_id, const QString& student_id,
                                           qint64 limit = 100) const;

private:
    std::vector<Document> _find_by(const QString& center_id, const QString& field, const QString& id,
                                   qint64 limit) const;
};
