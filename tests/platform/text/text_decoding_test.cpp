// The legacy code page of the locale, decoding through it, and UTF-8 with replacement characters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/text/code_page.h"
#include "platform/text/utf8.h"

using namespace std::string_literals;

namespace {

// Not QString::fromUtf16, which drops a leading byte-order mark.
QString U(const char16_t* text) { return QStringView(text).toString(); }

// Sets an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_had) setenv(m_name, m_old.c_str(), 1); else unsetenv(m_name);
  }

private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

TEST(CodePage, LocaleDecidesTheAnsiCodePage) {
  struct Case {
    const char* locale;
    unsigned codePage;
  } cases[] = {
      {"zh_CN.UTF-8", 936}, {"zh_SG", 936},       {"zh_TW.UTF-8", 950}, {"zh_HK.Big5-HKSCS", 950},
      {"ja_JP.UTF-8", 932}, {"ko_KR.EUC-KR", 949}, {"ru_RU.UTF-8", 1251}, {"de_DE@euro", 1252},
      {"C", 1252},          {"POSIX", 1252},      {"", 1252},           {"zh", 936},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageForLocale(c.locale), c.codePage) << c.locale;
}

TEST(CodePage, EnvironmentOrderAndOverride) {
  ScopedEnv noOverride("XQPLAYER_ANSI_CODEPAGE", nullptr);
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv ctype("LC_CTYPE", "ja_JP.UTF-8");
  ScopedEnv lang("LANG", "ru_RU.UTF-8");
  EXPECT_EQ(AnsiCodePage(), 932u) << "LC_CTYPE before LANG";
  {
    ScopedEnv allSet("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(AnsiCodePage(), 936u) << "LC_ALL first";
  }
  for (const char* bad : {"abc", "0", "99999", "936x", "-1"}) {
    ScopedEnv override("XQPLAYER_ANSI_CODEPAGE", bad);
    EXPECT_EQ(AnsiCodePage(), 932u) << "an unusable override is ignored: " << bad;
  }
  ScopedEnv override("XQPLAYER_ANSI_CODEPAGE", "950");
  EXPECT_EQ(AnsiCodePage(), 950u);
}

TEST(CodePage, DecodesEachCodePageAndReplacesInvalidBytes) {
  struct Case {
    unsigned codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {936, "\xD6\xD0\xCE\xC4 abc", u"中文 abc"},
      {950, "\xA4\xA4\xA4\xE5", u"中文"},
      {932, "\x93\xFA\x96\x7B", u"日本"},
      {949, "\xC7\xD1\xB1\xDB", u"한글"},
      {1251, "\xDF\xE7\xFB\xEA", u"Язык"},
      {1252, "caf\xE9 \x80", u"café €"},
      {936, "\x81\x20x", u"\uFFFD x"},       // a lead byte without its trail byte
      {936, "ab\xD6", u"ab\uFFFD"},          // cut off by the end of the data
      {936, "a\0b"s, u"a\0b"s},                // a zero byte is decoded like any other
      // These two hold a letter back until they see whether a combining mark follows.
      {1258, "ab", u"ab"},
      {1258, "a\xEC", u"\u00E1"},             // a with a combining acute: one letter
      {1255, "\xE0\xE1", u"\u05D0\u05D1"},
      {1255, "\xE0\xFF\xE1", u"\u05D0\uFFFD\u05D1"},  // the held letter comes before the bad byte
  };
  for (const Case& c : cases) {
    CodePageDecoder decoder(c.codePage);
    ASSERT_TRUE(decoder.IsValid()) << c.codePage;
    EXPECT_EQ(decoder.Decode(c.bytes), QString::fromStdU16String(c.text)) << c.codePage << " " << c.bytes;
  }
  CodePageDecoder reused(936);
  EXPECT_EQ(reused.Decode("\xD6"), U(u"\uFFFD"));
  EXPECT_EQ(reused.Decode("\xD0\xCE"), U(u"形")) << "no state is carried from one text to the next";
  CodePageDecoder lines(1258);
  EXPECT_EQ(lines.Decode("a"), U(u"a"));
  EXPECT_EQ(lines.Decode("\xEC"), U(u"\u0301")) << "the last line's letter is not carried over";
}

TEST(CodePage, DecodeAnsiFollowsTheOverride) {
  ScopedEnv override("XQPLAYER_ANSI_CODEPAGE", "936");
  EXPECT_EQ(DecodeAnsi("\xB8\xE8\xB4\xCA"), U(u"歌词"));
}

TEST(Utf8, ValidityAndReplacement) {
  struct Case {
    std::string bytes;
    bool valid;
    const char16_t* text;
  } cases[] = {
      {"plain ASCII /a/b.mp3", true, u"plain ASCII /a/b.mp3"},
      {"\xE6\xAD\x8C\xE8\xAF\x8D", true, u"歌词"},
      {"\xF0\x9F\x8E\xB5", true, u"\U0001F3B5"},
      {"\xEF\xBB\xBFx", true, u"\uFEFFx"},             // the mark is text like any other
      {"a\xFF" "b", false, u"a\uFFFDb"},
      {"\xC0\xAF", false, u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE6\xAD", false, u"\uFFFD"},                  // truncated: one replacement
      {"\xE6\xADx", false, u"\uFFFDx"},
      {"\xD6\xD0\xCE\xC4", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // GBK is not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(DecodeUtf8(c.bytes), U(c.text)) << c.bytes;
  }
}

}  // namespace
