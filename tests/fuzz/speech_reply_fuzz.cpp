// The speech service's replies: the voice list as the service sends it, and the same bytes read
// as the per-user voice cache.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/sapi5/voice_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  std::vector<sapi5::ServiceVoice> voices = sapi5::ParseVoiceList(reply);
  std::set<std::string> names;
  for (const sapi5::ServiceVoice& v : voices) {
    FUZZ_CHECK(!v.name.empty());
    FUZZ_CHECK(v.name.find('\n') == std::string::npos && v.language.find('\n') == std::string::npos);
    names.insert(v.name);
  }
  const size_t count = voices.size();
  sapi5::OrderForLanguage(&voices, "zh-CN");
  FUZZ_CHECK(voices.size() == count);

  static const std::string path = "/tmp/xqplayer-fuzz-voices-" + std::to_string(getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::vector<sapi5::ServiceVoice> cached = sapi5::ReadVoiceCache(path);
    // What the cache gives back can be written and read again unchanged.
    if (!cached.empty() && sapi5::WriteVoiceCache(path, cached))
      FUZZ_CHECK(sapi5::ReadVoiceCache(path) == cached);
    std::remove(path.c_str());
  }
  return 0;
}
