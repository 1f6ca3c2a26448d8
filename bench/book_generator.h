#pragma once

#include "appointment_book.h"

// Books of a given shape for measurements: `days` consecutive days from
// 1 January 2022, each with `per_day` entries at spread-out times and with
// Portuguese descriptions of realistic length.
[[nodiscard]] AppointmentBook generate_book(int days, int per_day);
