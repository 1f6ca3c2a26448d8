// The sync of a book as the calendar holds it after reading its file, with
// its days still packed: a sync finds what changed on either side without
// unpacking the days that did not, and still settles every change.
#include "radicale_server.h"
#include "sync_test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>
#include <vector>

namespace {

using DayTexts = std::vector<std::pair<QString, std::string>>; // day name -> packed text

// An entry exactly as the data file's compact text holds it.
std::string entry(const char* hour, const char* minute, const char* desc, const char* uid) {
    std::string text = std::string("{\"hora\":\"") + hour + "\",\"min\":\"" + minute +
                       "\",\"desc\":\"" + desc + "\",\"concluido\":false,\"avisado\":false";
    if (uid != nullptr) {
        text += std::string(",\"uid\":\"") + uid + "\"";
    }
    return text + "}";
}

std::string day(std::initializer_list<std::string> entries) {
    std::string text = "[";
    for (const std::string& e : entries) {
        text += (text.size() > 1 ? "," : "") + e;
    }
    return text + "]";
}

const std::string u1 = entry("09", "00", "Um", "u-1");
const std::string u2 = entry("10", "00", "Dois", "u-2");
const std::string u3 = entry("08", "30", "Três", "u-3");
const std::string u4 = entry("14", "00", "Quatro", "u-4");
const std::string u5 = entry("15", "00", "Cinco", "u-5");
// With members the calendar does not use: a number with a fraction, nested
// values and a string that needs escapes.
const std::string u6 = "{\"hora\":\"07\",\"min\":\"00\",\"desc\":\"Seis\",\"concluido\":false,"
                       "\"avisado\":false,\"uid\":\"u-6\",\"cor\":[0.5,{\"r\":1}],"
                       "\"nota\":\"a \\\"b\\\"\\nc\"}";

DayTexts base_days() {
    return {{QStringLiteral("2025-3-10"), day({u1, u2})},
            {QStringLiteral("2025-3-11"), day({u3})},
            {QStringLiteral("2025-3-12"), day({u4, u5})},
            {QStringLiteral("2025-3-13"), day({u6})}};
}

// A book read from a file: every day packed.
AppointmentBook packed_book(const DayTexts& days) {
    AppointmentBook book;
    for (const auto& [name, text] : days) {
        book.set_packed(DayKey::from_name(name.toStdString()), text);
    }
    return book;
}

QStringList unpacked_days(const AppointmentBook& book) {
    QStringList names;
    for (const auto& d : book) {
        if (d.packed() == nullptr) {
            names.append(QString::fromStdString(d.key.name()));
        }
    }
    return names;
}

} // namespace

class TestSyncPackedBook final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void changes_in_the_file_data();
    void changes_in_the_file();
    void changes_in_unpacked_days_data() { changes_in_the_file_data(); }
    void changes_in_unpacked_days();
    void changes_with_the_state_read_from_its_file_data() { changes_in_the_file_data(); }
    void changes_with_the_state_read_from_its_file();
    void server_changes_and_a_conflict();

private:
    // A fresh calendar holding the base book, and the state of that sync.
    bool synced_calendar(const QString& name, QUrl* calendar, SyncState* state);
    // Syncs `days` against a fresh calendar and checks what went where.
    void check_changes(const char* name, bool unpack, bool state_from_file);
    QStringList phone_events(const QUrl& calendar);

    RadicaleServer _server;
    QNetworkAccessManager _network;
    std::unique_ptr<CalDavClient> _client;
    int _calendars = 0;
};

void TestSyncPackedBook::initTestCase() {
    QString why;
    QVERIFY2(_server.start(&why), qPrintable(why));
    _client = std::make_unique<CalDavClient>(&_network);
    _client->set_credentials(_server.base_url(), _server.user(), _server.password());
}

bool TestSyncPackedBook::synced_calendar(const QString& name, QUrl* calendar, SyncState* state) {
    QString why;
    if (!_server.make_calendar(name, name, &why)) {
        qWarning("%s", qPrintable(why));
        return false;
    }
    *calendar = _server.calendar_url(name);
    AppointmentBook book = packed_book(base_days());
    const SyncRun first = run_sync(*_client, *calendar, book, *state);
    if (!first.summary.error.ok() || first.summary.sent != 6) {
        qWarning("first sync: %s", qPrintable(first.summary.one_line()));
        return false;
    }
    return true;
}

// The phone's events as sorted "dtstart summary" lines.
QStringList TestSyncPackedBook::phone_events(const QUrl& calendar) {
    QByteArray out;
    if (_server.phone(calendar, {QStringLiteral("dump")}, &out) != 0) {
        return {QStringLiteral("the phone failed")};
    }
    const QJsonObject events = QJsonDocument::fromJson(out).object();
    QStringList lines;
    for (const QString& uid : events.keys()) {
        const QJsonObject event = events[uid].toObject();
        lines.append(event[QStringLiteral("dtstart")].toString() + QLatin1Char(' ') +
                     event[QStringLiteral("summary")].toString());
    }
    lines.sort();
    return lines;
}

void TestSyncPackedBook::changes_in_the_file_data() {
    QTest::addColumn<DayTexts>("days");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QStringList>("unpacked");
    QTest::addColumn<QStringList>("phone");
    // Read entry by entry by the sync after, the book read from its file again.
    QTest::addColumn<QStringList>("unpacked_again");

    const QStringList all = {
        QStringLiteral("20250310T090000 Um"),    QStringLiteral("20250310T100000 Dois"),
        QStringLiteral("20250311T083000 Três"),  QStringLiteral("20250312T140000 Quatro"),
        QStringLiteral("20250312T150000 Cinco"), QStringLiteral("20250313T070000 Seis")};

    QTest::newRow("nothing changed")
        << base_days() << 0 << 0 << QStringList() << all << QStringList();

    DayTexts swapped = base_days();
    swapped[0].second = day({u2, u1});
    QTest::newRow("two entries of a day swapped")
        << swapped << 0 << 0 << QStringList() << all << QStringList();

    DayTexts changed = base_days();
    changed[1].second = day({entry("08", "30", "Três mudou", "u-3")});
    QStringList changed_phone = all;
    changed_phone[2] = QStringLiteral("20250311T083000 Três mudou");
    QTest::newRow("an entry changed")
        << changed << 1 << 0 << QStringList{QStringLiteral("2025-3-11")} << changed_phone
        << QStringList();

    DayTexts removed = base_days();
    removed[2].second = day({u4});
    QStringList removed_phone = all;
    removed_phone.removeAt(4);
    // What is left of the day is as the base has it: the day stays packed.
    QTest::newRow("an entry removed")
        << removed << 0 << 1 << QStringList() << removed_phone << QStringList();

    DayTexts moved = base_days();
    moved[0].second = day({u1});
    moved[1].second = day({u3, u2});
    QStringList moved_phone = all;
    moved_phone[1] = QStringLiteral("20250311T100000 Dois");
    moved_phone.sort();
    // Only the day it went to is read entry by entry.
    QTest::newRow("an entry moved to the next day")
        << moved << 1 << 0 << QStringList{QStringLiteral("2025-3-11")} << moved_phone
        << QStringList();

    DayTexts added = base_days();
    added[2].second = day({u4, u5, entry("16", "00", "Sete", nullptr)});
    QStringList added_phone = all;
    added_phone.append(QStringLiteral("20250312T160000 Sete"));
    added_phone.sort();
    QTest::newRow("an entry without a uid added")
        << added << 1 << 0 << QStringList{QStringLiteral("2025-3-12")} << added_phone
        << QStringList();

    DayTexts day_gone = base_days();
    day_gone.erase(day_gone.begin() + 1);
    QStringList day_gone_phone = all;
    day_gone_phone.removeAt(2);
    QTest::newRow("a day removed")
        << day_gone << 0 << 1 << QStringList() << day_gone_phone << QStringList();

    // One letter of a description, the text as long as before.
    DayTexts letter = base_days();
    letter[2].second = day({entry("14", "00", "Quatra", "u-4"), u5});
    QStringList letter_phone = all;
    letter_phone[3] = QStringLiteral("20250312T140000 Quatra");
    QTest::newRow("one letter of a description changed")
        << letter << 1 << 0 << QStringList{QStringLiteral("2025-3-12")} << letter_phone
        << QStringList();

    // The file keeps the order of an entry's members: another order is
    // another entry, written again, but its event's text is the server's
    // already, so nothing is sent and the base takes the new entry.
    DayTexts reordered = base_days();
    reordered[0].second =
        day({"{\"min\":\"00\",\"hora\":\"09\",\"desc\":\"Um\",\"concluido\":false,"
             "\"avisado\":false,\"uid\":\"u-1\"}",
             u2});
    QTest::newRow("the members of an entry in another order")
        << reordered << 0 << 0 << QStringList{QStringLiteral("2025-3-10")} << all << QStringList();

    // 1.0 is the number 1 written otherwise: the same entry, though not the
    // same text, so the day is read entry by entry, now and next time.
    DayTexts number = base_days();
    number[3].second = day({"{\"hora\":\"07\",\"min\":\"00\",\"desc\":\"Seis\",\"concluido\":false,"
                            "\"avisado\":false,\"uid\":\"u-6\",\"cor\":[0.5,{\"r\":1.0}],"
                            "\"nota\":\"a \\\"b\\\"\\nc\"}"});
    QTest::newRow("a number written otherwise")
        << number << 0 << 0 << QStringList{QStringLiteral("2025-3-13")} << all
        << QStringList{QStringLiteral("2025-3-13")};
}

// As the running calendar holds its book after another program changed the
// file: the changed days go to the server, the others stay packed.
void TestSyncPackedBook::changes_in_the_file() {
    check_changes("arquivo", false, false);
}

// The same book with every day unpacked, as a calendar holds it after its
// first sync: the same changes found, the same sent.
void TestSyncPackedBook::changes_in_unpacked_days() {
    check_changes("aberto", true, false);
}

// The same with the state as the calendar reads it at start-up, from the file
// the last sync left.
void TestSyncPackedBook::changes_with_the_state_read_from_its_file() {
    check_changes("estado", false, true);
}

void TestSyncPackedBook::check_changes(const char* name, bool unpack, bool state_from_file) {
    QFETCH(DayTexts, days);
    QFETCH(int, sent);
    QFETCH(int, deleted);
    QFETCH(QStringList, unpacked);
    QFETCH(QStringList, phone);
    QFETCH(QStringList, unpacked_again);

    QUrl calendar;
    SyncState state;
    QVERIFY(synced_calendar(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(++_calendars),
                            &calendar, &state));
    if (state_from_file) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("estado.json"));
        QCOMPARE(save_sync_state(path, state), QString());
        QString reason;
        std::optional<SyncState> loaded = load_sync_state(path, &reason);
        QVERIFY2(loaded.has_value(), qPrintable(reason));
        QVERIFY(!loaded->base_index());
        state = std::move(*loaded);
    }

    AppointmentBook book = packed_book(days);
    if (unpack) {
        for (const auto& d : book) {
            static_cast<void>(d.entries());
        }
    }
    const SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY(run.finished);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    QCOMPARE(run.summary.sent, sent);
    QCOMPARE(run.summary.deleted, deleted);
    QCOMPARE(run.summary.conflicts, 0);
    if (!unpack) {
        QCOMPARE(unpacked_days(book), unpacked);
    }
    QCOMPARE(phone_events(calendar), phone);

    // Then both sides agree: one request, nothing to save, nothing sent.
    AppointmentBook reread;
    for (const auto& d : book) {
        reread.set_packed(d.key, d.packed() != nullptr ? *d.packed() : d.entries().dump());
    }
    const SyncRun again = run_sync(*_client, calendar, reread, state);
    QVERIFY2(again.summary.error.ok(), qPrintable(again.summary.error.detail));
    QCOMPARE(again.requests, 1);
    QCOMPARE(again.saves, 0);
    QCOMPARE(again.summary.sent, 0);
    QCOMPARE(unpacked_days(reread), unpacked_again);
}

// Changes on the phone reach a packed book: a changed entry, a deleted one,
// and one changed on both sides (the server's version stays, the calendar's
// goes to the host). The day nobody touched stays packed.
void TestSyncPackedBook::server_changes_and_a_conflict() {
    QUrl calendar;
    SyncState state;
    QVERIFY(synced_calendar(QStringLiteral("servidor"), &calendar, &state));
    for (const QStringList& change :
         {QStringList{QStringLiteral("change"), QStringLiteral("u-3"),
                      QStringLiteral("Do telefone")},
          QStringList{QStringLiteral("delete"), QStringLiteral("u-5")},
          QStringList{QStringLiteral("change"), QStringLiteral("u-1"), QStringLiteral("Lá")}}) {
        QCOMPARE(_server.phone(calendar, change, nullptr), 0);
    }
    DayTexts days = base_days();
    days[0].second = day({entry("09", "00", "Aqui", "u-1"), u2});
    AppointmentBook book = packed_book(days);
    const SyncRun run = run_sync(*_client, calendar, book, state);
    QVERIFY2(run.summary.error.ok(), qPrintable(run.summary.error.detail));
    QCOMPARE(run.summary.conflicts, 1);
    QCOMPARE(run.conflicts.size(), 1u);
    QCOMPARE(run.conflicts[0].uid, QStringLiteral("u-1"));
    QCOMPARE(QString::fromStdString(run.conflicts[0].local_entries.dump()),
             QString::fromStdString(
                 "[{\"day\":\"2025-3-10\",\"entry\":" + entry("09", "00", "Aqui", "u-1") + "}]"));
    QCOMPARE(run.summary.updated, 2);
    QCOMPARE(run.summary.removed, 1);
    QCOMPARE(run.summary.sent, 0);
    // Before lines_of(), which unpacks every day.
    QCOMPARE(unpacked_days(book),
             (QStringList{QStringLiteral("2025-3-10"), QStringLiteral("2025-3-11"),
                          QStringLiteral("2025-3-12")}));
    QCOMPARE(lines_of(book), (QStringList{QStringLiteral("2025-3-10 09:00 Lá"),
                                          QStringLiteral("2025-3-10 10:00 Dois"),
                                          QStringLiteral("2025-3-11 08:30 Do telefone"),
                                          QStringLiteral("2025-3-12 14:00 Quatro"),
                                          QStringLiteral("2025-3-13 07:00 Seis")}));
}

QTEST_GUILESS_MAIN(TestSyncPackedBook)

#include "tst_sync_packed_book.moc"
