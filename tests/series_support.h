/*
 * Turns plain literals and text into dates, rules and entries, and stops the whole test run when a
 * table or a book contradicts itself.
 */
#pragma once

// What the tables of repeating appointments share.

#include "series.h"
#include "test_support.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

inline std::chrono::year_month_day ymd(int y, unsigned m, unsigned d) {
    return std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d);
}

inline Recurrence rule_of(const QString& text) {
    // qFatal aborts the process, so an empty result never reaches the dereference below.
    const auto rule = Recurrence::parse(text.toStdString());
    if (!rule) {
        qFatal("bad rule in a table: %s", qPrintable(text));
    }
    return *rule;
}

inline Appointment meeting() {
    return new_appointment(9, 0, QStringLiteral("Reunião"));
}

inline QStringList occurrence_days(const AppointmentBook& book, const std::string& uid) {
    QStringList out;
    for (const Occurrence& one : occurrences(book, uid)) {
        out << QString::fromStdString(one.day.name());
    }
    return out;
}

// Returns the entry that book.entry points to, not a copy, so the book must outlive the reference.
inline const Appointment& entry_at(const AppointmentBook& book, const Occurrence& one) {
    const Appointment* entry = book.entry(one.day, one.index);
    if (entry == nullptr) {
        qFatal("an occurrence without its entry");
    }
    return *entry;
}
