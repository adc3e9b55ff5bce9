// The voice list as the service sends it, reduced to one entry per voice and ordered for the
// user's language.
#include "platform/sapi5/voice_catalogue.h"

#include <gtest/gtest.h>

using sapi5::OrderForLanguage;
using sapi5::ParseVoiceList;
using sapi5::ServiceVoice;

namespace {

std::vector<std::string> Names(const std::vector<ServiceVoice>& voices) {
  std::vector<std::string> names;
  for (const auto& v : voices) names.push_back(v.name);
  return names;
}

TEST(VoiceCatalogue, KeepsOneEntryPerVoice) {
  const std::string reply =
      "249-Afrikaans\taf\tnone\r\n"
      "249-Afrikaans+Adam\taf\tAdam\r\n"
      "249-English (America)\ten-US\tnone\r\n"
      "249-English (America)+Alex\ten-US\tAlex\r\n"
      "249-Kit\ten-US\tcasual\r\n"            // a voice whose variant is not in its name stays
      "249-English (America)\ten-US\tnone\r\n"  // listed twice: kept once
      "249-broken line\r\n"
      "249-\ten\tnone\r\n"
      "249-Chinese (Mandarin, latin as Pinyin)\tcmn-latn-pinyin\tnone\r\n"
      "249 OK VOICE LIST SENT\r\n";
  const std::vector<ServiceVoice> voices = ParseVoiceList(reply);
  EXPECT_EQ(Names(voices), (std::vector<std::string>{"Afrikaans", "English (America)", "Kit",
                                                     "Chinese (Mandarin, latin as Pinyin)"}));
  EXPECT_EQ(voices[1].language, "en-US");
  EXPECT_TRUE(ParseVoiceList("249 OK VOICE LIST SENT\r\n").empty());
  EXPECT_TRUE(ParseVoiceList("").empty());
}

TEST(VoiceCatalogue, PutsTheUsersLanguageFirst) {
  const std::vector<ServiceVoice> service = {
      {"Afrikaans", "af"}, {"English (GB)", "en-GB"}, {"Cantonese", "yue"}, {"Mandarin", "cmn"},
      {"English (America)", "en-US"}, {"Chinese", "zh"}, {"German", "de"}};
  struct Case {
    const char* language;
    std::vector<std::string> first;
  } cases[] = {
      {"en_US", {"English (America)", "English (GB)", "Afrikaans"}},
      {"en-GB", {"English (GB)", "English (America)", "Afrikaans"}},
      {"zh-CN", {"Mandarin", "Chinese", "Afrikaans"}},
      {"de", {"German", "Afrikaans", "English (GB)"}},
      {"C", {"Afrikaans", "English (GB)", "Cantonese"}},
  };
  for (const Case& c : cases) {
    std::vector<ServiceVoice> voices = service;
    OrderForLanguage(&voices, c.language);
    ASSERT_EQ(voices.size(), service.size());
    const std::vector<std::string> names = Names(voices);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), c.first) << c.language;
  }
}

}  // namespace
