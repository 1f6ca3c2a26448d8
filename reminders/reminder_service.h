#pragma once

#include "clock.h"
#include "live_book.h"
#include "reminder_settings.h"
#include "reminder_sound.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

// The reminders of the calendar: the check that announces today's
// appointments ahead of their time, catches up on those whose time passed
// unannounced, and brings snoozed ones back.
//
// An appointment due ahead gets a box of its own, in the list's order, its
// `avisado` written before the box shows. Whatever falls due while a box is
// open (checks go on) is added to that box. Appointments whose time passed
// unannounced are listed in one box, as late.
class DesktopNotice;

class ReminderService final : public QObject {
    Q_OBJECT
public:
    // Shows one reminder box and returns the snooze chosen in minutes, 0 for OK.
    using ShowBox = std::function<int(const QString& title, const QString& text)>;
    // Changes the text of the box that is open.
    using UpdateBox = std::function<void(const QString& text)>;

    ReminderService(LiveBook& book, const Clock& clock, std::function<bool()> save, ShowBox show,
                    UpdateBox update, QObject* parent);

    // One check at the reading `agora`.
    void check(LocalTime agora);

    // True while a reminder box waits for the person.
    [[nodiscard]] bool box_open() const { return _open != nullptr; }

    void set_settings(const ReminderSettings& settings) { _settings = settings; }
    [[nodiscard]] const ReminderSettings& settings() const { return _settings; }
    // Replaces the sound (libcanberra's unless replaced).
    void set_sound(std::unique_ptr<ReminderSound> sound) { _sound = std::move(sound); }

    // Opens "Lembretes…" over `parent`; accepting it writes the settings and
    // uses them from the next check on.
    void edit_settings(QWidget* parent);

    // A box's line for an entry of `day`: "HH:MM - desc", with " (atrasado)"
    // when late, and the day in front when it is not today's.
    [[nodiscard]] static QString line_of(const Appointment& entry, const DayKey& day,
                                         LocalTime now);

Q_SIGNALS:
    // The desktop notification was answered while its box is open: the box
    // is to close with this answer (the snooze's minutes, 0 for OK).
    void answered_on_desktop(int minutes);
    // A warning went up (a box, or lines added to the open one): for the sound
    // and the desktop notification.
    void announced(const QString& title, const QStringList& lines);

private:
    struct Shown {
        DayKey day;
        std::size_t position = 0;
        Appointment entry; // as written when it was shown
    };
    struct Box {
        QString title;
        QStringList lines;
        std::vector<Shown> entries;
    };
    // Marks the entries found overdue (or due, when `with_due`) and adds them to `box`.
    void collect(Box& box, LocalTime agora, std::optional<LocalTime> since, bool with_due);
    bool mark_taken(AppointmentBook& book, Box& box, const DayKey& today, LocalTime agora,
                    std::optional<LocalTime> since, bool with_due);
    // Takes the entries of earlier days whose snooze has run out.
    bool take_snoozed(AppointmentBook& book, Box& box, LocalTime agora);
    // Keeps `_snoozed_days` up to date with an edit.
    void follow(const BookChange& change);
    void show(Box& box);
    bool set_snoozes(AppointmentBook& book, const std::vector<Shown>& entries, LocalTime again);
    void snooze(const std::vector<Shown>& entries, int minutes);

    // Marks and snoozes are the calendar's own edits, told as such.
    LiveBook& _book;
    const Clock& _clock;
    std::function<bool()> _save;
    ShowBox _show;
    UpdateBox _update;
    ReminderSettings _settings;
    std::unique_ptr<ReminderSound> _sound;
    DesktopNotice* _notice = nullptr;
    std::optional<LocalTime> _last_reading;
    // The days holding a snoozed entry, so that a snooze that runs past
    // midnight (or past days with the calendar closed) still comes back
    // without a look at the whole book at every check. Found at the first
    // check, then followed through the book's edits.
    std::optional<std::unordered_set<DayKey, DayKeyHash>> _snoozed_days;
    Box* _open = nullptr;
    bool _checking = false;
};
