// The command parser on a table of good and bad command strings.
#include <gtest/gtest.h>

#include <string>

#include "platform/mci/mci_command.h"

namespace {

// Runs ParseMciCommand over two tables: strings that have to parse, and strings that have to be
// refused. A GoodCase row holds one string and the four fields it must yield; a refused string
// needs no more than its text, because the parser then returns an empty optional. Together the
// tables pin the grammar down as exact, with fixed case, single spaces and nothing before or after
// the form. No channel or device takes part.
struct GoodCase {
  std::u16string text;
  MciVerb verb;
  std::u16string path;
  // The number as sent, 0 for the forms without one. The parser does not clamp: a seek to -4700
  // and a volume of 1050 come through unchanged.
  int64_t number;
  bool notify = false;
};

TEST(MciCommandTest, AcceptsEachOfTheForms) {
  // The form is decided by how the string ends, and the path is what remains between head and
  // tail. In the open of three quotes, the first belongs to the head and the last to the tail,
  // which leaves one quote as the path.
  const GoodCase cases[] = {
      {u"open \"/music/a.mp3\" alias sound", MciVerb::Open, u"/music/a.mp3", 0},
      {u"open \"C:\\歌曲\\晴天 #1 100% what?.wma\" alias sound", MciVerb::Open,
       u"C:\\歌曲\\晴天 #1 100% what?.wma", 0},
      {u"open \"it's alias sound\" alias sound", MciVerb::Open, u"it's alias sound", 0},
      {u"open \"relative.wav\" alias sound", MciVerb::Open, u"relative.wav", 0},
      // The path is all between the fixed head and tail, quotes and all.
      {u"open \"a\"b.mp3\" alias sound", MciVerb::Open, u"a\"b.mp3", 0},
      {u"open \"x\" alias sound\" alias sound", MciVerb::Open, u"x\" alias sound", 0},
      {u"open \"\"\" alias sound", MciVerb::Open, u"\"", 0},
      {u"open \"a.mp3\" type waveaudio\" alias sound", MciVerb::Open, u"a.mp3\" type waveaudio", 0},
      // The notify form; a path cannot move an open from one form to the other.
      {u"open \"/music/a.mp3\" alias sound notify", MciVerb::Open, u"/music/a.mp3", 0, true},
      {u"open \"a\" alias sound notify\" alias sound", MciVerb::Open, u"a\" alias sound notify", 0},
      {u"open \"a\" alias sound\" alias sound notify", MciVerb::Open, u"a\" alias sound", 0, true},
      {u"close sound", MciVerb::Close, u"", 0},
      {u"play sound", MciVerb::Play, u"", 0},
      {u"pause sound", MciVerb::Pause, u"", 0},
      {u"resume sound", MciVerb::Resume, u"", 0},
      {u"seek sound to 300", MciVerb::Seek, u"", 300},
      {u"seek sound to 0", MciVerb::Seek, u"", 0},
      {u"seek sound to -4700", MciVerb::Seek, u"", -4700},
      {u"seek sound to 2147483647", MciVerb::Seek, u"", 2147483647},
      {u"seek sound to -2147483648", MciVerb::Seek, u"", -2147483648LL},
      {u"status sound position", MciVerb::StatusPosition, u"", 0},
      {u"status sound length", MciVerb::StatusLength, u"", 0},
      {u"status sound mode", MciVerb::StatusMode, u"", 0},
      {u"status sound volume", MciVerb::StatusVolume, u"", 0},
      {u"setaudio sound volume to 1000", MciVerb::SetVolume, u"", 1000},
      {u"setaudio sound volume to -50", MciVerb::SetVolume, u"", -50},
      {u"setaudio sound volume to 1050", MciVerb::SetVolume, u"", 1050},
  };
  for (const GoodCase& c : cases) {
    // Narrowing each character to char garbles the Chinese path, but this text is a label in
    // failure output and is not compared.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const auto parsed = ParseMciCommand(c.text);
    // Has to be fatal, since the lines below dereference the optional. The price is that the rows
    // after a failing one are not run.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->verb, c.verb);
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->number, c.number);
    EXPECT_EQ(parsed->notify, c.notify);
  }
}

TEST(MciCommandTest, RefusesEverythingElse) {
  // The limits are tried one step outside the 32-bit range, 2147483648 and -2147483649, whose
  // neighbours inside it are accepted above. The row of twenty nines does not fit 64 bits either,
  // so an overflow has to be noticed and not wrapped.
  const std::u16string cases[] = {
      u"",
      u"sound",
      u"play",
      u"play music",             // another alias
      u"play sound2",
      u"play sound ",            // trailing space
      u" play sound",
      u"play  sound",
      u"Play Sound",             // forms are exact, case included
      u"PLAY SOUND",
      u"play sound wait",        // no waiting variants; only the open notifies
      u"play sound notify",
      u"play sound from 0",
      u"stop sound",
      u"status sound",
      u"status sound ready",
      u"status sound position track 1",
      u"set sound time format ms",
      u"seek sound to",
      u"seek sound to ",
      u"seek sound to start",
      u"seek sound to end",
      u"seek sound to 3oo",
      u"seek sound to 300 ",
      u"seek sound to +300",
      u"seek sound to --3",
      u"seek sound to -",
      u"seek sound to 1e3",
      u"seek sound to ３００",     // full-width digits
      u"seek sound to 2147483648",  // beyond the range of %d
      u"seek sound to -2147483649",
      u"seek sound to 99999999999999999999",
      u"setaudio sound volume to",
      u"setaudio sound volume to x",
      u"setaudio sound volume 500",
      u"setaudio music volume to 500",
      u"open \"\" alias sound",                        // no path
      u"open \"\" alias sound notify",
      u"open a.mp3 alias sound",                       // no quotes
      u"open \"a.mp3\" alias music",                   // another alias
      u"open \"a.mp3\" alias sound type mpegvideo",
      u"open \"a.mp3\" type waveaudio alias sound",
      u"open \"a.mp3\"alias sound",
      u"open \"a.mp3 alias sound",
      u"open \"a.mp3\" alias sound\"",
      u"open \"a.mp3\" alias sound\" alias music",
      u"close sound; play sound",
      u"close all",
  };
  for (const std::u16string& text : cases) {
    // Not fatal, so one run reports every string that is wrongly accepted.
    EXPECT_FALSE(ParseMciCommand(text).has_value()) << std::string(text.begin(), text.end());
  }
}

}  // namespace
