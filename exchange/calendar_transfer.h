#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class CalendarHost;

// iCalendar in and out of the running calendar: the file dialogs of the title
// strip's menu, files and calendar data dropped on
// the window, and files handed over to be imported ("open with").
class CalendarTransfer final : public QObject {
    Q_OBJECT
public:
    explicit CalendarTransfer(CalendarHost& host);
    ~CalendarTransfer() override;

    // Imports the file into the book, saves, shows the month of the first entry
    // added and tells the user what happened. Waits while a day window is open.
    void import_file(const QString& path);
    // The same for calendar data with no file (dropped from a mail client).
    void import_data(const QByteArray& bytes, const QString& source);
    // Writes the whole book; false (after telling the user) when it failed.
    bool export_file(const QString& path);

    void choose_import_file();
    void choose_export_file();

    static constexpr qint64 max_file_size = 64LL * 1024 * 1024;

private:
    [[nodiscard]] bool busy() const;

    CalendarHost& _host;
};
