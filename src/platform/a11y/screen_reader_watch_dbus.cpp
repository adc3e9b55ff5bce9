// The real screen-reader watch: org.a11y.Status on the session bus (served there by the
// accessibility bus launcher), the screen reader's session-bus name, and a look through this
// user's processes when asked, at most once a second. Every bus call is asynchronous.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QObject>

#include "platform/a11y/screen_reader_presence.h"
#include "platform/a11y/screen_reader_watch.h"

Q_LOGGING_CATEGORY(lcA11y, "xqplayer.a11y")

namespace {

const QString kStatusService = QStringLiteral("org.a11y.Bus");
const QString kStatusPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Newer versions of the screen reader own this name on the session bus while they run.
const QString kReaderBusName = QStringLiteral("org.gnome.Orca.Service");
// The screen reader's process name (a script: its name, or its first argument under python).
const QByteArray kReaderProcessName = "orca";
constexpr int kProcessLookMs = 1000;

QByteArray BaseName(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Whether a process of this user runs the screen reader.
bool ReaderProcessRuns() {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  const uid_t me = getuid();
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const QByteArray dir = QByteArray("/proc/") + entry->d_name;
    struct stat st {};
    if (stat(dir.constData(), &st) != 0 || st.st_uid != me) continue;
    QFile comm(QString::fromLatin1(dir + "/comm"));
    if (!comm.open(QIODevice::ReadOnly)) continue;
    const QByteArray name = comm.readAll().trimmed();
    if (name == kReaderProcessName) {
      found = true;
      break;
    }
    if (!name.startsWith("python")) continue;
    QFile cmdline(QString::fromLatin1(dir + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.size() > 1 && BaseName(args[1]) == kReaderProcessName) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

class ScreenReaderWatchDbus : public QObject, public ScreenReaderWatch {
  Q_OBJECT
public:
  ScreenReaderWatchDbus() : m_bus(QDBusConnection::sessionBus()) {
    m_processSeen = ReaderProcessRuns();
    m_lastProcessLook.start();
    m_presence.SetReaderSeen(m_processSeen);
    if (!m_bus.isConnected()) return;

    m_bus.connect(kStatusService, kStatusPath, kPropertiesInterface,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnStatusChanged(QString, QVariantMap, QStringList)));
    // The launcher may start (or restart) after the player: read the status again then.
    m_statusOwner = new QDBusServiceWatcher(kStatusService, m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_statusOwner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
              if (!owner.isEmpty()) ReadStatus();
            });
    ReadStatus();

    m_readerName = new QDBusServiceWatcher(kReaderBusName, m_bus,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_readerName, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
              m_nameSeen = !owner.isEmpty();
              UpdateSeen();
            });
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kReaderBusName;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      QDBusPendingReply<bool> reply = *w;
      if (reply.isValid() && reply.value()) {
        m_nameSeen = true;
        UpdateSeen();
      }
      w->deleteLater();
    });
  }

  bool Runs() const override {
    LookAtProcesses();
    return m_presence.Runs();
  }
  void SetListener(std::function<void(bool)> listener) override { m_listener = std::move(listener); }

public slots:
  void OnStatusChanged(const QString& interface, const QVariantMap& changed,
                       const QStringList& invalidated);

private:
  static constexpr int kCallTimeoutMs = 2000;

  void ReadStatus() {
    QDBusMessage get = QDBusMessage::createMethodCall(kStatusService, kStatusPath,
                                                      kPropertiesInterface, QStringLiteral("Get"));
    get << kStatusInterface << QStringLiteral("ScreenReaderEnabled");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      QDBusPendingReply<QDBusVariant> reply = *w;
      if (reply.isValid()) SetStatus(reply.value().variant().toBool());
      w->deleteLater();
    });
  }

  void SetStatus(bool enabled) {
    if (m_presence.SetStatus(enabled)) Announce();
  }
  // The processes are looked at when the answer is asked for (before speaking), at most once a
  // second, so a player at rest never wakes for it.
  void LookAtProcesses() const {
    if (m_lastProcessLook.isValid() && m_lastProcessLook.elapsed() < kProcessLookMs) return;
    m_lastProcessLook.start();
    m_processSeen = ReaderProcessRuns();
    UpdateSeen();
  }
  void UpdateSeen() const {
    if (m_presence.SetReaderSeen(m_processSeen || m_nameSeen)) Announce();
  }
  void Announce() const {
    qCInfo(lcA11y) << (Runs() ? "a screen reader runs: speech gives way to it"
                              : "no screen reader runs");
    if (m_listener) m_listener(Runs());
  }

  QDBusConnection m_bus;
  mutable ScreenReaderPresence m_presence;
  std::function<void(bool)> m_listener;
  mutable QElapsedTimer m_lastProcessLook;
  QDBusServiceWatcher* m_statusOwner = nullptr;
  QDBusServiceWatcher* m_readerName = nullptr;
  mutable bool m_processSeen = false;
  bool m_nameSeen = false;
};

void ScreenReaderWatchDbus::OnStatusChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList&) {
  if (interface != kStatusInterface) return;
  const auto it = changed.find(QStringLiteral("ScreenReaderEnabled"));
  if (it != changed.end()) SetStatus(it.value().toBool());
}

}  // namespace

std::shared_ptr<ScreenReaderWatch> CreateScreenReaderWatch() {
  return std::make_shared<ScreenReaderWatchDbus>();
}

#include "screen_reader_watch_dbus.moc"
