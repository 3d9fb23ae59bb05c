#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/holiday_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The center's holidays, and the holiday days and titles that the class
// calendar, the schedule previews and tuition read. A holiday of no campus
// applies to every campus of its center, so campus-bound actors see it too:
// leaving it out would count its days as class days (and bill them).
class HolidayService {
public:
    HolidayService() = default;

    std::vector<Document> list_holidays(const ActorScope& actor,
                                        std::optional<int> year = std::nullopt) const;
    QSet<QDate> holiday_date_set(const ActorScope& actor, std::optional<int> year = std::nullopt) const;
    // Over the listed years in the order given (all years when none), each
    // holiday once; the earliest-starting holiday names a shared day.
    QMap<QDate, QString> holiday_title_map(const ActorScope& actor,
                                           const std::optional<QList<int>>& years = std::nullopt) const;

    // `data` holds `start_date` (or `holiday_date`), `end_date`, `title`,
    // `notes`. The result's id is the new holiday's id.
    ServiceResult create_holiday(const ActorScope& actor, const Document& data);
    ServiceResult update_holiday(const ActorScope& actor, const QString& holiday_id, const Document& data);
    // Keeps the document, inactive.
    ServiceResult delete_holiday(const ActorScope& actor, const QString& holiday_id);

private:
    HolidayRepository _repo;
    AuditService _audit;
};
