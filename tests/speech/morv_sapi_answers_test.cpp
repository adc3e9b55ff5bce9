// The facade's rule for answers and lyric lines, by table over an engine whose texts end when the
// test says: an answer is heard whole, a line that comes meanwhile waits (the newest only), an
// answer still cuts off what was before it.
#include "speech/morv_sapi.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "speech/fake_engine.h"

namespace {

std::string AnswerUtf8(const char16_t* text) { return QString::fromStdU16String(text ? text : u"").toStdString(); }

// Speaks one text at a time; "cut" marks a queue-0 text stopping one still spoken. A text cut
// off leaves a late end notice behind, as the real engines' queued notices do.
class TalkingEngine : public xqtest::FakeEngine, public CMorvSpeechKinds {
public:
  TalkingEngine() : FakeEngine({u"Anna"}) {}

  int SpeakKind(const char16_t* text, int queue, SpeechKind kind) override {
    if (queue == 0) CutAll();
    said.push_back((kind == SpeechKind::kLyricLine ? "line:" : "answer:") + AnswerUtf8(text));
    saying.push_back(AnswerUtf8(text));
    return 1;
  }
  int Speak(const char16_t* text, int queue) override { return SpeakKind(text, queue, SpeechKind::kStatus); }
  int SpeedUp() override { return SpeakKind(u"51加快", 0, SpeechKind::kStatus); }
  int Stop() override {
    CutAll();
    return 1;
  }
  bool Speaking() override { return !saying.empty(); }
  void SetEndListener(std::function<void()> fn) override { listener = std::move(fn); }

  // The text being spoken comes to its end.
  void EndOne() {
    if (!saying.empty()) saying.pop_front();
    if (listener) listener();
  }
  // A late notice of a text cut off earlier.
  void LateNotice() {
    if (lateNotices > 0 && listener) {
      --lateNotices;
      listener();
    }
  }

  std::vector<std::string> said;
  std::deque<std::string> saying;
  int lateNotices = 0;
  std::function<void()> listener;

private:
  void CutAll() {
    if (saying.empty()) return;
    said.push_back("cut");
    lateNotices += int(saying.size());
    saying.clear();
  }
};

TEST(MorvSapiAnswers, ALyricLineNeverCutsOffAnAnswer) {
  // Steps: "A:x" an answer, "L:x" a lyric line, "U" a speed step (its status text is an
  // answer), "E" the text being spoken ends, "N" a late notice of a text cut off, "S" Stop,
  // "T:ms" time passes.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> said;
  } cases[] = {
      {"a line within the answer's time waits for its end",
       {"A:sunrise", "L:credits", "E"}, {"answer:sunrise", "line:credits"}},
      {"a line after the answer has ended is spoken at once",
       {"A:sunrise", "E", "L:first line"}, {"answer:sunrise", "line:first line"}},
      {"an answer cuts off the line before it",
       {"L:first line", "A:sunrise"}, {"line:first line", "cut", "answer:sunrise"}},
      {"a newer answer replaces an older one, and the line waits for the newer",
       {"A:sunrise", "A:moonrise", "L:credits", "E"},
       {"answer:sunrise", "cut", "answer:moonrise", "line:credits"}},
      {"of two lines waiting only the newer is spoken",
       {"A:sunrise", "L:one", "L:two", "E", "E"}, {"answer:sunrise", "line:two"}},
      {"the late notice of a cut line does not end the answer",
       {"L:one", "A:sunrise", "N", "L:two"}, {"line:one", "cut", "answer:sunrise"}},
      {"a speed step's status text is an answer",
       {"U", "L:one", "E"}, {"answer:51加快", "line:one"}},
      {"Stop drops the waiting line", {"A:sunrise", "L:one", "S", "E"}, {"answer:sunrise", "cut"}},
      {"an answer whose end never comes holds lines back only until its bound",
       {"A:sunrise", "L:one", "T:6000", "L:two", "T:1000", "L:three"},
       {"answer:sunrise", "cut", "line:three"}},
      {"lines follow one another as the lyric step asks (queue 0)",
       {"L:one", "L:two"}, {"line:one", "cut", "line:two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* engine = new TalkingEngine;
    CMorvSAPI speech;
    speech.SetEngineFactories([engine] { return std::unique_ptr<CMorvSAPIBase>(engine); }, nullptr);
    std::chrono::steady_clock::time_point now{};
    speech.SetClock([&now] { return now; });
    ASSERT_EQ(speech.Init(), 1);
    for (const std::string& step : c.steps) {
      const std::u16string text = QString::fromStdString(step.size() > 2 ? step.substr(2) : "").toStdU16String();
      switch (step[0]) {
        case 'A': EXPECT_EQ(speech.Speak(text.c_str(), 0), 1); break;
        case 'L': EXPECT_EQ(speech.Speak(text.c_str(), 0, SpeechKind::kLyricLine), 1); break;
        case 'U': speech.SpeedUp(); break;
        case 'E': engine->EndOne(); break;
        case 'N': engine->LateNotice(); break;
        case 'S': speech.Stop(); break;
        case 'T': now += std::chrono::milliseconds(std::stoi(step.substr(2))); break;
      }
    }
    EXPECT_EQ(engine->said, c.said);
  }
}

// An engine that cannot tell when its texts end (no kinds) speaks every line at once, as before.
TEST(MorvSapiAnswers, AnEngineWithoutEndNoticesHoldsNothingBack) {
  auto* engine = new xqtest::FakeEngine({u"Anna"});
  CMorvSAPI speech;
  speech.SetEngineFactories([engine] { return std::unique_ptr<CMorvSAPIBase>(engine); }, nullptr);
  ASSERT_EQ(speech.Init(), 1);
  speech.Speak(u"sunrise", 0);
  speech.Speak(u"credits", 0, SpeechKind::kLyricLine);
  EXPECT_EQ(engine->spoken, (std::vector<std::u16string>{u"sunrise", u"credits"}));
}

}  // namespace
