#pragma once

#include "appointment_book.h"

#include <chrono>
#include <string>

// Big books of a known shape for the robustness tests, and the exact document a save
// of one must write. The document is put together here line by line from the file
// layout (four-space indent, one member per line, no line break at the end), not by
// the store or the JSON library, so it can serve as the expected bytes.
//
// Day `d` (from 0) is 1 January 2000 plus d days and holds `per_day` entries. The
// first entry of the first day and the last entry of the last day carry the save
// counter in their description ("salvamento 17"); every other description names its
// day and place ("Reunião nº 12.3").
namespace generated {

inline constexpr int hours[] = {8, 10, 13, 15, 18};
inline constexpr int minutes[] = {0, 30, 5, 40, 15};

inline std::chrono::year_month_day date(int day) {
    using namespace std::chrono;
    return year_month_day(sys_days(std::chrono::year(2000) / 1 / 1) + days(day));
}

inline std::string day_name(int day) {
    const auto ymd = date(day);
    return std::to_string(int(ymd.year())) + '-' + std::to_string(unsigned(ymd.month())) + '-' +
           std::to_string(unsigned(ymd.day()));
}

inline std::string two_digits(int value) {
    return std::string(1, char('0' + value / 10)) + char('0' + value % 10);
}

struct Fields {
    std::string hora;
    std::string min;
    std::string desc;
    bool concluido = false;
    bool avisado = false;
};

inline Fields fields(int days, int per_day, int day, int entry, long long counter) {
    Fields f;
    f.hora = two_digits(hours[entry % 5]);
    f.min = two_digits(minutes[entry % 5]);
    const bool carries_counter =
        (day == 0 && entry == 0) || (day == days - 1 && entry == per_day - 1);
    f.desc = carries_counter ? "salvamento " + std::to_string(counter)
                             : "Reunião nº " + std::to_string(day) + '.' + std::to_string(entry);
    f.concluido = (day + entry) % 7 == 0;
    f.avisado = day % 11 == 0 && entry == 1;
    return f;
}

inline Appointment entry(const Fields& f) {
    Appointment e = Json::object();
    e["hora"] = f.hora;
    e["min"] = f.min;
    e["desc"] = f.desc;
    e["concluido"] = f.concluido;
    e["avisado"] = f.avisado;
    return e;
}

inline Json day_entries(int days, int per_day, int day, long long counter) {
    Json list = Json::array();
    for (int i = 0; i < per_day; ++i) {
        list.push_back(entry(fields(days, per_day, day, i, counter)));
    }
    return list;
}

inline AppointmentBook book(int days, int per_day, long long counter) {
    AppointmentBook result;
    for (int d = 0; d < days; ++d) {
        const auto ymd = date(d);
        result.set(DayKey(ymd), day_entries(days, per_day, d, counter));
    }
    return result;
}

inline std::string document(int days, int per_day, long long counter, int x, int y) {
#ifdef _WIN32
    const std::string nl = "\r\n";
#else
    const std::string nl = "\n";
#endif
    const auto flag = [](bool value) {
        return value ? "true" : "false";
    };
    std::string text = "{" + nl + "    \"appointments\": ";
    if (days == 0) {
        text += "{}," + nl;
    } else {
        text += "{" + nl;
        for (int d = 0; d < days; ++d) {
            const std::string separator = d + 1 < days ? "," : "";
            if (per_day == 0) {
                text += "        \"" + day_name(d) + "\": []" + separator + nl;
                continue;
            }
            text += "        \"" + day_name(d) + "\": [" + nl;
            for (int i = 0; i < per_day; ++i) {
                const Fields f = fields(days, per_day, d, i, counter);
                text += "            {" + nl;
                text += "                \"hora\": \"" + f.hora + "\"," + nl;
                text += "                \"min\": \"" + f.min + "\"," + nl;
                text += "                \"desc\": \"" + f.desc + "\"," + nl;
                text +=
                    "                \"concluido\": " + std::string(flag(f.concluido)) + "," + nl;
                text += "                \"avisado\": " + std::string(flag(f.avisado)) + nl;
                text += "            }" + std::string(i + 1 < per_day ? "," : "") + nl;
            }
            text += "        ]" + separator + nl;
        }
        text += "    }," + nl;
    }
    text += "    \"config\": {" + nl;
    text += "        \"x\": " + std::to_string(x) + "," + nl;
    text += "        \"y\": " + std::to_string(y) + nl;
    text += "    }" + nl + "}";
    return text;
}

} // namespace generated
