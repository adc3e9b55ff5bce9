// The current song's information alone, without a window or a clock: the tags count for their own
// song only, a song without a lyric file takes its own lyrics when its tags come, a move's name
// waits for the tags until its bound, a line due meanwhile is held (the newest) and said after
// it, and an answer the user asked for drops the waiting name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "playback/current_song_info.h"

namespace {

using Answer = CurrentSongInfo::Answer;
using Lyrics = Answer::Lyrics;
using Name = Answer::Name;
using LyricsState = CurrentSongInfo::LyricsState;
using NameState = CurrentSongInfo::NameState;

}  // namespace

// Shown when an answer differs.
void PrintTo(const CurrentSongInfo::Answer& a, std::ostream* os) {
  *os << "{lyrics " << static_cast<int>(a.lyrics) << ", tagsTaken " << a.tagsTaken << ", name "
      << static_cast<int>(a.name) << ", line " << (a.line ? a.line->toStdString() : "none")
      << ", armNameWait " << a.armNameWait << "}";
}

namespace {

// Ten events drive seven methods: the pairs for the lyric file, the tags and the move each call
// one method with different arguments.
enum class Event { Start, FileFound, FileMissing, Tags, TagsWithLyrics, Move, MoveNowhere, Line, BoundPasses, Ask };

// One row of a scenario: the event fed in, then the answer and the state expected right after it.
// Move, BoundPasses and Ask do not pass arg on, so their rows leave it empty.
struct Step {
  Event event;
  const char* arg;  // the song's path, or the lyric line
  Answer answer;    // what the window is told to do
  LyricsState lyrics;
  NameState name;
  const char* tagsOf = nullptr;  // the song whose tags Tags() answers; null: none
};

// Turns a row into the matching call. The title is built from arg, so "a" gives "title of a" and
// the test can tell whose tags are being held.
Answer Feed(CurrentSongInfo& info, const Step& step) {
  const QString arg = QString::fromUtf8(step.arg);
  SongTags tags;
  tags.title = "title of " + arg;
  switch (step.event) {
    // SongStarted gives no answer to compare, so an empty one is returned and the Start rows
    // expect kNothing.
    case Event::Start: info.SongStarted(arg); return {};
    case Event::FileFound: return info.LyricFileRead(arg, true);
    case Event::FileMissing: return info.LyricFileRead(arg, false);
    // Only adds timed lyrics, then falls through to the same TagsCame call as plain Tags.
    case Event::TagsWithLyrics: tags.lrcText = "[00:01.00]own"; [[fallthrough]];
    case Event::Tags: return info.TagsCame(arg, tags);
    case Event::Move: return info.Moved(true);
    case Event::MoveNowhere: return info.Moved(false);
    case Event::Line: return info.LyricLineDue(arg);
    case Event::BoundPasses: return info.NameDue();
    case Event::Ask: return info.AnswerAsked();
  }
  // Every listed event returns inside the switch; this covers a value outside the enum.
  return {};
}

const Answer kNothing{};
// Asks the window to start the bounded wait for the tags. BoundPasses stands for the end of that
// wait, so no scenario needs a real clock.
const Answer kArm{.armNameWait = true};
const Answer kTaken{.tagsTaken = true};
const Answer kName{.name = Name::Song};
// A held line together with a name, or with Name::None when the name was dropped and only the line
// is left to say.
Answer Said(Name name, const char* line) { return {.name = name, .line = QString::fromUtf8(line)}; }

TEST(CurrentSongInfo, EventsInOrder) {
  using enum Event;
  // Short names keep the rows readable. File waits for word of the lyric file, ByTags means there
  // is none and the tags must decide, and Done means neither can change the lyrics any more.
  const LyricsState File = LyricsState::FileAwaited, ByTags = LyricsState::TagsAwaited,
                    Done = LyricsState::Settled, NoSong = LyricsState::NoSong;
  // The name's state moves independently of the lyrics' state: a lyric file found during a wait
  // settles the lyrics and leaves the name waiting.
  const NameState Idle = NameState::Idle, Waits = NameState::AwaitingTags;
  // Tags that come before word of the lyric file are taken, but their lyrics are held back until
  // the file is known to be missing. Tags of "a" are kept while "b" plays: Tags() is null for "b"
  // and gives them again once "a" restarts. In the last case starting "b" leaves the name waiting,
  // the second move discards the line "of a", late tags of "a" are ignored, and those of "b"
  // release the name without a line.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a lyric file found is taken; the tags that follow keep it",
       {{Start, "a", kNothing, File, Idle},
        {FileFound, "a", {.lyrics = Lyrics::FromFile}, Done, Idle},
        {TagsWithLyrics, "a", kTaken, Done, Idle, "a"}}},
      {"no lyric file: the song's own lyrics are taken when its tags come",
       {{Start, "a", kNothing, File, Idle},
        {FileMissing, "a", kNothing, ByTags, Idle},
        {TagsWithLyrics, "a", {.lyrics = Lyrics::FromTags, .tagsTaken = true}, Done, Idle, "a"}}},
      {"no lyric file, the tags known already: their lyrics at once",
       {{Start, "a", kNothing, File, Idle},
        {TagsWithLyrics, "a", kTaken, File, Idle, "a"},
        {FileMissing, "a", {.lyrics = Lyrics::FromTags}, Done, Idle, "a"}}},
      {"no lyric file and tags without lyrics: the text stays",
       {{Start, "a", kNothing, File, Idle},
        {FileMissing, "a", kNothing, ByTags, Idle},
        {Tags, "a", kTaken, Done, Idle, "a"}}},
      {"another song's file and tags are dropped",
       {{Start, "a", kNothing, File, Idle},
        {FileFound, "b", kNothing, File, Idle},
        {TagsWithLyrics, "b", kNothing, File, Idle},
        {Start, "b", kNothing, File, Idle},
        {TagsWithLyrics, "a", kNothing, File, Idle}}},
      {"the tags count for their song only, and again when it starts again",
       {{Start, "a", kNothing, File, Idle},
        {Tags, "a", kTaken, File, Idle, "a"},
        {Start, "b", kNothing, File, Idle},
        {Start, "a", kNothing, File, Idle, "a"}}},
      {"nothing started: nothing is taken",
       {{FileFound, "", kNothing, NoSong, Idle}, {Tags, "", kNothing, NoSong, Idle}}},
      {"a move's name waits for the tags and is said with them",
       {{Start, "a", kNothing, File, Idle},
        {Move, "", kArm, File, Waits},
        {FileFound, "a", {.lyrics = Lyrics::FromFile}, Done, Waits},
        {Tags, "a", {.tagsTaken = true, .name = Name::Song}, Done, Idle, "a"}}},
      {"a move to a song whose tags are known says it at once",
       {{Start, "a", kNothing, File, Idle},
        {Tags, "a", kTaken, File, Idle, "a"},
        {Move, "", kName, File, Idle, "a"}}},
      {"a move that found no song says so at once",
       {{MoveNowhere, "", {.name = Name::NoSongOpen}, NoSong, Idle}}},
      {"the bound passes: the name is said from what is known; the tags come later, unsaid",
       {{Start, "a", kNothing, File, Idle},
        {Move, "", kArm, File, Waits},
        {BoundPasses, "", kName, File, Idle},
        {BoundPasses, "", kNothing, File, Idle},
        {Tags, "a", kTaken, File, Idle, "a"}}},
      {"lines due while the name waits: the newest is held and said after the name",
       {{Start, "a", kNothing, File, Idle},
        {Move, "", kArm, File, Waits},
        {Line, "one", kNothing, File, Waits},
        {Line, "two", kNothing, File, Waits},
        {Tags, "a", {.tagsTaken = true, .name = Name::Song, .line = "two"}, File, Idle, "a"},
        {Line, "three", {.line = "three"}, File, Idle, "a"}}},
      {"the bound passes with a line held: the name, then the line",
       {{Start, "a", kNothing, File, Idle},
        {Move, "", kArm, File, Waits},
        {Line, "one", kNothing, File, Waits},
        {BoundPasses, "", Said(Name::Song, "one"), File, Idle}}},
      {"an answer asked for drops the waiting name; a held line comes before the answer",
       {{Start, "a", kNothing, File, Idle},
        {Move, "", kArm, File, Waits},
        {Line, "one", kNothing, File, Waits},
        {Ask, "", Said(Name::None, "one"), File, Idle},
        {Tags, "a", kTaken, File, Idle, "a"},
        {Ask, "", kNothing, File, Idle, "a"}}},
      {"a new move drops the earlier move's name and its held line",
       {{Start, "a", kNothing, File, Idle},
        {Move, "", kArm, File, Waits},
        {Line, "of a", kNothing, File, Waits},
        {Start, "b", kNothing, File, Waits},
        {Move, "", kArm, File, Waits},
        {Tags, "a", kNothing, File, Waits},
        {Tags, "b", {.tagsTaken = true, .name = Name::Song}, File, Idle, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per scenario, so no state leaks between them; the steps inside one share it,
    // since each row builds on those before.
    CurrentSongInfo info;
    int n = 0;
    for (const Step& step : c.steps) {
      // Counted from 1. Many rows look alike, so the number is what identifies the failing one.
      SCOPED_TRACE("step " + std::to_string(++n));
      // Feeding comes first, because the checks below describe the state after the event. They do
      // not stop the test, so one wrong step reports its answer, both states and its tags
      // together.
      EXPECT_EQ(Feed(info, step), step.answer);
      EXPECT_EQ(info.CurrentLyricsState(), step.lyrics);
      EXPECT_EQ(info.CurrentNameState(), step.name);
      const SongTags* tags = info.Tags();
      // No tags compares as an empty title on both sides. That cannot hide held tags, because the
      // titles made by Feed begin with "title of " and so are not empty.
      EXPECT_EQ(tags ? tags->title : QString(),
                step.tagsOf ? "title of " + QString::fromUtf8(step.tagsOf) : QString());
    }
  }
}

}  // namespace
