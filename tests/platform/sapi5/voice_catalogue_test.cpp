// The voice list as the service sends it, reduced to one entry per voice and ordered for the
// user's language; and the cache that keeps it between runs.
#include "platform/sapi5/voice_catalogue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

#include "support/temp_env.h"

using sapi5::OrderForLanguage;
using sapi5::ParseVoiceList;
using sapi5::ReadVoiceCache;
using sapi5::ServiceVoice;
using sapi5::VoiceCachePath;
using sapi5::WriteVoiceCache;

namespace {

// Leaves the languages out, so one EXPECT_EQ can check which voices are present and in what order.
std::vector<std::string> Names(const std::vector<ServiceVoice>& voices) {
  std::vector<std::string> names;
  for (const auto& v : voices) names.push_back(v.name);
  return names;
}

// Ten lines go in and four voices come out, in the service's order. "Afrikaans+Adam" goes because
// its suffix repeats its third field, "Adam"; "Kit" stays because "casual" is not part of its
// name. The repeat, the line without tabs, the empty name and the closing status line give no
// entry.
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
  // The language is the second field, passed on with its case and hyphen unchanged.
  EXPECT_EQ(voices[1].language, "en-US");
  // The closing line has a space after 249 where voice lines have a hyphen, so a reply without
  // voices gives an empty list.
  EXPECT_TRUE(ParseVoiceList("249 OK VOICE LIST SENT\r\n").empty());
  EXPECT_TRUE(ParseVoiceList("").empty());
}

TEST(VoiceCatalogue, PutsTheUsersLanguageFirst) {
  // English (GB) stands before English (America) here, so the en_US case passes only if the exact
  // region is moved ahead of its sibling.
  const std::vector<ServiceVoice> service = {
      {"Afrikaans", "af"}, {"English (GB)", "en-GB"}, {"Cantonese", "yue"}, {"Mandarin", "cmn"},
      {"English (America)", "en-US"}, {"Chinese", "zh"}, {"German", "de"}};
  // Expected order: exact match, then the same language, then the rest as the service sent them.
  // For en_US that gives America, GB, then Afrikaans. For zh-CN, "cmn" comes before "zh", and
  // Cantonese is not brought forward. "C" matches no voice, so the service's order stays.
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
    // A fresh copy per case: the ordering works in place, and the expected third name depends on
    // starting from the service's order.
    std::vector<ServiceVoice> voices = service;
    OrderForLanguage(&voices, c.language);
    // Ordering may not lose or add a voice. The check also has to stop the test here, since
    // begin() + 3 below needs at least three names.
    ASSERT_EQ(voices.size(), service.size());
    const std::vector<std::string> names = Names(voices);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), c.first) << c.language;
  }
}

// Clears what an earlier run left and returns the path without creating the folder. A different
// name per test keeps their files apart.
std::string CacheDir(const char* name) {
  const QString dir = xqtest::TempHome() + "/" + name;
  QDir(dir).removeRecursively();
  return dir.toStdString();
}

// Writes the bytes exactly as given, bypassing WriteVoiceCache, so a test can store content the
// writer would not produce. The file is flushed and closed on return, before the caller reads it.
// A failed ASSERT leaves only this helper, not the calling test.
void WriteRaw(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST(VoiceCache, RoundTripsTheOrderedList) {
  const std::string path = CacheDir("roundtrip") + "/xqplayer/speechd-voices";  // folder made on write
  // The names are not in alphabetical order, so a reader or writer that sorted them would fail. An
  // empty language survives the round trip, while an empty name, tried further down, does not.
  const std::vector<ServiceVoice> voices = {
      {"Chinese (Mandarin, latin as Pinyin)", "cmn-latn-pinyin"},
      {"Português (Brasil)", "pt-BR"},
      {"普通话 女声", "zh"},
      {"No language", ""},
      {"Afrikaans", "af"}};
  ASSERT_TRUE(WriteVoiceCache(path, voices));
  EXPECT_EQ(ReadVoiceCache(path), voices);

  // A second write replaces the list whole, also with an empty one.
  ASSERT_TRUE(WriteVoiceCache(path, {{"Kit", "en-US"}}));
  EXPECT_EQ(ReadVoiceCache(path), (std::vector<ServiceVoice>{{"Kit", "en-US"}}));
  ASSERT_TRUE(WriteVoiceCache(path, {}));
  EXPECT_TRUE(ReadVoiceCache(path).empty());

  // Fields that would break the line format are not stored; the rest are.
  ASSERT_TRUE(WriteVoiceCache(path, {{"Bad\tname", "en"}, {"", "en"}, {"Bad", "e\nn"}, {"Good", "de"}}));
  EXPECT_EQ(ReadVoiceCache(path), (std::vector<ServiceVoice>{{"Good", "de"}}));
}

TEST(VoiceCache, DamagedOrMissingReadsAsEmpty) {
  const std::string dir = CacheDir("damaged");
  // QFile does not create missing folders, so the folder must exist before WriteRaw can open a
  // file in it.
  QDir().mkpath(QString::fromStdString(dir));
  const std::string path = dir + "/speechd-voices";
  EXPECT_TRUE(ReadVoiceCache(path).empty()) << "missing";

  const std::string good = "xqplayer-speechd-voices 1\nKit\ten-US\n";
  WriteRaw(path, QByteArray::fromStdString(good));
  ASSERT_EQ(ReadVoiceCache(path).size(), 1u);  // the fixture itself reads

  // One bad line empties the whole result: four cases append to the good text, and its valid Kit
  // line must not come back alone. "Afrikaans\ta" would pass as a name and a language; only the
  // missing final newline shows that it was cut.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"another version", "xqplayer-speechd-voices 2\nKit\ten-US\n"},
      {"no header", "Kit\ten-US\n"},
      {"cut short", good + "Afrikaans\ta"},
      {"line without a tab", good + "Afrikaans\n"},
      {"empty name", good + "\taf\n"},
      {"extra field", good + "Afrikaans\taf\tnone\n"},
      {"CRLF lines", "xqplayer-speechd-voices 1\r\nKit\ten-US\r\n"},
  };
  for (const Case& c : cases) {
    WriteRaw(path, QByteArray::fromStdString(c.bytes));
    EXPECT_TRUE(ReadVoiceCache(path).empty()) << c.what;
  }
}

TEST(VoiceCache, LivesInTheUsersCacheFolder) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  // Copied because a later setenv may invalidate the pointer from getenv. After this, saved is
  // only compared with null, to tell an unset variable from an empty one.
  const std::string restore = saved ? saved : "";
  setenv("XDG_CACHE_HOME", "/elsewhere/cache", 1);
  EXPECT_EQ(VoiceCachePath(), "/elsewhere/cache/xqplayer/speechd-voices");
  // An empty or relative value counts as unset, so the path falls back to .cache in the home
  // folder.
  for (const char* unusable : {"", "relative/cache"}) {
    setenv("XDG_CACHE_HOME", unusable, 1);
    EXPECT_EQ(VoiceCachePath(), (QDir::homePath() + "/.cache/xqplayer/speechd-voices").toStdString())
        << unusable;
  }
  if (saved) setenv("XDG_CACHE_HOME", restore.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
