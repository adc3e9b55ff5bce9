// The text-to-speech objects over real eSpeak NG, with the speech captured to a WAV file through
// XQPLAYER_SPEECH_SINK: what is spoken, how long it lasts, and the notifications.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sapi4/tts_espeak.h"
#include "support/temp_env.h"

namespace {

constexpr double kEspeakRate = 22050;
constexpr qint64 kEspeakWavHeader = 44;

struct CountingSink : ITtsNotifySink {
  void AudioStart(uint64_t) override {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    ++starts;
  }
  void AudioStop(uint64_t) override {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    ++stops;
  }
  void TextEnded(uint64_t) override { ++ends; }
  int starts = 0;
  int stops = 0;
  int ends = 0;
};

struct CountingBufSink : ITtsBufNotifySink {
  void TextDataStarted(uint64_t) override { ++started; }
  void TextDataDone(uint64_t) override { ++done; }
  int started = 0;
  int done = 0;
};

// Stands in for the speech service's eSpeak NG module while a screen reader runs.
struct FakeRelay : EspeakRelay {
  bool Active() const override { return active; }
  bool Speak(const std::string& utf8, const EspeakRelayVoice& voice, bool passing) override {
    texts.push_back(utf8);
    voices.push_back(voice);
    passings.push_back(passing);
    return takes;
  }
  void Cancel() override { ++cancels; }
  void Pause() override {}
  void Resume() override {}
  bool Speaking() const override { return speaking; }
  void SetListeners(Listeners listeners) override {
    textEnded = std::move(listeners.textEnded);
    readerStarted = std::move(listeners.readerStarted);
  }
  void SetPlayerSpeaking(bool on) override { playerSpeaking = on; }
  bool speaking = false;
  bool playerSpeaking = false;
  std::function<void()> textEnded;
  std::function<void()> readerStarted;
  bool active = false;
  bool takes = true;
  std::vector<std::string> texts;
  std::vector<EspeakRelayVoice> voices;
  std::vector<bool> passings;
  int cancels = 0;
};

class TtsEspeakTest : public ::testing::Test {
protected:
  void SetUp() override { UseLocale("en_US.UTF-8"); }
  void TearDown() override { qputenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true"); }

  static void UseLocale(const char* lang) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    setenv("LANG", lang, 1);
  }

  // Opens mode 1 of a fresh enumerator, capturing to a new WAV file (paced in real time when
  // sync). A file holds one run: the encoder does not start a second one cleanly.
  void Open(bool sync) {
    central.reset();
    wav = dir.filePath(QString("speech%1.wav").arg(++files));
    qputenv("XQPLAYER_SPEECH_SINK",
            QString("%1wavenc ! filesink location=\"%2\"")
                .arg(sync ? "identity sync=true ! " : "", wav)
                .toUtf8());
    modes = runtime->CreateEnum();
    ASSERT_NE(modes, nullptr);
    TtsModeInfo first;
    unsigned fetched = 0;
    ASSERT_EQ(modes->Next(1, &first, &fetched), kTtsOk);
    firstMode = first;
    dest = runtime->CreateAudioDest();
    ASSERT_NE(dest, nullptr);
    ASSERT_EQ(modes->Select(first.modeId, &central, dest), kTtsOk);
    ASSERT_EQ(dest->DeviceNumSet(0), kTtsOk);
    ASSERT_EQ(central->QueryAttributes(&attributes), kTtsOk);
    ASSERT_EQ(central->Register(&sink, &key), kTtsOk);
  }

  void Say(const std::u16string& text) {
    ASSERT_EQ(central->TextData(text.c_str(), uint32_t(2 * text.size() + 2), &bufSink, 0), kTtsOk);
  }

  // Speaks text to its end; the seconds of sound captured.
  double SpokenSeconds(const std::u16string& text) {
    const int stopsBefore = sink.stops;
    Say(text);
    EXPECT_TRUE(xqtest::WaitFor([&] { return sink.stops > stopsBefore; }, 15000));
    return CapturedSeconds();
  }
  double CapturedSeconds() const { return (QFileInfo(wav).size() - kEspeakWavHeader) / 2 / kEspeakRate; }
  // Share of 10 ms windows of the capture that are clearly not silence.
  double VoicedShare() const {
    QFile f(wav);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray data = f.readAll().mid(kEspeakWavHeader);
    const auto* pcm = reinterpret_cast<const int16_t*>(data.constData());
    const size_t n = size_t(data.size()) / 2, window = 220;
    size_t voiced = 0, windows = 0;
    for (size_t at = 0; at + window <= n; at += window, ++windows) {
      double sum = 0;
      for (size_t i = at; i < at + window; ++i) sum += double(pcm[i]) * pcm[i];
      if (std::sqrt(sum / window) > 300) ++voiced;
    }
    return windows ? double(voiced) / windows : 0;
  }

  QTemporaryDir dir;
  QString wav;
  int files = 0;
  std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
  std::unique_ptr<ITtsRuntime> runtime = MakeEspeakTtsRuntime(relay);
  std::unique_ptr<ITtsEnum> modes;
  TtsModeInfo firstMode;
  std::shared_ptr<IAudioDest> dest;
  std::unique_ptr<ITtsCentral> central;  // released first (see the destructor): it reports to the sinks
  ITtsAttributes* attributes = nullptr;
  CountingSink sink;
  CountingBufSink bufSink;
  uint32_t key = 0;

  ~TtsEspeakTest() override { central.reset(); }
};

TEST_F(TtsEspeakTest, ALineIsSpokenToTheSinkWithAPlausibleLength) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  EXPECT_EQ(firstMode.modeName, u"English (America)");
  const double seconds = SpokenSeconds(u"The quick brown fox jumps over the lazy dog.");
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 6.0);
  EXPECT_GT(VoicedShare(), 0.4);
  EXPECT_EQ(sink.starts, 1);
  EXPECT_EQ(sink.stops, 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return bufSink.done == 1; }));
  EXPECT_EQ(bufSink.started, 1);
}

// While the relay is active, texts go through it with the open voice and its settings, and
// nothing sounds on eSpeak NG's own output (here the XQPLAYER_SPEECH_SINK output, which stands
// for the default one); a relay that cannot take a text, or one no longer active, leaves it to
// the own output.
TEST_F(TtsEspeakTest, WhileTheRelayIsActiveTextsGoThroughIt) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  relay->active = true;
  ASSERT_EQ(attributes->SpeedSet(300), kTtsOk);
  ASSERT_EQ(attributes->VolumeSet(150), kTtsOk);
  const std::u16string line = u"a lyric line", status = u"a status text";
  ASSERT_EQ(central->TextData(line.c_str(), uint32_t(2 * line.size() + 2), &bufSink, kTtsTextPassing), kTtsOk);
  ASSERT_NO_FATAL_FAILURE(Say(status));
  EXPECT_EQ(relay->texts, (std::vector<std::string>{"a lyric line", "a status text"}));
  EXPECT_EQ(relay->passings, (std::vector<bool>{true, false}));
  ASSERT_EQ(relay->voices.size(), 2u);
  EXPECT_EQ(relay->voices[0].identifier, firstMode.modeId);
  EXPECT_EQ(relay->voices[0].name, "English (America)");
  EXPECT_EQ(relay->voices[0].wordsPerMinute, 300u);
  EXPECT_EQ(relay->voices[0].volume, 150u);
  EXPECT_EQ(relay->voices[0].pitch, 50u);
  EXPECT_TRUE(xqtest::WaitFor([&] { return bufSink.done == 2; }));
  ASSERT_EQ(central->AudioReset(), kTtsOk);
  EXPECT_EQ(relay->cancels, 1) << "a reset must stop what the relay speaks of ours";
  EXPECT_EQ(sink.starts, 0) << "the own output spoke while the relay was active";

  relay->takes = false;
  ASSERT_NO_FATAL_FAILURE(Say(u"the relay cannot take this"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return sink.stops == 1; }, 15000)) << "not spoken on the own output";

  relay->active = false;
  relay->takes = true;
  const size_t asked = relay->texts.size();
  ASSERT_NO_FATAL_FAILURE(Say(u"no screen reader now"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return sink.stops == 2; }, 15000)) << "not spoken on the own output";
  EXPECT_EQ(relay->texts.size(), asked);
}

TEST_F(TtsEspeakTest, AHigherSpeedIsShorter) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const std::u16string text = u"Speech at the slowest and at the fastest speed.";
  ASSERT_EQ(attributes->SpeedSet(kTtsMinSpeed), kTtsOk);
  const double slow = SpokenSeconds(text);
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_EQ(attributes->SpeedSet(kTtsMaxSpeed), kTtsOk);
  const double fast = SpokenSeconds(text);
  EXPECT_LT(fast, slow * 0.5) << slow << " s against " << fast << " s";
}

TEST_F(TtsEspeakTest, RangesAreESpeakNGsOwnReachedThroughTheExtremes) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  uint32_t speed, volume;
  uint16_t pitch;
  attributes->SpeedSet(kTtsMaxSpeed);
  attributes->PitchSet(kTtsMaxPitch);
  attributes->VolumeSet(kTtsMaxVolume);
  attributes->SpeedGet(&speed);
  attributes->PitchGet(&pitch);
  attributes->VolumeGet(&volume);
  EXPECT_EQ(speed, 450u);
  EXPECT_EQ(pitch, 100);
  EXPECT_EQ(volume, 200u);
  attributes->SpeedSet(kTtsMinSpeed);
  attributes->SpeedGet(&speed);
  EXPECT_EQ(speed, 80u);
}

TEST_F(TtsEspeakTest, AudioResetCutsTheLineAtOnceAndDropsQueuedText) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  Say(u"This line is long enough to last for several seconds when it is spoken to its very end, "
      u"so that stopping it early leaves only a small part of it behind.");
  Say(u"A second line waits behind the first.");
  ASSERT_TRUE(xqtest::WaitFor([&] { return sink.starts == 1; }, 10000));
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(central->AudioReset(), kTtsOk);
  ASSERT_TRUE(xqtest::WaitFor([&] { return sink.stops == 1; }));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_LT(CapturedSeconds(), 2.0);
  ASSERT_TRUE(xqtest::WaitFor([&] { return bufSink.done == 2; })) << "both texts are finished";
  EXPECT_EQ(bufSink.started, 1) << "the queued one never began";
  EXPECT_EQ(sink.starts, 1);
}

// A text is spoken until its audio has played out, not merely synthesised; the relay is told
// while the player speaks, so that a screen reader that starts is looked for closely then.
TEST_F(TtsEspeakTest, ATextIsSpeakingUntilItsAudioHasPlayedOut) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  EXPECT_FALSE(central->Speaking());
  Say(u"A status text of a second or two.");
  EXPECT_TRUE(central->Speaking());
  EXPECT_TRUE(relay->playerSpeaking);
  ASSERT_TRUE(xqtest::WaitFor([&] { return bufSink.done == 1; }, 10000));
  EXPECT_EQ(sink.stops, 0);
  EXPECT_TRUE(central->Speaking()) << "synthesised, but its audio still plays";
  ASSERT_TRUE(xqtest::WaitFor([&] { return sink.stops == 1; }, 10000));
  EXPECT_FALSE(central->Speaking());
  EXPECT_GE(sink.ends, 1);
  EXPECT_FALSE(relay->playerSpeaking);
  // A reset ends everything at once.
  Say(u"Cut off.");
  ASSERT_EQ(central->AudioReset(), kTtsOk);
  EXPECT_FALSE(central->Speaking());
}

// A screen reader starts while the own output speaks an answer and has a lyric line queued: the
// own output stops at once, the answer goes to the relay whole, the line is dropped; the text
// through the relay is spoken until the relay says it ended.
TEST_F(TtsEspeakTest, AScreenReaderThatStartsTakesOverTheOwnOutput) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  const std::u16string answer = u"This answer is long enough to last for several seconds when it is spoken to its end.";
  const std::u16string line = u"a lyric line";
  Say(answer);
  ASSERT_EQ(central->TextData(line.c_str(), uint32_t(2 * line.size() + 2), &bufSink, kTtsTextPassing), kTtsOk);
  ASSERT_TRUE(xqtest::WaitFor([&] { return sink.starts == 1; }, 10000));
  relay->active = true;
  relay->speaking = true;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(relay->readerStarted);
  relay->readerStarted();
  ASSERT_TRUE(xqtest::WaitFor([&] { return sink.stops == 1; }, 2000));
  std::fprintf(stderr, "own output stopped %lld ms after the screen reader was seen\n",
               static_cast<long long>(clock.elapsed()));
  EXPECT_LT(CapturedSeconds(), 2.0);
  EXPECT_EQ(relay->texts, std::vector<std::string>{QString::fromStdU16String(answer).toStdString()});
  EXPECT_EQ(relay->passings, std::vector<bool>{false});
  EXPECT_TRUE(central->Speaking());
  relay->speaking = false;
  const int ends = sink.ends;
  relay->textEnded();
  EXPECT_FALSE(central->Speaking());
  EXPECT_GT(sink.ends, ends);
}

TEST_F(TtsEspeakTest, TextIsSpokenAsWrittenNeverAsMarkupOrCommands) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const double word = SpokenSeconds(u"hello");
  // Read as markup the element says nothing and only the word is heard; as written it is read out.
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const double markup = SpokenSeconds(u"<break time=\"3s\"/> hello");
  EXPECT_GT(markup, 3 * word);
  // A control character would start an embedded command (here: speed 400).
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const double plain = SpokenSeconds(u"hello  400S world and again and again");
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const double control = SpokenSeconds(u"hello \u0001400S world and again and again");
  EXPECT_NEAR(control, plain, plain * 0.05);
}

TEST_F(TtsEspeakTest, MandarinUnderAChineseLocaleReadsCharactersAsPinyin) {
  UseLocale("zh_CN.UTF-8");
  ASSERT_NO_FATAL_FAILURE(Open(false));
  EXPECT_EQ(firstMode.modeId, "sit/cmn-Latn-pinyin");
  TtsModeInfo open;
  ASSERT_EQ(central->ModeGet(&open), kTtsOk);
  EXPECT_EQ(open.modeName, u"Chinese (Mandarin, latin as Pinyin)");
  // Read as letters and tone numbers this line lasts about 4.4 s; as syllables about 3.3 s.
  const double seconds = SpokenSeconds(u"你好世界，今天天气很好");
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 3.9);
  EXPECT_GT(VoicedShare(), 0.4);
}

TEST_F(TtsEspeakTest, ModesAreSelectedOnlyOnTheirOwnDestination) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  struct OtherDest : IAudioDest {
    TtsResult DeviceNumSet(unsigned) override { return kTtsOk; }
  };
  std::unique_ptr<ITtsCentral> other;
  EXPECT_TRUE(TtsFailed(modes->Select(firstMode.modeId, &other, std::make_shared<OtherDest>())));
  EXPECT_TRUE(TtsFailed(modes->Select("no/such-voice", &other, runtime->CreateAudioDest())));
  EXPECT_EQ(other, nullptr);
  EXPECT_TRUE(TtsFailed(dest->DeviceNumSet(5))) << "no such device";
}

}  // namespace
