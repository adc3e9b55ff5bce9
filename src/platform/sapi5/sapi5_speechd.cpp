// The speech-service objects over speech-dispatcher: the voice is the session's client settings
// (voice, rate, volume, pitch, priority), the tokens are the service's default voice followed by
// its synthesis voices, and the audio output can only name the service's own output.
#include <libspeechd.h>

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <functional>

#include "platform/sapi5/spoken_texts.h"
#include "platform/sapi5/sapi5_platform.h"
#include "platform/sapi5/speechd_connection.h"
#include "platform/sapi5/speechd_session.h"

Q_LOGGING_CATEGORY(lcSpeechdVoice, "xqplayer.speechd.voice")

namespace sapi5 {
namespace {

constexpr int kConnectDeadlineMs = 500;

// A token's "Attributes" key: its name and language.
class SpeechdDataKey : public SpDataKey {
public:
  SpeechdDataKey(std::u16string name, std::u16string language)
      : m_name(std::move(name)), m_language(std::move(language)) {}
  bool GetStringValue(const std::u16string& name, std::u16string* value) override {
    if (name == u"Name") *value = m_name;
    else if (name == u"Language") *value = m_language;
    else return false;
    return true;
  }

private:
  std::u16string m_name, m_language;
};

// A synthesis voice, or (isDefault) the output module's own default voice.
class SpeechdToken : public SpObjectToken {
public:
  SpeechdToken(std::string name, std::string language, bool isDefault)
      : name(std::move(name)), language(std::move(language)), isDefault(isDefault) {}
  std::unique_ptr<SpDataKey> OpenKey(const std::u16string& key) override {
    if (key != u"Attributes") return nullptr;
    return std::make_unique<SpeechdDataKey>(QString::fromStdString(name).toStdU16String(),
                                            QString::fromStdString(language).toStdU16String());
  }
  const std::string name;
  const std::string language;
  const bool isDefault;
};

// Token 0 is the default voice, so there is always a voice to start on; the session's synthesis
// voices follow, and are taken again whenever the session's list changes. No tokens until the
// service has first answered: they come then.
class SpeechdEnumTokens : public SpEnumTokens {
public:
  explicit SpeechdEnumTokens(std::shared_ptr<SpeechdConnection> connection) : m_connection(std::move(connection)) {
    Reset();
  }
  bool Reset() override {
    const std::shared_ptr<SpeechdSession>& session = m_connection->ListingSession();
    if (session != m_session) {
      m_session = session;
      m_tokens.clear();
      m_version = 0;
      if (!m_session) return true;
      const std::string module = m_session->OutputModule().empty() ? "default" : m_session->OutputModule();
      m_tokens.push_back(std::make_shared<SpeechdToken>(module, "", true));
    }
    if (m_session && m_session->VoicesVersion() != m_version) {
      m_tokens.resize(1);
      for (ServiceVoice& voice : m_session->Voices(&m_version))
        m_tokens.push_back(std::make_shared<SpeechdToken>(voice.name, voice.language, false));
    }
    return true;
  }
  bool GetCount(unsigned long* count) override {
    *count = m_tokens.size();
    return true;
  }
  bool Item(unsigned long index, std::shared_ptr<SpObjectToken>* token) override {
    if (index >= m_tokens.size()) return false;
    *token = m_tokens[index];
    return true;
  }

private:
  std::shared_ptr<SpeechdConnection> m_connection;
  std::shared_ptr<SpeechdSession> m_session;  // the one the tokens were made from
  std::vector<std::shared_ptr<SpeechdToken>> m_tokens;
  unsigned m_version = 0;  // of the session's list the tokens were made from
};

class SpeechdTokenCategory : public SpTokenCategory {
public:
  explicit SpeechdTokenCategory(std::shared_ptr<SpeechdConnection> connection) : m_connection(std::move(connection)) {}
  bool SetId(const std::u16string& id, bool /*createIfMissing*/) override {
    m_isVoices = id == kVoicesCategoryId;
    return m_isVoices;
  }
  bool EnumTokens(std::unique_ptr<SpEnumTokens>* tokens) override {
    if (!m_isVoices) return false;
    *tokens = std::make_unique<SpeechdEnumTokens>(m_connection);
    return true;
  }

private:
  std::shared_ptr<SpeechdConnection> m_connection;
  bool m_isVoices = false;
};

// The service plays through the output it is configured with; that output stands here as
// device 0, the device every engine starts on. No other device can be reached through it.
class SpeechdAudioOut : public SpAudioOut {
public:
  bool SetDeviceId(unsigned index) override { return index == 0; }
};

// Every call reaches the service through the session's service thread, with a short deadline:
// a service that does not answer makes the call fail, never wait. A service that has gone (it
// ended or restarted) is connected to again, off the UI thread, by the next text, which is
// spoken once the new connection is set up as the voice was. Before the service has first
// answered, the voice has no session: its settings calls fail and its texts wait for an attempt
// to connect, as after the service has gone; it takes the session the connection opens later.
class SpeechdVoice : public SpVoice {
public:
  SpeechdVoice(std::shared_ptr<SpeechdConnection> connection, std::shared_ptr<ScreenReaderWatch> screenReader)
      : m_connection(std::move(connection)), m_screenReader(std::move(screenReader)) {
    if (const std::shared_ptr<SpeechdSession>& session = m_connection->Session()) TakeSession(session);
    m_connectionKey = m_connection->AddListener([this](const std::shared_ptr<SpeechdSession>& session) {
      OnConnectionAttempt(session);
    });
  }
  ~SpeechdVoice() override {
    m_connection->RemoveListener(m_connectionKey);
    if (m_session) m_session->RemoveEndListener(m_endKey);
  }

  bool SetNotifyCallbackInterface(SpNotifyCallback* callback) override {
    m_callback = callback;
    return true;
  }
  bool SetInterest(unsigned events, unsigned /*queuedEvents*/) override {
    const bool end = (events & kEventEndInputStream) != 0;
    // A text the service drops (a passing text while others speak) ends too. Without a session
    // yet, the session to come is told.
    if (end && m_session && !Succeeds([](SPDConnection* c) {
          return spd_set_notification_on(c, SPD_END) | spd_set_notification_on(c, SPD_CANCEL);
        }))
      return false;
    m_reportEnd = end;
    return true;
  }
  bool SetPriorityOver() override {
    // Below a screen reader, whose messages ("message" priority) interrupt ours: status texts at
    // "text", passing texts at "notification". Our texts never hold the screen reader up.
    m_priority = SPD_TEXT;
    return true;
  }
  bool SetOutput(SpAudioOut* output, bool) override { return output != nullptr; }
  bool SetVoice(const std::shared_ptr<SpObjectToken>& token) override {
    auto* voice = dynamic_cast<SpeechdToken*>(token.get());
    if (!voice || !m_session) return false;
    // Setting the output module again clears the client's synthesis voice: the module's
    // default voice speaks.
    const bool isDefault = voice->isDefault;
    const std::string name = isDefault ? m_session->OutputModule() : voice->name;
    if (!Succeeds([isDefault, name](SPDConnection* c) {
          return isDefault ? spd_set_output_module(c, name.c_str())
                           : spd_set_synthesis_voice(c, name.c_str());
        }))
      return false;
    m_token = token;
    return true;
  }
  bool GetVoice(std::shared_ptr<SpObjectToken>* token) override {
    if (!m_token) return false;
    *token = m_token;
    return true;
  }
  bool Speak(const std::u16string* text, unsigned flags, std::optional<int> pitch) override {
    const bool purge = (flags & kSpeakPurgeBeforeSpeak) != 0;
    if (!text) {
      if (!purge) return false;
      m_held.reset();
      if (!m_session) return true;  // nothing was handed over to stop
      if (!m_session->Answers()) return false;
      // An answer cuts off what was said before it, so this comes before most answers: nothing
      // is sent when nothing of this voice's is left to stop, and the UI thread never waits for
      // it (the text handed over next goes after it all the same).
      if (m_texts.Pending()) m_session->Post([](SPDConnection* c) { return spd_cancel(c); });
      m_texts.Clear();
      return true;
    }
    const std::string utf8 = QString::fromStdU16String(*text).toStdString();
    if (!m_session || !m_session->Connected() || m_connection->Connecting()) {
      if (purge) m_held.reset();
      Hold({utf8, flags, pitch});
      return true;
    }
    return SpeakNow(utf8, flags, pitch);
  }

  bool SpeakNow(const std::string& utf8, unsigned flags, std::optional<int> pitch) {
    if ((flags & kSpeakPurgeBeforeSpeak) != 0) m_texts.Clear();
    return Say({utf8, flags & ~kSpeakPurgeBeforeSpeak, pitch}, (flags & kSpeakPurgeBeforeSpeak) != 0, std::nullopt);
  }
  bool Pause() override { return Succeeds([](SPDConnection* c) { return spd_pause(c); }); }
  bool Resume() override { return Succeeds([](SPDConnection* c) { return spd_resume(c); }); }
  // The service's scales run from -100 to 100: rate -10..10 is a tenth of it, volume 0..100
  // spans it whole.
  bool SetRate(long rate) override {
    if (rate < -10 || rate > 10) return false;
    const int value = static_cast<int>(rate * 10);
    if (!Succeeds([value](SPDConnection* c) { return spd_set_voice_rate(c, value); })) return false;
    m_rate = rate;
    return true;
  }
  bool GetRate(long* rate) override {
    *rate = m_rate;
    return true;
  }
  bool SetVolume(uint16_t volume) override {
    if (volume > 100) return false;
    const int value = 2 * volume - 100;
    if (!Succeeds([value](SPDConnection* c) { return spd_set_volume(c, value); })) return false;
    m_volume = volume;
    return true;
  }
  bool GetVolume(uint16_t* volume) override {
    *volume = m_volume;
    return true;
  }

private:
  struct HeldText {
    std::string utf8;
    unsigned flags = 0;
    std::optional<int> pitch;
  };
  using Texts = SpokenTexts<HeldText>;

  // Hands the text to the service (purge: cancelling everything first, in the same call); false
  // when refused, or not run. A text the service takes, however late it says so, is the voice's
  // until it ends; retake: the cut answer it says again.
  bool Say(const HeldText& text, bool purge, std::optional<Texts::Answer> retake) {
    // The pitch is a client setting, so the text itself goes as plain text. One call does it
    // all, so the text waits for one answer at most.
    const std::optional<int> newPitch = text.pitch != m_appliedPitch ? text.pitch : std::nullopt;
    const bool passing = (text.flags & kSpeakPassing) != 0;
    const SPDPriority priority = passing ? SPD_NOTIFICATION : m_priority;
    const int ticket = m_texts.NewTicket();
    const SpeechdSession::Handed handed = m_session->Hand(
        [=, utf8 = text.utf8](SPDConnection* c) {
          if (purge && spd_cancel(c) != 0) return -1;
          if (newPitch && spd_set_voice_pitch(c, *newPitch * 10) != 0) return -1;
          return spd_say(c, priority, utf8.c_str());
        },
        [this, alive = std::weak_ptr<int>(m_alive), ticket](int messageId) {
          if (!alive.lock()) return;
          if (messageId < 0) m_appliedPitch.reset();  // not known to be set
          OnEnd(m_texts.Arrived(ticket, messageId));
        });
    using State = SpeechdSession::Handed::State;
    if (handed.state == State::NotRun || (handed.state == State::Answered && handed.result < 0)) return false;
    if (newPitch) m_appliedPitch = newPitch;
    if (handed.state == State::Late) m_texts.Handed(ticket, text, !passing, std::move(retake));
    else m_texts.Taken(static_cast<size_t>(handed.result), text, !passing, std::move(retake));
    return true;
  }

  // A text of this voice ended, or the service cancelled it: an answer a screen reader cut off
  // at its start goes to the service again, behind the screen reader's words.
  void OnEnd(Texts::End end) {
    if (!end.ended) return;
    if (end.retake && m_screenReader && m_screenReader->Runs()) {
      const HeldText text = end.retake->text;
      if (Say(text, false, std::move(end.retake))) return;
    }
    ReportEnd();
  }

  // Runs a libspeechd call that answers 0 on success.
  bool Succeeds(std::function<int(SPDConnection*)> call) {
    return m_session && m_session->Call(std::move(call)) == 0;
  }

  void Listen() {
    // Only the ends of this voice's texts count: other voices share the session.
    m_endKey = m_session->AddEndListener([this](size_t messageId, bool cancelled) { OnEnd(m_texts.Ended(messageId, cancelled)); });
  }
  void ReportEnd() {
    if (m_reportEnd && m_callback) m_callback->NotifyCallback();
  }

  // Keeps the newest text while a new connection is opened; an older one held ends unspoken.
  void Hold(HeldText text) {
    if (m_held) ReportEnd();
    m_held = std::move(text);
    if (m_connection->Connecting()) return;
    m_connection->Drop();  // closed by the service (the voices share it)
    m_connection->Connect();
  }

  // After each attempt of the connection's (this voice's or another's): session is null when no
  // service answered.
  void OnConnectionAttempt(const std::shared_ptr<SpeechdSession>& session) {
    if (session) TakeSession(session);
    std::optional<HeldText> held = std::move(m_held);
    m_held.reset();
    if (!held) return;
    // No service answered: the text ends unspoken, and the next text tries again.
    if (!m_session || !m_session->Connected() || !SpeakNow(held->utf8, held->flags, held->pitch)) ReportEnd();
  }

  // The new connection takes the voice's settings; the first one gives the voice the service's
  // own rate and volume.
  void TakeSession(const std::shared_ptr<SpeechdSession>& session) {
    const bool first = !m_session;
    if (first) {
      // A client starts on the service's configured rate and volume.
      m_rate = session->InitialRate() / 10;
      m_volume = static_cast<uint16_t>(std::clamp(session->InitialVolume(), -100, 100) / 2 + 50);
    } else {
      qCInfo(lcSpeechdVoice) << "the speech service is back: its voice speaks again";
      m_session->RemoveEndListener(m_endKey);
    }
    m_session = session;
    m_texts.Clear();
    m_appliedPitch.reset();
    Listen();
    if (first && !m_reportEnd) return;
    const int rate = static_cast<int>(m_rate * 10), volume = 2 * m_volume - 100;
    const bool reportEnd = m_reportEnd;
    auto* token = dynamic_cast<SpeechdToken*>(m_token.get());
    const bool isDefault = !token || token->isDefault;
    const std::string name = isDefault ? m_session->OutputModule() : token->name;
    m_session->Call([=](SPDConnection* c) {
      if (reportEnd) spd_set_notification_on(c, SPD_END), spd_set_notification_on(c, SPD_CANCEL);
      if (first) return 0;
      if (!name.empty()) isDefault ? spd_set_output_module(c, name.c_str()) : spd_set_synthesis_voice(c, name.c_str());
      return spd_set_voice_rate(c, rate) | spd_set_volume(c, volume);
    });
  }

  std::shared_ptr<SpeechdConnection> m_connection;
  int m_connectionKey = 0;
  std::optional<HeldText> m_held;

  std::shared_ptr<SpeechdSession> m_session;
  std::shared_ptr<ScreenReaderWatch> m_screenReader;
  int m_endKey = 0;
  Texts m_texts;  // what the voice has handed over and has not ended
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // late answers reach only a living voice
  SpNotifyCallback* m_callback = nullptr;
  bool m_reportEnd = false;
  SPDPriority m_priority = SPD_TEXT;
  std::shared_ptr<SpObjectToken> m_token;
  std::optional<int> m_appliedPitch;
  // The client's rate and volume as last set.
  long m_rate = 0;
  uint16_t m_volume = 50;
};

class SpeechdPlatform : public Sapi5Platform {
public:
  explicit SpeechdPlatform(std::shared_ptr<ScreenReaderWatch> screenReader) : m_screenReader(std::move(screenReader)) {}
  // Nothing to prepare: a broken connection's SIGPIPE is ignored where every connection opens.
  bool Initialize() override { return true; }
  // The first voice waits for the service up to the deadline, so that a stored voice can be
  // chosen at start-up. A service that has not answered then (one that starts with the desktop,
  // as the player does) is tried again off the UI thread until it answers; its voices come then.
  std::unique_ptr<SpVoice> CreateVoice() override {
    if (!m_tried) {
      m_tried = true;
      m_connection->RetryWhile([] { return true; });
      m_connection->OpenNow();
    }
    return std::make_unique<SpeechdVoice>(m_connection, m_screenReader);
  }
  std::unique_ptr<SpAudioOut> CreateAudioOut() override { return std::make_unique<SpeechdAudioOut>(); }
  std::unique_ptr<SpTokenCategory> CreateTokenCategory() override {
    return std::make_unique<SpeechdTokenCategory>(m_connection);
  }
  bool VoicesToCome() override { return !m_connection->ListingSession(); }
  bool QueryAudioDevice(unsigned index, AudioDeviceInfo* info) override {
    return ::QueryAudioDevice(index, info);
  }

private:
  std::shared_ptr<SpeechdConnection> m_connection = std::make_shared<SpeechdConnection>(kConnectDeadlineMs, true);
  bool m_tried = false;
  std::shared_ptr<ScreenReaderWatch> m_screenReader;
};

}  // namespace

std::unique_ptr<Sapi5Platform> CreateSpeechdPlatform(std::shared_ptr<ScreenReaderWatch> screenReader) {
  return std::make_unique<SpeechdPlatform>(std::move(screenReader));
}

}  // namespace sapi5
