#pragma once

#include "entry_index.h"
#include "event_mapping.h"

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

// What a sync does to the book, and the check that the entries it is about to
// send are still where it found them.

// Puts `incoming` in place of the book's entries at `old`: an entry of the
// same day (and occurrence) is replaced where it stands, the rest removed or
// appended. Returns {added, removed}.
std::pair<int, int> replace_entries(AppointmentBook& book, const std::vector<EntryLoc>& old,
                                    std::vector<BookEntry> incoming, const EventMapping& mapping);

// Reads again, once each, the days of `old` and of `incoming` after the book
// changed them: every edit shifts positions in the days it touches.
void refresh_days(EntryIndex& index, const std::vector<EntryLoc>& old,
                  const std::vector<BookEntry>& incoming);

// True when every remembered place still holds an entry of `uid`.
[[nodiscard]] bool still_there(const AppointmentBook& book, const QString& uid,
                               const std::vector<std::pair<DayKey, std::size_t>>& places);
