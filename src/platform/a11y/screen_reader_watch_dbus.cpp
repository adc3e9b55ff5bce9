// The real screen-reader watch: org.a11y.Status on the session bus (served there by the
// accessibility bus launcher), the screen reader's session-bus name, and a look through this
// user's processes. Every bus call is asynchronous; the processes are looked at on a thread of
// the watch's own, every twentieth of a second while the player speaks, otherwise when asked (at
// most once a second), so a player at rest never wakes for it.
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
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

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
constexpr int kCloseLookMs = 50;

QByteArray BaseName(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Whether a process of this user runs the screen reader.
bool ReaderProcessRuns(const QByteArray& procRoot) {
  DIR* proc = opendir(procRoot.constData());
  if (!proc) return false;
  const uid_t me = getuid();
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const QByteArray dir = procRoot + '/' + entry->d_name;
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

// Looks through the processes on a thread of its own and hands each answer to the UI thread.
class ProcessLooker {
public:
  ProcessLooker(QObject* receiver, std::function<void(bool)> seen)
      : m_receiver(receiver), m_seen(std::move(seen)),
        m_procRoot(qEnvironmentVariableIsEmpty("XQPLAYER_PROC_ROOT") ? QByteArray("/proc")
                                                                     : qgetenv("XQPLAYER_PROC_ROOT")),
        m_thread([this] { Run(); }) {}
  ~ProcessLooker() {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  // Asks for a look; a look already asked for and not yet begun counts. Any thread.
  void Ask() {
    {
      std::lock_guard lock(m_mutex);
      m_asked = true;
    }
    m_wake.notify_one();
  }

private:
  void Run() {
    for (;;) {
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_quit || m_asked; });
        if (m_quit) return;
        m_asked = false;
      }
      const bool seen = ReaderProcessRuns(m_procRoot);
      // The receiver lives on the UI thread and goes with the watch, after this thread ended.
      QMetaObject::invokeMethod(m_receiver, [this, seen] { m_seen(seen); }, Qt::QueuedConnection);
    }
  }

  QObject* m_receiver;
  std::function<void(bool)> m_seen;
  const QByteArray m_procRoot;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_asked = true;  // the first look, at once
  bool m_quit = false;
  std::thread m_thread;
};

class ScreenReaderWatchDbus : public QObject, public ScreenReaderWatch {
  Q_OBJECT
public:
  ScreenReaderWatchDbus() : m_bus(QDBusConnection::sessionBus()) {
    m_lastProcessLook.start();
    m_closeLook.setInterval(kCloseLookMs);
    connect(&m_closeLook, &QTimer::timeout, this, [this] { m_looker.Ask(); });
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

  ~ScreenReaderWatchDbus() override { m_listener = nullptr; }

  bool Runs() const override {
    if (m_lastProcessLook.elapsed() >= kProcessLookMs) {
      m_lastProcessLook.start();
      m_looker.Ask();
    }
    return m_presence.Runs();
  }
  void SetListener(std::function<void(bool)> listener) override { m_listener = std::move(listener); }
  void SetWatchingClosely(bool closely) override {
    if (closely == m_closeLook.isActive()) return;
    if (closely) {
      m_looker.Ask();
      m_closeLook.start();
    } else {
      m_closeLook.stop();
    }
  }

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
  void OnProcessLook(bool seen) {
    m_processSeen = seen;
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
  QTimer m_closeLook;
  QDBusServiceWatcher* m_statusOwner = nullptr;
  QDBusServiceWatcher* m_readerName = nullptr;
  bool m_processSeen = false;
  bool m_nameSeen = false;
  // Last: its thread ends before anything it reports to goes.
  mutable ProcessLooker m_looker{this, [this](bool seen) { OnProcessLook(seen); }};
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
