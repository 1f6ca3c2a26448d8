#pragma once

#include "alert_box.h"
#include "appointment_book.h"
#include "clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

class CalendarTransfer;
class SyncController;
class Tarvelin;

// A clock that reads whatever the test sets.
class FakeClock final : public Clock {
public:
    [[nodiscard]] LocalTime now() const override { return _now; }
    void set(LocalTime when) { _now = when; }

private:
    LocalTime _now{};
};

// Builds a local time from its parts, for readable tables of instants.
[[nodiscard]] LocalTime at(int year, unsigned month, unsigned day, int hour, int minute,
                           int second = 0, int millisecond = 0);

// Records every box instead of showing it; `on_box` runs while the "box" is
// open, where a real box would wait for the user.
class FakeAlerts final : public AlertBox {
public:
    struct Box {
        QString title;
        QString text;
    };
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    [[nodiscard]] bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    // Recorded as a warning; answers `snooze`.
    [[nodiscard]] int reminder(QWidget* parent, const QString& title, const QString& text) override;
    // Changes the text of the last warning, which stands for the open box.
    void update_reminder(const QString& text) override;
    // Ends the open box (on_box returns first) with this answer.
    void answer_reminder(int minutes) override { answered = minutes; }
    // Recorded as a warning, its action in `offers`; answers `take_offer`.
    [[nodiscard]] bool information_offering(QWidget* parent, const QString& title,
                                            const QString& text, const QString& action) override;

    QList<Box> warnings;
    int snooze = 0;
    // The answer given from elsewhere while the box was open, -1 for none.
    int answered = -1;
    QList<Box> questions;
    QStringList offers;
    bool take_offer = false;
    bool answer = false;
    std::function<void(const Box&)> on_box;
};

// Every test process runs as one computer of its own: its local state (the
// versions it wrote, its window position) lives in a fresh folder made when
// the process starts (XDG_DATA_HOME), with this computer id.
inline constexpr char test_computer[] = "7e57c0117e57c011";
// The `version` member a save writes as this computer's `count`-th save of
// a data file, with the comma before it, as the file holds it.
[[nodiscard]] QByteArray version_member(int count);

// The book of a data file whose `appointments` member is that text, read as
// the file is (days kept packed); a text that does not read ends the test.
[[nodiscard]] AppointmentBook book_of_appointments(const QByteArray& appointments);

// Days as tables write them: "2027-01-04" (ISO) and back; a book's day names.
[[nodiscard]] QString iso_date(const std::chrono::year_month_day& date);
[[nodiscard]] std::chrono::year_month_day from_iso_date(const QString& text);
[[nodiscard]] QStringList day_names(const std::vector<DayKey>& keys);

[[nodiscard]] QByteArray read_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);
[[nodiscard]] QString fixture_path(const QString& name);

// The exchange's parts of a running calendar (loading the plugin first), as
// the tests drive them; nullptr when it could not be loaded.
[[nodiscard]] CalendarTransfer* transfer_of(Tarvelin& tarvelin);
[[nodiscard]] SyncController* sync_of(Tarvelin& tarvelin);
