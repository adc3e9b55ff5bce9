// "xqplayer --bind-gnome-shortcuts" and "--unbind-gnome-shortcuts" against GNOME's real
// media-keys schema, with the settings in a key file under a temporary config folder
// (GSETTINGS_BACKEND=keyfile), read back and pre-set with the gsettings tool: the user's own
// custom shortcut stays, binding twice changes nothing, unbinding removes exactly ours, and a
// bound command, run as GNOME would run it, drives the running player.
#include <gtest/gtest.h>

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
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.insert("GSETTINGS_BACKEND", "keyfile");
    m_env.remove("GSETTINGS_SCHEMA_DIR");
    m_env.remove("DISPLAY");
    m_env.remove("WAYLAND_DISPLAY");
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    ASSERT_EQ(0, Gsettings({"list-keys", kMediaKeys}).first)
        << "GNOME's media-keys schema (gnome-settings-daemon-common) is needed";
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

  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_F(GnomeShortcutsTest, BindKeepsTheUsersOwnIsIdempotentAndUnbindRemovesExactlyOurs) {
  ASSERT_EQ(0, Gsettings({"set", kMediaKeys, "custom-keybindings", "['" + kUserEntry + "']"}).first);
  SetEntry(kUserEntry, "name", "Terminal");
  SetEntry(kUserEntry, "command", "x-terminal-emulator");
  SetEntry(kUserEntry, "binding", "<Super>t");

  ASSERT_EQ(0, Run(kProgram, {"--bind-gnome-shortcuts"}).first);
  const QStringList bound = List();
  ASSERT_EQ(23, bound.size()) << qPrintable(bound.join(' '));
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
      [&] { return xqtest::StoredDword(m_home.path(), "ReadLrc") == 1; }, 10000));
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
