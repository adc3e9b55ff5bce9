// Replies of the speech service read from bytes as they arrive: whole replies in any chunking,
// the bytes after them kept, and a reply past the limit refused.
#include "platform/sapi5/ssip_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sapi5::SsipReplyReader;
using State = SsipReplyReader::State;

namespace {

struct ReplyCase {
  const char* name;
  std::vector<std::string> chunks;
  size_t limit;
  State state;
  std::string reply;
  std::string rest;
};

const ReplyCase kReplyCases[] = {
    {"one line", {"200 OK\r\n"}, 100, State::kComplete, "200 OK\r\n", ""},
    {"data lines then the last", {"249-a\tb\tnone\r\n249-c\td\tnone\r\n249 OK\r\n"}, 100,
     State::kComplete, "249-a\tb\tnone\r\n249-c\td\tnone\r\n249 OK\r\n", ""},
    {"split anywhere", {"24", "9-a\r", "\n249", " O", "K\r\n"}, 100, State::kComplete,
     "249-a\r\n249 OK\r\n", ""},
    {"an event after the reply is kept", {"200 OK\r\n702-1\r\n"}, 100, State::kComplete,
     "200 OK\r\n", "702-1\r\n"},
    {"no last line yet", {"249-a\r\n249-b\r\n"}, 100, State::kIncomplete, "", ""},
    {"short lines are not the last", {"OK\r\n", "20 \r\n"}, 100, State::kIncomplete, "", ""},
    {"past the limit", {"249-aaaaaaaaaa\r\n", "249-bbbbbbbbbb\r\n", "249 OK\r\n"}, 20,
     State::kTooLarge, "", ""},
    {"exactly the limit", {"249-a\r\n249 OK\r\n"}, 15, State::kComplete, "249-a\r\n249 OK\r\n", ""},
    {"a line without end past the limit", {std::string(64, 'x'), std::string(64, 'y')}, 100,
     State::kTooLarge, "", ""},
};

TEST(SsipReplyReader, ReadsWholeRepliesWithinTheLimit) {
  for (const ReplyCase& c : kReplyCases) {
    SCOPED_TRACE(c.name);
    SsipReplyReader reader(c.limit);
    for (const std::string& chunk : c.chunks) reader.Feed(chunk);
    EXPECT_EQ(reader.GetState(), c.state);
    if (c.state == State::kComplete) {
      EXPECT_EQ(reader.Reply(), c.reply);
      EXPECT_EQ(reader.Rest(), c.rest);
    }
  }
}

// An endless reply fed in small chunks stops at the limit; the reader never holds more.
TEST(SsipReplyReader, AnEndlessReplyStopsAtTheLimit) {
  const size_t limit = 4 * 1024 * 1024;
  SsipReplyReader reader(limit);
  const std::string line = "249-Voice+Variant\tzz\tVariant\r\n";
  size_t fed = 0;
  while (reader.Feed(line) == State::kIncomplete) {
    fed += line.size();
    ASSERT_LE(fed, limit);
  }
  EXPECT_EQ(reader.GetState(), State::kTooLarge);
  EXPECT_EQ(reader.Feed("249 OK\r\n"), State::kTooLarge);
  EXPECT_TRUE(reader.Reply().empty());
}

}  // namespace
