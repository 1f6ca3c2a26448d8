/*
 * Turns the results of an import and of a merge into one Portuguese text for the user. A Tally is
 * a short list of reasons with counts, in the order the reasons first came up, and that order is
 * the order of the text. The summary adds the two lists of passed-over items together, then
 * appends a sentence for events with unknown time zones and one for repeating events that were
 * cut, when there are such events.
 */
#include "icalendar.h"

#include <QStringList>

// What an import tells its user: the reasons things were passed over, and
// the one-line account.
namespace ical {

namespace {

// Just n == 1 takes the singular, so zero reads "0 compromissos adicionados".
QString plural(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

} // namespace

void Tally::add(const QString& reason, int n) {
    // A linear search keeps one pair per reason: adding "x" with 2 and later "x" with 1 leaves a
    // single pair with 3, still at its first place.
    for (auto& [text, count] : counts) {
        if (text == reason) {
            count += n;
            return;
        }
    }
    counts.emplace_back(reason, n);
}

int Tally::total() const {
    int sum = 0;
    for (const auto& [text, count] : counts) {
        sum += count;
    }
    return sum;
}

QString Tally::text() const {
    QStringList parts;
    for (const auto& [text, count] : counts) {
        parts << QStringLiteral("%1: %2").arg(text).arg(count);
    }
    return parts.join(QStringLiteral("; "));
}

QString summary(const ImportResult& imported, const MergeResult& merged) {
    // Without a calendar the merge result is not looked at, so no counts of zero are shown.
    if (!imported.found_calendar) {
        return QStringLiteral("O arquivo não contém um calendário iCalendar; nada foi importado.");
    }
    const int passed = imported.passed_over.total() + merged.passed_over.total();
    QString text =
        QStringLiteral("%1, %2, %3")
            .arg(plural(merged.added, "compromisso adicionado", "compromissos adicionados"),
                 plural(merged.updated, "atualizado", "atualizados"),
                 plural(passed, "ignorado", "ignorados"));
    if (merged.unchanged > 0) {
        text += QStringLiteral(", %1 sem alteração").arg(merged.unchanged);
    }
    if (passed > 0) {
        // Works on a copy, since the import result is const. A reason found in both lists is shown
        // once with its summed count, so the counts in the brackets add up to `passed`.
        Tally all = imported.passed_over;
        for (const auto& [reason, count] : merged.passed_over.counts) {
            all.add(reason, count);
        }
        text += QStringLiteral(" (%1)").arg(all.text());
    }
    text += QLatin1Char('.');
    // Here the "reasons" are zone names and the counts are events: three events in two zones give
    // a total of 3 and two names in the list.
    if (const int floating = imported.unknown_zones.total(); floating > 0) {
        QStringList zones;
        for (const auto& [zone, count] : imported.unknown_zones.counts) {
            zones << zone;
        }
        text += QStringLiteral(" %1 no horário escrito (%2).")
                    .arg(plural(floating, "evento com fuso horário desconhecido foi importado",
                                "eventos com fuso horário desconhecido foram importados"),
                         zones.join(QStringLiteral(", ")));
    }
    if (imported.cut_events > 0) {
        text +=
            QStringLiteral(" %1 limitado a 1000 ocorrências.")
                .arg(plural(imported.cut_events, "evento repetido foi", "eventos repetidos foram"));
    }
    return text;
}

} // namespace ical
