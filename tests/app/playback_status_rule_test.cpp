// The media interface's status rule alone: the mode as it is, but Playing only once the song's
// clock has run, and until then what was said before.
#include <gtest/gtest.h>

#include <vector>

#include "app/playback_status_rule.h"

namespace {

TEST(PlaybackStatusRule, PlayingOnlyOnceThePositionMoves) {
  struct Reading {
    const char* song;
    const char16_t* mode;
    qint64 positionMs;
    const char* said;  // what the rule answers, which is then what was said
  };
  const std::vector<Reading> run = {
      {"", u"", 0, "Stopped"},             // nothing open
      {"a", u"playing", 300, "Stopped"},   // just started: not yet
      {"a", u"playing", 300, "Stopped"},   // still standing
      {"a", u"playing", 310, "Playing"},   // its clock runs
      {"a", u"paused", 900, "Paused"},
      {"a", u"playing", 900, "Paused"},    // resumed, not yet moving
      {"a", u"playing", 950, "Playing"},
      {"b", u"playing", 300, "Playing"},   // the next song: what was said before, until it moves
      {"b", u"playing", 300, "Playing"},
      {"b", u"stopped", 300, "Stopped"},
      {"b", u"playing", 300, "Stopped"},   // play from the stop place
      {"b", u"playing", 400, "Playing"},
      {"c", u"playing", 0, "Playing"},
      {"", u"", 0, "Stopped"},
  };
  PlaybackStatusRule rule;
  QString said = QStringLiteral("Stopped");
  for (size_t i = 0; i < run.size(); ++i) {
    const Reading& r = run[i];
    said = rule.Status(QString::fromLatin1(r.song), QStringView(r.mode), r.positionMs, said);
    EXPECT_EQ(said, QString::fromLatin1(r.said)) << "reading " << i;
  }
}

}  // namespace
