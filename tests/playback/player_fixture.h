// The real player window offscreen over the audio channel with a fake sound device whose clock the
// test moves, and optionally a scripted speech engine. Shared by the playback and lyric tests.
#pragma once

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "speech/fake_engine.h"
#include "support/qt_print.h"
#include "support/temp_env.h"

namespace xqtest {

// The fake device, with a log of the actions that reached it: "open <path>", "close", "play",
// "pause", "resume", "seek <ms>", "volume <n>" (numbers as sent, before the device clamps them).
// With opensWait its opens may wait like a real file system's (the channel then opens on its own
// thread), and with heldOpens each waits until the test releases one.
class RecordingDevice : public SoundDevice {
public:
  FakeSoundDevice fake;
  std::vector<std::string> log;
  int statusQueries = 0;
  bool opensWait = false;
  bool heldOpens = false;
  std::counting_semaphore<64> mayOpen{0};
  StreamState stream;                       // what Stream() answers while a song is open
  OpenFailure failure = OpenFailure::NoFailure;  // why an open fails (a song the fake does not know)

  bool OpenMayWait() const override { return opensWait; }
  bool Open(const std::u16string& path, int deadlineMs) override {
    if (heldOpens) (void)mayOpen.try_acquire_for(std::chrono::seconds(20));  // fails, not hangs
    Log("open " + QString::fromStdU16String(path).toStdString());
    const bool opened = fake.Open(path, deadlineMs);
    lastFailure = opened ? OpenFailure::NoFailure : failure;
    return opened;
  }
  OpenFailure LastOpenFailure() const override { return lastFailure; }
  StreamState Stream() override { return fake.IsOpen() ? stream : StreamState{}; }
  bool IsOpen() override { return fake.IsOpen(); }
  bool Close() override { return Log("close"), fake.Close(); }
  bool Play() override { return Log("play"), fake.Play(); }
  bool Pause() override { return Log("pause"), fake.Pause(); }
  bool Resume() override { return Log("resume"), fake.Resume(); }
  bool Seek(int64_t ms) override { return Log("seek " + std::to_string(ms)), fake.Seek(ms); }
  std::optional<int64_t> PositionMs() override { return ++statusQueries, fake.PositionMs(); }
  std::optional<int64_t> LengthMs() override { return ++statusQueries, fake.LengthMs(); }
  std::optional<SoundMode> Mode() override { return ++statusQueries, fake.Mode(); }
  std::optional<int> Volume() override { return ++statusQueries, fake.Volume(); }
  bool SetVolume(int volume) override {
    return Log("volume " + std::to_string(volume)), fake.SetVolume(volume);
  }

private:
  void Log(std::string entry) { log.push_back(std::move(entry)); }
  OpenFailure lastFailure = OpenFailure::NoFailure;
};

// What a test gives the window beyond the fakes every Player has.
struct PlayerOptions {
  bool withSpeech = false;                 // a scripted speech engine with one voice
  HookPlatform* hooks = nullptr;           // a key source for the global hotkeys
  std::function<void(unsigned)> beep;      // receives the feedback beeps
  bool realOpenFileDialog = false;         // the dialog the program shows, not Choose's answer
  QStringList arguments = {"xqplayer"};    // the command line
  std::vector<std::pair<QString, int>> songs;  // known to the device before the window starts
  std::function<SongTags(const QString&)> readSongTags;  // how tags are read; empty: the real way
  qsizetype folderSongCap = 0;             // the most songs a folder adds; 0: the program's
  QString sessionFolder;                   // where the last session is kept; empty: nowhere
  bool opensWait = false;                  // songs open on the channel's thread, as on a real disk
};

class Player {
public:
  explicit Player(bool withSpeech = false) : Player(PlayerOptions{.withSpeech = withSpeech}) {}
  explicit Player(PlayerOptions options) {
    QFile::remove(HivePath());  // no stored settings
    g_lengthBuf[0] = u'\0';     // the global answer buffer outlives each window
    auto device = std::make_unique<RecordingDevice>();
    m_device = device.get();
    m_device->opensWait = options.opensWait;
    m_mci = std::make_unique<MciChannel>(std::move(device));
    PlayerServices services;
    services.mci = m_mci.get();
    for (const auto& [path, lengthMs] : options.songs) m_device->fake.AddSong(path.toStdU16String(), lengthMs);
    services.arguments = options.arguments;
    services.sessionFolder = options.sessionFolder;
    services.hookPlatform = options.hooks;
    services.beep = std::move(options.beep);
    services.readSongTags = std::move(options.readSongTags);
    services.folderSongCap = options.folderSongCap;
    if (!options.realOpenFileDialog) {
      services.openFileDialog = [this](QStringList* paths) {
        if (!m_dialogAnswer) return false;
        *paths = *m_dialogAnswer;
        return true;
      };
    }
    if (options.withSpeech) {
      services.makeSapi4 = [this] {
        auto engine = std::make_unique<FakeEngine>(std::vector<std::u16string>{u"Voice"});
        m_speech = engine.get();
        return std::unique_ptr<CMorvSAPIBase>(std::move(engine));
      };
    }
    m_dlg = std::make_unique<CXQPlayerDlg>(services);
    m_dlg->OnInitDialog();
    AwaitSessionRead();
    // Ticks come from Tick (or RunTimerTick), on the test's clock. The timer itself still starts
    // and stops as the window has it; only its own ticks are cut off.
    QObject::disconnect(m_dlg->m_timer, nullptr, m_dlg.get(), nullptr);
  }

  CXQPlayerDlg& dlg() { return *m_dlg; }
  FakeSoundDevice& fake() { return m_device->fake; }
  RecordingDevice& device() { return *m_device; }
  FakeEngine* speech() { return m_speech; }  // null without speech

  // Makes a song known to the device (the path need not exist on disk).
  void AddSong(const QString& path, int lengthMs) { fake().AddSong(path.toStdU16String(), lengthMs); }

  // The choose-file command with the dialog answering these paths (or cancelled), and the first
  // song's tags come.
  void Choose(const QStringList& paths) {
    m_dialogAnswer = paths;
    m_dlg->OnChooseFiles();
    AwaitSongTags();
    AwaitOpen();
  }
  // Choose, closing the message box the choice may raise; answers its text. The box is shown
  // only by a window the user can see. A box raised after the choice (a folder walked off the
  // UI thread) is waited for when boxComesLater.
  QString ChooseAnsweringTheBox(const QStringList& paths, bool boxComesLater = false) {
    QString boxText;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxText = box->text();
        box->done(QMessageBox::Ok);
      }
    });
    closer.start(20);
    Choose(paths);
    if (boxComesLater) WaitFor([&] { return !boxText.isEmpty(); });
    return boxText;
  }
  void ChooseCancelled() {
    m_dialogAnswer.reset();
    m_dlg->OnChooseFiles();
  }

  // Lets the current song's tags come from the reader's worker, as the event loop does between
  // ticks (a move's spoken name and a song's own lyrics wait for them). False when they did not
  // come within the deadline.
  bool AwaitSongTags() {
    return WaitFor([this] { return m_dlg->m_curPath.isEmpty() || m_dlg->m_songInfo.Tags(); });
  }

  // Lets a song that is opening on the channel's thread be opened and told, as the event loop
  // does. False when it was not within the deadline.
  bool AwaitOpen() {
    return WaitFor([this] { return !m_mci->Opening(); }, 10000);
  }

  // Lets the lyric file of a song just started come from the reader's worker, as the event loop
  // does. False when it did not within the deadline.
  bool AwaitLyricFile() {
    return WaitFor([this] {
      return m_dlg->m_songInfo.CurrentLyricsState() != CurrentSongInfo::LyricsState::FileAwaited;
    }, 10000);
  }

  // Lets the last session come from the session writer's thread and be listed, as the event loop
  // does at start. False when it did not within the deadline.
  bool AwaitSessionRead() {
    return WaitFor([this] {
      return !m_dlg->m_session || m_dlg->m_session->CurrentState() != SessionKeeper::State::Loading;
    });
  }
  // Lets what the session writer was given reach the disk.
  bool AwaitSessionWritten() { return !m_dlg->m_session || m_dlg->m_session->Flush(10000); }

  // Moves the clock on by ms, then runs one timer tick (and lets a song it starts open, its
  // lyric file come and the session it writes reach the disk).
  void Tick(int ms = 10) {
    fake().Advance(ms);
    m_dlg->OnTimer();
    AwaitOpen();
    AwaitLyricFile();
    AwaitSessionWritten();
  }

  // The device log since the last call.
  std::vector<std::string> TakeLog() { return std::exchange(m_device->log, {}); }

  QString Text(int id) const { return m_dlg->GetDlgItemText(id); }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < m_dlg->m_list->count(); ++i) rows << m_dlg->m_list->item(i)->text();
    return rows;
  }
  QStringList Playlist() const {
    return QStringList(m_dlg->m_playlist.begin(), m_dlg->m_playlist.end());
  }
  QString OpenSong() { return QString::fromStdU16String(fake().OpenPath()); }
  int64_t Position() { return fake().PositionMs().value_or(-1); }

private:
  std::unique_ptr<MciChannel> m_mci;
  RecordingDevice* m_device = nullptr;
  FakeEngine* m_speech = nullptr;
  std::unique_ptr<CXQPlayerDlg> m_dlg;
  std::optional<QStringList> m_dialogAnswer;
};

}  // namespace xqtest
