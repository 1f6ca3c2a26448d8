/*
 * Builds iCalendar text and flattens what is read from it into one line per entry, so that a test
 * can compare whole results as string lists. `vevent` wraps event lines, `calendar` wraps the
 * events and sets the line endings, `import` parses the bytes under the pinned context, and the
 * `describe` overloads turn entries into lines.
 */
#pragma once

#include "icalendar.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

// What the iCalendar tests share: a pinned context (America/Sao_Paulo, "today"
// 2025-06-15), calendars written in a few words, and entries described as a
// person reads them.

inline ical::Context context() {
    ical::Context c;
    c.today = std::chrono::year_month_day(std::chrono::year(2025), std::chrono::June,
                                          std::chrono::day(15));
    c.local_zone = "America/Sao_Paulo";
    return c;
}

inline QByteArray calendar(const QByteArray& body) {
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Test//EN\r\n";
    // The body has to use bare \n, since \r\n would become \r\r\n, and to end in one, or
    // END:VCALENDAR would join its last line.
    text += QByteArray(body).replace("\n", "\r\n");
    text += "END:VCALENDAR\r\n";
    return text;
}

inline QByteArray vevent(const QByteArray& lines) {
    return "BEGIN:VEVENT\n" + lines + (lines.endsWith('\n') ? "" : "\n") + "END:VEVENT\n";
}

// "2025-3-5 10:00 Dentista | u1 | 20250305T130000Z", then " | dia todo" and
// " | feito" when those flags are set.
inline QString describe(const DayKey& day, const Appointment& entry) {
    // One call with all the texts fills the places in a single pass, so a %1 inside a description
    // stays as it is.
    QString text = QStringLiteral("%1 %2:%3 %4 | %5 | %6")
                       .arg(QString::fromStdString(day.name()),
                            QString::fromStdString(entry.value("hora", std::string("?"))),
                            QString::fromStdString(entry.value("min", std::string("?"))),
                            QString::fromStdString(entry.value("desc", std::string("?"))),
                            QString::fromStdString(entry.value("uid", std::string("-"))),
                            QString::fromStdString(entry.value("inicio", std::string("-"))));
    // The end's day is written only when `end` carries one: " | até 11:05" without it, " | até
    // 2025-3-6 09:05" with it.
    if (const auto end = AppointmentView(entry).end()) {
        text += QStringLiteral(" | até %1%2:%3")
                    .arg(end->day ? QString::fromStdString(end->day->name() + ' ') : QString())
                    .arg(end->hour, 2, 10, QLatin1Char('0'))
                    .arg(end->minute, 2, 10, QLatin1Char('0'));
    }
    if (AppointmentView(entry).all_day()) {
        text += QStringLiteral(" | dia todo");
    }
    if (AppointmentView(entry).done()) {
        text += QStringLiteral(" | feito");
    }
    return text;
}

inline QStringList describe(const std::vector<ical::ImportedEntry>& entries) {
    QStringList lines;
    for (const auto& e : entries) {
        lines << describe(e.day, e.entry);
    }
    return lines;
}

inline QStringList describe(const AppointmentBook& book) {
    QStringList lines;
    for (const auto& day : book) {
        for (const auto& entry : day.entries()) {
            lines << describe(day.key, entry);
        }
    }
    return lines;
}

inline ical::ImportResult import(const QByteArray& bytes) {
    return ical::import_calendar(std::string_view(bytes.constData(), bytes.size()), context());
}

inline std::chrono::sys_seconds stamp() {
    using namespace std::chrono;
    // Midnight UTC on the context's date, which in São Paulo is still 21:00 on 14 June.
    return sys_seconds(sys_days(year_month_day(year(2025), June, day(15))).time_since_epoch());
}

// Sets no `uid` and no `inicio`, so `describe` shows a dash for each.
inline Appointment entry(const char* hora, const char* min, const char* desc, bool done = false) {
    return Json{
        {"hora", hora}, {"min", min}, {"desc", desc}, {"concluido", done}, {"avisado", false}};
}

// One offset all year and no daylight time: 10:00 here is 04:30 UTC. The lines end in bare \n, for
// `calendar` to convert.
inline const QByteArray fixed_zone =
    "BEGIN:VTIMEZONE\nTZID:Fixo +0530\nBEGIN:STANDARD\n"
    "DTSTART:19700101T000000\nTZOFFSETFROM:+0530\nTZOFFSETTO:+0530\n"
    "END:STANDARD\nEND:VTIMEZONE\n";
