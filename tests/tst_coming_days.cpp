// The list of the coming days' appointments, from a running calendar with a
// pinned clock: which entries, in what order, the late ones of today marked,
// and a choice opening its day.

#include "tarvelin.h"

#include "coming_days.h"
#include "day_window.h"
#include "test_support.h"
#include "transfer_menu.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

// A test hands its appointments to start(), which writes the data file and builds the calendar on
// it. open_list() then goes through the menu to the list widget, and texts() turns its rows into
// strings that can be compared in one go.
class TestComingDays final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lists_the_next_seven_days();
    void enter_opens_the_day();
    void nothing_coming();

private:
    // Takes the JSON object of appointments alone, keyed by day; the rest of the data file is
    // added around it.
    void start(const QByteArray& appointments);
    [[nodiscard]] QListWidget* open_list();
    // Keeps the order of the rows, so comparing the result checks the sorting as well as the
    // wording.
    [[nodiscard]] static QStringList texts(const QListWidget* list) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i) {
            all << list->item(i)->text();
        }
        return all;
    }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};

namespace {

// Tuesday 30 December 2025, 10:00; the list runs to Monday 5 January.
const QByteArray book = R"({
  "2025-12-29": [{"hora": "09", "min": "00", "desc": "Ontem"}],
  "2025-12-30": [{"hora": "11", "min": "00", "desc": "Mais tarde"},
                 {"hora": "08", "min": "00", "desc": "Esquecido"},
                 {"hora": "09", "min": "00", "desc": "Feito", "concluido": true},
                 {"hora": "00", "min": "00", "desc": "Plantão", "dia_inteiro": true}],
  "2025-12-31": [{"hora": "20", "min": "00", "desc": "Ceia"}],
  "2026-1-2": [{"hora": "13", "min": "00", "desc": "Importado", "uid": "a@example.org"}],
  "2026-1-5": [{"hora": "07", "min": "30", "desc": "Último"}],
  "2026-1-6": [{"hora": "07", "min": "30", "desc": "Longe demais"}]
})";

} // namespace

void TestComingDays::init() {
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(_dir->path()));
    // Ten o'clock parts the entries of today: 08:00 is past, 11:00 is still to come.
    _clock.set(at(2025, 12, 30, 10, 0));
    _alerts = FakeAlerts();
}

void TestComingDays::cleanup() {
    // The calendar goes before the widget it was built on, and the directory is left before it is
    // removed.
    _tarvelin.reset();
    delete _root;
    QDir::setCurrent(QDir::tempPath());
    _dir.reset();
}

void TestComingDays::start(const QByteArray& appointments) {
    // The file has to exist before the calendar is built two lines on.
    write_bytes(_dir->filePath(QStringLiteral("tarvelin.json")),
                "{\"appointments\": " + appointments + ", \"config\": {\"x\": 100, \"y\": 50}}");
    _root = new QWidget;
    _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
}

QListWidget* TestComingDays::open_list() {
    // From the menu, as a person opens it.
    _tarvelin->transfer_menu()->show_menu(QPoint(0, 0));
    auto* menu = _root->findChild<QMenu*>(QStringLiteral("transfer_menu"));
    // Returns null for the caller to check, since QVERIFY contains a plain return and cannot stand
    // in a function with a result.
    if (menu == nullptr) {
        return nullptr;
    }
    auto* action = menu->findChild<QAction*>(QStringLiteral("coming_days_action"));
    if (action == nullptr) {
        return nullptr;
    }
    // Triggered while the menu is still open, as the action belongs to it and may go when it
    // closes.
    action->trigger();
    menu->close();
    auto* list = _root->findChild<ComingDays*>();
    return list != nullptr ? list->findChild<QListWidget*>(QStringLiteral("coming_days_list"))
                           : nullptr;
}

void TestComingDays::lists_the_next_seven_days() {
    start(book);
    QListWidget* list = open_list();
    QVERIFY(list != nullptr);
    // Today's entries stand in the file as 11:00, 08:00, 09:00 and all day; the list puts the
    // all-day one first and the others by time. Seven days from 30 December end on 5 January, so
    // the entries of 29 December and 6 January are left out. "Feito" is past as well, but being
    // done it is not marked late.
    QCOMPARE(texts(list), (QStringList{
                              "Hoje — dia inteiro: Plantão",
                              "Hoje — 08:00 Esquecido (atrasado)",
                              "Hoje — ✓ 09:00 Feito",
                              "Hoje — 11:00 Mais tarde",
                              "Amanhã — 20:00 Ceia",
                              "Sex 2/1 — 13:00 Importado",
                              "Seg 5/1 — 07:30 Último",
                          }));
    // Row 1 is the late entry, "Esquecido".
    QCOMPARE(list->item(1)->foreground().color(), QColor(0xD3, 0x2F, 0x2F));
    // The first row is current from the start, so the keyboard works without a click.
    QCOMPARE(list->currentRow(), 0);
}

void TestComingDays::enter_opens_the_day() {
    start(book);
    QListWidget* list = open_list();
    QVERIFY(list != nullptr);
    // Counted from zero, row 5 is "Sex 2/1 — 13:00 Importado", an entry in the next month and
    // year.
    list->setCurrentRow(5);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The view has followed the choice from December 2025 to January 2026.
    QCOMPARE(_tarvelin->current_year, 2026);
    QCOMPARE(_tarvelin->current_month, 1);
    auto* day = _root->findChild<DayWindow*>();
    QVERIFY(day != nullptr);
    QCOMPARE(day->windowTitle(), QStringLiteral("Agenda 2/1/2026"));
    // The list may be deleted or just hidden after the choice; both count as closed.
    QVERIFY(_root->findChild<ComingDays*>() == nullptr ||
            !_root->findChild<ComingDays*>()->isVisible());
}

void TestComingDays::nothing_coming() {
    start(R"({"2025-12-29": [{"hora": "09", "min": "00", "desc": "Ontem"}]})");
    QListWidget* list = open_list();
    QVERIFY(list != nullptr);
    // The message is itself a row of the list, so the count is one and not zero.
    QCOMPARE(texts(list), QStringList{"Nada nos próximos 7 dias."});
    // Nothing to open.
    QTest::keyClick(list, Qt::Key_Return);
    // Return on the message row must not be taken for the choice of a day.
    QVERIFY(_root->findChild<DayWindow*>() == nullptr);
}

QTEST_MAIN(TestComingDays)
#include "tst_coming_days.moc"
