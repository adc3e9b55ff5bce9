// What is said of a stream from the network as the ticks read it: buffering once, a lost
// connection once per loss, each new title.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "playback/station_watch.h"

namespace {

StreamState Station(const char16_t* title = u"", bool buffering = false, bool reconnecting = false) {
  StreamState s;
  s.address = s.live = true;
  s.seekable = false;
  s.station = u"Test Radio";
  s.title = title;
  s.buffering = buffering;
  s.reconnecting = reconnecting;
  return s;
}

TEST(StationWatch, SaysEachThingOnce) {
  struct Step {
    StreamState now;
    StationNews news;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a local file says nothing", {{StreamState{}, {}}, {StreamState{}, {}}}},
      {"buffering is said once, not per fill",
       {{Station(u"", true), {true, false, std::nullopt}},
        {Station(u"", true), {}},
        {Station(), {}},
        {Station(u"", true), {}}}},
      {"each new title once, the same title not again",
       {{Station(u"First"), {false, false, QString("First")}},
        {Station(u"First"), {}},
        {Station(u"Second"), {false, false, QString("Second")}}}},
      {"a lost connection once however many tries, and buffering is news after it",
       {{Station(u"", true), {true, false, std::nullopt}},
        {Station(u"", false, true), {false, true, std::nullopt}},
        {Station(u"", true, true), {}},
        {Station(u"", true), {true, false, std::nullopt}},
        {Station(u"", false, true), {false, true, std::nullopt}}}},
  };
  for (const Case& c : cases) {
    StationWatch watch;
    int step = 0;
    for (const Step& s : c.steps) {
      EXPECT_EQ(watch.Look(s.now), s.news) << c.name << ", step " << step;
      ++step;
    }
  }
}

TEST(StationWatch, AnotherSongStartsAfresh) {
  StationWatch watch;
  watch.Look(Station(u"Title", true));
  watch.Watch(true);
  EXPECT_EQ(watch.Current(), StreamState{});
  EXPECT_EQ(watch.Look(Station(u"Title", true)), (StationNews{true, false, QString("Title")}));
}

// The time shown while a station plays: once a second, hours from the first hour; a song with a
// length, and a station that closed, show none (said once).
TEST(StationWatch, ShowsHowLongAStationHasPlayed) {
  StreamState songFile = Station();
  songFile.live = false;
  const struct {
    StreamState now;
    qint64 playedMs;
    std::optional<QString> shown;
  } steps[] = {
      {Station(), 0, QString("已播放 0:00")},
      {Station(), 999, std::nullopt},
      {Station(), 65000, QString("已播放 1:05")},
      {Station(), 65400, std::nullopt},
      {Station(), 3600000 + 62000, QString("已播放 1:01:02")},
      {StreamState{}, 0, QString()},
      {StreamState{}, 0, std::nullopt},
      {songFile, 5000, std::nullopt},
  };
  StationWatch watch;
  watch.Watch(true);
  int step = 0;
  for (const auto& s : steps) {
    watch.Look(s.now);
    EXPECT_EQ(watch.ShownTime(s.playedMs), s.shown) << "step " << step++;
  }
}

}  // namespace
