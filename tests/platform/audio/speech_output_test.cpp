// The speech output pipeline with real GStreamer, captured to a WAV file through
// XQPLAYER_SPEECH_SINK: runs play to their end, Reset cuts at once, pause holds the end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/audio/speech_output.h"
#include "support/temp_env.h"

namespace {

constexpr int kRate = 22050;
constexpr qint64 kWavHeader = 44;

// Written in pieces of 50 ms, as the synthesiser hands them over: a reset cuts between pieces.
bool WriteAll(SpeechOutput& out, uint64_t ticket, const std::vector<int16_t>& pcm) {
  for (size_t at = 0; at < pcm.size(); at += 1102)
    if (!out.Write(ticket, pcm.data() + at, std::min<size_t>(1102, pcm.size() - at))) return false;
  return true;
}

std::vector<int16_t> Tone(double seconds) {
  std::vector<int16_t> pcm(size_t(seconds * kRate));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(i * 0.05));
  return pcm;
}

class SpeechOutputTest : public ::testing::Test {
protected:
  void SetUp() override { wav = dir.filePath("speech.wav"); }
  void TearDown() override { qputenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true"); }

  // Captures to the WAV file, paced in real time when sync is set.
  std::unique_ptr<SpeechOutput> Make(bool sync) {
    qputenv("XQPLAYER_SPEECH_SINK", QString("identity sync=%1 ! wavenc ! filesink location=\"%2\"")
                                        .arg(sync ? "true" : "false", wav)
                                        .toUtf8());
    auto out = std::make_unique<SpeechOutput>(kRate);
    out->SetListener(
        [this] {
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          ++starts;
        },
        [this] {
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          ++stops;
        });
    EXPECT_TRUE(out->SetDevice(0));
    return out;
  }
  qint64 CapturedSamples() const { return (QFileInfo(wav).size() - kWavHeader) / 2; }

  QTemporaryDir dir;
  QString wav;
  int starts = 0;
  int stops = 0;
};

TEST_F(SpeechOutputTest, ARunPlaysToItsEndThenReportsStop) {
  auto out = Make(true);
  const std::vector<int16_t> pcm = Tone(0.3);
  const uint64_t ticket = out->Ticket();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(WriteAll(*out, ticket, pcm));
  out->Finish(ticket);
  ASSERT_TRUE(xqtest::WaitFor([&] { return stops == 1; }));
  EXPECT_EQ(starts, 1);
  EXPECT_GE(clock.elapsed(), 250) << "played in real time, not dropped";
  EXPECT_EQ(CapturedSamples(), qint64(pcm.size()));
}

TEST_F(SpeechOutputTest, ResetCutsAtOnceAndDropsLaterWritesOfTheOldTicket) {
  auto out = Make(true);
  const std::vector<int16_t> pcm = Tone(5.0);
  const uint64_t ticket = out->Ticket();
  ASSERT_TRUE(WriteAll(*out, ticket, pcm));
  out->Finish(ticket);
  ASSERT_TRUE(xqtest::WaitFor([&] { return starts == 1; }));
  QElapsedTimer clock;
  clock.start();
  const uint64_t fresh = out->Reset();
  ASSERT_TRUE(xqtest::WaitFor([&] { return stops == 1; }));
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_LT(CapturedSamples(), qint64(pcm.size()) / 2);
  EXPECT_NE(fresh, ticket);
  EXPECT_FALSE(out->Write(ticket, pcm.data(), 100));
  EXPECT_TRUE(out->Write(fresh, pcm.data(), 100));
}

// The second write waits (on GStreamer's thread, not the event loop) until the first run has
// played out; both runs are reported although the first was over before any event was handled.
TEST_F(SpeechOutputTest, WritingAfterFinishWaitsForThePlayOutAndStartsANewRun) {
  auto out = Make(true);
  const std::vector<int16_t> pcm = Tone(0.2);
  const uint64_t ticket = out->Ticket();
  ASSERT_TRUE(WriteAll(*out, ticket, pcm));
  out->Finish(ticket);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(WriteAll(*out, ticket, pcm));
  EXPECT_GE(clock.elapsed(), 150);
  out->Finish(ticket);
  ASSERT_TRUE(xqtest::WaitFor([&] { return stops == 2; }));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(CapturedSamples(), qint64(pcm.size())) << "the second run, whole";
}

TEST_F(SpeechOutputTest, PauseHoldsTheEndUntilResume) {
  auto out = Make(true);
  const std::vector<int16_t> pcm = Tone(0.2);
  const uint64_t ticket = out->Ticket();
  out->Pause();
  ASSERT_TRUE(WriteAll(*out, ticket, pcm));
  out->Finish(ticket);
  EXPECT_FALSE(xqtest::WaitFor([&] { return stops > 0; }, 600));
  out->Resume();
  ASSERT_TRUE(xqtest::WaitFor([&] { return stops == 1; }));
  EXPECT_EQ(CapturedSamples(), qint64(pcm.size()));
}

TEST_F(SpeechOutputTest, AWriterWaitingForPlayOutIsReleasedByReset) {
  auto out = Make(true);
  const std::vector<int16_t> pcm = Tone(0.2);
  const uint64_t ticket = out->Ticket();
  out->Pause();  // the finished run cannot play out, so the next write waits
  ASSERT_TRUE(WriteAll(*out, ticket, pcm));
  out->Finish(ticket);
  bool written = true;
  std::thread writer([&] { written = out->Write(ticket, pcm.data(), pcm.size()); });
  QThread::msleep(100);  // let the writer reach its wait; the outcome does not depend on it
  out->Reset();
  writer.join();
  EXPECT_FALSE(written);
}

// A long text synthesised far faster than it plays: the writer waits while the queue is full,
// so what waits to be played stays within the bound, and a Reset releases the waiting writer.
TEST_F(SpeechOutputTest, AWriterAheadOfThePlayWaitsWithinTheBoundUntilReset) {
  auto out = Make(true);
  const std::vector<int16_t> pcm = Tone(60.0);  // 2.6 MB, written as fast as Write lets it
  const uint64_t ticket = out->Ticket();
  std::atomic<uint64_t> mostQueued{0};
  std::atomic<size_t> written{0};
  std::atomic<bool> finished{false};
  bool completed = true;
  std::thread writer([&] {
    for (size_t at = 0; at < pcm.size(); at += 1102) {
      const size_t n = std::min<size_t>(1102, pcm.size() - at);
      if (!out->Write(ticket, pcm.data() + at, n)) {
        completed = false;
        break;
      }
      written += n;
      mostQueued = std::max<uint64_t>(mostQueued, out->QueuedBytes());
    }
    finished = true;
  });
  // The queue fills up well before a second of speech has played.
  ASSERT_TRUE(xqtest::WaitFor([&] { return starts == 1 && written > size_t(kRate); }, 5000));
  EXPECT_FALSE(finished.load()) << "the writer ran ahead of the play by a minute of speech";
  out->Reset();
  EXPECT_TRUE(xqtest::WaitFor([&] { return finished.load(); }, 2000)) << "the writer stayed waiting";
  writer.join();
  EXPECT_FALSE(completed);
  EXPECT_GT(mostQueued.load(), 0u);
  EXPECT_LE(mostQueued.load(), SpeechOutput::kMaxQueuedBytes);
}

TEST_F(SpeechOutputTest, OnlyListedDevicesOrTheDefaultOpen) {
  SpeechOutput out(kRate);
  qputenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true");
  EXPECT_TRUE(out.SetDevice(0));
  EXPECT_FALSE(out.SetDevice(7));  // this machine lists no devices
  qputenv("XQPLAYER_SPEECH_SINK", "no-such-element");
  SpeechOutput broken(kRate);
  EXPECT_FALSE(broken.SetDevice(0));
  EXPECT_FALSE(broken.Write(broken.Ticket(), Tone(0.1).data(), 100));
}

}  // namespace
