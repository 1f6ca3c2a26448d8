#pragma once

#include "event_mapping.h"

// A deliberately small stand-in for the store's iCalendar mapping, for the
// sync tests only: one VEVENT per resource, DTSTART taken as written (no time
// zones, no recurrence), SUMMARY as `desc`, done state in X-TARVELIN-DONE.
// It reads and writes through libical and updates a stored component in place,
// as the real mapping must, so that the tests can see server properties kept.
class MinimalTestMapping final : public EventMapping {
public:
    [[nodiscard]] std::optional<MappedResource> read_resource(const QByteArray& ics,
                                                              QString* reason) const override;
    [[nodiscard]] std::optional<QByteArray> write_resource(const QString& uid,
                                                           const QByteArray* stored,
                                                           const std::vector<BookEntry>& entries,
                                                           QString* reason) const override;
};

// An entry as the calendar writes one (the tests' shorthand).
[[nodiscard]] Appointment make_entry(int hour, int minute, const std::string& desc,
                                     bool done = false);
