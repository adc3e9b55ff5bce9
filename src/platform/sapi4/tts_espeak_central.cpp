/*
 * Speaks the texts of one open voice, either on its own output or through the relay. On the own
 * path TextData queues a job, the worker thread synthesises it into the speech output, and the
 * worker's notifications return as queued calls on m_context, so sinks and the lists of unfinished
 * texts stay on the UI thread. Each job carries the output's ticket from when it was queued; a
 * reset makes that ticket stale, which is how late results are recognised. Relayed texts bypass
 * the worker, and the relay's listeners report their end.
 */
#include "platform/sapi4/tts_espeak_central.h"

#include "platform/sapi4/espeak_library.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Milliseconds of a steady clock: good for comparing events with each other, not for telling the
// time of day.
uint64_t Now() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// The text as eSpeak NG should read it: up to the first zero, with control characters (which
// eSpeak NG can take as embedded commands) turned into spaces.
std::string SpeakableUtf8(const char16_t* text, size_t maxChars) {
  // The bound is tested before the character is read, so a text without a terminating zero is not
  // read past maxChars.
  size_t length = 0;
  while (length < maxChars && text[length] != 0) ++length;
  QString s = QString::fromUtf16(text, qsizetype(length));
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f) c = QChar(' ');
  }
  return s.toStdString();
}

}  // namespace

TtsResult EspeakAudioDest::DeviceNumSet(unsigned index) {
  if (!m_output.SetDevice(index)) return kTtsFail;
  // Set only once the output has accepted the device, so OnDefaultOutput() keeps matching the
  // output after a failure.
  m_device = index;
  return kTtsOk;
}

bool EspeakAudioDest::OnDefaultOutput() const {
  return m_device == 0 || !qEnvironmentVariableIsEmpty("XQPLAYER_SPEECH_SINK");
}

TtsResult EspeakAttributes::SpeedGet(uint32_t* value) {
  *value = speed;
  return kTtsOk;
}

TtsResult EspeakAttributes::SpeedSet(uint32_t value) {
  speed = std::clamp(value, kSpeedMin, kSpeedMax);
  return kTtsOk;
}

TtsResult EspeakAttributes::PitchGet(uint16_t* value) {
  *value = uint16_t(pitch.load());
  return kTtsOk;
}

TtsResult EspeakAttributes::PitchSet(uint16_t value) {
  pitch = std::clamp(value, kPitchMin, kPitchMax);
  return kTtsOk;
}

TtsResult EspeakAttributes::VolumeGet(uint32_t* value) {
  *value = volume;
  return kTtsOk;
}

TtsResult EspeakAttributes::VolumeSet(uint32_t value) {
  // Only the low 16 bits count, and they are cut out before clamping: 0xFFFFFFFF becomes 200,
  // while 0x10000 becomes 0.
  volume = std::clamp(value & 0xFFFF, kVolumeMin, kVolumeMax);
  return kTtsOk;
}

EspeakCentral::EspeakCentral(TtsModeInfo mode, std::shared_ptr<EspeakAudioDest> dest,
                             std::shared_ptr<EspeakRelay> relay)
    : m_mode(std::move(mode)), m_dest(std::move(dest)), m_relay(std::move(relay)), m_context(new QObject) {
  m_dest->Output().SetListener([this] { NotifySinks(true); }, [this] { NotifySinks(false); });
  // A text the relay hands back is queued with a null sink, because TextData already posted its
  // started and done events when the relay took it.
  if (m_relay)
    m_relay->SetListeners({[this] { NotifyTextEnded(); }, [this] { HandOverToRelay(); },
                           [this](const std::string& utf8, bool passing) { SpeakOwn(utf8, nullptr, passing); }});
  // Started last, since the worker uses m_dest and m_context at once.
  m_worker = std::thread([this] { RunWorker(); });
}

EspeakCentral::~EspeakCentral() {
  {
    // m_quit is set before the output is reset, so a worker freed from its write finds it and
    // returns instead of taking another text.
    std::lock_guard lock(m_jobsMutex);
    m_quit = true;
    m_jobs.clear();
  }
  m_jobsCv.notify_all();
  m_dest->Output().Reset();  // aborts a synthesis in progress and wakes a writer waiting to play
  // Joined before m_context is deleted, because the worker posts to it until it returns.
  m_worker.join();
  m_dest->Output().SetListener(nullptr, nullptr);
  if (m_relay) {
    m_relay->SetListeners({});
    if (m_toldSpeaking) m_relay->SetPlayerSpeaking(false);
  }
  delete m_context;  // drops notifications not yet delivered
}

TtsResult EspeakCentral::QueryAttributes(ITtsAttributes** attributes) {
  *attributes = &m_attributes;
  return kTtsOk;
}

TtsResult EspeakCentral::Register(ITtsNotifySink* sink, uint32_t* key) {
  if (!sink) return kTtsFail;
  *key = m_nextKey++;
  // The pointer is kept, not owned: a sink must stay alive until it is unregistered.
  m_sinks[*key] = sink;
  return kTtsOk;
}

TtsResult EspeakCentral::UnRegister(uint32_t key) {
  return m_sinks.erase(key) ? kTtsOk : kTtsFail;
}

TtsResult EspeakCentral::TextData(const char16_t* text, uint32_t sizeBytes,
                                  ITtsBufNotifySink* sink, uint32_t flags) {
  if (!text || sizeBytes < sizeof(char16_t)) return kTtsFail;
  const bool passing = (flags & kTtsTextPassing) != 0;
  // The size is in bytes: 11 bytes give at most 5 UTF-16 units, and the odd byte is ignored.
  const std::string utf8 = SpeakableUtf8(text, sizeBytes / sizeof(char16_t));
  if (m_relay && m_dest->OnDefaultOutput() && m_relay->Active() && Relay(utf8, passing)) {
    // The relay's listeners name no sink, so both events are posted on acceptance; they do not
    // mark when the text is heard.
    PostTextEvent(sink, true);
    PostTextEvent(sink, false);
    NotifyTextEnded();  // tells the relay the player speaks
    return kTtsOk;
  }
  return SpeakOwn(utf8, sink, passing) ? kTtsOk : kTtsFail;
}

bool EspeakCentral::SpeakOwn(const std::string& utf8, ITtsBufNotifySink* sink, bool passing) {
  {
    std::lock_guard lock(m_jobsMutex);
    if (m_jobs.size() >= kMaxQueuedTexts) return false;
    // The ticket is taken now, not when the worker gets to the job, so a reset in between makes
    // the worker skip its synthesis.
    m_jobs.push_back({utf8, m_dest->Output().Ticket(), sink, passing});
  }
  // The worker may already have finished the job, but OnSynthesisEnded arrives as a queued call on
  // this thread and so still finds the entry.
  m_synthesising.push_back({utf8, passing});
  m_jobsCv.notify_one();
  NotifyTextEnded();
  return true;
}

bool EspeakCentral::Relay(const std::string& utf8, bool passing) {
  const EspeakRelayVoice voice{m_mode.modeId, QString::fromStdU16String(m_mode.modeName).toStdString(),
                               m_attributes.speed, m_attributes.pitch, m_attributes.volume};
  if (!m_relay->Speak(utf8, voice, passing)) return false;
  // Stays set until AudioReset, even after the text has ended, so Speaking() asks the relay as
  // well. It also implies that m_relay is not null, which the other methods rely on.
  m_relayed = true;
  return true;
}

bool EspeakCentral::Speaking() {
  return !m_synthesising.empty() || !m_playing.empty() || (m_relayed && m_relay->Speaking());
}

void EspeakCentral::ForgetOwnTexts() {
  m_synthesising.clear();
  m_playing.clear();
}

void EspeakCentral::OnSynthesisEnded(uint64_t ticket, bool wroteAudio) {
  // A text of an earlier ticket was forgotten when the output was reset.
  if (ticket != m_dest->Output().Ticket() || m_synthesising.empty()) return;
  // One worker takes the jobs in order, so the oldest entry is the one that ended.
  Given text = std::move(m_synthesising.front());
  m_synthesising.pop_front();
  // Its audio has all been written: the run it is in ends after it (the run's end comes later).
  if (wroteAudio) m_playing.push_back(std::move(text));
  NotifyTextEnded();
}

void EspeakCentral::PostTextEnded() {
  // Queued, so the sinks hear of it after the caller has returned and after the done events posted
  // before it.
  QMetaObject::invokeMethod(m_context, [this] { NotifyTextEnded(); }, Qt::QueuedConnection);
}

// Runs when a text is accepted as well as when one ends. The relay is told only of changes, but
// the sinks are called each time, so TextEnded alone does not mean that speech is over.
void EspeakCentral::NotifyTextEnded() {
  const bool speaking = Speaking();
  if (m_relay && speaking != m_toldSpeaking) {
    m_toldSpeaking = speaking;
    m_relay->SetPlayerSpeaking(speaking);
  }
  // Copied first, because a sink may register or unregister from its callback, which would upset a
  // walk through m_sinks.
  std::vector<ITtsNotifySink*> sinks;
  for (const auto& [key, sink] : m_sinks) sinks.push_back(sink);
  const uint64_t now = Now();
  for (ITtsNotifySink* sink : sinks) sink->TextEnded(now);
}

void EspeakCentral::HandOverToRelay() {
  if (!m_dest->OnDefaultOutput() || (m_synthesising.empty() && m_playing.empty())) return;
  // Taken before StopOwnOutput(), which empties both lists. Playing texts are older than those
  // still in synthesis, so this order keeps them as they were given.
  std::vector<Given> given(std::make_move_iterator(m_playing.begin()), std::make_move_iterator(m_playing.end()));
  given.insert(given.end(), std::make_move_iterator(m_synthesising.begin()),
               std::make_move_iterator(m_synthesising.end()));
  const std::vector<ITtsBufNotifySink*> dropped = StopOwnOutput();
  for (ITtsBufNotifySink* sink : dropped) PostTextEvent(sink, false);
  // An answer is heard whole through the service, from its start; a lyric line has passed.
  for (const Given& text : given)
    if (!text.passing) Relay(text.utf8, false);
  PostTextEnded();
}

std::vector<ITtsBufNotifySink*> EspeakCentral::StopOwnOutput() {
  std::vector<ITtsBufNotifySink*> dropped;
  {
    std::lock_guard lock(m_jobsMutex);
    // The job the worker is busy with is no longer in m_jobs; the worker posts its done event
    // itself.
    for (const Job& job : m_jobs) dropped.push_back(job.sink);
    m_jobs.clear();
  }
  m_dest->Output().Reset();
  ForgetOwnTexts();
  return dropped;
}

TtsResult EspeakCentral::ModeGet(TtsModeInfo* info) {
  *info = m_mode;
  return kTtsOk;
}

TtsResult EspeakCentral::AudioReset() {
  const std::vector<ITtsBufNotifySink*> dropped = StopOwnOutput();
  if (m_relayed) m_relay->Cancel();
  // From here Speaking() no longer asks the relay, even if it has yet to hear the end of the
  // cancelled text.
  m_relayed = false;
  for (ITtsBufNotifySink* sink : dropped) PostTextEvent(sink, false);
  PostTextEnded();
  return kTtsOk;
}

TtsResult EspeakCentral::AudioPause() {
  m_dest->Output().Pause();
  if (m_relayed) m_relay->Pause();
  return kTtsOk;
}

TtsResult EspeakCentral::AudioResume() {
  m_dest->Output().Resume();
  if (m_relayed) m_relay->Resume();
  return kTtsOk;
}

void EspeakCentral::RunWorker() {
  SpeechOutput& output = m_dest->Output();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_jobsMutex);
      m_jobsCv.wait(lock, [&] { return m_quit || !m_jobs.empty(); });
      if (m_quit) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    bool wrote = false, refused = false;
    // A stale job makes no sound and gets no started event, but its done event is still posted
    // below.
    if (job.ticket == output.Ticket()) {
      PostTextEvent(job.sink, true);
      const EspeakPcmSink pcm = [&](const int16_t* samples, size_t count) {
        const bool written = output.Write(job.ticket, samples, count);
        (written ? wrote : refused) = true;
        // False makes eSpeak NG abort the synthesis; a text cut this way does not count as having
        // audio left to play.
        return written;
      };
      // Held for the whole synthesis, including waits inside Write. m_jobsMutex is free meanwhile,
      // so the UI thread can still queue or drop texts.
      std::lock_guard espeak(EspeakLock());
      // The attributes are read here, so a change also affects texts that are queued but not yet
      // begun.
      EspeakSynthesise(m_mode.modeId.c_str(), int(m_attributes.speed), int(m_attributes.pitch),
                       int(m_attributes.volume), job.utf8, pcm);
    }
    PostTextEvent(job.sink, false);
    // Posted before the run is finished, so it comes before the run's end.
    QMetaObject::invokeMethod(
        m_context, [this, ticket = job.ticket, audio = wrote && !refused] { OnSynthesisEnded(ticket, audio); },
        Qt::QueuedConnection);
    bool more;
    {
      std::lock_guard lock(m_jobsMutex);
      more = !m_jobs.empty();
    }
    // Texts queued back to back share one run: with A and B waiting, A's end finishes nothing, B's
    // does, and the stop that follows clears both from m_playing.
    if (!more) output.Finish(job.ticket);
  }
}

void EspeakCentral::PostTextEvent(ITtsBufNotifySink* sink, bool started) {
  if (!sink) return;
  // The sink must live until this is delivered, and the time it gets is that of delivery.
  QMetaObject::invokeMethod(
      m_context,
      [sink, started] {
        if (started) sink->TextDataStarted(Now());
        else sink->TextDataDone(Now());
      },
      Qt::QueuedConnection);
}

// UI thread, from the speech output.
void EspeakCentral::NotifySinks(bool started) {
  if (!started) m_playing.clear();  // the run has played out (or was cut)
  std::vector<ITtsNotifySink*> sinks;
  for (const auto& [key, sink] : m_sinks) sinks.push_back(sink);
  const uint64_t now = Now();
  for (ITtsNotifySink* sink : sinks) {
    if (started) sink->AudioStart(now);
    else sink->AudioStop(now);
  }
  // Comes after AudioStop has reached the sinks. Speaking() may still be true here if a newer text
  // is in synthesis.
  if (!started) NotifyTextEnded();
}
