// The record of what a voice has handed to the speech service and has not ended, by table: texts
// whose id comes late, end notices that come before the id, the voice's own cancel, refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sapi5/spoken_texts.h"

namespace {

using Texts = sapi5::SpokenTexts<std::string>;

TEST(SpokenTexts, ATextIsPendingFromItsHandOverToItsEnd) {
  // Steps on one text, handed over as ticket 1 (late) or taken at once as id 7.
  enum class Step { TakenAsId7, HandedLate, IdArrives7, Refused, EndOf7, CancelOf7, EndOfOther, Clear };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool pending;       // after the steps
    int endsReported;   // how many steps answered ended
    bool retake;        // an answer to say again was answered
  } cases[] = {
      {"taken, not ended", {Step::TakenAsId7}, true, 0, false},
      {"taken and spoken", {Step::TakenAsId7, Step::EndOf7}, false, 1, false},
      {"another text's end", {Step::TakenAsId7, Step::EndOfOther}, true, 0, false},
      {"late, id not come", {Step::HandedLate}, true, 0, false},
      {"late, then its id", {Step::HandedLate, Step::IdArrives7}, true, 0, false},
      {"late, id, end", {Step::HandedLate, Step::IdArrives7, Step::EndOf7}, false, 1, false},
      {"late, end before the id", {Step::HandedLate, Step::EndOf7, Step::IdArrives7}, false, 1, false},
      {"late, cut before the id", {Step::HandedLate, Step::CancelOf7, Step::IdArrives7}, false, 1, true},
      {"late, refused late", {Step::HandedLate, Step::Refused}, false, 1, false},
      {"late, cancelled by the voice", {Step::HandedLate, Step::Clear, Step::IdArrives7, Step::EndOf7}, false, 0, false},
      {"taken, cut at its start", {Step::TakenAsId7, Step::CancelOf7}, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texts texts;
    int ticket = 0;
    int ends = 0;
    bool retake = false;
    const auto note = [&](const Texts::End& end) {
      ends += end.ended;
      retake = retake || end.retake.has_value();
    };
    for (Step step : c.steps) {
      switch (step) {
        case Step::TakenAsId7: texts.Taken(7, "answer", true); break;
        case Step::HandedLate:
          ticket = texts.NewTicket();
          texts.Handed(ticket, "answer", true);
          break;
        case Step::IdArrives7: note(texts.Arrived(ticket, 7)); break;
        case Step::Refused: note(texts.Arrived(ticket, -1)); break;
        case Step::EndOf7: note(texts.Ended(7, false)); break;
        case Step::CancelOf7: note(texts.Ended(7, true)); break;
        case Step::EndOfOther: note(texts.Ended(8, false)); break;
        case Step::Clear: texts.Clear(); break;
      }
    }
    EXPECT_EQ(texts.Pending(), c.pending);
    EXPECT_EQ(ends, c.endsReported);
    EXPECT_EQ(retake, c.retake);
  }
}

}  // namespace
