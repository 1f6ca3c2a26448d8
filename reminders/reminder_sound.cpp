/*
 * Plays the alarm event through libcanberra, making the context at the first play() and reusing it
 * until the holder's destructor frees it.
 */
#include "reminder_sound.h"

#include <canberra.h>

struct CanberraSound::Context {
    ca_context* context = nullptr;
    ~Context() {
        if (context != nullptr) {
            ca_context_destroy(context);
        }
    }
};

CanberraSound::CanberraSound() = default;
// Defined here because unique_ptr needs the complete Context to delete it.
CanberraSound::~CanberraSound() = default;

void CanberraSound::play() {
    if (!_context) {
        _context = std::make_unique<Context>();
        if (ca_context_create(&_context->context) != CA_SUCCESS) {
            // The holder stays in place with a null context, so later calls return silently
            // without another attempt.
            _context->context = nullptr;
        }
    }
    if (_context->context == nullptr) {
        return;
    }
    // Errors (no device, no theme) leave the warning silent, as they should.
    static_cast<void>(ca_context_play(_context->context, 0, CA_PROP_EVENT_ID, "alarm-clock-elapsed",
                                      CA_PROP_EVENT_DESCRIPTION, "Compromisso",
                                      CA_PROP_APPLICATION_NAME, "Tarvelin", nullptr));
}
