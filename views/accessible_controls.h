#pragma once

// What a screen reader is told about the calendar's own controls where Qt's
// defaults fall short: the title strip's labels are buttons with a press
// action, the hour and minute lists carry their names (not only their values),
// the day window is a modal dialog and the calendar window a frame. Installed
// once, before the first of these controls is looked at; later calls do nothing.
void install_accessible_controls();

// Set to true on a drop-down list that its accessible name must name.
inline constexpr char named_list_property[] = "tarvelin_named_list";
