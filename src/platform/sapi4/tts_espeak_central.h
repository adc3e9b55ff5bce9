// The objects of one open eSpeak NG mode: its audio destination, attributes and central.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/speech_output.h"
#include "platform/sapi4/espeak_relay.h"
#include "platform/sapi4/tts_objects.h"

class QObject;

// Owns the speech output pipeline; the output device is chosen here.
class EspeakAudioDest : public IAudioDest {
public:
  explicit EspeakAudioDest(int sampleRate) : m_output(sampleRate) {}
  TtsResult DeviceNumSet(unsigned index) override;
  SpeechOutput& Output() { return m_output; }
  // Whether speech comes out of the default output: device 0, or the output that
  // XQPLAYER_SPEECH_SINK names in its place.
  bool OnDefaultOutput() const;

private:
  SpeechOutput m_output;
  unsigned m_device = 0;
};

// eSpeak NG's own ranges; a Set clamps into them. Read by the worker before each text.
class EspeakAttributes : public ITtsAttributes {
public:
  static constexpr uint32_t kSpeedMin = 80, kSpeedMax = 450, kSpeedNormal = 175;  // words/minute
  static constexpr uint16_t kPitchMin = 0, kPitchMax = 100, kPitchNormal = 50;
  static constexpr uint32_t kVolumeMin = 0, kVolumeMax = 200, kVolumeNormal = 100;

  TtsResult SpeedGet(uint32_t* speed) override;
  TtsResult SpeedSet(uint32_t speed) override;
  TtsResult PitchGet(uint16_t* pitch) override;
  TtsResult PitchSet(uint16_t pitch) override;
  TtsResult VolumeGet(uint32_t* volume) override;
  TtsResult VolumeSet(uint32_t volume) override;

  std::atomic<uint32_t> speed{kSpeedNormal};
  std::atomic<uint32_t> pitch{kPitchNormal};
  std::atomic<uint32_t> volume{kVolumeNormal};
};

class EspeakCentral : public ITtsCentral {
public:
  static constexpr size_t kMaxQueuedTexts = 16;

  // relay (may be null) takes the texts for the default output while it is active.
  EspeakCentral(TtsModeInfo mode, std::shared_ptr<EspeakAudioDest> dest,
                std::shared_ptr<EspeakRelay> relay = nullptr);
  ~EspeakCentral() override;

  TtsResult QueryAttributes(ITtsAttributes** attributes) override;
  TtsResult Register(ITtsNotifySink* sink, uint32_t* key) override;
  TtsResult UnRegister(uint32_t key) override;
  // Queues the text for the synthesis thread; refused while kMaxQueuedTexts texts wait. While
  // the relay is active and speech would come out of the default output, the relay takes it.
  TtsResult TextData(const char16_t* text, uint32_t sizeBytes, ITtsBufNotifySink* sink,
                     uint32_t flags) override;
  TtsResult ModeGet(TtsModeInfo* info) override;
  TtsResult AudioReset() override;
  TtsResult AudioPause() override;
  TtsResult AudioResume() override;
  // A text ends on the own output once its synthesis has ended and the audio it made has played
  // out; through the relay, once the service says it ended.
  bool Speaking() override;

private:
  struct Job {
    std::string utf8;
    uint64_t ticket = 0;
    ITtsBufNotifySink* sink = nullptr;
    bool passing = false;
  };
  struct Given {  // a text given to the own output, as the UI thread keeps it
    std::string utf8;
    bool passing = false;
  };

  bool Relay(const std::string& utf8, bool passing);
  // Queues the text for the own output; false while kMaxQueuedTexts texts wait.
  bool SpeakOwn(const std::string& utf8, ITtsBufNotifySink* sink, bool passing);
  void RunWorker();
  void PostTextEvent(ITtsBufNotifySink* sink, bool started);
  void NotifySinks(bool started);
  // UI thread: a job's synthesis ended; wroteAudio: its audio plays until the run ends.
  void OnSynthesisEnded(uint64_t ticket, bool wroteAudio);
  void PostTextEnded();
  void NotifyTextEnded();
  // UI thread: what the own output speaks now stops; the answers among it go to the relay.
  void HandOverToRelay();
  void ForgetOwnTexts();
  // Drops the queued jobs and what the own output plays; answers the dropped jobs' sinks.
  std::vector<ITtsBufNotifySink*> StopOwnOutput();

  const TtsModeInfo m_mode;
  std::shared_ptr<EspeakAudioDest> m_dest;
  std::shared_ptr<EspeakRelay> m_relay;
  bool m_relayed = false;  // UI thread: the relay may still speak a text of ours
  // UI thread: texts whose synthesis has not ended, oldest first, and texts whose audio is
  // still to play out; both of the output's current ticket.
  std::deque<Given> m_synthesising;
  std::vector<Given> m_playing;
  bool m_toldSpeaking = false;  // UI thread: what the relay was last told
  EspeakAttributes m_attributes;
  std::map<uint32_t, ITtsNotifySink*> m_sinks;  // UI thread
  uint32_t m_nextKey = 1;
  QObject* m_context = nullptr;  // UI thread: the worker's notifications land here

  std::mutex m_jobsMutex;
  std::condition_variable m_jobsCv;
  std::deque<Job> m_jobs;
  bool m_quit = false;
  std::thread m_worker;
};
