// The speech service's synthesis voices as the voice tokens show them: one entry per distinct
// voice (the service lists every voice once more for each of its variants), the voices of the
// user's language first; and the per-user cache of the last list, so the voices are there at
// start-up before the service has sent its list again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sapi5 {

struct ServiceVoice {
  std::string name;      // the synthesis voice's name, as the service takes it back (UTF-8)
  std::string language;  // its language tag ("en-US", "cmn")
  friend bool operator==(const ServiceVoice&, const ServiceVoice&) = default;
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

// ${XDG_CACHE_HOME:-~/.cache}/xqplayer/speechd-voices
std::string VoiceCachePath();

// Replaces the cache at path with voices, in their order, creating its folder; the old file
// stays whole until the new one is complete. Voices whose fields cannot be stored (a tab or line
// break in them, an empty name) are left out. False when it cannot be written.
bool WriteVoiceCache(const std::string& path, const std::vector<ServiceVoice>& voices);

// The voices stored at path, in their order; empty when the file is missing, of another format
// version, or damaged anywhere.
std::vector<ServiceVoice> ReadVoiceCache(const std::string& path);

}  // namespace sapi5
