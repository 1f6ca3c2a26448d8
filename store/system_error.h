#pragma once

#include <QString>

// A reason the system gave for a failed file operation, as the user reads it
// inside a Portuguese message: the common ones said in Portuguese first, the
// system's own text (often English) kept after them in parentheses for whoever
// has to look it up. Texts not recognised are returned as they are.
[[nodiscard]] QString explained_reason(const QString& system_text);

// The same reason in Portuguese alone, for the command line, whose every text
// is Portuguese: the program's own words for the common reasons, else the
// system's text as it is.
[[nodiscard]] QString portuguese_reason(const QString& system_text);
