#pragma once

#include <QString>

#include <cstdio>

// One line of text on a console stream, as UTF-8, written out at once.
void print_line(std::FILE* stream, const QString& text);

// The reason a headless command failed, on standard error after the
// program's name; returns the exit status, 1.
int fail_with(const QString& text);
