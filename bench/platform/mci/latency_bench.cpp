// How soon the audio channel does what it is told, through the sink the player really uses (the
// default sink, or XQPLAYER_AUDIO_SINK when set): the wall time of each command the transport
// sends, how long the sound takes to move after a start, and how late the end of a song is
// noticed. Run it against a sound server (bench/side_by_side.sh runs it inside its own
// PulseAudio). Prints the median and the worst of each figure over the rounds, in ms.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "support/test_media.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSongMs = 8000;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class Channel {
public:
  Channel() : m_mci(CreateGstSoundDevice()) {}
  // Sends a command; answers its wall time in ms.
  double Send(const std::u16string& command) {
    const auto t = Clock::now();
    m_mci.SendString(command.c_str(), nullptr, 0);
    return MsSince(t);
  }
  std::u16string Status(const std::u16string& item) {
    char16_t answer[256] = {};
    m_mci.SendString((u"status sound " + item).c_str(), answer, 256);
    return answer;
  }
  long Position() { return std::stol(std::string(Narrow(Status(u"position")))); }
  // Polls the position every ms until it passes from; answers the ms that took (-1: 2 s passed).
  double UntilMoving(long from) {
    const auto t = Clock::now();
    while (MsSince(t) < 2000) {
      const std::u16string p = Status(u"position");
      if (!p.empty() && std::stol(Narrow(p)) > from) return MsSince(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

private:
  static std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
  MciChannel m_mci;
};

std::map<std::string, std::vector<double>> g_figures;
void Add(const std::string& name, double ms) { g_figures[name].push_back(ms); }

void Round(const std::u16string& song) {
  Channel channel;
  const std::u16string open = u"open \"" + song + u"\" alias sound";
  // Next song: what the timer or the next-song command sends, until the sound moves.
  auto t = Clock::now();
  channel.Send(u"close sound");
  channel.Send(open);
  channel.Send(u"seek sound to 300");
  channel.Send(u"play sound");
  channel.Send(u"setaudio sound volume to 800");
  Add("next song: commands", MsSince(t));
  Add("next song: until the sound moves", channel.UntilMoving(300) >= 0 ? MsSince(t) : -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  // Pause: the command, then whether the position still moved afterwards.
  const double pause = channel.Send(u"pause sound");
  const long pausedAt = channel.Position();
  Add("pause: command", pause);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Add("pause: position moved after", static_cast<double>(channel.Position() - pausedAt));
  t = Clock::now();
  channel.Send(u"resume sound");
  Add("resume: until the sound moves", channel.UntilMoving(pausedAt) >= 0 ? MsSince(t) : -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Stop (a seek alone) and a seek followed by play, as rewind and fast forward send them.
  Add("stop: command", channel.Send(u"seek sound to 300"));
  t = Clock::now();
  channel.Send(u"seek sound to 3000");
  channel.Send(u"play sound");
  Add("seek and play: commands", MsSince(t));
  Add("seek and play: until the sound moves", channel.UntilMoving(3000) >= 0 ? MsSince(t) : -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // The end: played from 1.5 s before it, polled as the timer polls (but every ms); how much
  // later than 1.5 s after the play position and length read the same.
  const long length = std::stol(std::string([&] {
    const std::u16string l = channel.Status(u"length");
    return std::string(l.begin(), l.end());
  }()));
  const long from = length - 1500;
  channel.Send(u"seek sound to " + [&] {
    const std::string s = std::to_string(from);
    return std::u16string(s.begin(), s.end());
  }());
  t = Clock::now();
  channel.Send(u"play sound");
  double ended = -1;
  while (MsSince(t) < 5000) {
    if (channel.Status(u"position") == channel.Status(u"length")) {
      ended = MsSince(t) - (length - from);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Add("end: noticed after the last sample", ended);
  channel.Send(u"close sound");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gst_init(nullptr, nullptr);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : xqbench::Work(7, 1);
  QTemporaryDir dir;
  const QString song = xqtest::WriteTone(dir.path(), "song.mp3", xqtest::ToneFormat::Mp3, kSongMs);
  if (song.isEmpty()) {
    fprintf(stderr, "cannot generate the song (gst-launch-1.0 with lamemp3enc)\n");
    return 1;
  }
  for (int i = 0; i < rounds; ++i) Round(song.toStdU16String());
  const QByteArray sink = qgetenv("XQPLAYER_AUDIO_SINK");
  printf("audio channel latencies, ms (%d rounds; sink: %s)\n", rounds,
         sink.isEmpty() ? "default" : sink.constData());
  printf("%-40s %8s %8s\n", "", "median", "worst");
  for (auto& [name, values] : g_figures) {
    std::sort(values.begin(), values.end());
    printf("%-40s %8.1f %8.1f\n", name.c_str(), values[values.size() / 2], values.back());
  }
  return 0;
}
