// GNOME's custom shortcuts of the player against GNOME's real media-keys schema in a real dconf
// store: the settings in the test's own config folder, written by dconf's own service (started
// on demand by the test's private session bus, which offers nothing else, so no desktop portal)
// and read back and pre-set with the gsettings tool. "xqplayer --bind-gnome-shortcuts" and
// "--unbind-gnome-shortcuts": the user's own custom shortcut stays, binding twice changes
// nothing, unbinding removes exactly ours, and a bound command, run as GNOME would run it, drives
// the running player. At start on a GNOME Wayland session without a portal the player adds them
// itself, once, and says so; later starts say nothing.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include "support/player_process.h"
#include "support/temp_env.h"

namespace {

const QString kProgram = QStringLiteral(XQ_BINARY_DIR "/xqplayer");
const QString kMediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kEntrySchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString kDir = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
const QString kUserEntry = kDir + "custom0/";

// A GVariant text string ('...' or "...") as its value.
QString Unquote(QString text) {
  text = text.trimmed();
  if (text.size() < 2) return text;
  text = text.mid(1, text.size() - 2);
  return text.replace("\\'", "'").replace("\\\"", "\"").replace("\\\\", "\\");
}

class GnomeShortcutsTest : public ::testing::Test {
protected:
  // One home for the whole program: dconf's service, once started, keeps the config folder of
  // the environment it was started in.
  static void SetUpTestSuite() {
    s_home = new QTemporaryDir;
    const QProcessEnvironment env = xqtest::PlayerEnvironment(s_home->path());
    QDBusMessage update = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment");
    QMap<QString, QString> vars;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
      vars.insert(name, env.value(name));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    update << QVariant::fromValue(vars);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(update);
    s_busReady = reply.type() == QDBusMessage::ReplyMessage;
    if (!s_busReady) s_busError = reply.errorMessage().toStdString();
  }
  static void TearDownTestSuite() { delete s_home; }

  void SetUp() override {
    ASSERT_TRUE(s_busReady) << "no private session bus (run under dbus-run-session): " << s_busError;
    m_env = xqtest::PlayerEnvironment(s_home->path());
    m_env.insert("GSETTINGS_BACKEND", "dconf");
    m_env.remove("GSETTINGS_SCHEMA_DIR");
    m_env.remove("DISPLAY");
    m_env.remove("WAYLAND_DISPLAY");
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    ASSERT_EQ(0, Gsettings({"list-keys", kMediaKeys}).first)
        << "GNOME's media-keys schema (gnome-settings-daemon-common) is needed";
  }
  // Each case starts from GNOME's defaults and a player that never bound or removed anything.
  void TearDown() override {
    m_player.Stop();
    Run(kProgram, {"--unbind-gnome-shortcuts"});
    Gsettings({"reset", kMediaKeys, "custom-keybindings"});
    for (const char* key : {"name", "command", "binding"})
      Gsettings({"reset", kEntrySchema + ":" + kUserEntry, key});
    QFile::remove(s_home->path() + "/.config/xqplayer/gnome-shortcuts-removed");
  }

  // Starts the player and waits until output, read from it, holds said.
  ::testing::AssertionResult StartAndAwait(const QByteArray& output, const QByteArray& said) {
    if (!m_player.Start(m_env)) return ::testing::AssertionFailure() << "the player did not start";
    if (!xqtest::WaitFor([&] { return output.contains(said); }, 30000))
      return ::testing::AssertionFailure() << "never said \"" << said.constData() << "\": "
                                           << output.constData();
    return ::testing::AssertionSuccess();
  }
  static constexpr char kFromGnome[] = "global hotkeys come from GNOME's custom shortcuts";

  // The actions as the program lists them.
  int Actions() {
    return int(Run(kProgram, {"--list-actions"}).second.split('\n', Qt::SkipEmptyParts).size());
  }
  void SetUserEntry() {
    ASSERT_EQ(0,
              Gsettings({"set", kMediaKeys, "custom-keybindings", "['" + kUserEntry + "']"}).first);
    SetEntry(kUserEntry, "name", "Terminal");
    SetEntry(kUserEntry, "command", "x-terminal-emulator");
    SetEntry(kUserEntry, "binding", "<Super>t");
  }

  std::pair<int, QString> Run(const QString& program, const QStringList& args,
                              QString* err = nullptr) {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, args);
    if (!p.waitForFinished(15000)) return {-1, {}};
    if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
  }
  std::pair<int, QString> Gsettings(const QStringList& args) { return Run("gsettings", args); }

  QStringList List() {
    QStringList paths;
    const QString text = Gsettings({"get", kMediaKeys, "custom-keybindings"}).second;
    auto it = QRegularExpression("'([^']*)'").globalMatch(text);
    while (it.hasNext()) paths << it.next().captured(1);
    return paths;
  }
  QString Entry(const QString& path, const QString& key) {
    return Unquote(Gsettings({"get", kEntrySchema + ":" + path, key}).second);
  }
  void SetEntry(const QString& path, const QString& key, const QString& value) {
    ASSERT_EQ(0, Gsettings({"set", kEntrySchema + ":" + path, key, value}).first);
  }

  static inline QTemporaryDir* s_home = nullptr;
  static inline bool s_busReady = false;
  static inline std::string s_busError;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_F(GnomeShortcutsTest, BindKeepsTheUsersOwnIsIdempotentAndUnbindRemovesExactlyOurs) {
  SetUserEntry();

  ASSERT_EQ(0, Run(kProgram, {"--bind-gnome-shortcuts"}).first);
  EXPECT_TRUE(QFile::exists(s_home->path() + "/.config/dconf/user")) << "kept by dconf";
  const QStringList bound = List();
  ASSERT_EQ(Actions() + 1, bound.size()) << qPrintable(bound.join(' '));
  EXPECT_EQ(kUserEntry, bound.first());

  struct Row {
    const char* action;
    const char* binding;
    const char16_t* name;
  };
  const Row rows[] = {
      {"fast-forward", "<Primary><Super>Right", u"快进三秒"},
      {"choose-files", "<Primary><Super>o", u"选择文件"},
      {"quit", "<Primary><Super>Escape", u"退出"},
      {"show-hide", "<Primary><Super>Return", u"显示或隐藏窗口"},
      {"speech-louder", "<Primary><Super>Page_Up", u"朗读音量加"},
      {"next-song", "<Alt><Shift>Page_Down", u"下一首"},
      {"now-playing", "<Primary><Super>i", u"说出当前歌曲和时间"},
  };
  for (const Row& row : rows) {
    const QString path = kDir + "xqplayer-" + row.action + "/";
    SCOPED_TRACE(row.action);
    EXPECT_TRUE(bound.contains(path));
    EXPECT_EQ(QLatin1String(row.binding), Entry(path, "binding"));
    EXPECT_EQ(QString::fromUtf16(row.name), Entry(path, "name"));
    EXPECT_EQ("'" + kProgram + "' --action " + row.action, Entry(path, "command"));
  }

  ASSERT_EQ(0, Run(kProgram, {"--bind-gnome-shortcuts"}).first);
  EXPECT_EQ(bound, List()) << "binding again changes nothing";

  ASSERT_EQ(0, Run(kProgram, {"--unbind-gnome-shortcuts"}).first);
  EXPECT_EQ(QStringList{kUserEntry}, List());
  EXPECT_EQ("Terminal", Entry(kUserEntry, "name"));
  EXPECT_EQ("x-terminal-emulator", Entry(kUserEntry, "command"));
  EXPECT_EQ("<Super>t", Entry(kUserEntry, "binding"));
  EXPECT_EQ("", Entry(kDir + "xqplayer-fast-forward/", "binding"));
  EXPECT_EQ("", Entry(kDir + "xqplayer-fast-forward/", "command"));
}

TEST_F(GnomeShortcutsTest, ABoundCommandRunAsGnomeRunsItDrivesThePlayer) {
  ASSERT_EQ(0, Run(kProgram, {"--bind-gnome-shortcuts"}).first);
  const QString command = Entry(kDir + "xqplayer-read-lyrics/", "command");

  ASSERT_TRUE(m_player.Start(m_env, {}, QProcess::SeparateChannels));
  ASSERT_TRUE(m_player.WaitUntilListening());
  // GNOME splits the command by shell rules and runs it without a shell.
  EXPECT_EQ(0, Run("sh", {"-c", command}).first) << qPrintable(command);
  EXPECT_TRUE(xqtest::WaitFor(
      [&] { return xqtest::StoredDword(s_home->path(), "ReadLrc") == 1; }, 10000));
}

TEST_F(GnomeShortcutsTest, OnGnomeWaylandWithoutAPortalTheFirstStartAddsThemAndSaysSoOnce) {
  SetUserEntry();
  m_env.insert("WAYLAND_DISPLAY", "wayland-xqplayer-test");
  m_env.insert("XDG_CURRENT_DESKTOP", "GNOME");
  QByteArray output;
  QObject::connect(&m_player, &QProcess::readyRead, [&] { output += m_player.readAll(); });
  const int actions = Actions();
  const QString added = QStringLiteral("added %1 of %1 hotkeys to GNOME's").arg(actions);

  ASSERT_TRUE(StartAndAwait(output, added.toUtf8()));
  // Synced with dconf off the window's thread: the entries arrive soon after the message.
  EXPECT_TRUE(xqtest::PollFor([&] { return List().size() == actions + 1; }, 10000, 50));
  QStringList list = List();
  EXPECT_EQ(actions + 1, list.size());
  EXPECT_EQ(kUserEntry, list.first());
  EXPECT_EQ("<Primary><Super>r", Entry(kDir + "xqplayer-auto-play-mode/", "binding"));
  EXPECT_EQ("'" + kProgram + "' --action play-mode",
            Entry(kDir + "xqplayer-auto-play-mode/", "command"));
  EXPECT_FALSE(output.contains("No global hotkeys"));

  // The next start finds them and says nothing about them.
  m_player.Stop();
  output.clear();
  ASSERT_TRUE(StartAndAwait(output, kFromGnome));
  EXPECT_FALSE(output.contains("hotkeys to GNOME's")) << output.constData();
  EXPECT_EQ(list, List());

  // Removed on request, they stay removed: the start after says no hotkeys work.
  m_player.Stop();
  output.clear();
  ASSERT_EQ(0, Run(kProgram, {"--unbind-gnome-shortcuts"}).first);
  EXPECT_EQ(QStringList{kUserEntry}, List());
  ASSERT_TRUE(m_player.Start(m_env));
  EXPECT_TRUE(xqtest::WaitFor([&] { return output.contains("No global hotkeys"); }, 30000))
      << output.constData();
  EXPECT_EQ(QStringList{kUserEntry}, List());
}

// Shortcuts bound from a build folder or a prefix since removed run a program that is gone: at
// start the player points its own entries at itself, and a shortcut of the user's own that runs
// an old path stays as the user wrote it.
TEST_F(GnomeShortcutsTest, AtStartItsOwnEntriesOfAnotherProgramPathArePointedAtItself) {
  SetUserEntry();
  const QString usersCommand = "'/opt/gone/bin/xqplayer' --action next-song";
  SetEntry(kUserEntry, "command", "\"" + usersCommand + "\"");
  ASSERT_EQ(0, Run(kProgram, {"--bind-gnome-shortcuts"}).first);
  const QStringList bound = List();
  for (const char* action : {"play-mode", "quit"})
    SetEntry(kDir + "xqplayer-" + action + "/", "command",
             QString("\"'/home/u/src/build/xqplayer' --action %1\"").arg(action));

  m_env.insert("WAYLAND_DISPLAY", "wayland-xqplayer-test");
  m_env.insert("XDG_CURRENT_DESKTOP", "GNOME");
  QByteArray output;
  QObject::connect(&m_player, &QProcess::readyRead, [&] { output += m_player.readAll(); });
  ASSERT_TRUE(StartAndAwait(output, kFromGnome));
  EXPECT_TRUE(output.contains("pointed 2 GNOME custom shortcuts")) << output.constData();

  for (const char* action : {"play-mode", "quit", "fast-forward"}) {
    SCOPED_TRACE(action);
    const QString path = kDir + "xqplayer-" + action + "/";
    // Synced with dconf off the window's thread: it arrives soon after the message.
    const QString command = "'" + kProgram + "' --action " + action;
    EXPECT_TRUE(xqtest::PollFor([&] { return Entry(path, "command") == command; }, 10000, 50))
        << Entry(path, "command").toStdString();
    EXPECT_FALSE(Entry(path, "binding").isEmpty());
  }
  EXPECT_EQ(bound, List()) << "the list itself is left as it was";
  EXPECT_EQ(usersCommand, Entry(kUserEntry, "command"));
  EXPECT_EQ("<Super>t", Entry(kUserEntry, "binding"));

  // Pointed at itself, the next start finds nothing to change.
  m_player.Stop();
  output.clear();
  ASSERT_TRUE(StartAndAwait(output, kFromGnome));
  EXPECT_FALSE(output.contains("pointed")) << output.constData();
}

TEST_F(GnomeShortcutsTest, WithoutGnomesSchemaItSaysSoAndFails) {
  QTemporaryDir noSchemas;
  m_env.insert("XDG_DATA_DIRS", noSchemas.path());
  for (const char* option : {"--bind-gnome-shortcuts", "--unbind-gnome-shortcuts"}) {
    QString err;
    EXPECT_EQ(1, Run(kProgram, {option}, &err).first) << option;
    EXPECT_TRUE(err.contains("not installed")) << qPrintable(err);
  }
}

}  // namespace
