// The host's meta-object lives here, once, for the program and the module.
#include "calendar_host.h"
