#pragma once

#include <memory>

// The sound that goes with each warning: a seam, so tests record the call
// rather than play it.
class ReminderSound {
public:
    virtual ~ReminderSound() = default;
    // Starts the sound and returns at once; silent where no sound device is.
    virtual void play() = 0;
};

// The freedesktop sound theme's "alarm-clock-elapsed", through libcanberra,
// which finds the theme's file and the desktop's sound server or device.
class CanberraSound final : public ReminderSound {
public:
    CanberraSound();
    ~CanberraSound() override;
    void play() override;

private:
    struct Context;
    // Made at the first sound, never at start-up.
    std::unique_ptr<Context> _context;
};
