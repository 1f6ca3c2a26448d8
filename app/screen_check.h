#pragma once

// The calendar is a window: without any screen there is nothing to show it
// on. Returns false after telling so on standard error. Call once the
// application object exists.
[[nodiscard]] bool screen_available();
