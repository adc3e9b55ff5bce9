// The speech service's synthesis voices as the voice tokens show them: one entry per distinct
// voice (the service lists every voice once more for each of its variants), the voices of the
// user's language first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sapi5 {

struct ServiceVoice {
  std::string name;      // the synthesis voice's name, as the service takes it back (UTF-8)
  std::string language;  // its language tag ("en-US", "cmn")
};

// Parses a voice-list reply ("249-name<TAB>language<TAB>variant" lines, then "249 OK ...") into
// one entry per distinct voice, in the service's order. Variant entries ("Name+Variant" with
// variant "Variant") are left out; malformed lines are passed over.
std::vector<ServiceVoice> ParseVoiceList(std::string_view reply);

// Moves the voices of userLanguage ("zh-CN", "en_US", "de") to the front: first the exact tag,
// then the same language; otherwise the order stays. Mandarin voices ("cmn") count as Chinese.
void OrderForLanguage(std::vector<ServiceVoice>* voices, std::string_view userLanguage);

// The user's language tag from the application's locale (the system's unless set), e.g. "zh-CN".
std::string UserLanguage();

}  // namespace sapi5
