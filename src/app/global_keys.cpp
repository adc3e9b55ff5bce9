#include "app/global_keys.h"

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QTimer>

#include "app/global_keys_gnome.h"
#include "app/global_keys_portal.h"
#include "app/xqplayer_dlg.h"

Q_LOGGING_CATEGORY(lcGlobalKeys, "xqplayer.globalkeys")

bool IsWaylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

GlobalKeyRoutes::GlobalKeyRoutes(CXQPlayerDlg* dlg) : m_dlg(dlg) {}

GlobalKeyRoutes::~GlobalKeyRoutes() = default;

void GlobalKeyRoutes::Start(bool wayland, bool x11Installed) {
  if (!wayland) {
    if (!x11Installed) NoticeNoRoute(QStringLiteral("there is no X display to take keys from"));
    return;
  }
  m_portal = std::make_unique<GlobalKeysPortal>(QDBusConnection::sessionBus());
  connect(m_portal.get(), &GlobalKeysPortal::activated, m_dlg, [this](PlayerActionId id) {
    // As a hotkey would: in a later turn of the loop, outside the bus's delivery.
    QTimer::singleShot(0, m_dlg, [dlg = m_dlg, id] { dlg->RunAction(id); });
  });
  connect(m_portal.get(), &GlobalKeysPortal::bound, this, [](int count) {
    qCInfo(lcGlobalKeys) << "global shortcuts bound through the desktop portal:" << count;
  });
  connect(m_portal.get(), &GlobalKeysPortal::unavailable, this, [this](const QString& reason) {
    NoticeNoRoute(QStringLiteral("the desktop's global shortcuts portal is not available (%1)")
                      .arg(reason));
  });
  m_portal->Start();
}

void GlobalKeyRoutes::NoticeNoRoute(const QString& why) {
  if (m_noticed) return;
  m_noticed = true;
  if (HasGnomeShortcutsOfOurs()) {
    qCInfo(lcGlobalKeys).noquote() << "global hotkeys come from GNOME's custom shortcuts;" << why;
    return;
  }
  qCWarning(lcGlobalKeys).noquote()
      << "No global hotkeys:" << why
      << "- on GNOME run 'xqplayer --bind-gnome-shortcuts', or bind 'xqplayer --action NAME'"
         " in the desktop's keyboard shortcut settings (names: 'xqplayer --list-actions')";
  m_dlg->m_speech.Speak(u"全局热键不可用", 0);
}
