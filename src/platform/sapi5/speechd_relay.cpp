#include "platform/sapi5/speechd_relay.h"

#include <libspeechd.h>

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>

#include "platform/sapi5/spoken_texts.h"
#include "platform/sapi5/speechd_connection.h"
#include "platform/sapi5/speechd_session.h"

Q_DECLARE_LOGGING_CATEGORY(lcSpeechd)

namespace sapi5 {
namespace {

constexpr int kConnectDeadlineMs = 500;
// The service's output module that speaks with eSpeak NG.
constexpr char kEspeakModule[] = "espeak-ng";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The connection is opened on a thread of its own when a screen reader starts or a text needs it,
// and again on the next text after the service has gone (it ended, restarted or exited when
// idle). The text that finds no connection is refused, and so spoken on eSpeak NG's own output
// as without a relay; texts given while one is being opened wait for it, and are handed back
// should no service answer.
class SpeechdRelay : public EspeakRelay {
public:
  explicit SpeechdRelay(std::shared_ptr<ScreenReaderWatch> watch) : m_watch(std::move(watch)) {
    // A connection that failed while a screen reader runs is tried again: the service answers
    // nobody for seconds while it sends a client its voice list (the player's own, at start),
    // and the first answer after that must not find the relay unconnected.
    m_connection.RetryWhile([this] { return Active() && !m_session; });
    m_connection.AddListener([this](const std::shared_ptr<SpeechdSession>& session) { OnConnected(session); });
    if (m_watch)
      m_watch->SetListener([this](bool runs) {
        if (!runs) return;
        // Connected now, so that the texts to come need not wait for it.
        if (!m_session || !m_session->Connected()) {
          DropSession();
          Connect();
        }
        if (m_listeners.readerStarted) m_listeners.readerStarted();
      });
  }
  ~SpeechdRelay() override {
    if (m_watch) m_watch->SetListener(nullptr);
    SetListeners({});
    DropSession();
  }

  bool Active() const override { return m_watch && m_watch->Runs(); }

  bool Speak(const std::string& utf8, const EspeakRelayVoice& voice, bool passing) override {
    if (m_session && !m_session->Connected()) {
      qCInfo(lcSpeechd) << "the speech service has gone: the relay connects again on the next text";
      DropSession();
    }
    if (!m_session) {
      // The first text, or one after the service went: not taken, as the service may not be
      // there. Texts that come while the connection is being opened wait for it.
      if (!m_connection.Connecting()) {
        Connect();
        return false;
      }
      if (m_held.size() >= kMaxPendingTexts) return false;
      m_held.push_back({utf8, voice, passing});
      return true;
    }
    return SpeakNow(utf8, voice, passing);
  }

  // An answer cuts off what was said before it, so this comes before most answers: nothing is
  // sent when nothing of ours is left to stop, and the UI thread never waits for it (the text
  // handed over next goes after it all the same).
  void Cancel() override {
    m_held.clear();
    if (m_texts.Pending() && m_session && m_session->Answers())
      m_session->Post([](SPDConnection* c) { return spd_cancel(c); });
    EndAll();
  }
  void Pause() override { Run([](SPDConnection* c) { return spd_pause(c); }); }
  void Resume() override { Run([](SPDConnection* c) { return spd_resume(c); }); }

  bool Speaking() const override { return m_texts.Pending() || !m_held.empty(); }
  void SetListeners(Listeners listeners) override { m_listeners = std::move(listeners); }
  void SetPlayerSpeaking(bool speaking) override {
    if (m_watch) m_watch->SetWatchingClosely(speaking);
  }

private:
  static constexpr size_t kMaxPendingTexts = 64;
  struct Held {
    std::string utf8;
    EspeakRelayVoice voice;
    bool passing = false;
  };
  using Texts = SpokenTexts<Held>;

  bool SpeakNow(const std::string& utf8, const EspeakRelayVoice& voice, bool passing) {
    switch (Say({utf8, voice, passing}, std::nullopt)) {
      case Outcome::Taken: return true;
      // A service that is there but slow to answer takes the text still (or drops it): spoken on
      // our own output, it would talk over the screen reader, which speaks through that service.
      case Outcome::NotRun: return true;
      case Outcome::Refused: break;
    }
    // Refused: a connection the service has just closed. The next text connects again.
    if (!m_session->Connected()) DropSession();
    return false;
  }

  enum class Outcome { Taken, NotRun, Refused };
  // Hands the text to the service. A text the service takes, however late it says so, is ours
  // until it ends; retake: the cut answer it says again.
  Outcome Say(const Held& text, std::optional<Texts::Answer> retake) {
    const SpeechdVoiceSettings settings = MapEspeakVoice(text.voice);
    const bool apply = !m_applied || !(*m_applied == settings);
    const SPDPriority priority = text.passing ? SPD_NOTIFICATION : SPD_TEXT;
    const int ticket = m_texts.NewTicket();
    const SpeechdSession::Handed handed = m_session->Hand(
        [=, utf8 = text.utf8](SPDConnection* c) {
          if (apply) {
            if (spd_set_output_module(c, kEspeakModule) != 0) return -1;
            // The language picks the nearest voice; the name, where the module knows it, the
            // voice itself.
            if (spd_set_language(c, settings.language.c_str()) != 0) return -1;
            spd_set_synthesis_voice(c, settings.name.c_str());
            if (spd_set_voice_rate(c, settings.rate) != 0 || spd_set_volume(c, settings.volume) != 0 ||
                spd_set_voice_pitch(c, settings.pitch) != 0)
              return -1;
          }
          return spd_say(c, priority, utf8.c_str());
        },
        [this, ticket](int id) {
          // A text the service refused late ends, as does one that is spoken.
          if (id < 0) m_applied.reset();
          OnEnd(m_texts.Arrived(ticket, id));
        });
    using State = SpeechdSession::Handed::State;
    if (handed.state == State::NotRun) return Outcome::NotRun;
    if (handed.state == State::Answered && handed.result < 0) {
      if (apply) m_applied.reset();
      return Outcome::Refused;
    }
    m_applied = settings;
    if (handed.state == State::Late) m_texts.Handed(ticket, text, !text.passing, std::move(retake));
    else m_texts.Taken(static_cast<size_t>(handed.result), text, !text.passing, std::move(retake));
    return Outcome::Taken;
  }

  // A text of ours ended, or the service cancelled it: an answer a screen reader cut off at its
  // start goes to the service again, behind the screen reader's words.
  void OnEnd(Texts::End end) {
    if (!end.ended) return;
    if (end.retake && m_session) {
      const Held text = end.retake->text;
      if (Say(text, std::move(end.retake)) == Outcome::Taken) return;
    }
    if (m_listeners.textEnded) m_listeners.textEnded();
  }

  void Connect() {
    if (m_connection.Connect()) qCInfo(lcSpeechd) << "the relay connects to the speech service";
  }

  // After each attempt of the connection's: session is null when no service answered.
  void OnConnected(const std::shared_ptr<SpeechdSession>& session) {
    std::deque<Held> held;
    held.swap(m_held);
    if (!session) {
      if (!m_warned)
        qCWarning(lcSpeechd) << "a screen reader runs, but the speech service does not answer: the"
                                " eSpeak NG voice speaks on its own output";
      m_warned = true;
      for (const Held& text : held)
        if (m_listeners.textRefused) m_listeners.textRefused(text.utf8, text.passing);
      if (!held.empty() && m_listeners.textEnded) m_listeners.textEnded();
      return;
    }
    m_warned = false;
    m_session = session;
    m_applied.reset();
    // Its texts end, or are dropped by the service (lyric lines while another program speaks).
    m_session->Call([](SPDConnection* c) {
      return spd_set_notification_on(c, SPD_END) | spd_set_notification_on(c, SPD_CANCEL);
    });
    m_endKey = m_session->AddEndListener([this](size_t id, bool cancelled) { OnEnd(m_texts.Ended(id, cancelled)); });
    bool refused = false;
    // A refusal that closed the connection drops the session: the texts after it go back too.
    for (const Held& text : held)
      if (!m_session || !SpeakNow(text.utf8, text.voice, text.passing)) {
        refused = true;
        if (m_listeners.textRefused) m_listeners.textRefused(text.utf8, text.passing);
      }
    if (refused && m_listeners.textEnded) m_listeners.textEnded();
  }

  void DropSession() {
    if (!m_session) return;
    m_session->RemoveEndListener(m_endKey);
    m_session.reset();
    m_connection.Drop();
    m_applied.reset();
    EndAll();
  }

  // Texts that can no longer end of themselves end now.
  void EndAll() {
    if (!m_texts.Pending()) return;
    m_texts.Clear();
    if (m_listeners.textEnded) m_listeners.textEnded();
  }

  void Run(std::function<int(SPDConnection*)> call) {
    if (m_session && m_session->Answers()) m_session->Call(std::move(call));
  }

  std::shared_ptr<ScreenReaderWatch> m_watch;
  // Before the session: an attempt under way ends before the session goes.
  SpeechdConnection m_connection{kConnectDeadlineMs, false};
  std::shared_ptr<SpeechdSession> m_session;
  int m_endKey = 0;
  std::optional<SpeechdVoiceSettings> m_applied;
  std::deque<Held> m_held;  // texts taken while the connection is being opened
  Texts m_texts;  // what we have handed over and has not ended
  Listeners m_listeners;
  bool m_warned = false;  // that the service does not answer, until it does again
};

}  // namespace

SpeechdVoiceSettings MapEspeakVoice(const EspeakRelayVoice& voice) {
  constexpr int kMin = 80, kNormal = 170, kMax = 449;
  SpeechdVoiceSettings out;
  out.language = Lower(voice.identifier.substr(voice.identifier.rfind('/') + 1));
  out.name = voice.name;
  const int wpm = static_cast<int>(voice.wordsPerMinute);
  // The module's rate r gives normal + (normal - min) * r / 100 below 0, normal +
  // (max - normal) * r / 100 above; this is its inverse, rounded to the nearest step.
  const double rate = wpm < kNormal ? 100.0 * (wpm - kNormal) / (kNormal - kMin)
                                    : 100.0 * (wpm - kNormal) / (kMax - kNormal);
  out.rate = std::clamp(static_cast<int>(rate < 0 ? rate - 0.5 : rate + 0.5), -100, 100);
  out.volume = std::clamp(static_cast<int>(voice.volume) - 100, -100, 100);
  out.pitch = std::clamp(2 * static_cast<int>(voice.pitch) - 100, -100, 100);
  return out;
}

std::shared_ptr<EspeakRelay> CreateSpeechdRelay(std::shared_ptr<ScreenReaderWatch> watch) {
  return std::make_shared<SpeechdRelay>(std::move(watch));
}

}  // namespace sapi5
