// A stand-in for the desktop portal's GlobalShortcuts interface on a private bus daemon of the
// test's own (which starts no services on demand, so no real portal of the machine answers in the
// stand-in's place). It answers each request's Response before or after the method's reply, can
// close the session or leave the bus at the first binding, and binds the shortcuts as newer
// portals do (those of BindShortcuts) or as older ones do (only those given to CreateSession),
// all of them or the first few.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include "support/portal_shortcut.h"
#include "support/private_bus.h"

namespace xqtest {

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

enum class Order { ReplyFirst, ResponseFirst };
// What the stand-in does with the first BindShortcuts; later ones are granted.
enum class FirstBind { Grant, CloseSession, LeaveBus };
// Which list a grant binds: BindShortcuts' (newer portals) or CreateSession's (older ones).
enum class Binds { BindShortcutsList, CreateSessionList };

class StandInPortal : public QDBusVirtualObject {
public:
  StandInPortal(QDBusConnection bus, Order order, FirstBind firstBind,
                Binds binds = Binds::BindShortcutsList, int grantAtMost = -1)
      : m_bus(std::move(bus)), m_order(order), m_firstBind(firstBind), m_binds(binds),
        m_grantAtMost(grantAtMost) {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
        message.member() == QLatin1String("Close")) {
      ++closeCalls;
      return true;
    }
    if (message.interface() != kShortcutsInterface) return false;  // no host registry here
    if (message.member() == QLatin1String("CreateSession")) {
      ++sessions;
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
      if (refuseSessionsFrom > 0 && sessions >= refuseSessionsFrom &&
          sessions <= refuseSessionsUntil) {
        Respond(message, options.value("handle_token").toString(), {}, 2);
        return true;
      }
      sessionTokens << options.value("session_handle_token").toString();
      session = kPortalPath + "/session/" + Sender(message) + "/" + sessionTokens.last();
      sessionShortcuts = qdbus_cast<QList<Shortcut>>(options.value("shortcuts"));
      Respond(message, options.value("handle_token").toString(),
              {{"session_handle", QVariant::fromValue(QDBusObjectPath(session))}});
      return true;
    }
    if (message.member() == QLatin1String("BindShortcuts")) {
      ++binds;
      const QList<Shortcut> asked = qdbus_cast<QList<Shortcut>>(message.arguments().value(1));
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
      if (binds == 1 && m_firstBind == FirstBind::CloseSession) {
        Reply(message, options.value("handle_token").toString());
        QDBusMessage closed =
            QDBusMessage::createSignal(session, "org.freedesktop.portal.Session", "Closed");
        closed << QVariantMap();
        m_bus.send(closed);
        return true;
      }
      if (binds == 1 && m_firstBind == FirstBind::LeaveBus) {
        Reply(message, options.value("handle_token").toString());
        m_bus.unregisterService(kPortalService);
        return true;
      }
      if (bindResponse != 0) {
        Respond(message, options.value("handle_token").toString(), {}, bindResponse);
        return true;
      }
      QList<Shortcut> given;
      for (const Shortcut& s : m_binds == Binds::BindShortcutsList ? asked : sessionShortcuts) {
        if (m_grantAtMost >= 0 && given.size() >= m_grantAtMost) break;
        given.append({s.id, {{"trigger_description", s.properties.value("preferred_trigger")}}});
      }
      Respond(message, options.value("handle_token").toString(),
              {{"shortcuts", QVariant::fromValue(given)}});
      return true;
    }
    return false;
  }

  // Activated for a shortcut of the current session, or of another session.
  void Activate(const QString& id, const QString& ofSession = {}) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kShortcutsInterface, "Activated");
    signal << QVariant::fromValue(QDBusObjectPath(ofSession.isEmpty() ? session : ofSession)) << id
           << qulonglong(1) << QVariantMap();
    m_bus.send(signal);
  }

  // CreateSession calls from the refuseSessionsFrom-th to the refuseSessionsUntil-th (counting
  // from 1) are refused.
  int refuseSessionsFrom = 0;
  int refuseSessionsUntil = 0;
  // BindShortcuts' answer other than a grant: 1 the user said no, 2 any other end.
  uint bindResponse = 0;
  int sessions = 0;
  int binds = 0;
  int closeCalls = 0;
  QString session;
  QStringList sessionTokens;
  QList<Shortcut> sessionShortcuts;  // the last CreateSession's

private:
  static QString Sender(const QDBusMessage& message) {
    QString s = message.service().mid(1);
    return s.replace('.', '_');
  }
  static QString RequestPath(const QDBusMessage& message, const QString& token) {
    return kPortalPath + "/request/" + Sender(message) + "/" + token;
  }

  void Reply(const QDBusMessage& message, const QString& token) {
    const QDBusObjectPath request(RequestPath(message, token));
    m_bus.send(message.createReply(QVariant::fromValue(request)));
  }
  void Respond(const QDBusMessage& message, const QString& token, const QVariantMap& results,
               uint code = 0) {
    QDBusMessage response = QDBusMessage::createSignal(
        RequestPath(message, token), "org.freedesktop.portal.Request", "Response");
    response << code << results;
    if (m_order == Order::ReplyFirst) Reply(message, token);
    m_bus.send(response);
    if (m_order == Order::ResponseFirst) Reply(message, token);
  }

  QDBusConnection m_bus;
  Order m_order;
  FirstBind m_firstBind;
  Binds m_binds;
  int m_grantAtMost;
};

// A private bus with two connections on it, the stand-in portal's and the player's, made once
// per test process: a named connection stays with the toolkit until the end, so a case cannot
// have a bus of its own.
class StandInBuses {
public:
  StandInBuses()
      : portal(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("stand-in"))),
        player(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("player"))) {}
  bool Connected() const {
    return !m_bus.address().isEmpty() && portal.isConnected() && player.isConnected();
  }
  // Puts the stand-in on the portal's name and path / takes it off again.
  bool Offer(StandInPortal* standIn) {
    return portal.registerVirtualObject(kPortalPath, standIn) &&
           portal.registerService(kPortalService);
  }
  void Withdraw() {
    portal.unregisterObject(kPortalPath);
    portal.unregisterService(kPortalService);
  }

private:
  PrivateBus m_bus;  // made before the connections to it

public:
  QDBusConnection portal;
  QDBusConnection player;
};

}  // namespace xqtest
