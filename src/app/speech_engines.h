// The program's speech engines over the machine's real back ends (not yet initialised).
#pragma once

#include <memory>

#include "speech/morv_sapi_base.h"

// The older engine over eSpeak NG, speaking to the machine's audio outputs.
std::unique_ptr<CMorvSAPIBase> CreateSapi4Engine();
// The newer engine over the desktop's speech service (speech-dispatcher).
std::unique_ptr<CMorvSAPIBase> CreateSapi5Engine();
