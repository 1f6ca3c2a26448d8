#pragma once

#include "clock.h"
#include "day_key.h"
#include "live_book.h"
#include "series.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QTimer;
class RowEditor;
class QKeyEvent;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The window of one day: its appointments in their stored order, each with a
// status and a delete button, and the form that adds one. Every change edits
// the book in place and is written at once. The list follows the book: it is
// rebuilt whole whenever the day changes, whoever changed it.
//
// A top-level dialog of `parent`, destroyed with it or when closed. It knows
// nothing of the main object: it gets the book and a callback.
class DayWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int window_width = 380;
    static constexpr int window_height = 480;
    static constexpr int list_width = 350;

    // `save` writes the whole book and reports its own failure to the user; the
    // window goes on either way, so that it keeps showing what the book holds.
    // The book, and `clock` (nullptr: the desktop's), must outlive the window.
    DayWindow(LiveBook& appointments, const DayKey& key, std::function<bool()> save,
              QWidget* parent, const Clock* clock = nullptr);

    // Loads the fonts of the window and draws its symbols once off screen
    // (the colour emoji of a done row is a bitmap font, slow to load and to
    // decode), so that the first window opens as fast as the next ones.
    // Invisible; for a quiet moment after start-up.
    static void warm_up();

    // Rebuilds the appointment rows from the book.
    void atualizar_lista();
    // Flips the done flag of the entry at `index`.
    void alternar_status(int index);
    // Deletes the entry at `idx`; the day leaves the book with its last entry.
    void excluir(int idx);
    // Adds an entry from the form and closes the window; with a blank
    // description, says so in the form and adds nothing.
    void salvar();
    // Makes the row of the entry at `index` editable in place.
    void editar(int index);
    // Takes back the last delete or edit while "Desfazer" is offered.
    void desfazer();

    // Answers the question "Só este" or "Todos" asked of an occurrence of a
    // series: true for every occurrence, false for the one alone, nothing to
    // drop the delete or the edit.
    void responder_serie(std::optional<bool> all);

    // How long "Desfazer" stays offered after a delete or an edit.
    static constexpr int undo_ms = 8000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* build_heading();
    QScrollArea* build_list();
    QWidget* build_separator();
    QWidget* build_form();
    QWidget* build_time_row(QWidget* form);
    QWidget* build_end_row(QWidget* form);
    // The time the form offers: 09:00, or on today, once 09:00 is near or
    // past, the next quarter hour no entry of the day takes.
    [[nodiscard]] std::pair<int, int> offered_start() const;
    void say_in_form(const QString& text);
    // The end of an entry of this day from `start` to `end` (minutes since
    // midnight): on this day when later, on the next when earlier (22:00 to
    // 02:00); the start itself is no end.
    [[nodiscard]] std::optional<AppointmentEnd> end_after(int start, int end) const;
    QWidget* build_add_button();
    QWidget* build_row(AppointmentView entry, int index);
    // A read-only row for an entry begun on `first` that goes on through this day.
    QWidget* build_continued_row(AppointmentView entry, const DayKey& first, int index);
    QWidget* build_empty_label();
    QWidget* build_edit_row(AppointmentView entry, int index);
    QWidget* build_undo_bar();
    // The stored positions of the day's entries in the order the list shows them.
    [[nodiscard]] std::vector<std::size_t> shown_order() const;
    void apply_edit(const RowEditor& editor);
    // Applies `change` to the entry that was `old` at `hint`, alone.
    void edit_alone(const Appointment& old, std::size_t hint,
                    const std::function<void(AppointmentRef)>& change);
    void remove_alone(int idx);

    // Repeating appointments (day_window_series.cpp).
    QWidget* build_repeat_row(QWidget* form);
    QWidget* build_series_bar();
    // The rule the form's "Repete" gives; nothing for "não".
    [[nodiscard]] std::optional<Recurrence> chosen_rule() const;
    [[nodiscard]] std::chrono::year_month_day today() const;
    // The UID of the series the entry is an occurrence of; empty for an entry
    // of no series the book keeps.
    [[nodiscard]] std::string series_of(const Appointment& entry) const;
    void ask_series(const QString& question, std::function<void(bool all)> answer);
    // Runs `change`, a change of every occurrence of the series `uid` (or one
    // that makes it), and offers to take it back whole.
    void change_series(const std::string& uid, const QString& what,
                       const std::function<std::string(AppointmentBook&)>& change);
    // A new "Repete" chosen in the row editor for the entry that was `old`.
    void change_repeat(const Appointment& old, std::size_t hint,
                       const std::function<void(AppointmentRef)>& change,
                       std::optional<Recurrence> rule);
    // The day `days` after `key`; nothing for a name that is no date.
    [[nodiscard]] static std::optional<DayKey> day_after(const DayKey& key, int days);
    [[nodiscard]] static std::optional<int> days_between(const DayKey& from, const DayKey& to);
    void offer_undo(const QString& what);
    // Where `wanted` stands now in the day's list: at `hint` or elsewhere,
    // the same value, or else the entry of the same uid; nothing when gone.
    // Others (the sync, another program) may change the day meanwhile.
    [[nodiscard]] std::optional<std::size_t> find_entry(const Appointment& wanted,
                                                        std::size_t hint) const;

    void follow(const BookChange& change);

    LiveBook& _appointments;
    const DayKey _key;
    std::function<bool()> _save;
    const Clock& _clock;
    QMetaObject::Connection _following;

    QWidget* _list_panel = nullptr;
    QVBoxLayout* _rows = nullptr;
    QComboBox* _hour = nullptr;
    QComboBox* _minute = nullptr;
    QComboBox* _end_hour = nullptr;
    QComboBox* _end_minute = nullptr;
    QCheckBox* _all_day = nullptr;
    QComboBox* _repeat = nullptr;
    QDateEdit* _repeat_until = nullptr;
    QLineEdit* _description = nullptr;
    QLabel* _form_message = nullptr;
    QWidget* _add = nullptr;
    // The control the next rebuild of the rows focuses, by name.
    QString _focus_after;
    // The stored position of the entry being edited, or -1, and the entry as
    // it was when the edit began.
    int _editing = -1;
    Appointment _editing_entry;

    // What "Desfazer" puts back: the entry as it was, at its position; for an
    // edit, also the entry as the edit left it, to find it again.
    struct Undo {
        bool deleted = false;
        std::size_t position = 0;
        Appointment entry;
        Appointment edited;
        // The day's place in the book, for a day its last entry took along.
        std::size_t day_place = 0;

        // A change of a whole series ("Todos"): its UID, its record as it
        // was (null when there was none), and every entry of it as it was,
        // at its place, in the order of the book's days.
        struct Placed {
            DayKey day;
            std::size_t index = 0;
            std::size_t day_place = 0;
            Appointment entry;
        };
        std::string series;
        Json series_record;
        std::vector<Placed> before;
        // The series listed after it then, to put it back at its place.
        std::vector<std::string> series_after;
    };
    std::optional<Undo> _undo;
    // Puts a series back as `undo` holds it.
    static bool undo_series(AppointmentBook& book, Undo& undo);
    QWidget* _undo_bar = nullptr;
    QLabel* _undo_text = nullptr;
    QTimer* _undo_timer = nullptr;

    // The question "Só este" or "Todos", and what its answer does.
    QWidget* _series_bar = nullptr;
    QLabel* _series_text = nullptr;
    std::function<void(bool all)> _series_answer;
};
