// The media-player interface on a private session bus, driven by the real client playerctl (and
// by gdbus for what playerctl does not send), over the real player window and a fake sound device
// whose clock the test moves. The NoSessionBus tests run in a second process without any bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "platform/mci/sound_device_gst.h"
#include "app/mpris_service.h"
#include "platform/registry/registry_store.h"
#include "res/resources.h"
#include "speech/fake_engine.h"
#include "support/qt_print.h"
#include "support/temp_env.h"
#include "support/test_media.h"
#include "support/test_tags.h"

namespace {

const QString kAlpha = QStringLiteral("/music/Alpha.mp3");
const QString kBeta = QStringLiteral("/music/Beta.wma");
const QString kGamma = QStringLiteral("/music/Gamma.wav");
constexpr int kAlphaMs = 180000;

// The fake device with a log of what reached it: "open <path>", "close", "play", "pause",
// "resume", "seek <ms>", "volume <n>". With heldOpens its opens wait, on the channel's thread as
// a real disk's do, until the test lets one through (the log is then not kept).
class LoggingDevice : public FakeSoundDevice {
public:
  std::vector<std::string> log;
  bool heldOpens = false;
  std::counting_semaphore<16> mayOpen{0};

  bool OpenMayWait() const override { return heldOpens; }
  bool Open(const std::u16string& path, int deadlineMs) override {
    if (heldOpens) {
      (void)mayOpen.try_acquire_for(std::chrono::seconds(20));  // fails, never hangs
      return FakeSoundDevice::Open(path, deadlineMs);
    }
    Add("open " + QString::fromStdU16String(path).toStdString());
    return FakeSoundDevice::Open(path, deadlineMs);
  }
  bool Close() override { return Add("close"), FakeSoundDevice::Close(); }
  bool Play() override { return Add("play"), FakeSoundDevice::Play(); }
  bool Pause() override { return Add("pause"), FakeSoundDevice::Pause(); }
  bool Resume() override { return Add("resume"), FakeSoundDevice::Resume(); }
  bool Seek(int64_t ms) override {
    return Add("seek " + std::to_string(ms)), FakeSoundDevice::Seek(ms);
  }
  bool SetVolume(int volume) override {
    return Add("volume " + std::to_string(volume)), FakeSoundDevice::SetVolume(volume);
  }
  // What the open song streams (a station, say); nothing while none is open.
  StreamState stream;
  StreamState Stream() override { return IsOpen() ? stream : StreamState{}; }

private:
  void Add(std::string entry) { log.push_back(std::move(entry)); }
};

// The player window offscreen with its 10 ms timer running, a scripted speech engine, and the
// media-player interface when registered. Its sound device is the logging fake, which knows three
// songs, unless a real one is given.
class Rig {
public:
  explicit Rig(int storedPlayMode = 0, std::unique_ptr<SoundDevice> realDevice = nullptr) {
    QFile::remove(xqtest::HivePath());
    g_lengthBuf[0] = u'\0';  // the global answer buffer outlives each window
    xqtest::Settings().WriteRegInt(QStringLiteral("sound_re"), storedPlayMode);
    if (realDevice) {
      m_mci = std::make_unique<MciChannel>(std::move(realDevice));
    } else {
      auto device = std::make_unique<LoggingDevice>();
      m_device = device.get();
      m_device->AddSong(kAlpha.toStdU16String(), kAlphaMs);
      m_device->AddSong(kBeta.toStdU16String(), 200000);
      m_device->AddSong(kGamma.toStdU16String(), 150000);
      m_mci = std::make_unique<MciChannel>(std::move(device));
    }
    PlayerServices services;
    services.mci = m_mci.get();
    services.arguments = {QStringLiteral("xqplayer")};
    services.makeSapi4 = [this] {
      auto engine = std::make_unique<xqtest::FakeEngine>(std::vector<std::u16string>{u"Voice"});
      m_speech = engine.get();
      return std::unique_ptr<CMorvSAPIBase>(std::move(engine));
    };
    services.openFileDialog = [this](QStringList* paths) {
      *paths = songs;
      return true;
    };
    dlg = std::make_unique<CXQPlayerDlg>(services);
    dlg->OnInitDialog();
  }
  ~Rig() {
    mpris.reset();
    dlg.reset();
  }

  bool Register() {
    mpris = std::make_unique<MprisService>(dlg.get());
    if (!mpris->Register()) return false;
    // Count the ticks, so a test can let some pass.
    QObject::connect(dlg->m_timer, &QTimer::timeout, [this] { ++m_ticks; });
    return true;
  }
  void WaitTicks(int n) {
    const int until = m_ticks + n;
    ASSERT_TRUE(xqtest::WaitFor([&] { return m_ticks >= until; }));
  }

  void Press(int id) { qobject_cast<QPushButton*>(dlg->GetDlgItem(id))->click(); }
  // Lets the current song's tags come from the reader's worker (a move's spoken name waits for them).
  void AwaitSongTags() {
    ASSERT_TRUE(xqtest::WaitFor([&] { return dlg->m_curPath.isEmpty() || dlg->m_songInfo.Tags(); }));
  }
  LoggingDevice& device() { return *m_device; }
  std::vector<std::string> TakeLog() { return std::exchange(m_device->log, {}); }
  std::vector<std::u16string> TakeSpoken() { return std::exchange(m_speech->spoken, {}); }
  QString OpenSong() const { return QString::fromStdU16String(m_device->OpenPath()); }
  static QString Stored(const char* name) {
    int32_t value = 0;
    return xqtest::Settings().ReadRegInt(QString::fromLatin1(name), &value) ? QString::number(value)
                                                         : QStringLiteral("-");
  }

  QStringList songs = {kAlpha, kBeta, kGamma};
  std::unique_ptr<CXQPlayerDlg> dlg;
  std::unique_ptr<MprisService> mpris;

private:
  LoggingDevice* m_device = nullptr;
  std::unique_ptr<MciChannel> m_mci;
  xqtest::FakeEngine* m_speech = nullptr;
  int m_ticks = 0;
};

struct Run {
  int exitCode = -1;
  QString out;
};

// Runs a client to its end while this process keeps serving the bus.
Run RunClient(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  Run run;
  if (!xqtest::WaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " hangs";
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  return run;
}

Run Ctl(const QStringList& args) {
  return RunClient(QStringLiteral("playerctl"),
                   QStringList{QStringLiteral("--player=xqplayer")} + args);
}

// What playerctl prints for a command that must succeed.
QString CtlOut(const QStringList& args) {
  const Run run = Ctl(args);
  EXPECT_EQ(run.exitCode, 0) << "playerctl " << args.join(' ').toStdString();
  return run.out;
}

Run Gdbus(const QStringList& args) {
  return RunClient(QStringLiteral("gdbus"),
                   QStringList{"call", "--session", "--dest", MprisService::kServiceName,
                               "--object-path", MprisService::kObjectPath} +
                       args);
}

// A second connection to the bus that records the signals the player sends.
class SignalLog : public QObject {
  Q_OBJECT

public:
  SignalLog() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "observer")) {
    const QString path = QString::fromLatin1(MprisService::kObjectPath);
    m_bus.connect(QString(), path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                  SLOT(OnChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(QString(), path, "org.mpris.MediaPlayer2.Player", "Seeked", this,
                  SLOT(OnSeeked(qlonglong)));
  }
  ~SignalLog() override { QDBusConnection::disconnectFromBus("observer"); }

  std::vector<QVariantMap> changes;
  std::vector<qlonglong> seeks;

public slots:
  void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface == QLatin1String("org.mpris.MediaPlayer2.Player")) changes.push_back(changed);
  }
  void OnSeeked(qlonglong position) { seeks.push_back(position); }

private:
  QDBusConnection m_bus;
};

class MprisTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Register()) << "no session bus: run under dbus-run-session";
  }
  Rig rig;
};

TEST_F(MprisTest, ClientSeesThePlayerAndReadsTheStateOfTheSong) {
  EXPECT_EQ(CtlOut({"--list-all"}), "xqplayer");
  EXPECT_EQ(CtlOut({"status"}), "Stopped");  // nothing chosen yet

  // A song plays once its clock runs; until then it is what the player was before.
  rig.dlg->OnChooseFiles();
  EXPECT_EQ(CtlOut({"status"}), "Stopped");
  rig.device().Advance(100);
  EXPECT_EQ(CtlOut({"status"}), "Playing");
  rig.Press(IDC_PLAY);
  EXPECT_EQ(CtlOut({"status"}), "Paused");
  // Fast forward plays a paused song on while the button still reads "继续": the song tells.
  rig.Press(IDC_FASTFORWARD);
  EXPECT_EQ(rig.dlg->GetDlgItemText(IDC_PLAY), "继续");
  EXPECT_EQ(CtlOut({"status"}), "Paused");
  rig.device().Advance(100);
  EXPECT_EQ(CtlOut({"status"}), "Playing");
  rig.Press(IDC_STOP);
  EXPECT_EQ(CtlOut({"status"}), "Stopped");

  // The last song played to its end in sequential mode: nothing is open any more.
  rig.Press(IDC_NEXT);
  rig.Press(IDC_NEXT);
  ASSERT_EQ(rig.OpenSong(), kGamma);
  rig.device().Advance(150000);
  ASSERT_TRUE(xqtest::WaitFor([&] { return rig.OpenSong().isEmpty(); }));
  EXPECT_EQ(CtlOut({"status"}), "Stopped");
  EXPECT_NE(Ctl({"metadata"}).exitCode, 0);  // no song, no metadata
}

// Each command through the bus and the matching button, each on a fresh player: the device sees
// the same commands, and captions, index, stored settings and speech end up the same.
TEST_F(MprisTest, CommandsActExactlyAsTheirButtons) {
  struct Step {
    QStringList command;
    int button;
  };
  const std::vector<Step> steps = {
      {{"play-pause"}, IDC_PLAY},  // pause
      {{"play-pause"}, IDC_PLAY},  // resume
      {{"next"}, IDC_NEXT},
      {{"next"}, IDC_NEXT},
      {{"next"}, IDC_NEXT},      // the last song to the first
      {{"previous"}, IDC_PREV},  // the first song again
      {{"stop"}, IDC_STOP},
      {{"play-pause"}, IDC_PLAY},  // from 300 ms
      {{"loop", "Track"}, IDC_PLAYMODE},
  };
  const auto observe = [](Rig& r) {
    std::vector<std::string> seen;
    for (const std::string& entry : r.TakeLog()) seen.push_back(entry);
    for (const std::u16string& text : r.TakeSpoken())
      seen.push_back("spoken " + QString::fromStdU16String(text).toStdString());
    for (int id : {int{IDC_PLAY}, int{IDC_PLAYMODE}})
      seen.push_back("caption " + r.dlg->GetDlgItemText(id).toStdString());
    seen.push_back("index " + std::to_string(r.dlg->m_curIndex));
    for (const char* name : {"sound_re", "Volume"})
      seen.push_back(std::string(name) + " " + Rig::Stored(name).toStdString());
    return seen;
  };

  std::vector<std::vector<std::string>> byBus;
  rig.dlg->OnChooseFiles();
  rig.AwaitSongTags();
  observe(rig);
  for (const Step& step : steps) {
    EXPECT_EQ(Ctl(step.command).exitCode, 0) << step.command.join(' ').toStdString();
    rig.AwaitSongTags();
    byBus.push_back(observe(rig));
  }
  EXPECT_EQ(rig.dlg->GetDlgItemText(IDC_PLAYMODE), "单曲循环");
  EXPECT_EQ(Rig::Stored("sound_re"), "1");
  // One window at a time: the ticks of two would share the global length buffer.
  rig.mpris.reset();
  rig.dlg.reset();

  Rig byHand;
  byHand.dlg->OnChooseFiles();
  byHand.AwaitSongTags();
  observe(byHand);
  for (size_t i = 0; i < steps.size(); ++i) {
    byHand.Press(steps[i].button);
    byHand.AwaitSongTags();
    EXPECT_EQ(byBus[i], observe(byHand))
        << "step " << i << ": " << steps[i].command.join(' ').toStdString();
  }
  EXPECT_EQ(byBus[2].front(), "close");
  EXPECT_EQ(byBus[2][1], "open " + kBeta.toStdString());
}

TEST_F(MprisTest, PlayAndPauseActOnlyWhenTheyChangeSomething) {
  rig.dlg->OnChooseFiles();
  rig.TakeLog();
  struct Case {
    const char* command;
    std::vector<std::string> sent;
    const char* caption;
  };
  const std::vector<Case> cases = {
      {"play", {}, "暂停"},
      {"pause", {"pause"}, "继续"},
      {"pause", {}, "继续"},
      {"play", {"resume"}, "暂停"},
      {"stop", {"seek 300"}, "播放"},
      {"pause", {}, "播放"},
      {"play", {"seek 300", "play"}, "暂停"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ctl({c.command}).exitCode, 0) << c.command;
    EXPECT_EQ(rig.TakeLog(), c.sent) << c.command;
    EXPECT_EQ(rig.dlg->GetDlgItemText(IDC_PLAY), QString::fromUtf8(c.caption)) << c.command;
  }
}

TEST_F(MprisTest, VolumeGoesToTheChannelAndIsStoredForTheNextSong) {
  rig.dlg->OnChooseFiles();
  rig.TakeLog();
  EXPECT_EQ(CtlOut({"volume"}).toDouble(), 1.0);

  EXPECT_EQ(Ctl({"volume", "0.5"}).exitCode, 0);
  EXPECT_EQ(rig.TakeLog(), std::vector<std::string>{"volume 500"});
  EXPECT_EQ(rig.dlg->m_volume, 500);
  EXPECT_EQ(Rig::Stored("Volume"), "500");
  EXPECT_EQ(CtlOut({"volume"}).toDouble(), 0.5);
  rig.Press(IDC_NEXT);
  EXPECT_EQ(rig.TakeLog().back(), "volume 500");

  // Values outside the scale, set as a client may send them.
  struct Case {
    const char* sent;
    int volume;
  };
  for (const Case& c : {Case{"<1.7>", 1000}, Case{"<-0.3>", 0}, Case{"<0.0155>", 16}}) {
    EXPECT_EQ(Gdbus({"--method", "org.freedesktop.DBus.Properties.Set",
                     "org.mpris.MediaPlayer2.Player", "Volume", c.sent})
                  .exitCode,
              0)
        << c.sent;
    EXPECT_EQ(rig.TakeLog(), std::vector<std::string>{"volume " + std::to_string(c.volume)})
        << c.sent;
    EXPECT_EQ(Rig::Stored("Volume"), QString::number(c.volume)) << c.sent;
  }
}

TEST_F(MprisTest, SeekAndSetPositionSeekAndPlayAsFastForwardDoes) {
  rig.dlg->OnChooseFiles();
  rig.Press(IDC_PLAY);  // paused: a seek plays it on, as fast forward does
  rig.TakeLog();
  struct Case {
    QStringList command;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {{"position", "30"}, {"seek 30000", "play"}},
      {{"position", "5+"}, {"seek 35000", "play"}},
      {{"position", "100-"}, {"seek 0", "play"}},  // not before the start
      {{"position", "181"}, {}},                   // a place outside the song is ignored
      {{"position", "500+"},
       {"close", "open " + kBeta.toStdString(), "seek 300", "play", "volume 1000"}},
  };
  for (const Case& c : cases) {
    Ctl(c.command);
    EXPECT_EQ(rig.TakeLog(), c.sent) << c.command.join(' ').toStdString();
  }
  EXPECT_EQ(CtlOut({"status"}), "Playing");
  EXPECT_NEAR(CtlOut({"position"}).toDouble(), 0.3,
              0.1);  // the client adds the time since it asked

  // A position for another song than the one playing is stale.
  EXPECT_EQ(Gdbus({"--method", "org.mpris.MediaPlayer2.Player.SetPosition", "/org/xqplayer/track/0",
                   "5000000"})
                .exitCode,
            0);
  EXPECT_TRUE(rig.TakeLog().empty());
}

TEST(MprisLoop, LoopStatusSetsThePlayModeAsItsButtonDoes) {
  struct Case {
    int stored;
    const char* readBefore;
    const char* set;
    int mode;
    const char* caption;
    std::vector<std::u16string> spoken;  // the mode's name, once
  };
  const std::vector<Case> cases = {
      {0, "None", "Track", 1, "单曲循环", {u"单曲循环"}},
      {1, "Track", "Playlist", 2, "列表循环", {u"列表循环"}},
      {2, "Playlist", "None", 0, "顺序播放", {u"顺序播放"}},
      {0, "None", "Playlist", 2, "列表循环", {u"列表循环"}},
      {1, "Track", "Track", 1, "单曲循环", {}},            // no change, nothing said
      {7, "None", "Track", 1, "单曲循环", {u"单曲循环"}},  // a stored mode out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", set " << c.set);
    Rig rig(c.stored);
    ASSERT_TRUE(rig.Register());
    rig.TakeSpoken();
    EXPECT_EQ(CtlOut({"loop"}), c.readBefore);
    EXPECT_EQ(Ctl({"loop", c.set}).exitCode, 0);
    EXPECT_EQ(rig.dlg->m_playMode, c.mode);
    EXPECT_EQ(rig.dlg->GetDlgItemText(IDC_PLAYMODE), QString::fromUtf8(c.caption));
    EXPECT_EQ(Rig::Stored("sound_re"), QString::number(c.mode));
    EXPECT_EQ(rig.TakeSpoken(), c.spoken);
    EXPECT_EQ(CtlOut({"loop"}), c.set);
  }
}

TEST_F(MprisTest, ShuffleIsOffAndCannotBeSet) {
  EXPECT_EQ(CtlOut({"shuffle"}), "Off");
  EXPECT_NE(Ctl({"shuffle", "On"}).exitCode, 0);
  EXPECT_EQ(CtlOut({"shuffle"}), "Off");
}

TEST_F(MprisTest, MetadataNamesTheSongPlaying) {
  const QString oddName = QStringLiteral("/music/月亮 代表#1.wav");
  rig.device().AddSong(oddName.toStdU16String(), 2000);
  rig.songs = {kAlpha, oddName};
  rig.dlg->OnChooseFiles();
  const QStringList format = {"metadata", "--format",
                              "{{mpris:trackid}}|{{xesam:title}}|{{mpris:length}}|{{xesam:url}}"};
  EXPECT_EQ(CtlOut(format), "'/org/xqplayer/track/0'|Alpha|180000000|file:///music/Alpha.mp3");

  // The client follows the song the timer starts at the end of the first.
  QProcess follow;
  follow.start("playerctl",
               {"--player=xqplayer", "--follow", "metadata", "--format", "{{xesam:title}}"});
  QStringList titles;
  const auto seen = [&](const QString& title) {
    return xqtest::WaitFor([&] {
      titles += QString::fromUtf8(follow.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
      return titles.contains(title);
    });
  };
  EXPECT_TRUE(seen("Alpha"));
  rig.device().Advance(kAlphaMs);
  EXPECT_TRUE(seen("月亮 代表#1")) << titles.join(',').toStdString();
  follow.kill();
  follow.waitForFinished();

  EXPECT_EQ(CtlOut(format),
            "'/org/xqplayer/track/1'|月亮 代表#1|2000000|"
            "file:///music/%E6%9C%88%E4%BA%AE%20%E4%BB%A3%E8%A1%A8%231.wav");
}

// A tagged song on disk: the client reads the tags, not the row.
TEST_F(MprisTest, MetadataTellsTheTagsOfATaggedSong) {
  QTemporaryDir dir;
  const QString song = xqtest::WriteTaggedTone(dir.path(), "01 track.mp3", xqtest::ToneFormat::Mp3,
                                               {.title = "Title", .artist = "Artist", .album = "Album", .track = 1}, 500);
  ASSERT_FALSE(song.isEmpty());
  rig.device().AddSong(song.toStdU16String(), 2000);
  rig.songs = {song};
  rig.dlg->OnChooseFiles();
  rig.AwaitSongTags();
  EXPECT_EQ(CtlOut({"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:trackNumber}}"}),
            "Title|Artist|Album|1");
}

// A live station: its name as album and artist, the title it plays as title, updated as it
// changes; no length, and no seeking.
TEST_F(MprisTest, AStationIsNamedByItsStreamAndCannotSeek) {
  const QString station = "http://radio.example.org:8000/live";
  rig.device().AddSong(station.toStdU16String(), 3600000);
  rig.device().stream = {.address = true, .live = true, .seekable = false, .station = u"Test Radio",
                         .title = u"First Song"};
  rig.songs = {station};
  rig.dlg->OnChooseFiles();
  const QString format = "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|{{xesam:url}}";
  EXPECT_TRUE(xqtest::WaitFor([&] {
    return CtlOut({"metadata", "--format", format}) == "First Song|Test Radio|Test Radio||" + station;
  })) << CtlOut({"metadata", "--format", format}).toStdString();
  const QString props = QStringLiteral("org.freedesktop.DBus.Properties.Get");
  EXPECT_EQ(Gdbus({"--method", props, "org.mpris.MediaPlayer2.Player", "CanSeek"}).out, "(<false>,)");
  rig.device().stream.title = u"Second Song";
  EXPECT_TRUE(xqtest::WaitFor([&] { return CtlOut({"metadata", "title"}) == "Second Song"; }));
}

TEST_F(MprisTest, ChangesAreSignalledOnceFromTheTickAndNotWhenNothingChanged) {
  SignalLog heard;
  rig.dlg->OnChooseFiles();
  ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.changes.empty(); }));
  rig.WaitTicks(3);
  ASSERT_EQ(heard.changes.size(), 1u);
  EXPECT_FALSE(heard.changes[0].contains("PlaybackStatus"));  // its clock has not run yet
  EXPECT_EQ(heard.changes[0].value("Metadata").value<QDBusArgument>().currentType(),
            QDBusArgument::MapType);
  heard.changes.clear();
  rig.device().Advance(100);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.changes.empty(); }));
  rig.WaitTicks(3);
  EXPECT_EQ(heard.changes, (std::vector<QVariantMap>{{{"PlaybackStatus", "Playing"}}}));
  heard.changes.clear();

  // A song that stands still: the timer rests, and nothing more is heard.
  rig.Press(IDC_PLAY);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.changes.empty(); }));
  ASSERT_TRUE(xqtest::WaitFor([&] { return !rig.dlg->m_timer->isActive(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(heard.changes.size(), 1u);
  EXPECT_EQ(heard.changes[0], (QVariantMap{{"PlaybackStatus", "Paused"}}));
  heard.changes.clear();

  // Fast forward on the paused song: the jump is announced as a seek, and it plays once its
  // clock runs.
  rig.Press(IDC_FASTFORWARD);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.seeks.empty(); }));
  rig.WaitTicks(3);
  EXPECT_TRUE(heard.changes.empty());
  rig.device().Advance(100);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.changes.empty(); }));
  rig.WaitTicks(30);
  EXPECT_EQ(heard.changes, (std::vector<QVariantMap>{{{"PlaybackStatus", "Playing"}}}));
  EXPECT_EQ(heard.seeks, std::vector<qlonglong>{3400000});
  heard.changes.clear();

  rig.Press(IDC_VOLDOWN);
  rig.Press(IDC_PLAYMODE);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.changes.empty(); }));
  rig.WaitTicks(3);
  ASSERT_EQ(heard.changes.size(), 1u);
  EXPECT_EQ(heard.changes[0], (QVariantMap{{"Volume", 0.985}, {"LoopStatus", "Track"}}));
}

// Every seek is announced once, at the place the song went to, wherever the song stood: rewind,
// fast forward and a position set from outside, and repeat one starting the song again.
TEST_F(MprisTest, EachSeekIsAnnouncedOnceAtItsNewPlace) {
  struct Case {
    const char* name;
    int fromMs;                    // where the song plays when the seek comes
    std::function<void()> seek;
    qlonglong heardUs;
  };
  const std::vector<Case> cases = {
      {"fast forward", 10000, [&] { rig.Press(IDC_FASTFORWARD); }, 13000000},
      {"rewind", 10000, [&] { rig.Press(IDC_REWIND); }, 7000000},
      {"rewind before the start", 1000, [&] { rig.Press(IDC_REWIND); }, 0},
      {"fast forward by its action", 4000, [&] { rig.dlg->RunAction(PlayerActionId::FastForward); },
       7000000},
      {"position from outside", 10000, [&] { Ctl({"position", "42"}); }, 42000000},
      {"repeat one at the end", kAlphaMs,
       [&] { rig.dlg->SetPlayMode(kPlayRepeatOne); }, 300000},
  };
  SignalLog heard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.dlg->SetPlayMode(kPlaySequential);
    rig.dlg->OnChooseFiles();  // the first song from 300 ms
    rig.WaitTicks(2);
    if (c.fromMs == kAlphaMs) {
      c.seek();  // the mode first: the end itself starts the song again
      rig.device().Advance(kAlphaMs);
    } else {
      rig.device().Advance(c.fromMs - 300);
      rig.WaitTicks(2);  // the position was read
      heard.seeks.clear();
      c.seek();
    }
    ASSERT_TRUE(xqtest::WaitFor([&] { return !heard.seeks.empty(); }));
    rig.WaitTicks(5);
    EXPECT_EQ(heard.seeks, std::vector<qlonglong>{c.heardUs});
    heard.seeks.clear();
  }
}

// A value as text, whatever form the bus gave it in (maps and variants unpacked, map keys in
// order), so that a signalled value and a polled one compare.
QString Canon(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() == QDBusArgument::MapType) {
      QStringList entries;
      const QVariantMap map = qdbus_cast<QVariantMap>(argument);
      for (auto it = map.begin(); it != map.end(); ++it) entries << it.key() + "=" + Canon(it.value());
      return "{" + entries.join(", ") + "}";
    }
    if (argument.currentType() == QDBusArgument::ArrayType)
      return "[" + qdbus_cast<QStringList>(argument).join(", ") + "]";
  }
  if (value.canConvert<QDBusVariant>()) return Canon(value.value<QDBusVariant>().variant());
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return value.value<QDBusObjectPath>().path();
  if (value.metaType() == QMetaType::fromType<QStringList>())
    return "[" + value.toStringList().join(", ") + "]";
  return QString::fromLatin1(value.typeName()) + ":" + value.toString();
}

// A client that follows the player by its signals alone: it starts from one reading of every
// property and takes each PropertiesChanged as it comes, checking that each says something new.
class FollowingClient : public QObject {
  Q_OBJECT

public:
  FollowingClient() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "follower")) {
    m_bus.connect(QString(), QString::fromLatin1(MprisService::kObjectPath),
                  "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                  SLOT(OnChanged(QString, QVariantMap, QStringList)));
    view = Poll().value_or(std::map<QString, QString>{});
  }
  ~FollowingClient() override { QDBusConnection::disconnectFromBus("follower"); }

  // Every property read at once (GetAll), all but Position, which changes as the song plays and
  // is never signalled. Empty when there was no answer.
  std::optional<std::map<QString, QString>> Poll() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        MprisService::kServiceName, MprisService::kObjectPath, "org.freedesktop.DBus.Properties",
        "GetAll");
    call << QStringLiteral("org.mpris.MediaPlayer2.Player");
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call));
    std::optional<std::map<QString, QString>> polled;
    // The signals sent before the answer have been taken in when the answer is: compared there.
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] {
      std::map<QString, QString> values;
      if (watcher.isError()) return;
      const QVariantMap all = qdbus_cast<QVariantMap>(watcher.reply().arguments().value(0));
      for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key() != "Position") values[it.key()] = Canon(it.value());
      polled = values;
      viewAtAnswer = view;
    });
    if (!xqtest::WaitFor([&] { return polled.has_value(); })) return std::nullopt;
    return polled;
  }

  std::map<QString, QString> view;          // every property as the signals told it
  std::map<QString, QString> viewAtAnswer;  // the view when the last poll was answered
  std::vector<QString> repeated;            // signalled values the client already had
  std::vector<QString> statuses;            // PlaybackStatus, each as signalled

public slots:
  void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != QLatin1String("org.mpris.MediaPlayer2.Player")) return;
    for (auto it = changed.begin(); it != changed.end(); ++it) {
      const QString value = Canon(it.value());
      if (view[it.key()] == value) repeated.push_back(it.key() + " " + value);
      view[it.key()] = value;
      if (it.key() == "PlaybackStatus") statuses.push_back(it.value().toString());
    }
  }

private:
  QDBusConnection m_bus;
};

// A run of opens (held, as on a slow disk), a song that cannot open, pauses, seeks, stops and
// song ends, with every property polled at each moment: no poll finds a value the signals did
// not tell, each signal tells something new, and Playing comes only once a song's clock runs.
TEST_F(MprisTest, EveryValueAPollFindsWasSignalledFirst) {
  const QString bad = QStringLiteral("/music/Broken.mp3");
  rig.songs = {kAlpha, bad, kBeta};
  rig.device().heldOpens = true;
  FollowingClient client;
  const auto pollAgrees = [&](const char* moment) {
    SCOPED_TRACE(moment);
    const auto polled = client.Poll();
    ASSERT_TRUE(polled.has_value());
    for (const auto& [name, value] : *polled)
      EXPECT_EQ(client.viewAtAnswer[name], value) << name.toStdString() << " was never signalled";
  };
  pollAgrees("nothing chosen");

  // The window's tick has read what the device now says (the timer rests while nothing plays).
  const auto settled = [&](const std::function<bool()>& read) { ASSERT_TRUE(xqtest::WaitFor(read)); };
  const auto at = [&](qint64 ms) { return [&rig = rig, ms] { return rig.dlg->m_positionMs == ms; }; };
  rig.dlg->OnChooseFiles();
  pollAgrees("the first song opening");
  rig.device().mayOpen.release();
  settled([&] { return rig.dlg->m_lengthMs == kAlphaMs; });
  pollAgrees("open, its clock not run");
  rig.device().Advance(100);
  settled(at(400));
  pollAgrees("playing");
  rig.Press(IDC_PLAY);
  pollAgrees("paused");
  rig.Press(IDC_PLAY);
  pollAgrees("resumed, its clock not run");
  rig.device().Advance(100);
  settled(at(500));
  pollAgrees("playing again");
  rig.Press(IDC_FASTFORWARD);
  pollAgrees("after a seek");

  // The first song ends: the next cannot open and is passed over, the third opens.
  rig.device().Advance(kAlphaMs);
  settled([&] { return rig.dlg->m_curIndex == 1; });
  pollAgrees("the broken song opening");
  rig.device().mayOpen.release();
  settled([&] { return rig.dlg->m_curIndex == 2; });
  pollAgrees("the third song opening");
  rig.device().mayOpen.release();
  settled([&] { return rig.dlg->m_lengthMs == 200000; });
  pollAgrees("the third song open");
  rig.device().Advance(100);
  settled(at(400));
  pollAgrees("the third song playing");
  rig.Press(IDC_VOLDOWN);
  pollAgrees("volume down");
  for (const char* mode : {"repeat one", "repeat list", "sequential"}) {
    rig.Press(IDC_PLAYMODE);
    pollAgrees(mode);
  }
  rig.Press(IDC_STOP);
  pollAgrees("stopped");
  rig.Press(IDC_PLAY);
  pollAgrees("started again, its clock not run");
  rig.device().Advance(100);
  settled(at(400));
  pollAgrees("playing from the start place");
  rig.device().Advance(200000);
  settled([&] { return rig.OpenSong().isEmpty(); });
  pollAgrees("the list's last song played to its end");

  EXPECT_TRUE(client.repeated.empty()) << client.repeated.front().toStdString();
  // Across the song that could not open and the next one's open, the player plays on.
  EXPECT_EQ(client.statuses, (std::vector<QString>{"Playing", "Paused", "Playing", "Stopped",
                                                   "Playing", "Stopped"}));
}

TEST_F(MprisTest, RaiseShowsTheHiddenWindowAndQuitEndsThePlayer) {
  const QStringList raise = {"--method", "org.mpris.MediaPlayer2.Raise"};
  rig.dlg->show();
  rig.dlg->RunAction(PlayerActionId::ShowHide);  // hidden by the hotkey
  ASSERT_FALSE(rig.dlg->isVisible());
  EXPECT_EQ(Gdbus(raise).exitCode, 0);
  EXPECT_TRUE(rig.dlg->isVisible());
  EXPECT_EQ(rig.dlg->m_hidden, 0);
  EXPECT_EQ(Rig::Stored("ShowWindow"), "0");
  EXPECT_EQ(Gdbus(raise).exitCode, 0);  // a shown window stays shown
  EXPECT_TRUE(rig.dlg->isVisible());

  bool finished = false;
  QObject::connect(rig.dlg.get(), &QDialog::finished, [&] { finished = true; });
  EXPECT_EQ(Gdbus({"--method", "org.mpris.MediaPlayer2.Quit"}).exitCode, 0);
  EXPECT_TRUE(xqtest::WaitFor([&] { return finished; }));
  EXPECT_FALSE(rig.dlg->m_timer->isActive());
}

// OpenUri takes local songs and playlists of the types the properties claim, and http(s)
// addresses, replacing the list and playing the first song; anything else is refused and changes
// nothing.
TEST_F(MprisTest, OpenUriListsAndPlaysLocalSongsAndPlaylists) {
  const QString props = QStringLiteral("org.freedesktop.DBus.Properties.Get");
  EXPECT_EQ(Gdbus({"--method", props, "org.mpris.MediaPlayer2", "SupportedUriSchemes"}).out,
            "(<['file', 'http', 'https']>,)");
  const QString types = Gdbus({"--method", props, "org.mpris.MediaPlayer2", "SupportedMimeTypes"}).out;
  for (const char* type : {"'audio/mpeg'", "'audio/x-ms-wma'", "'audio/x-wav'", "'audio/flac'",
                           "'audio/ogg'", "'audio/x-opus+ogg'", "'audio/mp4'", "'audio/x-mpegurl'",
                           "'audio/x-scpls'"}) {
    EXPECT_TRUE(types.contains(type)) << type << " in " << types.toStdString();
  }

  QTemporaryDir dir;
  const QString song = dir.filePath("Song one.flac");
  const QString m3u8 = dir.filePath("list #1.m3u8");
  for (const auto& [path, bytes] : {std::pair{song, QByteArray("x")},
                                    std::pair{m3u8, ("#EXTM3U\n" + kBeta + "\n" + kGamma + "\n").toUtf8()},
                                    std::pair{dir.filePath("notes.txt"), QByteArray("x")}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  rig.device().AddSong(song.toStdU16String(), 5000);
  const auto rows = [&] {
    QStringList texts;
    for (int i = 0; i < rig.dlg->m_list->count(); ++i) texts << rig.dlg->m_list->item(i)->text();
    return texts;
  };

  rig.dlg->OnChooseFiles();
  rig.TakeLog();
  EXPECT_EQ(Ctl({"open", QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded)}).exitCode, 0);
  EXPECT_EQ(rows(), QStringList{"Song one"});
  EXPECT_EQ(rig.OpenSong(), song);
  EXPECT_EQ(rig.TakeLog(), (std::vector<std::string>{"close", "open " + song.toStdString(),
                                                     "seek 300", "play", "volume 1000"}));
  // Read once while its clock stands (the window's tick may not have run yet): Playing comes only
  // once the clock is seen to move from there.
  CtlOut({"status"});
  rig.device().Advance(100);
  EXPECT_EQ(CtlOut({"status"}), "Playing");

  const QString playlistUri = "file://localhost" + QUrl::fromLocalFile(m3u8).path(QUrl::FullyEncoded);
  EXPECT_EQ(Gdbus({"--method", "org.mpris.MediaPlayer2.Player.OpenUri", playlistUri}).exitCode, 0);
  EXPECT_EQ(rows(), (QStringList{"Beta", "Gamma"}));
  EXPECT_EQ(rig.OpenSong(), kBeta);

  rig.TakeLog();
  for (const QString& refused :
       {QString("ftp://example.com/a.mp3"), QUrl::fromLocalFile(dir.filePath("notes.txt")).toString(),
        QUrl::fromLocalFile(dir.filePath("missing.flac")).toString(), QString("file://elsewhere/a.mp3"),
        QString("not a uri")}) {
    EXPECT_NE(Gdbus({"--method", "org.mpris.MediaPlayer2.Player.OpenUri", refused}).exitCode, 0)
        << refused.toStdString();
  }
  EXPECT_EQ(rows(), (QStringList{"Beta", "Gamma"}));
  EXPECT_EQ(rig.TakeLog(), std::vector<std::string>{});

  // A station's address (a link from a browser, say) is opened as it is.
  rig.device().AddSong(u"http://radio.example.org/live", 3600000);
  EXPECT_EQ(Gdbus({"--method", "org.mpris.MediaPlayer2.Player.OpenUri", "http://radio.example.org/live"}).exitCode, 0);
  EXPECT_EQ(rows(), QStringList{"radio.example.org/live"});
  EXPECT_EQ(rig.OpenSong(), "http://radio.example.org/live");
}

// Real songs through GStreamer: the client follows them as they play and end, and a song that
// simply plays on is never taken for a seek.
TEST(MprisRealSongs, PlayingSongsAreFollowedAsTheyPlayAndEnd) {
  QTemporaryDir dir;
  const QString first =
      xqtest::WriteTone(dir.path(), "First.wav", xqtest::ToneFormat::Wav, 1500, 440);
  const QString second =
      xqtest::WriteTone(dir.path(), "Second.wav", xqtest::ToneFormat::Wav, 1500, 660);
  ASSERT_FALSE(first.isEmpty() || second.isEmpty());
  Rig rig(0, CreateGstSoundDevice());
  ASSERT_TRUE(rig.Register());
  SignalLog heard;
  rig.songs = {first, second};
  rig.dlg->OnChooseFiles();
  // The song opens, then plays: its metadata first, Playing once its clock runs.
  ASSERT_TRUE(xqtest::WaitFor([&] { return heard.changes.size() >= 2; }, 10000));
  EXPECT_TRUE(heard.changes[0].contains("Metadata"));
  EXPECT_EQ(heard.changes[1], (QVariantMap{{"PlaybackStatus", "Playing"}}));
  EXPECT_EQ(CtlOut({"status"}), "Playing");
  EXPECT_EQ(CtlOut({"metadata", "title"}), "First");

  // The first song plays to its end and the timer starts the second: one change, its metadata,
  // and the player plays on all the while.
  ASSERT_TRUE(xqtest::WaitFor([&] { return heard.changes.size() >= 3; }, 10000));
  EXPECT_EQ(rig.dlg->m_curIndex, 1);
  EXPECT_EQ(CtlOut({"metadata", "title"}), "Second");
  EXPECT_EQ(heard.changes.size(), 3u);
  EXPECT_TRUE(heard.changes[2].contains("Metadata"));
  EXPECT_FALSE(heard.changes[2].contains("PlaybackStatus"));
  EXPECT_GT(CtlOut({"position"}).toDouble(), 0.3);

  EXPECT_EQ(Ctl({"pause"}).exitCode, 0);
  EXPECT_EQ(CtlOut({"status"}), "Paused");
  EXPECT_EQ(rig.dlg->GetDlgItemText(IDC_PLAY), "继续");
  EXPECT_EQ(Ctl({"play"}).exitCode, 0);
  // The last song ends in sequential mode: nothing is open, and the client is told.
  ASSERT_TRUE(xqtest::WaitFor(
      [&] {
        return !heard.changes.empty() && heard.changes.back().value("PlaybackStatus") == "Stopped";
      },
      10000));
  EXPECT_EQ(CtlOut({"status"}), "Stopped");
  EXPECT_TRUE(heard.seeks.empty());
}

// Runs in a process whose session bus address leads nowhere.
TEST(NoSessionBus, RegisterAnswersFalseAndPrintsNothing) {
  static QStringList messages;
  Rig rig;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
  EXPECT_FALSE(rig.Register());
  EXPECT_FALSE(rig.mpris->Register()) << "asked again, the service is still not published";
  qInstallMessageHandler(previous);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  rig.dlg->OnChooseFiles();  // the player works on
  EXPECT_EQ(rig.OpenSong(), kAlpha);
}

}  // namespace

#include "mpris_service_test.moc"
