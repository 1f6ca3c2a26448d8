/*
 * Gives the tests their helpers: alert boxes that are recorded, instants and days built from table
 * text, books parsed from JSON, and file bytes. Before main() runs, isolate_local_state() points
 * the data and settings variables at a temporary folder, so that code reading them later finds the
 * test's own state. Warnings, reminders and offers all pass through FakeAlerts::warning(), which
 * records the box and then calls on_box.
 */
#include "test_support.h"

#include "calendar_transfer.h"
#include "data_file.h"
#include "sync_controller.h"
#include "tarvelin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>

LocalTime at(int year, unsigned month, unsigned day, int hour, int minute, int second,
             int millisecond) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                              std::chrono::day(day)};
    // Plain arithmetic with no time zone in it: hour 24 gives midnight of the next day.
    return LocalTime(local_days(date).time_since_epoch()) + hours(hour) + minutes(minute) +
           seconds(second) + milliseconds(millisecond);
}

void FakeAlerts::warning(QWidget*, const QString& title, const QString& text) {
    warnings.append({title, text});
    if (on_box) {
        on_box(warnings.back());
    }
}

int FakeAlerts::reminder(QWidget* parent, const QString& title, const QString& text) {
    // Cleared before the box opens, so an answer left from earlier is not taken for this one. If
    // on_box calls answer_reminder(10), 10 is returned in place of snooze, and -1 is put back.
    answered = -1;
    warning(parent, title, text);
    return answered >= 0 ? std::exchange(answered, -1) : snooze;
}

void FakeAlerts::update_reminder(const QString& text) {
    if (!warnings.isEmpty()) {
        warnings.back().text = text;
    }
}

bool FakeAlerts::information_offering(QWidget* parent, const QString& title, const QString& text,
                                      const QString& action) {
    offers.append(action);
    warning(parent, title, text);
    return take_offer;
}

bool FakeAlerts::confirm(QWidget*, const QString& title, const QString& text) {
    questions.append({title, text});
    return answer;
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

AppointmentBook book_of_appointments(const QByteArray& appointments) {
    QString reason;
    auto parsed = parse_document(
        QByteArray("{\"appointments\": " + appointments + "}").toStdString(), &reason);
    if (!parsed) {
        qFatal("bad table row: %s", qPrintable(reason));
    }
    return std::move(parsed->appointments);
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

QString iso_date(const std::chrono::year_month_day& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(int(date.year()), 4, 10, QLatin1Char('0'))
        .arg(unsigned(date.month()), 2, 10, QLatin1Char('0'))
        .arg(unsigned(date.day()), 2, 10, QLatin1Char('0'));
}

std::chrono::year_month_day from_iso_date(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    // A part that is not there reads as 0: "2027-01" gives day 0, a date whose ok() is false.
    return std::chrono::year(parts.value(0).toInt()) / std::chrono::month(parts.value(1).toUInt()) /
           std::chrono::day(parts.value(2).toUInt());
}

QStringList day_names(const std::vector<DayKey>& keys) {
    QStringList out;
    for (const DayKey& key : keys) {
        out.append(QString::fromStdString(key.name()));
    }
    return out;
}

QString fixture_path(const QString& name) {
    return QStringLiteral(TARVELIN_FIXTURES "/") + name;
}

namespace {

// Runs before main(): each test process gets local state of its own.
void isolate_local_state() {
    // Static, so the folder lasts until the process exits; a plain local would be deleted on
    // return, before the tests ran.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarvelin-test-XXXXXX"));
    if (!folder.isValid()) {
        return;
    }
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    // Settings too (the reminders' among them), never the person's own.
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/config")).toUtf8());
    // write_bytes() makes no folders and reports no failure, so the path has to exist first.
    QDir().mkpath(folder.path() + QStringLiteral("/tarvelin"));
    write_bytes(folder.path() + QStringLiteral("/tarvelin/computer-id"),
                QByteArray(test_computer) + '\n');
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(isolate_local_state)

QByteArray version_member(int count) {
    return ",\n    \"version\": {\n        \"" + QByteArray(test_computer) +
           "\": " + QByteArray::number(count) + "\n    }";
}

CalendarTransfer* transfer_of(Tarvelin& tarvelin) {
    // exchange() is called first because the search finds the child only once the exchange is
    // loaded.
    return tarvelin.exchange() != nullptr ? tarvelin.findChild<CalendarTransfer*>() : nullptr;
}

SyncController* sync_of(Tarvelin& tarvelin) {
    return tarvelin.exchange() != nullptr ? tarvelin.findChild<SyncController*>() : nullptr;
}
