// Brazil's national holidays as the calendar computes them, against Debian's
// python3-holidays and python3-dateutil over 2000-2100, and a few dates
// written by hand from the published calendars.

#include "holidays.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

#include <map>
#include <set>

using namespace std::chrono;

class TestHolidays final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void against_python_holidays();
    void by_hand_data();
    void by_hand();
    void names_of_a_month();
};

void TestHolidays::against_python_holidays() {
    constexpr int first = 2000;
    constexpr int last = 2100;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TARVELIN_SOURCE_DIR "/tests/holidays_table.py"),
                  QString::number(first), QString::number(last)});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    // python3-holidays (0.10 in Debian 12) differs from the calendar's list,
    // and the expected dates are mended here by hand:
    // - it names Easter Sunday ("Páscoa") and Ash Wednesday ("Quarta-feira de
    //   cinzas"), neither a national holiday nor a day off; left out;
    // - it has Carnaval on Tuesday only; the Monday before is as much a day off
    //   ("ponto facultativo", as the Tuesday) and added;
    // - it lacks 20 November, the Dia Nacional de Zumbi e da Consciência Negra,
    //   national since Lei 14.759 of 21 December 2023; added from 2024.
    std::map<int, std::set<QString>> expected;
    std::map<int, QString> easter;
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 2);
        const year_month_day date = from_iso_date(fields[0]);
        const int year = int(date.year());
        if (fields[1] == QStringLiteral("easter")) {
            easter[year] = fields[0];
            continue;
        }
        for (const QString& name : fields[1].split(QStringLiteral(", "))) {
            if (name == QStringLiteral("Páscoa") ||
                name.startsWith(QStringLiteral("Quarta-feira"))) {
                continue;
            }
            expected[year].insert(fields[0]);
            if (name == QStringLiteral("Carnaval")) {
                expected[year].insert(iso_date(year_month_day(sys_days(date) - days(1))));
            }
        }
    }
    QCOMPARE(int(easter.size()), last - first + 1);
    for (int year = 2024; year <= last; ++year) {
        expected[year].insert(QStringLiteral("%1-11-20").arg(year));
    }
    for (int year = first; year <= last; ++year) {
        QCOMPARE(iso_date(easter_sunday(year)), easter[year]);
        std::set<QString> computed;
        for (const Holiday& holiday : brazilian_holidays(year)) {
            computed.insert(iso_date(holiday.date));
        }
        if (computed != expected[year]) {
            QStringList a(computed.begin(), computed.end());
            QStringList b(expected[year].begin(), expected[year].end());
            QFAIL(qPrintable(QStringLiteral("%1: computed %2, expected %3")
                                 .arg(year)
                                 .arg(a.join(QLatin1Char(' ')), b.join(QLatin1Char(' ')))));
        }
    }
}

void TestHolidays::by_hand_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("name"); // empty: no holiday

    QTest::newRow("new year 2027") << "2027-01-01"
                                   << "Confraternização Universal";
    QTest::newRow("carnaval monday 2026") << "2026-02-16"
                                          << "Carnaval";
    QTest::newRow("carnaval tuesday 2026") << "2026-02-17"
                                           << "Carnaval";
    QTest::newRow("ash wednesday 2026 is none") << "2026-02-18"
                                                << "";
    QTest::newRow("good friday 2026") << "2026-04-03"
                                      << "Sexta-feira Santa";
    QTest::newRow("easter 2026 is none") << "2026-04-05"
                                         << "";
    QTest::newRow("corpus christi 2026") << "2026-06-04"
                                         << "Corpus Christi";
    QTest::newRow("good friday on tiradentes 2000") << "2000-04-21"
                                                    << "Sexta-feira Santa, Tiradentes";
    QTest::newRow("consciencia negra 2023 not yet") << "2023-11-20"
                                                    << "";
    QTest::newRow("consciencia negra 2024") << "2024-11-20"
                                            << "Dia da Consciência Negra";
    // Easter's extremes: 22 March 2285 and 25 April 2038.
    QTest::newRow("earliest good friday 2285") << "2285-03-20"
                                               << "Sexta-feira Santa";
    QTest::newRow("latest corpus christi 2038") << "2038-06-24"
                                                << "Corpus Christi";
    QTest::newRow("christmas 9999") << "9999-12-25"
                                    << "Natal";
}

void TestHolidays::by_hand() {
    QFETCH(QString, date);
    QFETCH(QString, name);
    const year_month_day day = from_iso_date(date);
    const std::vector<QString> names =
        holiday_names_of_month(int(day.year()), int(unsigned(day.month())));
    QCOMPARE(names.at(unsigned(day.day()) - 1), name);
}

void TestHolidays::names_of_a_month() {
    // November 2025: Finados, the Republic and Consciência Negra.
    const std::vector<QString> names = holiday_names_of_month(2025, 11);
    QCOMPARE(int(names.size()), 31);
    QStringList marked;
    for (int day = 1; day <= 31; ++day) {
        if (!names[std::size_t(day - 1)].isEmpty()) {
            marked << QString::number(day);
        }
    }
    QCOMPARE(marked, (QStringList{"2", "15", "20"}));
}

QTEST_GUILESS_MAIN(TestHolidays)
#include "tst_holidays.moc"
