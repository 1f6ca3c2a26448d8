#include "icalendar.h"

#include "ical_internal.h"
#include "zones.h"

#include "series.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace ical {

using namespace detail;

namespace {

// Rule steps walked per event before giving up: a rule counted from long ago
// at a high frequency could otherwise take hours to reach the window.
constexpr int max_rule_steps = 200000;
// All-day events cover at most a year of days.
constexpr int max_all_day_days = 366;
// A summary longer than this is cut: it is shown in a one-line list.
constexpr qsizetype max_description = 4096;

// Each line break or tab becomes one space, so a CR LF pair leaves two. A summary that is missing
// or only white space ends as the placeholder, because the empty check comes after the trimming.
QString description_of(icalcomponent* event) {
    QString text = QString::fromUtf8(icalcomponent_get_summary(event));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text = text.trimmed();
    // The ellipsis is added after the cut, so the longest result is 4097 UTF-16 units. The second
    // trim keeps a space at the cut from standing before the ellipsis.
    if (text.size() > max_description) {
        text = text.left(max_description).trimmed() + QStringLiteral("…");
    }
    if (text.isEmpty()) {
        text = QStringLiteral("(sem título)");
    }
    return text;
}

// The lead time of the event's first alarm set before its start (a relative
// TRIGGER, related to the start), in whole minutes up to a week. A 10-minute
// one is what every export writes for an entry without a lead of its own, so
// it is not kept: a calendar read back stays as it was.
std::optional<int> alarm_lead_minutes(icalcomponent* event) {
    constexpr int a_week = 7 * 24 * 60;
    constexpr int exported_default = 10;
    for (icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
         alarm != nullptr; alarm = icalcomponent_get_next_component(event, ICAL_VALARM_COMPONENT)) {
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (trigger == nullptr) {
            continue;
        }
        icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
        if (related != nullptr && icalparameter_get_related(related) == ICAL_RELATED_END) {
            continue;
        }
        const icaltriggertype value = icalproperty_get_trigger(trigger);
        if (!icaltime_is_null_time(value.time)) {
            continue;
        }
        const int seconds = icaldurationtype_as_int(value.duration);
        if (seconds > 0 || -seconds / 60 > a_week) {
            continue;
        }
        const int minutes = -seconds / 60;
        if (minutes == exported_default) {
            return std::nullopt;
        }
        return minutes;
    }
    return std::nullopt;
}

// An event without a STATUS property counts as not cancelled.
bool cancelled(icalcomponent* event) {
    return icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY) != nullptr &&
           icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
}

class Importer final {
public:
    Importer(const Context& context, ImportResult& result)
        : _context(context), _result(result), _local(local_zone(context.local_zone)) {
        const auto ymd = context.today.ok() ? context.today
                                            : std::chrono::year_month_day(std::chrono::year(2000),
                                                                          std::chrono::January,
                                                                          std::chrono::day(1));
        icaltimetype from = icaltime_null_time();
        from.year = int(ymd.year()) - 1;
        from.month = int(unsigned(ymd.month()));
        from.day =
            std::min(int(unsigned(ymd.day())), icaltime_days_in_month(from.month, from.year));
        icaltimetype to = from;
        to.year = int(ymd.year()) + 2;
        to.day = std::min(int(unsigned(ymd.day())), icaltime_days_in_month(to.month, to.year));
        to.hour = 23;
        to.minute = 59;
        to.second = 59;
        _window_from = to_utc(from, _local);
        _window_to = to_utc(to, _local);
        // A series the book keeps goes on to the moving window's end.
        const auto last = window_end(ymd);
        icaltimetype series_to = to;
        series_to.year = int(last.year());
        series_to.month = int(unsigned(last.month()));
        series_to.day = int(unsigned(last.day()));
        _series_to = to_utc(series_to, _local);
        _series_from = DayKey(from.year, from.month, from.day);
    }

    void add_root(icalcomponent* root) {
        const icalcomponent_kind kind = icalcomponent_isa(root);
        if (kind == ICAL_VCALENDAR_COMPONENT) {
            add_calendar(root);
        } else if (kind == ICAL_XROOT_COMPONENT) {
            for (icalcomponent* child = icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT);
                 child != nullptr;
                 child = icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT)) {
                if (icalcomponent_isa(child) == ICAL_VCALENDAR_COMPONENT) {
                    add_calendar(child);
                } else {
                    add_loose(child);
                }
            }
        } else {
            add_loose(root);
        }
    }

private:
    // Several masters can share one UID, and each is mapped in turn. The pointers are borrowed
    // from the parsed tree.
    struct Group {
        std::vector<std::pair<icalcomponent*, icalcomponent*>> masters; // event, its calendar
        std::vector<std::pair<icalcomponent*, icalcomponent*>> overrides;
    };

    void add_calendar(icalcomponent* calendar) {
        _result.found_calendar = true;
        for (icalcomponent* child = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
             child != nullptr;
             child = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            add_component(child, calendar);
        }
    }

    // A component outside any VCALENDAR, as some tools write a lone VEVENT:
    // read as if in one calendar with the other loose components, so that a
    // VTIMEZONE beside it gives its zone.
    void add_loose(icalcomponent* component) {
        if (!_loose) {
            _loose.reset(icalcomponent_new_vcalendar());
        }
        icalcomponent* copy = icalcomponent_new_clone(component);
        icalcomponent_add_component(_loose.get(), copy);
        add_component(copy, _loose.get());
    }

    // Only events are collected. Tasks, journals and free/busy blocks are counted, and they too
    // set found_calendar, so a bare VTODO counts as calendar data while a lone VTIMEZONE does not.
    void add_component(icalcomponent* component, icalcomponent* calendar) {
        switch (icalcomponent_isa(component)) {
        case ICAL_VEVENT_COMPONENT:
            break;
        case ICAL_VTODO_COMPONENT:
            _result.found_calendar = true;
            _result.passed_over.add(QStringLiteral("tarefa (VTODO)"));
            return;
        case ICAL_VJOURNAL_COMPONENT:
            _result.found_calendar = true;
            _result.passed_over.add(QStringLiteral("anotação (VJOURNAL)"));
            return;
        case ICAL_VFREEBUSY_COMPONENT:
            _result.found_calendar = true;
            _result.passed_over.add(QStringLiteral("disponibilidade (VFREEBUSY)"));
            return;
        default:
            return; // VTIMEZONE and the like are read where they are used
        }
        _result.found_calendar = true;
        std::string uid = uid_of(component);
        if (uid.empty()) {
            // Not allowed, but some producers leave it out: the same event
            // gets the same identity at every import.
            const char* start = nullptr;
            if (icalproperty* prop = first(component, ICAL_DTSTART_PROPERTY)) {
                start = icalproperty_get_value_as_string(prop);
            }
            uid = "tarvelin-sem-uid-" + digest(std::string(start != nullptr ? start : "") + '\n' +
                                               clean_utf8(icalcomponent_get_summary(component)))
                                            .substr(0, 24);
        }
        // The map has no useful order, so a UID is also noted in _order the first time it is met.
        auto [it, added] = _groups.try_emplace(uid);
        if (added) {
            _order.push_back(uid);
        }
        // RECURRENCE-ID alone decides the list: map_uid relies on every override having one and
        // looks it up without a null check.
        if (first(component, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
            it->second.overrides.emplace_back(component, calendar);
        } else {
            it->second.masters.emplace_back(component, calendar);
        }
    }

public:
    // Maps every event of a UID, in file order of first appearance.
    void run() {
        for (const std::string& uid : _order) {
            map_uid(uid, _groups[uid]);
        }
    }

private:
    std::optional<icaltimetype> start_of(icalcomponent* event, icalcomponent* calendar) {
        icalproperty* prop = first(event, ICAL_DTSTART_PROPERTY);
        if (prop == nullptr) {
            _result.passed_over.add(QStringLiteral("evento sem início (DTSTART)"));
            return std::nullopt;
        }
        std::string unknown;
        const icaltimetype start =
            resolve(prop, icalproperty_get_dtstart(prop), calendar, &unknown);
        if (!unknown.empty()) {
            _unknown_zones.insert(unknown);
        }
        if (!plausible(start)) {
            _result.passed_over.add(QStringLiteral("data de início inválida"));
            return std::nullopt;
        }
        return start;
    }

    // Number of days an all-day event covers.
    int days_covered(icalcomponent* event, const icaltimetype& start) {
        int days = 1;
        if (icalproperty* end = first(event, ICAL_DTEND_PROPERTY)) {
            icaltimetype until = icalproperty_get_dtend(end);
            if (!icaltime_is_null_time(until) && until.year > last_ical_year) {
                // Past what libical can count with: as long as an entry may be.
                days = max_all_day_days;
            } else if (!icaltime_is_null_time(until) && plausible(until)) {
                // The event's own length: `start` may be a later occurrence.
                icaltimetype from = start;
                if (icalproperty* own = first(event, ICAL_DTSTART_PROPERTY)) {
                    const icaltimetype own_start = icalproperty_get_dtstart(own);
                    if (plausible(own_start) && own_start.is_date) {
                        from = own_start;
                    }
                }
                until.is_date = from.is_date = 1;
                until.zone = from.zone = nullptr;
                const int span = int((icaltime_as_timet(until) - icaltime_as_timet(from)) / 86400);
                days = std::max(1, span);
            }
        } else if (icalproperty* duration = first(event, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype d = icalproperty_get_duration(duration);
            if (!icaldurationtype_is_bad_duration(d) && !d.is_neg) {
                const long long total =
                    (long long)d.weeks * 7 + d.days + (d.hours + d.minutes / 60) / 24;
                days = int(std::clamp<long long>(total, 1, max_all_day_days));
            }
        }
        return std::min(days, max_all_day_days);
    }

    // How long a timed event lasts, in seconds, from its DTEND or DURATION;
    // nothing without either, or when they give no length.
    std::optional<qint64> length_of(icalcomponent* event, icalcomponent* calendar) const {
        icalproperty* start_prop = first(event, ICAL_DTSTART_PROPERTY);
        if (start_prop == nullptr) {
            return std::nullopt;
        }
        const icaltimetype start =
            resolve(start_prop, icalproperty_get_dtstart(start_prop), calendar, nullptr);
        if (start.is_date || !plausible(start)) {
            return std::nullopt;
        }
        std::optional<qint64> length;
        if (icalproperty* end = first(event, ICAL_DTEND_PROPERTY)) {
            const icaltimetype until = resolve(end, icalproperty_get_dtend(end), calendar, nullptr);
            if (!until.is_date && plausible(until)) {
                length = utc_seconds(until, _local) - utc_seconds(start, _local);
            }
        } else if (icalproperty* duration = first(event, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype d = icalproperty_get_duration(duration);
            if (!icaldurationtype_is_bad_duration(d) && !d.is_neg) {
                length = qint64(icaldurationtype_as_int(d));
            }
        }
        if (!length || *length <= 0 || *length > qint64(max_all_day_days) * 86400) {
            return std::nullopt;
        }
        return length;
    }

    bool in_window(const icaltimetype& t, bool series_window = false) const {
        const icaltimetype utc = to_utc(t.is_date ? with_midnight(t) : t, _local);
        return icaltime_compare(utc, _window_from) >= 0 &&
               icaltime_compare(utc, series_window ? _series_to : _window_to) <= 0;
    }

    static icaltimetype with_midnight(icaltimetype t) {
        t.is_date = 0;
        t.hour = t.minute = t.second = 0;
        t.zone = nullptr;
        return t;
    }

    // Rule steps, RDATEs, EXDATEs and RECURRENCE-IDs must all get their key here, since they are
    // matched by comparing these strings. An instance at 10:00 in UTC-3 and one at 13:00Z are the
    // same occurrence.
    std::string key_of(const icaltimetype& t) const { return start_key(t, _local); }

    // The occurrences of a recurring event within the window (the series'
    // longer one: see `keep_series`), at most `max_per_event` (+1 to tell
    // that it was cut), in order, each with its key.
    std::vector<std::pair<std::string, icaltimetype>>
    expand(icalcomponent* event, icalcomponent* calendar, const icaltimetype& start, bool* cut) {
        std::map<std::string, icaltimetype> found; // UTC key → occurrence, sorted by time
        const std::size_t most = most_occurrences(event);
        const std::size_t limit = most + 1;
        const auto take = [&](icaltimetype t) {
            t.zone = start.is_date ? nullptr : t.zone;
            if (plausible(t) && in_window(t, true)) {
                found.emplace(key_of(t), t);
            }
        };
        take(start);
        bool bad_rule = false;
        for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
             prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(prop);
            if (rule.freq == ICAL_NO_RECURRENCE) {
                bad_rule = true;
                continue;
            }
            icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
            if (it == nullptr) {
                bad_rule = true;
                continue;
            }
            if (rule.count == 0) {
                // Straight to the window: a rule from long ago need not be walked.
                // A day early: the window's own check is exact, this one need not be.
                icaltimetype from = in_zone(_window_from, start.zone, _local);
                icaltime_adjust(&from, -1, 0, 0, 0);
                from.zone = start.zone;
                if (start.is_date) {
                    from.is_date = 1;
                    from.hour = from.minute = from.second = 0;
                }
                if (icaltime_compare(from, start) > 0) {
                    icalrecur_iterator_set_start(it, from);
                }
            }
            std::size_t in_window_count = 0;
            for (int steps = 0;; ++steps) {
                if (steps >= max_rule_steps) {
                    *cut = true;
                    break;
                }
                icaltimetype t = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(t)) {
                    break;
                }
                t.zone = start.zone;
                t.is_date = start.is_date;
                if (!plausible(t)) {
                    break;
                }
                const icaltimetype utc = to_utc(t.is_date ? with_midnight(t) : t, _local);
                if (icaltime_compare(utc, _series_to) > 0) {
                    break;
                }
                if (icaltime_compare(utc, _window_from) >= 0) {
                    found.emplace(t.is_date ? key_of(t) : utc_text(utc), t);
                    if (++in_window_count >= limit) {
                        break;
                    }
                }
            }
            icalrecur_iterator_free(it);
        }
        if (bad_rule) {
            _result.passed_over.add(QStringLiteral("regra de repetição inválida (RRULE)"));
        }
        for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
             prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(prop);
            icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
            t = resolve(prop, t, calendar, nullptr);
            if (start.is_date == t.is_date) {
                take(t);
            }
        }
        // Excluded dates: by exact start, or by day when the exclusion is a date.
        std::set<std::string> excluded;
        std::set<std::string> excluded_days;
        for (icalproperty* prop = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
             prop != nullptr; prop = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype t = resolve(prop, icalproperty_get_exdate(prop), calendar, nullptr);
            if (!plausible(t)) {
                continue;
            }
            if (t.is_date) {
                excluded_days.insert(date_key(t));
            }
            excluded.insert(key_of(t));
        }
        std::vector<std::pair<std::string, icaltimetype>> result;
        for (const auto& [key, t] : found) {
            if (excluded.count(key) != 0 || excluded_days.count(date_key(t)) != 0) {
                continue;
            }
            if (result.size() >= most) {
                *cut = true;
                break;
            }
            result.emplace_back(key, t);
        }
        return result;
    }

    // At most `max_per_event` occurrences of an event; a rule the book can
    // keep as a series gives one a day at most, and all of those in the
    // window are taken, so that a daily series written here comes back whole.
    std::size_t most_occurrences(icalcomponent* event) const {
        icalproperty* rrule = first(event, ICAL_RRULE_PROPERTY);
        if (rrule == nullptr ||
            icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
            first(event, ICAL_RDATE_PROPERTY) != nullptr) {
            return _context.max_per_event;
        }
        const char* text = icalproperty_get_value_as_string(rrule);
        if (!Recurrence::parse(text != nullptr ? text : "")) {
            return _context.max_per_event;
        }
        const qint64 days =
            (utc_seconds(_series_to, _local) - utc_seconds(_window_from, _local)) / 86400;
        return std::max(_context.max_per_event, std::size_t(days + 2));
    }

    void map_uid(const std::string& uid, Group& group) {
        _unknown_zones.clear();
        map_events(uid, group);
        // Once per event, however many of its parts name the zone.
        for (const std::string& zone : _unknown_zones) {
            _result.unknown_zones.add(QString::fromStdString(zone));
        }
    }

    void map_events(const std::string& uid, Group& group) {
        // Overridden instances by the start they replace.
        std::map<std::string, std::pair<icalcomponent*, icalcomponent*>> overrides;
        std::map<std::string, icaltimetype> override_starts;
        for (const auto& [event, calendar] : group.overrides) {
            icalproperty* prop = first(event, ICAL_RECURRENCEID_PROPERTY);
            const icaltimetype original =
                resolve(prop, icalproperty_get_recurrenceid(prop), calendar, nullptr);
            if (!plausible(original)) {
                _result.passed_over.add(QStringLiteral("instância alterada com data inválida"));
                continue;
            }
            const std::string key = key_of(original);
            overrides[key] = {event, calendar};
            override_starts[key] = original;
        }

        std::set<std::string> used;
        for (const auto& [event, calendar] : group.masters) {
            if (cancelled(event)) {
                _result.passed_over.add(QStringLiteral("evento cancelado"));
                // Its instances go with it.
                for (const auto& [key, pair] : overrides) {
                    used.insert(key);
                }
                continue;
            }
            const auto start = start_of(event, calendar);
            if (!start) {
                continue;
            }
            const bool recurring = first(event, ICAL_RRULE_PROPERTY) != nullptr ||
                                   first(event, ICAL_RDATE_PROPERTY) != nullptr;
            if (!recurring) {
                const char* kept_start = x_value(event, start_property);
                map_occurrence(uid, event, length_of(event, calendar), *start,
                               kept_start != nullptr ? clean_utf8(kept_start) : key_of(*start));
                continue;
            }
            bool cut = false;
            auto occurrences = expand(event, calendar, *start, &cut);
            // A UID with several series' events (not allowed, but written)
            // is no one series.
            std::optional<ImportedSeries> series =
                group.masters.size() == 1
                    ? series_of(uid, event, calendar, *start, occurrences, cut)
                    : std::nullopt;
            if (series) {
                _result.series.push_back(std::move(*series));
            } else {
                // Other rules are taken as separate occurrences, within the
                // usual window: nothing would move it on.
                const auto past = std::find_if(
                    occurrences.begin(), occurrences.end(),
                    [this](const auto& occurrence) { return !in_window(occurrence.second); });
                if (past != occurrences.end()) {
                    occurrences.erase(past, occurrences.end());
                    cut = false; // the cut, if any, came after the usual window
                }
                if (occurrences.size() > _context.max_per_event) {
                    occurrences.resize(_context.max_per_event);
                    cut = true;
                }
            }
            if (occurrences.empty() && !cut) {
                _result.passed_over.add(
                    QStringLiteral("evento repetido sem ocorrências no período importado"));
            }
            // Every occurrence lasts as long as the series' event.
            const std::optional<qint64> length = length_of(event, calendar);
            for (const auto& [key, t] : occurrences) {
                const auto replaced = overrides.find(key);
                if (replaced != overrides.end()) {
                    used.insert(key);
                    map_override(uid, replaced->second.first, replaced->second.second, t, key);
                } else {
                    map_occurrence(uid, event, length, t, key);
                }
            }
            if (cut) {
                ++_result.cut_events;
            }
        }
        // Instances whose series is not in the file (an invitation to one
        // instance) or lies outside the window.
        for (const auto& [key, pair] : overrides) {
            if (used.count(key) != 0) {
                continue;
            }
            if (!group.masters.empty() && !in_window(override_starts[key])) {
                continue;
            }
            map_override(uid, pair.first, pair.second, override_starts[key], key);
        }
    }

    // The series' record when the book can keep the event's rule (see
    // kept_rule); its model is the first occurrence as an import maps it.
    std::optional<ImportedSeries>
    series_of(const std::string& uid, icalcomponent* event, icalcomponent* calendar,
              const icaltimetype& start,
              const std::vector<std::pair<std::string, icaltimetype>>& occurrences, bool cut) {
        if (cut || (start.is_date && days_covered(event, start) != 1)) {
            return std::nullopt;
        }
        const std::chrono::year_month_day window_from(
            std::chrono::year(int(_series_from.parts()[0])),
            std::chrono::month(unsigned(_series_from.parts()[1])),
            std::chrono::day(unsigned(_series_from.parts()[2])));
        const auto through = window_end(_context.today.ok() ? _context.today : window_from);
        const std::optional<KeptRule> kept =
            kept_rule(event, calendar, start, occurrences, _local, window_from, through);
        if (!kept) {
            return std::nullopt;
        }
        const Recurrence& rule = kept->rule;
        // The model is the first occurrence as an import maps it.
        const std::size_t mapped = _result.entries.size();
        map_occurrence(uid, event, length_of(event, calendar), start, key_of(start));
        if (_result.entries.size() != mapped + 1) {
            return std::nullopt;
        }
        ImportedSeries series{uid,
                              rule.text(),
                              DayKey(kept->first),
                              DayKey(kept->from),
                              DayKey(through),
                              std::move(_result.entries.back().entry)};
        _result.entries.pop_back();
        return series;
    }

    void map_override(const std::string& uid, icalcomponent* event, icalcomponent* calendar,
                      const icaltimetype& original, const std::string& key) {
        if (cancelled(event)) {
            _result.passed_over.add(QStringLiteral("ocorrência cancelada"));
            return;
        }
        std::optional<icaltimetype> start;
        if (first(event, ICAL_DTSTART_PROPERTY) != nullptr) {
            start = start_of(event, calendar);
            if (!start) {
                return;
            }
        }
        map_occurrence(uid, event, length_of(event, calendar), start.value_or(original), key);
    }

    // `length`: how long the occurrence lasts, in seconds, when it has an end.
    void map_occurrence(const std::string& uid, icalcomponent* event,
                        const std::optional<qint64>& length, const icaltimetype& start,
                        const std::string& inicio) {
        const char* done_text = x_value(event, done_property);
        const char* kept_uid = x_value(event, uid_property);

        EventAppointment fields;
        fields.description = description_of(event).toStdString();
        fields.done = done_text != nullptr && qstricmp(done_text, "TRUE") == 0;
        fields.uid = kept_uid != nullptr && *kept_uid != '\0'
                         ? cut_utf8(clean_utf8(kept_uid), max_uid)
                         : uid;
        fields.start = cut_utf8(inicio, 64);
        const std::optional<int> lead = alarm_lead_minutes(event);
        const auto make = [&](const DayKey& day, int hour, int minute, bool all_day) {
            fields.hour = hour;
            fields.minute = minute;
            fields.all_day = all_day;
            Appointment entry = new_appointment(fields);
            if (lead && !all_day) {
                AppointmentRef(entry).set_lead_minutes(*lead);
            }
            _result.entries.push_back(ImportedEntry{day, std::move(entry)});
        };

        if (start.is_date) {
            const int days = days_covered(event, start);
            icaltimetype day = start;
            for (int i = 0; i < days; ++i) {
                if (!plausible(day)) {
                    break;
                }
                make(DayKey(day.year, day.month, day.day), 0, 0, true);
                icaltime_adjust(&day, 1, 0, 0, 0);
            }
            return;
        }
        // The moment, worked out once for the local start and the end.
        std::optional<qint64> at;
        icaltimetype local = start;
        if (local.zone != nullptr) {
            at = utc_seconds(start, _local);
            local = local_time_at(*at, _local);
        }
        if (!plausible(local)) {
            _result.passed_over.add(QStringLiteral("data de início inválida"));
            return;
        }
        const DayKey day(local.year, local.month, local.day);
        if (length) {
            if (!at) {
                at = utc_seconds(start, _local);
            }
            const icaltimetype until = local_time_at(*at + *length, _local);
            if (plausible(until)) {
                AppointmentEnd end{std::nullopt, until.hour, until.minute};
                const DayKey end_day(until.year, until.month, until.day);
                if (!(end_day == day)) {
                    end.day = end_day;
                }
                fields.end = end;
            }
        }
        make(day, local.hour, local.minute, false);
    }

    const Context& _context;
    ImportResult& _result;
    QTimeZone _local;
    icaltimetype _window_from{};
    icaltimetype _window_to{};
    icaltimetype _series_to{}; // the moving window's end, for a series the book keeps
    DayKey _series_from;       // the first day of the window
    std::unordered_map<std::string, Group> _groups;
    std::vector<std::string> _order;
    std::set<std::string> _unknown_zones; // of the event being mapped
    Component _loose;                     // the components outside any VCALENDAR
};

} // namespace

// The library is prepared before anything is parsed. The parsed object owns the components and
// lives to the end of this function, which covers the pointers the importer keeps.
ImportResult import_calendar(std::string_view bytes, const Context& context) {
    prepare_library();
    ImportResult result;
    const Parsed parsed = parse(bytes);
    Importer importer(context, result);
    for (const Component& root : parsed.roots) {
        importer.add_root(root.get());
    }
    importer.run();
    if (parsed.too_deep) {
        result.passed_over.add(QStringLiteral("componentes aninhados demais; o resto do arquivo"));
    }
    // Counted only when a calendar was found; otherwise the summary says just that the file holds
    // none.
    if (parsed.truncated && result.found_calendar) {
        result.passed_over.add(QStringLiteral("arquivo incompleto; o trecho interrompido"));
    }
    return result;
}

// A resource takes the same path as a file, so its occurrences get the same window, limit and
// keys.
ImportResult entries_of_resource(std::string_view vcalendar, const Context& context) {
    return import_calendar(vcalendar, context);
}

} // namespace ical
