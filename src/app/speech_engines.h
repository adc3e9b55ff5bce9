// The program's speech engines over the machine's real back ends (not yet initialised).
#pragma once

#include <memory>

#include "platform/a11y/screen_reader_watch.h"
#include "speech/morv_sapi_base.h"

// The older engine over eSpeak NG, speaking to the machine's audio outputs; while screenReader
// says a screen reader runs, its texts for the default output go through the speech service.
std::unique_ptr<CMorvSAPIBase> CreateSapi4Engine(std::shared_ptr<ScreenReaderWatch> screenReader = nullptr);
// The newer engine over the desktop's speech service (speech-dispatcher); while screenReader says
// a screen reader runs, an answer it cuts off at its start is said again after it.
std::unique_ptr<CMorvSAPIBase> CreateSapi5Engine(std::shared_ptr<ScreenReaderWatch> screenReader = nullptr);
