/*
 * Chooses the route that carries the hotkeys and falls back when one fails. Start relies on the
 * X11 keys where they are installed; on Wayland it asks the portal, whose answers come back as
 * signals. A bound answer reports a shortfall and clears away duplicate GNOME shortcuts, an
 * unavailable one leads to NoticeNoRoute. That tries shortcuts already in GNOME's settings, then
 * adding them, and only then says that there are no hotkeys.
 */
#include "app/global_keys.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QTimer>

#include "app/command_line_tools.h"
#include "app/global_keys_gnome.h"
#include "app/global_keys_portal.h"
#include "app/xqplayer_dlg.h"
#include "platform/registry/newest_state_writer.h"

Q_LOGGING_CATEGORY(lcGlobalKeys, "xqplayer.globalkeys")

bool IsWaylandSession() {
  // A WAYLAND_DISPLAY that is set but empty counts as unset.
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

GlobalKeyRoutes::GlobalKeyRoutes(CXQPlayerDlg* dlg, QDBusConnection bus)
    : m_dlg(dlg), m_bus(std::move(bus)) {}

// Defined here because the unique_ptr members need the complete GlobalKeysPortal and
// NewestStateWriter types to delete them.
GlobalKeyRoutes::~GlobalKeyRoutes() = default;

void GlobalKeyRoutes::Start(bool wayland, bool x11Installed) {
  // Stored before anything else, as BindGnomeByItself reads it when NoticeNoRoute falls back. On
  // X11 it keeps the player from adding GNOME shortcuts by itself.
  m_wayland = wayland;
  if (!wayland) {
    if (!x11Installed) NoticeNoRoute(QStringLiteral("there is no X display to take keys from"));
    return;
  }
  m_portal = std::make_unique<GlobalKeysPortal>(m_bus);
  // With m_dlg as context, the connection and a timer call still pending both lapse when the
  // window is destroyed.
  connect(m_portal.get(), &GlobalKeysPortal::activated, m_dlg, [this](PlayerActionId id) {
    // As a hotkey would: in a later turn of the loop, outside the bus's delivery.
    QTimer::singleShot(0, m_dlg, [dlg = m_dlg, id] { dlg->RunAction(id); });
  });
  connect(m_portal.get(), &GlobalKeysPortal::bound, this, &GlobalKeyRoutes::OnPortalBound);
  connect(m_portal.get(), &GlobalKeysPortal::unavailable, this, [this](const QString& reason) {
    // The user's no in the desktop's own dialog is not overruled through GNOME's settings.
    m_portalRefused = m_portal->UserRefused();
    // Comes after m_portalRefused is set, since BindGnomeByItself reads that flag within this
    // call.
    NoticeNoRoute(QStringLiteral("the desktop's global shortcuts portal is not available (%1)")
                      .arg(reason));
  });
  // Started after the connections are made, so that no early signal is lost.
  m_portal->Start();
}

void GlobalKeyRoutes::OnPortalBound(const QStringList& ids) {
  const qsizetype all = qsizetype(PlayerActions().size());
  qCInfo(lcGlobalKeys).noquote()
      << QStringLiteral("global shortcuts bound through the desktop portal: %1 of %2")
             .arg(ids.size())
             .arg(all);
  if (ids.size() < all && !m_countSaid) {
    m_countSaid = true;
    const std::u16string text = QStringLiteral("全局热键：已绑定%1个，共%2个")
                                    .arg(ids.size())
                                    .arg(all)
                                    .toStdU16String();
    m_dlg->m_speech.Speak(text.c_str(), 1);
  }
  if (!ids.isEmpty() && IsGnomeSession()) {
    // Only actions the portal bound lose their automatic entry. Those it left out keep theirs, and
    // shortcuts the user asked for on the command line stay.
    if (const int removed = RemoveAutomaticGnomeShortcuts(ids)) {
      SyncGnomeAway();
      qCInfo(lcGlobalKeys).noquote()
          << "removed" << removed
          << "GNOME custom shortcuts the player had added, as the portal now carries those keys";
    }
  }
}

bool GlobalKeyRoutes::BindGnomeByItself() {
  if (!m_wayland || m_portalRefused || !IsGnomeSession() || !GnomeAutoBindAllowed())
    return false;
  const GnomeBindOutcome outcome =
      BindGnomeShortcuts(LauncherPath(), GnomeShortcutsOrigin::Automatic);
  // Synced even when nothing was bound, because the list has been written and entries may have
  // been taken out. The false returned below then lets NoticeNoRoute go on to its warning.
  if (outcome.result == GnomeShortcutsResult::Done) SyncGnomeAway();
  if (outcome.result != GnomeShortcutsResult::Done || outcome.bound == 0) return false;
  qCInfo(lcGlobalKeys).noquote()
      << QStringLiteral("added %1 of %2 hotkeys to GNOME's custom keyboard shortcuts"
                        " (XQPLAYER_NO_GNOME_SHORTCUTS=1 turns this off; "
                        "'xqplayer --unbind-gnome-shortcuts' removes them)")
             .arg(outcome.bound)
             .arg(PlayerActions().size());
  QString text = QStringLiteral("全局热键已加入GNOME设置");
  if (!outcome.leftOut.isEmpty())
    text += QStringLiteral("，%1个按键已有他用，未加入").arg(outcome.leftOut.size());
  m_dlg->m_speech.Speak(text.toStdU16String().c_str(), 1);
  return true;
}

void GlobalKeyRoutes::SyncGnomeAway() {
  // dconf's service may take its time on a busy desktop; the window does not wait for it, and the
  // end of the player waits for it as for the settings (NewestStateWriter::FlushAll).
  if (!m_gnomeSync) m_gnomeSync = std::make_unique<NewestStateWriter>();
  m_gnomeSync->Write(SyncGnomeSettings);
}

void GlobalKeyRoutes::NoticeNoRoute(const QString& why) {
  if (m_noticed) return;
  // Set before any route is tried, so a second report of a missing route does nothing, whichever
  // branch the first one took.
  m_noticed = true;
  // Tested before BindGnomeByItself: existing entries, requested or automatic, count as a working
  // route and only get their commands brought up to date, for instance after the program has
  // moved.
  if (HasGnomeShortcutsOfOurs()) {
    if (const int refreshed = RefreshGnomeShortcutCommands(LauncherPath())) {
      SyncGnomeAway();
      qCInfo(lcGlobalKeys).noquote()
          << "pointed" << refreshed << "GNOME custom shortcuts of the player at" << LauncherPath();
    }
    qCInfo(lcGlobalKeys).noquote() << "global hotkeys come from GNOME's custom shortcuts;" << why;
    return;
  }
  if (BindGnomeByItself()) return;
  qCWarning(lcGlobalKeys).noquote()
      << "No global hotkeys:" << why
      << "- on GNOME run 'xqplayer --bind-gnome-shortcuts', or bind 'xqplayer --action NAME'"
         " in the desktop's keyboard shortcut settings (names: 'xqplayer --list-actions')";
  m_dlg->m_speech.Speak(u"全局热键不可用", 0);
}
