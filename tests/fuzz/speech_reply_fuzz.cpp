// The speech service's replies: the voice list as the service sends it, and the same bytes read
// as the per-user voice cache.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/sapi5/ssip_reply.h"
#include "platform/sapi5/voice_catalogue.h"

namespace {

// The reply reader sees the same reply whether the bytes come at once or in small pieces, keeps
// what follows the reply, and never takes more than its limit.
void CheckReplyReader(std::string_view bytes) {
  constexpr size_t kLimit = 4096;
  sapi5::SsipReplyReader whole(kLimit);
  const auto state = whole.Feed(bytes);
  sapi5::SsipReplyReader pieces(kLimit);
  for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 7 + 1)
    pieces.Feed(bytes.substr(at, step));
  FUZZ_CHECK(pieces.GetState() == state);
  FUZZ_CHECK(whole.Reply().size() <= kLimit);
  if (state == sapi5::SsipReplyReader::State::kComplete) {
    FUZZ_CHECK(pieces.Reply() == whole.Reply() && pieces.Rest() == whole.Rest());
    FUZZ_CHECK(whole.Reply() + whole.Rest() == bytes);
    FUZZ_CHECK(!whole.Reply().empty() && whole.Reply().back() == '\n');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  CheckReplyReader(reply);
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
