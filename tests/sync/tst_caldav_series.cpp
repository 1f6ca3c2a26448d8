// Repeating events between the book and a real Radicale, through the
// iCalendar mapping, with python3-caldav as the phone that reads them back.
// Local time is America/Sao_Paulo (UTC-3 all year since 2019); the phone
// writes floating times, which the calendar reads as local.
#include "icalendar_mapping.h"
#include "radicale_server.h"
#include "series.h"
#include "sync_test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <chrono>

namespace {

using std::chrono::day;
using std::chrono::year;
using std::chrono::year_month_day;

ical::Context context_on(year_month_day today) {
    ical::Context c;
    c.today = today;
    c.local_zone = "America/Sao_Paulo";
    return c;
}

const std::chrono::sys_seconds stamp{std::chrono::seconds(1750000000)};

} // namespace

class TestCaldavSeries final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void one_occurrence_edited_and_two_deleted();
    void the_moving_window_sends_nothing();
    void occurrences_made_here_are_one_resource();
    void a_series_made_here_goes_with_its_rule();
    void all_occurrences_edited_change_the_series_event();

private:
    QUrl fresh_calendar(const char* name);
    // The phone's view: one list of components per resource.
    QJsonArray objects(const QUrl& calendar);
    // A series the phone adds, from 2 June 2025 at 09:00, then read into an
    // empty book by a first sync. Fails the calling test when it goes wrong.
    void phone_series_in_book(const QUrl& calendar, const char* uid, const char* summary,
                              const char* rule, const ICalendarMapping& mapping,
                              AppointmentBook& book, SyncState& state);

    RadicaleServer _server;
    QNetworkAccessManager _network;
    std::unique_ptr<CalDavClient> _client;
};

void TestCaldavSeries::initTestCase() {
    // The book reckons an occurrence's start in the computer's zone.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
    _client = std::make_unique<CalDavClient>(&_network);
    _client->set_credentials(_server.base_url(), _server.user(), _server.password());
}

QUrl TestCaldavSeries::fresh_calendar(const char* name) {
    QString why;
    if (!_server.make_calendar(QString::fromLatin1(name), QString::fromLatin1(name), &why)) {
        qWarning("%s", qPrintable(why));
        return {};
    }
    return _server.calendar_url(QString::fromLatin1(name));
}

QJsonArray TestCaldavSeries::objects(const QUrl& calendar) {
    QByteArray out;
    if (_server.phone(calendar, {QStringLiteral("objects")}, &out) != 0) {
        return {};
    }
    return QJsonDocument::fromJson(out).array();
}

void TestCaldavSeries::phone_series_in_book(const QUrl& calendar, const char* uid,
                                            const char* summary, const char* rule,
                                            const ICalendarMapping& mapping, AppointmentBook& book,
                                            SyncState& state) {
    QCOMPARE(_server.phone(calendar,
                           {QStringLiteral("add-series"), QString::fromUtf8(uid),
                            QStringLiteral("20250602T090000"), QString::fromUtf8(summary),
                            QString::fromUtf8(rule)},
                           nullptr),
             0);
    const SyncRun run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
}

// A series from the phone; in the book one occurrence edited alone ("Só
// este") and two deleted alone: the phone sees one resource, the edit as an
// instance (RECURRENCE-ID) and the deletions as EXDATEs.
void TestCaldavSeries::one_occurrence_edited_and_two_deleted() {
    const QUrl calendar = fresh_calendar("editada");
    const ICalendarMapping mapping(context_on(year(2025) / 6 / day(15)), stamp);
    AppointmentBook book;
    SyncState state;
    phone_series_in_book(calendar, "s1", "Reunião", "FREQ=WEEKLY;COUNT=4", mapping, book, state);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(lines_of(book), (QStringList{"2025-6-2 09:00 Reunião", "2025-6-9 09:00 Reunião",
                                          "2025-6-16 09:00 Reunião", "2025-6-23 09:00 Reunião"}));
    // The book keeps the rule, and no day of it as deleted.
    const auto series = find_series(book, "s1");
    QVERIFY(series);
    QCOMPARE(series->rule()->text(), std::string("FREQ=WEEKLY;COUNT=4"));
    QVERIFY(series->first_day() == DayKey(2025, 6, 2));
    QCOMPARE(exceptions(book, "s1"), std::vector<DayKey>());

    AppointmentRef edited((*book.find(DayKey(2025, 6, 9)))[0]);
    edited.assign(AppointmentField::description, "Reunião com a diretoria");
    edited.assign(AppointmentField::hour, "10");
    QVERIFY(book.remove_entry(DayKey(2025, 6, 16), 0));
    // The last one too: the series was written through its end.
    QVERIFY(book.remove_entry(DayKey(2025, 6, 23), 0));
    SyncRun run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 1);

    const QJsonArray on_phone = objects(calendar);
    QCOMPARE(on_phone.size(), 1);
    const QJsonArray components = on_phone[0].toArray();
    QCOMPARE(components.size(), 2);
    QJsonObject master;
    QJsonObject instance;
    for (const QJsonValue& c : components) {
        (c[QStringLiteral("recurrence_id")].toString().isEmpty() ? master : instance) =
            c.toObject();
    }
    QCOMPARE(master[QStringLiteral("rrule")].toString(), QStringLiteral("FREQ=WEEKLY;COUNT=4"));
    QCOMPARE(master[QStringLiteral("summary")].toString(), QStringLiteral("Reunião"));
    QCOMPARE(master[QStringLiteral("location")].toString(), QStringLiteral("Sala do telefone"));
    // As the phone wrote DTSTART: a floating time.
    QCOMPARE(master[QStringLiteral("exdate")].toArray(),
             (QJsonArray{QStringLiteral("20250616T090000"), QStringLiteral("20250623T090000")}));
    QCOMPARE(instance[QStringLiteral("summary")].toString(),
             QStringLiteral("Reunião com a diretoria"));
    QCOMPARE(instance[QStringLiteral("recurrence_id")].toString(),
             QStringLiteral("20250609T090000"));
    QCOMPARE(instance[QStringLiteral("dtstart")].toString(), QStringLiteral("20250609T100000"));
}

// An open-ended series: a month on, the moving window has written one more
// occurrence into the book (as the store does), and the sync sends nothing:
// the server's text already gives it.
void TestCaldavSeries::the_moving_window_sends_nothing() {
    const QUrl calendar = fresh_calendar("janela");
    AppointmentBook book;
    SyncState state;
    phone_series_in_book(calendar, "s2", "Semanal", "FREQ=WEEKLY",
                         ICalendarMapping(context_on(year(2025) / 6 / day(15)), stamp), book,
                         state);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Through the window's end, 30 June 2027: the last Monday is the 28th.
    QVERIFY(book.entry_count(DayKey(2027, 6, 28)) == 1);
    QVERIFY(book.find(DayKey(2027, 7, 5)) == nullptr);
    const QJsonArray before = objects(calendar);

    // A month on, the window ends on 31 July 2027: four more Mondays.
    Appointment next = *book.entry(DayKey(2027, 6, 28), 0);
    for (const auto& [d, inicio] :
         {std::pair{5, "20270705T120000Z"}, std::pair{12, "20270712T120000Z"},
          std::pair{19, "20270719T120000Z"}, std::pair{26, "20270726T120000Z"}}) {
        AppointmentRef(next).assign(AppointmentField::start, inicio);
        book.append(DayKey(2027, 7, d), next);
    }
    const ICalendarMapping later(context_on(year(2025) / 7 / day(15)), stamp);
    const SyncRun run = run_sync(*_client, calendar, book, state, &later);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 0);
    QCOMPARE(objects(calendar), before);
    // And the next sync has nothing left to look at.
    const SyncRun again = run_sync(*_client, calendar, book, state, &later);
    QVERIFY(again.finished);
    QCOMPARE(again.summary.sent, 0);
    QCOMPARE(again.requests, 1);
}

// Occurrences made in the calendar share a UID and carry their original
// starts: they go to the server as one resource, and an edit of one of them
// becomes its instance there.
void TestCaldavSeries::occurrences_made_here_are_one_resource() {
    const QUrl calendar = fresh_calendar("daqui");
    AppointmentBook book;
    for (const auto& [d, inicio] :
         {std::pair{7, "20250707T113000Z"}, std::pair{14, "20250714T113000Z"},
          std::pair{21, "20250721T113000Z"}}) {
        Appointment e = make_entry(8, 30, "Academia");
        e["uid"] = "aqui-1";
        e["inicio"] = inicio;
        book.append(DayKey(2025, 7, d), e);
    }
    const ICalendarMapping mapping(context_on(year(2025) / 6 / day(15)), stamp);
    SyncState state;
    SyncRun run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 1);
    QJsonArray on_phone = objects(calendar);
    QCOMPARE(on_phone.size(), 1);
    QCOMPARE(on_phone[0].toArray().size(), 1);
    QCOMPARE(on_phone[0][0][QStringLiteral("rdate")].toInt(), 2);

    AppointmentRef((*book.find(DayKey(2025, 7, 14)))[0])
        .assign(AppointmentField::description, "Academia: só pernas");
    run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QCOMPARE(run.summary.sent, 1);
    on_phone = objects(calendar);
    QCOMPARE(on_phone.size(), 1);
    const QJsonArray components = on_phone[0].toArray();
    QCOMPARE(components.size(), 2);
    bool seen = false;
    for (const QJsonValue& c : components) {
        if (!c[QStringLiteral("recurrence_id")].toString().isEmpty()) {
            QCOMPARE(c[QStringLiteral("summary")].toString(),
                     QStringLiteral("Academia: só pernas"));
            // In the zone of DTSTART, as it is written.
            QCOMPARE(c[QStringLiteral("recurrence_id")].toString(),
                     QStringLiteral("20250714T083000"));
            seen = true;
        }
    }
    QVERIFY(seen);
    // The calendar reads back what it wrote.
    QCOMPARE(lines_of(book),
             (QStringList{"2025-7-7 08:30 Academia", "2025-7-14 08:30 Academia: só pernas",
                          "2025-7-21 08:30 Academia"}));
}

// A series made in the calendar ("Repete: toda semana" until the end of
// June) is one resource with its rule; an occurrence edited alone ("Só
// este") is its instance there.
void TestCaldavSeries::a_series_made_here_goes_with_its_rule() {
    const QUrl calendar = fresh_calendar("regra");
    AppointmentBook book;
    const year_month_day today = year(2025) / 6 / day(1);
    const std::string uid =
        add_series(book, DayKey(2025, 6, 2), new_appointment(9, 0, QStringLiteral("Aula")),
                   *recurrence_for(RepeatChoice::weekly, year(2025) / 6 / day(30)), today);
    QCOMPARE(lines_of(book),
             (QStringList{"2025-6-2 09:00 Aula", "2025-6-9 09:00 Aula", "2025-6-16 09:00 Aula",
                          "2025-6-23 09:00 Aula", "2025-6-30 09:00 Aula"}));
    const ICalendarMapping mapping(context_on(today), stamp);
    SyncState state;
    SyncRun run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 1);
    QJsonArray on_phone = objects(calendar);
    QCOMPARE(on_phone.size(), 1);
    QCOMPARE(on_phone[0].toArray().size(), 1);
    // UNTIL: the end of 30 June in São Paulo, in UTC (RFC 5545).
    QCOMPARE(on_phone[0][0][QStringLiteral("rrule")].toString(),
             QStringLiteral("FREQ=WEEKLY;UNTIL=20250701T025959Z"));
    QCOMPARE(on_phone[0][0][QStringLiteral("uid")].toString(), QString::fromStdString(uid));

    AppointmentRef((*book.find(DayKey(2025, 6, 16)))[0])
        .assign(AppointmentField::description, "Aula de revisão");
    run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 1);
    on_phone = objects(calendar);
    QCOMPARE(on_phone.size(), 1);
    const QJsonArray components = on_phone[0].toArray();
    QCOMPARE(components.size(), 2);
    int instances = 0;
    for (const QJsonValue& c : components) {
        if (!c[QStringLiteral("recurrence_id")].toString().isEmpty()) {
            ++instances;
            QCOMPARE(c[QStringLiteral("summary")].toString(), QStringLiteral("Aula de revisão"));
            QCOMPARE(c[QStringLiteral("recurrence_id")].toString(),
                     QStringLiteral("20250616T090000"));
        } else {
            QCOMPARE(c[QStringLiteral("summary")].toString(), QStringLiteral("Aula"));
        }
    }
    QCOMPARE(instances, 1);
}

// "Todos" on a series from the phone: the series' event takes the new
// summary and keeps what the phone put there (its place).
void TestCaldavSeries::all_occurrences_edited_change_the_series_event() {
    const QUrl calendar = fresh_calendar("todos");
    const ICalendarMapping mapping(context_on(year(2025) / 6 / day(1)), stamp);
    AppointmentBook book;
    SyncState state;
    phone_series_in_book(calendar, "s3", "Ioga", "FREQ=WEEKLY;COUNT=3", mapping, book, state);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(find_series(book, "s3"));

    edit_series(book, "s3", [](AppointmentRef entry) {
        entry.assign(AppointmentField::description, "Ioga na praça");
        entry.assign(AppointmentField::hour, "07");
    });
    QCOMPARE(lines_of(book),
             (QStringList{"2025-6-2 07:00 Ioga na praça", "2025-6-9 07:00 Ioga na praça",
                          "2025-6-16 07:00 Ioga na praça"}));
    SyncRun run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(sync_error_message(run.summary.error)));
    QCOMPARE(run.summary.sent, 1);
    const QJsonArray on_phone = objects(calendar);
    QCOMPARE(on_phone.size(), 1);
    QCOMPARE(on_phone[0].toArray().size(), 1); // no instance: all of them changed
    const QJsonValue master = on_phone[0][0];
    QCOMPARE(master[QStringLiteral("summary")].toString(), QStringLiteral("Ioga na praça"));
    QCOMPARE(master[QStringLiteral("rrule")].toString(), QStringLiteral("FREQ=WEEKLY;COUNT=3"));
    QCOMPARE(master[QStringLiteral("location")].toString(), QStringLiteral("Sala do telefone"));
    QCOMPARE(master[QStringLiteral("dtstart")].toString(), QStringLiteral("20250602T070000"));

    // Read back, the book is as it was edited: nothing more to do.
    run = run_sync(*_client, calendar, book, state, &mapping);
    QVERIFY(run.finished);
    QCOMPARE(run.summary.sent, 0);
    QCOMPARE(lines_of(book),
             (QStringList{"2025-6-2 07:00 Ioga na praça", "2025-6-9 07:00 Ioga na praça",
                          "2025-6-16 07:00 Ioga na praça"}));
}

QTEST_GUILESS_MAIN(TestCaldavSeries)
#include "tst_caldav_series.moc"
