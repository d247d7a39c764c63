#pragma once
// Console text, waits and tones together, for the modules that use all of
// them.

#include "runtime/console_text.h"
#include "runtime/sound.h"
#include "runtime/waits.h"
