// The lyric key index answers what the plain search of the key answers: the first occurrence of
// LyricKey(position, offset) in the text, for every position and offset, on texts made to trip it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "lyrics/lyric_key_index.h"
#include "lyrics/lyric_text.h"

namespace {

// Compares the index with a plain indexOf of the same key over many small texts, positions and
// offsets, so the plain search defines what is right. Each text gets its own index, which must be
// built before it is asked. A second test checks that the index can tell the text it was built
// from after edits, and that clearing it forgets everything.
struct Text {
  const char* name;
  const char16_t* text;
};

// The rows go for places where reading tags as numbers could part from comparing characters: extra
// leading zeros, a colon before the fraction, full-width digits, a tag cut off by the end.
const Text kTexts[] = {
    {"empty", u""},
    {"plain lines, CR LF", u"[ti:x]\r\n[00:01.00]a\r\n[00:02.50]b\r\n[01:05.30]c\r\n"},
    {"repeated tags: the first wins", u"[00:02.00]first\n[00:02.05]second\n[00:02.00]third\n"},
    {"two tags on one line", u"[00:05.00][00:06.00]double\n[00:06.00]later\n"},
    {"tags inside lines and words", u"x[00:03.1]y\nlyric [00:04.20] mid\n[00:03.10]own line\n"},
    {"fraction forms", u"[00:07.123]ms\n[00:08.5]one\n[00:09]none\n[00:10:50]colon\n"},
    {"minutes forms", u"[0:11.0]short\n[005:00.0]zero-led\n[100:00.0]hundred\n[99:59.9]end\n"},
    {"seconds past 59", u"[00:60.0]sixty\n[01:00.0]minute\n"},
    {"negative fields", u"[00:-5.3]a\n[-1:-30.0]b\n[00:-05.1]c\n[00:00.-3]d\n[-01:00.0]e\n"},
    {"brackets and fragments", u"[[00:12.3]]\n[00:13.\n[00:14\n[:15.0]\n[00:1.0]\n[00:12.3"},
    {"key at the very end", u"a\n[00:16.4"},
    {"digits run on", u"[00:17.999999]\n[0000000000000000000001:00.0]\n"},
    {"full-width and other scripts", u"[００:18.0]\n[00:19.0]歌词\n"},
};

// Positions over the first two minutes in tenths, a few that probe the edges, negative ones.
std::vector<int> Positions() {
  std::vector<int> positions;
  // Steps of 50 ms hit every tenth twice, at its start and in its middle.
  for (int ms = -1000; ms <= 125000; ms += 50) positions.push_back(ms);
  // 6000000 ms is 100 minutes, where the minutes need a third digit. The lowest int is written as
  // a subtraction because 2147483648 does not fit in an int.
  for (int ms : {6000000, 5999999, 6000050, 2147483647, -2147483647 - 1, -999, -101, -100, -99})
    positions.push_back(ms);
  return positions;
}

TEST(LyricKeyIndex, FindsWhatThePlainSearchFinds) {
  const std::vector<int> positions = Positions();
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.name);
    const QString text = QString::fromUtf16(t.text);
    LyricKeyIndex index;
    index.Build(text);
    int found = 0;
    for (int offset : {-65, -3, -1, 0, 1, 2, 60}) {
      for (int pos : positions) {
        const QString key = LyricKey(pos, offset);
        // A missing key gives -1, and the index must answer the same.
        const qsizetype expected = text.indexOf(key);
        const LyricKeyIndex::Match match = index.Find(pos, offset);
        // Stops at the first difference, as one mistake could otherwise repeat over thousands of
        // combinations.
        ASSERT_EQ(match.at, expected) << "position " << pos << " offset " << offset << " key "
                                      << key.toStdString();
        if (expected >= 0) {
          ASSERT_EQ(match.keyLength, key.size());
          ++found;
        }
      }
    }
    // Guards against a test that passes because both searches find nothing; the empty text and the
    // ten-character one are exempt.
    if (QStringView(t.text).size() > 12) {
      EXPECT_GT(found, 0) << "the text should hold some key";
    }
  }
}

TEST(LyricKeyIndex, KnowsWhetherItWasBuiltFromAText) {
  QString text = QStringLiteral("[00:01.00]a\n");
  LyricKeyIndex index;
  EXPECT_FALSE(index.IsBuiltFrom(text));
  index.Build(text);
  EXPECT_TRUE(index.IsBuiltFrom(text));
  const QString copy = text;  // a copy shares the text: still the same
  EXPECT_TRUE(index.IsBuiltFrom(copy));

  struct Change {
    const char* name;
    std::function<void(QString&)> apply;
  } changes[] = {
      {"a character replaced in place", [](QString& s) { s[4] = u'2'; }},
      {"text appended", [](QString& s) { s += QStringLiteral("[00:02.00]b\n"); }},
      {"cut short", [](QString& s) { s.truncate(3); }},
      {"cleared", [](QString& s) { s.clear(); }},
      {"another text of the same size", [](QString& s) { s = QStringLiteral("[00:09.00]z\n"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    QString changed = text;
    // Built anew for each change, so every edit starts from an index that matches its text.
    index.Build(changed);
    // The string shares its data with the original, so a write detaches it first; the first change
    // turns [00:01.00] into [00:21.00].
    c.apply(changed);
    EXPECT_FALSE(index.IsBuiltFrom(changed));
  }
  index.Clear();
  EXPECT_FALSE(index.IsBuiltFrom(text));
  // The last build held a tag at one second, so -1 here shows that its matches are gone.
  EXPECT_EQ(index.Find(1000, 0).at, -1);
}

}  // namespace
