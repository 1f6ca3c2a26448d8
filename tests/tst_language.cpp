// One language on every machine: the month and weekday names, Qt's own texts
// and the reasons of file errors are Brazilian Portuguese whatever locales the
// system has generated or the user has chosen.

#include "data_file.h"
#include "language.h"
#include "month_calendar.h"
#include "month_view.h"
#include "system_error.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <ctime>
#include <cwchar>

class TestLanguage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void month_names_data();
    void month_names();
    void qt_texts();
    void error_reasons_data();
    void error_reasons();
    void error_reasons_of_real_failures();

private:
    // The C library's own name of a month in the locale in force.
    static QString c_library_month(int month) {
        std::tm when{};
        when.tm_year = 127;
        when.tm_mon = month - 1;
        when.tm_mday = 1;
        wchar_t buffer[64];
        const std::size_t length = std::wcsftime(buffer, std::size(buffer), L"%B", &when);
        return QString::fromWCharArray(buffer, qsizetype(length));
    }

    QTemporaryDir _empty;
    QTemporaryDir _generated;
    QStringList _made;
};

void TestLanguage::initTestCase() {
    QVERIFY(_empty.isValid());
    QVERIFY(_generated.isValid());
    // German and Russian locales of our own, in a folder LOCPATH can name,
    // whatever the machine has generated.
    for (const QString& name : {QStringLiteral("de_DE"), QStringLiteral("ru_RU")}) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), name, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                         _generated.filePath(name + QStringLiteral(".UTF-8"))});
        if (localedef.waitForFinished(60000) && localedef.exitStatus() == QProcess::NormalExit &&
            QFileInfo::exists(_generated.filePath(name + QStringLiteral(".UTF-8")))) {
            _made << name;
        }
    }
}

void TestLanguage::cleanup() {
    qunsetenv("LOCPATH");
    std::setlocale(LC_ALL, "C");
}

void TestLanguage::month_names_data() {
    QTest::addColumn<QString>("locpath");
    QTest::addColumn<QByteArray>("lang");
    // What the C library itself calls March there: proof that the locale is in force.
    QTest::addColumn<QString>("c_march");

    QTest::newRow("no locales at all (LOCPATH empty), LANG=pt_BR.UTF-8")
        << QStringLiteral("empty") << QByteArray("pt_BR.UTF-8") << QStringLiteral("March");
    // The machine may have Brazilian Portuguese generated, which start-up then selects.
    QTest::newRow("LANG=C") << QString() << QByteArray("C") << QString();
    QTest::newRow("LANG=de_DE.UTF-8")
        << QStringLiteral("generated") << QByteArray("de_DE.UTF-8") << QStringLiteral("März");
    QTest::newRow("LANG=ru_RU.UTF-8")
        << QStringLiteral("generated") << QByteArray("ru_RU.UTF-8") << QStringLiteral("марта");
}

void TestLanguage::month_names() {
    QFETCH(QString, locpath);
    QFETCH(QByteArray, lang);
    QFETCH(QString, c_march);
    if (locpath == QLatin1String("generated") &&
        !_made.contains(QString::fromLatin1(lang.left(5)))) {
        QSKIP("localedef could not make the locale here");
    }
    if (!locpath.isEmpty()) {
        qputenv(
            "LOCPATH",
            (locpath == QLatin1String("empty") ? _empty.path() : _generated.path()).toLocal8Bit());
    }
    qunsetenv("LC_ALL");
    qunsetenv("LC_TIME");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", lang);
    // As a user's session starts the program: the environment's locale, then
    // the program's own choice at start-up.
    std::setlocale(LC_ALL, "");
    select_c_locale();
    if (!c_march.isEmpty()) {
        QCOMPARE(c_library_month(3), c_march);
    }

    const QStringList months = {
        QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
        QStringLiteral("Abril"),   QStringLiteral("Maio"),      QStringLiteral("Junho"),
        QStringLiteral("Julho"),   QStringLiteral("Agosto"),    QStringLiteral("Setembro"),
        QStringLiteral("Outubro"), QStringLiteral("Novembro"),  QStringLiteral("Dezembro")};
    for (int m = 1; m <= 12; ++m) {
        QCOMPARE(month_label_text(2027, m), months[m - 1] + QStringLiteral(" 2027"));
    }
    QCOMPARE(month_label_text(12345, 3), QStringLiteral("Março 12345"));
    const QStringList weekdays = {QStringLiteral("Domingo"),      QStringLiteral("Segunda-feira"),
                                  QStringLiteral("Terça-feira"),  QStringLiteral("Quarta-feira"),
                                  QStringLiteral("Quinta-feira"), QStringLiteral("Sexta-feira"),
                                  QStringLiteral("Sábado")};
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(weekday_name(c), weekdays[c]);
    }

    // The view shows the same, with the fixed initials above the days.
    const AppointmentBook book;
    MonthView view(2027, 3, std::chrono::year(2027) / 3 / 1, book);
    QCOMPARE(view.findChild<QLabel*>(QStringLiteral("month_label"))->text(),
             QStringLiteral("Março 2027"));
    const auto* sunday = view.findChild<QLabel*>(QStringLiteral("weekday_0"));
    QCOMPARE(sunday->text(), QStringLiteral("D"));
    QCOMPARE(sunday->accessibleName(), QStringLiteral("Domingo"));
}

void TestLanguage::qt_texts() {
    QVERIFY2(install_qt_translations(*QCoreApplication::instance()),
             "qtbase_pt_BR.qm not found in Qt's translations folder (qt6-translations-l10n)");
    // The standard buttons of the "close anyway?" question and the text
    // entry's context menu.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Sim"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Não"));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copiar"));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("C&olar"));
}

void TestLanguage::error_reasons_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("portuguese");

    QTest::newRow("permission") << int(EACCES) << QStringLiteral("permissão negada");
    QTest::newRow("operation not permitted")
        << int(EPERM) << QStringLiteral("operação não permitida");
    QTest::newRow("no space") << int(ENOSPC) << QStringLiteral("não há espaço livre no disco");
    QTest::newRow("read-only file system")
        << int(EROFS) << QStringLiteral("o sistema de arquivos é somente leitura");
    QTest::newRow("not found") << int(ENOENT) << QStringLiteral("o arquivo ou a pasta não existe");
    QTest::newRow("is a folder") << int(EISDIR)
                                 << QStringLiteral("o caminho é uma pasta, não um arquivo");
    QTest::newRow("other: kept as the system says it") << int(EMFILE) << QString();
}

void TestLanguage::error_reasons() {
    QFETCH(int, code);
    QFETCH(QString, portuguese);
    // What QFile reports for the error, in whatever language the system uses.
    const QString system = qt_error_string(code);
    QVERIFY(!system.isEmpty());
    QCOMPARE(explained_reason(system),
             portuguese.isEmpty() ? system
                                  : portuguese + QStringLiteral(" (") + system + QLatin1Char(')'));
}

void TestLanguage::error_reasons_of_real_failures() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A save into a folder that does not exist.
    const QString missing =
        save_data_file(dir.filePath(QStringLiteral("nada/tarvelin.json")), AppointmentBook(), 0, 0);
    QVERIFY2(missing.startsWith(QStringLiteral("o arquivo ou a pasta não existe (")),
             qPrintable(missing));

    // A data file that is a folder: read and written.
    const QString folder = dir.filePath(QStringLiteral("tarvelin.json"));
    QVERIFY(QDir().mkpath(folder));
    const LoadOutcome loaded = load_data_file(folder);
    QCOMPARE(loaded.status, LoadOutcome::Status::Unreadable);
    QVERIFY2(loaded.reason.startsWith(QStringLiteral("o caminho é uma pasta, não um arquivo (")),
             qPrintable(loaded.reason));
    const QString saved = save_data_file(folder, AppointmentBook(), 0, 0);
    QVERIFY2(saved.startsWith(QStringLiteral("o caminho é uma pasta, não um arquivo (")),
             qPrintable(saved));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
