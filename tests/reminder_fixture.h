#pragma once

#include "tarvelin.h"

#include "test_support.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

// The calendar on a data file of its own temporary working folder, with a
// fake clock and fake warning boxes: the ground of the reminder tests.
class ReminderFixture {
protected:
    // Before and after each test.
    void enter_folder() {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(_dir->path()));
        _alerts = FakeAlerts();
    }
    void leave_folder() {
        _tarvelin.reset();
        delete _root;
        QDir::setCurrent(QDir::tempPath());
        _dir.reset();
    }

    QByteArray start_with(const QByteArray& appointments) {
        const QByteArray document =
            "{\"appointments\": " + appointments + ", \"config\": {\"x\": 100, \"y\": 50}}";
        write_bytes(file(), document);
        _root = new QWidget;
        _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
        return document;
    }
    // Ends the calendar and starts it again on the same data file.
    void restart() {
        _tarvelin.reset();
        delete _root;
        _root = new QWidget;
        _tarvelin = std::make_unique<Tarvelin>(_root, _clock, _alerts);
    }
    QByteArray start_with_today(const QByteArray& entries) {
        return start_with("{\"2026-3-10\": " + entries + "}");
    }
    [[nodiscard]] QString file() const { return _dir->filePath(QStringLiteral("tarvelin.json")); }
    [[nodiscard]] QStringList messages() const {
        QStringList texts;
        for (const auto& box : _alerts.warnings) {
            if (box.title == QStringLiteral("Tarvelin - Compromisso próximo")) {
                texts << box.text;
            }
        }
        return texts;
    }
    // The texts of the boxes of appointments whose time had passed.
    [[nodiscard]] QStringList late_messages() const {
        QStringList texts;
        for (const auto& box : _alerts.warnings) {
            if (box.title == QStringLiteral("Tarvelin - Compromisso atrasado") ||
                box.title == QStringLiteral("Tarvelin - Compromissos atrasados")) {
                texts << box.text;
            }
        }
        return texts;
    }
    [[nodiscard]] const Appointment& stored_entry(int index) {
        return (*_tarvelin->appointments.find(DayKey(2026, 3, 10)))[index];
    }
    [[nodiscard]] QTimer* timer() const {
        return _root->findChild<QTimer*>(QStringLiteral("reminder_timer"));
    }

    std::unique_ptr<QTemporaryDir> _dir;
    FakeClock _clock;
    FakeAlerts _alerts;
    QPointer<QWidget> _root;
    std::unique_ptr<Tarvelin> _tarvelin;
};
