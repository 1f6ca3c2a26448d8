#include "live_book.h"
#include "merge.h"
#include "test_support.h"

#include <QtTest>

// What the book tells after each kind of edit, as a table: the book before
// (the data file's `appointments` object, read as the file is), one edit, and
// the days the edit must be told to have added, changed and removed, with who
// made it. Days: A = 2026-3-1, B = 2026-3-2, C = 2026-3-3, D = 2026-3-4.
class TestLiveBook final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void edit_tells_data();
    void edit_tells();
    void long_edit_tells_only_its_own();
    void copy_takes_no_record();

private:
    // Loads the table's book into `live` and records what it tells.
    void follow(LiveBook& live);

    std::vector<BookChange> _told;
};

namespace {

const DayKey A(2026, 3, 1);
const DayKey B(2026, 3, 2);
const DayKey C(2026, 3, 3);
const DayKey D(2026, 3, 4);

AppointmentBook book(const QByteArray& appointments) {
    return book_of_appointments(appointments);
}

Appointment make_entry(int hour, int minute, const char* desc) {
    return new_appointment(hour, minute, QString::fromUtf8(desc));
}

// The edits of the table, each as the calendar, a merge or the sync makes it.
enum class Edit {
    AddToNewDay,
    AddToExistingDay,
    AddToEmptyList,
    FlipDone,
    SameValueAgain,
    ReadOnly,
    RemoveLastEntry,
    RemoveOneOfTwo,
    MergeOtherWriter,
    TakenWholeOtherWriter,
    SyncReplacesEntry,
};

const QByteArray base_days =
    R"({"2026-3-1": [{"hora": "09", "min": "00", "desc": "a", "concluido": false}],
    "2026-3-2": [{"hora": "10", "min": "00", "desc": "b1"}, {"hora": "11", "min": "00", "desc": "b2"}],
    "2026-3-3": []})";

void run(LiveBook& live, Edit edit) {
    using Source = BookChange::Source;
    switch (edit) {
    case Edit::AddToNewDay:
        live.append(D, make_entry(8, 0, "d"));
        break;
    case Edit::AddToExistingDay:
        live.append(A, make_entry(8, 0, "a2"));
        break;
    case Edit::AddToEmptyList:
        live.append(C, make_entry(8, 0, "c"));
        break;
    case Edit::FlipDone:
        live.edit(Source::Calendar, [](AppointmentBook& book) {
            AppointmentRef entry(*book.entry(A, 0));
            entry.set_done(!entry.done());
        });
        break;
    case Edit::SameValueAgain:
        live.edit(Source::Calendar, [](AppointmentBook& book) {
            const Json same = *book.find(B);
            book.set(B, same);
            (void)book.entry(A, 0);
        });
        break;
    case Edit::ReadOnly:
        live.edit(Source::Calendar, [](AppointmentBook& book) { (void)book.find(A); });
        break;
    case Edit::RemoveLastEntry:
        live.remove_entry(A, 0);
        break;
    case Edit::RemoveOneOfTwo:
        live.remove_entry(B, 1);
        break;
    case Edit::MergeOtherWriter: {
        // Another program's version, read from its file: B changed, C gone, D new.
        AppointmentBook theirs =
            book(R"({"2026-3-1": [{"hora": "09", "min": "00", "desc": "a", "concluido": false}],
            "2026-3-2": [{"hora": "10", "min": "00", "desc": "b1 changed"}, {"hora": "11", "min": "00", "desc": "b2"}],
            "2026-3-4": [{"hora": "12", "min": "00", "desc": "d"}]})");
        const AppointmentBook base = live.book();
        live.edit(Source::OtherWriter, [&](AppointmentBook& ours) {
            MergeResult merged = merge_books(base, ours, std::move(theirs));
            ours = std::move(merged.book);
        });
        break;
    }
    case Edit::TakenWholeOtherWriter: {
        // A version that descends from ours, taken whole: A changed, B gone.
        const AppointmentBook theirs =
            book(R"({"2026-3-1": [{"hora": "09", "min": "00", "desc": "a", "concluido": true}],
                "2026-3-3": []})");
        live.edit(Source::OtherWriter, [&](AppointmentBook& ours) { ours = theirs; });
        break;
    }
    case Edit::SyncReplacesEntry: {
        const auto sync = live.begin_edit(Source::Sync);
        AppointmentBook& book = sync->book();
        Json entries = *book.find(B);
        entries[0] = make_entry(10, 30, "b1 from the server");
        book.set(B, entries);
        book.remove(C);
        break;
    }
    }
}

} // namespace

void TestLiveBook::follow(LiveBook& live) {
    live.load(book(base_days));
    _told.clear();
    connect(&live, &LiveBook::changed, this,
            [this](const BookChange& change) { _told.push_back(change); });
}

void TestLiveBook::edit_tells_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("told");
    QTest::addColumn<BookChange::Source>("source");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("removed");

    using Source = BookChange::Source;
    const QStringList none;
    QTest::newRow("entry on a new day")
        << Edit::AddToNewDay << 1 << Source::Calendar << QStringList{"2026-3-4"} << none << none;
    QTest::newRow("entry on a day with entries") << Edit::AddToExistingDay << 1 << Source::Calendar
                                                 << none << QStringList{"2026-3-1"} << none;
    QTest::newRow("entry on a day with an empty list")
        << Edit::AddToEmptyList << 1 << Source::Calendar << none << QStringList{"2026-3-3"} << none;
    QTest::newRow("done flag") << Edit::FlipDone << 1 << Source::Calendar << none
                               << QStringList{"2026-3-1"} << none;
    QTest::newRow("a day set to the value it had")
        << Edit::SameValueAgain << 0 << Source::Calendar << none << none << none;
    QTest::newRow("a day only read")
        << Edit::ReadOnly << 0 << Source::Calendar << none << none << none;
    QTest::newRow("last entry of a day") << Edit::RemoveLastEntry << 1 << Source::Calendar << none
                                         << none << QStringList{"2026-3-1"};
    QTest::newRow("one entry of two")
        << Edit::RemoveOneOfTwo << 1 << Source::Calendar << none << QStringList{"2026-3-2"} << none;
    QTest::newRow("another writer's version merged")
        << Edit::MergeOtherWriter << 1 << Source::OtherWriter << QStringList{"2026-3-4"}
        << QStringList{"2026-3-2"} << QStringList{"2026-3-3"};
    QTest::newRow("another writer's version taken whole")
        << Edit::TakenWholeOtherWriter << 1 << Source::OtherWriter << none
        << QStringList{"2026-3-1"} << QStringList{"2026-3-2"};
    QTest::newRow("the sync's edit") << Edit::SyncReplacesEntry << 1 << Source::Sync << none
                                     << QStringList{"2026-3-2"} << QStringList{"2026-3-3"};
}

void TestLiveBook::edit_tells() {
    QFETCH(Edit, edit);
    QFETCH(int, told);
    QFETCH(BookChange::Source, source);
    QFETCH(QStringList, added);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, removed);

    LiveBook live;
    follow(live);
    // An untouched day stays packed as read: the comparison works on copies.
    QVERIFY(live.book().begin()->packed() != nullptr);
    run(live, edit);
    QCOMPARE(int(_told.size()), told);
    if (told == 0) {
        return;
    }
    const BookChange& change = _told.front();
    QCOMPARE(change.source, source);
    QCOMPARE(day_names(change.added), added);
    QCOMPARE(day_names(change.changed), changed);
    QCOMPARE(day_names(change.removed), removed);
}

void TestLiveBook::long_edit_tells_only_its_own() {
    // The sync opens its edit and waits for its server; meanwhile the person
    // adds on D and another writer's version brings a change of A. Each is
    // told once, by whoever made it; the sync then changes B and is told B only.
    LiveBook live;
    follow(live);
    auto sync = live.begin_edit(BookChange::Source::Sync);

    live.append(D, make_entry(8, 0, "d"));
    AppointmentBook theirs = live.book();
    theirs.set(A, Json::array({make_entry(9, 0, "a from the other computer")}));
    live.edit(BookChange::Source::OtherWriter,
              [&](AppointmentBook& ours) { ours = std::move(theirs); });
    QCOMPARE(int(_told.size()), 2);
    QCOMPARE(_told[0].source, BookChange::Source::Calendar);
    QCOMPARE(day_names(_told[0].added), QStringList{"2026-3-4"});
    QCOMPARE(_told[1].source, BookChange::Source::OtherWriter);
    QCOMPARE(day_names(_told[1].changed), QStringList{"2026-3-1"});
    QVERIFY(_told[1].added.empty() && _told[1].removed.empty());

    sync->book().append(B, make_entry(12, 0, "from the server"));
    QCOMPARE(int(_told.size()), 2);
    sync.reset();
    QCOMPARE(int(_told.size()), 3);
    QCOMPARE(_told[2].source, BookChange::Source::Sync);
    QCOMPARE(day_names(_told[2].changed), QStringList{"2026-3-2"});
    QVERIFY(_told[2].added.empty() && _told[2].removed.empty());
}

void TestLiveBook::copy_takes_no_record() {
    LiveBook live;
    follow(live);
    AppointmentBook copy;
    live.edit(BookChange::Source::Calendar, [&](AppointmentBook& book) {
        copy = book;
        copy.remove(A);
        copy.append(D, make_entry(8, 0, "d"));
    });
    // The copy's edits are its own; the book neither changed nor told.
    QVERIFY(_told.empty());
    QVERIFY(copy.find(A) == nullptr && live.find(A) != nullptr);
    QVERIFY(!(copy == live.book()));
}

QTEST_GUILESS_MAIN(TestLiveBook)
#include "tst_live_book.moc"
