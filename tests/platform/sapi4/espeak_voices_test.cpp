// Which voice comes first for which locale, and where the locale is read from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sapi4/espeak_voices.h"

namespace {

// A few voices as eSpeak NG describes them, in its order.
const std::vector<EspeakVoiceEntry> kVoices = {
    {"Afrikaans", "gmw/af", {{5, "af"}}},
    {"Chinese (Mandarin, latin as English)", "sit/cmn", {{5, "cmn"}, {5, "zh-cmn"}, {5, "zh"}}},
    {"Chinese (Mandarin, latin as Pinyin)", "sit/cmn-Latn-pinyin",
     {{5, "cmn-latn-pinyin"}, {5, "zh-cmn"}, {5, "zh"}}},
    {"German", "gmw/de", {{5, "de"}}},
    {"English (Great Britain)", "gmw/en", {{2, "en-gb"}, {2, "en"}}},
    {"English (America, New York City)", "gmw/en-US-nyc", {{5, "en-us-nyc"}}},
    {"English (America)", "gmw/en-US", {{2, "en-us"}, {3, "en"}}},
    {"Chinese (Cantonese)", "sit/yue", {{5, "yue"}, {5, "zh-yue"}, {8, "zh"}}},
};

// Keeps the order of the modes, so a whole ranking can be compared as one list of ids.
std::vector<std::string> Ids(const std::vector<TtsModeInfo>& modes) {
  std::vector<std::string> ids;
  for (const TtsModeInfo& m : modes) ids.push_back(m.modeId);
  return ids;
}

// The region can outrank the priority numbers: Cantonese lists "zh" at 8 and Pinyin at 5, yet
// zh_HK expects Cantonese first, while zh_CN and zh_TW expect Pinyin first.
TEST(EspeakVoicesTest, TheUsersLanguageComesFirst) {
  struct Case {
    const char* locale;
    // Just the head of the expected order; the ids after it are not compared.
    std::vector<std::string> first;
  };
  const Case cases[] = {
      {"zh_CN", {"sit/cmn-Latn-pinyin", "sit/yue"}},
      {"zh_TW", {"sit/cmn-Latn-pinyin", "sit/yue"}},
      {"zh_HK", {"sit/yue", "sit/cmn-Latn-pinyin"}},
      {"en_US", {"gmw/en-US", "gmw/en", "gmw/en-US-nyc"}},
      {"en_GB", {"gmw/en", "gmw/en-US"}},
      {"", {"gmw/en", "gmw/en-US"}},  // no language set: English
      {"de_AT", {"gmw/de", "gmw/af"}},
      {"xx_YY", {"gmw/af", "sit/cmn-Latn-pinyin"}},  // unknown: eSpeak NG's order
  };
  for (const Case& c : cases) {
    const std::vector<std::string> ids = Ids(OrderEspeakVoices(kVoices, c.locale));
    // Eight voices go in and seven come out, since sit/cmn is dropped. It has to be an ASSERT:
    // with a shorter list, the range built below could run past the end of ids.
    ASSERT_EQ(ids.size(), kVoices.size() - 1) << c.locale;
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + ptrdiff_t(c.first.size())), c.first)
        << c.locale;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "sit/cmn"), 0) << "plain Mandarin is left out";
  }
  EXPECT_EQ(OrderEspeakVoices(kVoices, "zh_CN")[0].modeName, u"Chinese (Mandarin, latin as Pinyin)");
}

// An empty variable counts as unset, so the second row passes over LC_ALL to LC_MESSAGES. POSIX
// does count as set: it ends the search with an empty name although LANG holds zh_CN.
TEST(EspeakVoicesTest, LocaleIsTakenFromTheFirstVariableSet) {
  // A nullptr field removes the variable, whereas "" sets it to an empty value.
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::string expected;
  };
  const Case cases[] = {
      {"zh_CN:en_US", "de_DE.UTF-8", nullptr, "fr_FR.UTF-8", "zh_CN"},
      {nullptr, "", "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh_CN"},
      {nullptr, nullptr, nullptr, "sr_RS@latin", "sr_RS"},
      {nullptr, nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, "POSIX", nullptr, "zh_CN.UTF-8", ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    const std::pair<const char*, const char*> vars[] = {
        {"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
    // Each case sets or removes all four variables, so neither the previous row nor the
    // environment of the test run can decide the result.
    for (const auto& [name, value] : vars) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    EXPECT_EQ(UserLocaleName(), c.expected) << (c.lang ? c.lang : "(unset)");
  }
}

}  // namespace
