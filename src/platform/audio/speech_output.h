// Plays synthesised speech (16-bit mono PCM) through GStreamer: appsrc -> audioconvert ->
// audioresample -> the chosen output device, or the gst-launch description in
// XQPLAYER_SPEECH_SINK when that is set (tests, headless runs).
//
// Audio is written in runs: the first Write after silence starts a run, Finish says no more text
// follows, and the run ends when its last sample has played; its sound-server stream is closed
// then (the next run opens a new one). The stream carries the accessibility role and a restore
// entry of its own, so the server never gives it the song's stored volume. Reset ends a run at once and drops
// everything written; a ticket taken before the Reset no longer writes. At most kMaxQueuedBytes
// wait to be played: a writer ahead of that waits (synthesis runs far faster than speech).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class QObject;
typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

class SpeechOutput {
public:
  // Made and destroyed on the UI thread; the listener is called there.
  explicit SpeechOutput(int sampleRate);
  ~SpeechOutput();
  SpeechOutput(const SpeechOutput&) = delete;
  SpeechOutput& operator=(const SpeechOutput&) = delete;

  // The first sample of a run reached the sink / a run that had started ended (played out, reset
  // or failed). Each start is followed by exactly one stop.
  void SetListener(std::function<void()> audioStarted, std::function<void()> audioStopped);

  // UI thread. Sends speech to output device index (numbered as QueryAudioDevice numbers them;
  // 0 is the default output, as such until the device list has been asked for and when the
  // machine lists none). Ends the current run. False when the device does not exist or cannot
  // be opened; the earlier device then stays.
  bool SetDevice(unsigned index);
  // UI thread. Stops and drops everything at once; answers the new ticket.
  uint64_t Reset();
  // UI thread. Halts output where it is / continues it. A Reset clears the pause.
  void Pause();
  void Resume();

  // About six seconds of speech at eSpeak NG's rate.
  static constexpr uint64_t kMaxQueuedBytes = 256 * 1024;

  // Any thread: bytes written and not yet taken by the sink.
  uint64_t QueuedBytes();

  // Any thread: the ticket writers stamp their text with.
  uint64_t Ticket() const { return m_ticket.load(); }

  // Writer thread. Appends samples to the current run (starting one if needed; after Finish it
  // first waits for the finished run to play out), waiting while the queue is full. False when
  // ticket is stale (also when a Reset comes while it waits) or there is no device.
  bool Write(uint64_t ticket, const int16_t* samples, size_t count);
  // Writer thread. No more text follows for now: the run ends once its audio has played.
  void Finish(uint64_t ticket);

private:
  enum class RunState { kIdle, kRunning, kFinishing };

  GstElement* BuildPipeline(unsigned index, GstElement** appsrc, bool* serverSink);
  void DropPipelineLocked();
  void StartRunLocked();
  void EndRunLocked();
  void PostStarted(uint64_t session);
  void PostEnded(uint64_t session);
  void PostClose(uint64_t session);
  void CloseFinishedRun(uint64_t session);
  void DeliverStarted(uint64_t session);
  void DeliverEnded(uint64_t session);
  static int OnBusMessage(GstBus* bus, GstMessage* msg, void* self);
  static int OnSinkBuffer(GstPad* pad, GstPadProbeInfo* info, void* self);

  const int m_rate;
  QObject* m_context = nullptr;  // lives on the UI thread; queued calls land there
  std::function<void()> m_audioStarted;
  std::function<void()> m_audioStopped;

  std::mutex m_mutex;  // guards the pipeline and the run; never held by GStreamer's threads
  GstElement* m_pipeline = nullptr;
  GstElement* m_appsrc = nullptr;
  bool m_serverSink = false;  // plays to a sound server, which names the stream by its title
  bool m_hasDevice = false;
  unsigned m_device = 0;
  RunState m_run = RunState::kIdle;
  bool m_paused = false;
  uint64_t m_samplesWritten = 0;

  std::atomic<uint64_t> m_ticket{1};
  std::atomic<uint64_t> m_session{0};        // number of the latest run
  std::atomic<uint64_t> m_activeSession{0};  // the run in progress, 0 when none
  std::atomic<bool> m_bufferSeen{false};

  std::mutex m_drainMutex;
  std::condition_variable m_drainCv;
  bool m_drained = true;

  uint64_t m_startedSession = 0;  // UI thread: the run whose start was reported
};
