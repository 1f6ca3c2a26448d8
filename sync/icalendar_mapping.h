#pragma once

#include "event_mapping.h"
#include "icalendar.h"

#include <chrono>
#include <functional>

// The sync engine's link to the store's iCalendar mapping: a resource on the
// server becomes the same entries an import of it gives (series, all-day
// events, zones), and a change made in the calendar updates the stored
// components, keeping every property the server or another client put there.
class ICalendarMapping final : public EventMapping {
public:
    // The computer's date, zone and clock at each call.
    ICalendarMapping();
    // A fixed date, zone and DTSTAMP, for tests.
    ICalendarMapping(ical::Context context, std::chrono::sys_seconds stamp);

    [[nodiscard]] std::optional<MappedResource> read_resource(const QByteArray& ics,
                                                              QString* reason) const override;
    [[nodiscard]] std::optional<QByteArray> write_resource(const QString& uid,
                                                           const QByteArray* stored,
                                                           const std::vector<BookEntry>& entries,
                                                           QString* reason) const override;
    [[nodiscard]] std::optional<QByteArray> write_series(const QString& uid,
                                                         const QByteArray* stored,
                                                         const std::vector<BookEntry>& entries,
                                                         const Json& record,
                                                         QString* reason) const override;

private:
    [[nodiscard]] std::optional<QByteArray> write(const QString& uid, const QByteArray* stored,
                                                  const std::vector<BookEntry>& entries,
                                                  const Json* record, QString* reason) const;

    std::function<ical::Context()> _context;
    std::function<std::chrono::sys_seconds()> _stamp;
};
