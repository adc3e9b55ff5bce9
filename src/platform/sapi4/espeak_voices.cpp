/*
 * Ranks a list of voices against a locale and turns it into the modes a user chooses from. The
 * locale is read from the environment and reduced to language and region; each voice then takes
 * the best rank among its language tags. A sort puts matching voices first, and each mode's id is
 * the voice identifier, which is later used to open the voice. No state is kept between calls.
 */
#include "platform/sapi4/espeak_voices.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string PrimaryTag(const std::string& tag) { return tag.substr(0, tag.find('-')); }

}  // namespace

std::string UserLocaleName() {
  std::string value;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (v && *v) {
      value = v;
      break;
    }
  }
  // LANGUAGE may hold a list: "de_DE.UTF-8:en" is cut to "de_DE.UTF-8" here and to "de_DE" on the
  // next line. When nothing is found, npos makes substr keep the whole string.
  value = value.substr(0, value.find(':'));
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") return {};
  return value;
}

std::vector<TtsModeInfo> OrderEspeakVoices(const std::vector<EspeakVoiceEntry>& voices,
                                           const std::string& locale) {
  std::string language = Lower(locale.substr(0, locale.find_first_of("_-")));
  std::string region;
  if (const size_t sep = locale.find_first_of("_-"); sep != std::string::npos)
    region = Lower(locale.substr(sep + 1));
  if (language.empty()) language = "en";

  std::string wanted = region.empty() ? language : language + "-" + region;
  // For Chinese the region only picks the spoken language: "zh_TW" wants "zh-cmn", "zh_HK" wants
  // "zh-yue".
  if (language == "zh") wanted = (region == "hk" || region == "mo") ? "zh-yue" : "zh-cmn";

  // (exact tag = 0 / same language = 1, eSpeak NG's priority); none: not the user's language.
  using Rank = std::pair<int, int>;
  struct Ranked {
    const EspeakVoiceEntry* voice;
    std::optional<Rank> rank;
  };
  std::vector<Ranked> ranked;
  for (const EspeakVoiceEntry& v : voices) {
    if (v.identifier == "sit/cmn") continue;
    std::optional<Rank> best;
    for (const auto& [priority, tag] : v.languages) {
      const std::string t = Lower(tag);
      std::optional<Rank> r;
      if (t == wanted) r = Rank{0, priority};
      else if (PrimaryTag(t) == language) r = Rank{1, priority};
      // Pairs compare the kind of match first, then the priority, so an exact tag {0, 5} beats a
      // same-language tag {1, 2}.
      if (r && (!best || *r < *best)) best = r;
    }
    ranked.push_back({&v, best});
  }
  // Two voices without a rank compare as equal, so the sort has to be stable to keep them in the
  // order they came in.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank && b.rank) return *a.rank < *b.rank;
    return a.rank.has_value() && !b.rank.has_value();
  });

  std::vector<TtsModeInfo> modes;
  for (const Ranked& r : ranked)
    modes.push_back({r.voice->identifier, QString::fromStdString(r.voice->name).toStdU16String()});
  return modes;
}
