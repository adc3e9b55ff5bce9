/*
 * Runs each server as a child process, except the silent one, and calls it running only once a
 * fetch over HTTP has succeeded. IcecastServer's constructor prepares a folder, writes the
 * configuration into it and starts the server. StartSource and SetTitle talk to that server's
 * port, so they can succeed only after this has worked. FetchUrl is the shared probe, itself a
 * short-lived python3 process, and End is the shared way to stop a long-lived child. Failures end
 * up in return values, m_running and m_error.
 */
#include "support/stream_servers.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

#include "support/temp_env.h"

namespace xqtest {

namespace {

// Both the server's configuration and the clients' requests are built from these two constants, so
// the sides cannot disagree.
constexpr char kSourcePassword[] = "source-pw";
constexpr char kAdminPassword[] = "admin-pw";

// Icecast's configuration: only what the tests need, on 127.0.0.1 only. A source that stops
// ends its mount at once (no fallback, no grace), as a station that drops does. Titles go out
// every 8192 bytes, as Shoutcast's and many stations' (Icecast's own 16000 is 2 s apart at the
// tests' 64 kb/s: a title would wait up to 2 s on the server alone).
QString IcecastConfig(const QString& dir, int port) {
  // Only root can change user, so for other users the text is empty and %5 leaves nothing in the
  // security element.
  const QString owner = geteuid() == 0
                            ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                            : "";
  // Each arg call fills the lowest-numbered markers still left, so the calls must keep this order:
  // the passwords take %1 and %2, the port %3, then the folder both places of %4, and the owner
  // %5.
  return QString(
             "<icecast>\n"
             "  <location>test</location><admin>test@localhost</admin>\n"
             "  <limits><sources>4</sources><source-timeout>3</source-timeout>"
             "<burst-size>0</burst-size></limits>\n"
             "  <authentication><source-password>%1</source-password>"
             "<admin-user>admin</admin-user><admin-password>%2</admin-password></authentication>\n"
             "  <mount type=\"default\"><mp3-metadata-interval>8192</mp3-metadata-interval></mount>\n"
             "  <hostname>127.0.0.1</hostname>\n"
             "  <listen-socket><port>%3</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
             "  <fileserve>1</fileserve>\n"
             "  <paths><basedir>/usr/share/icecast2</basedir><logdir>%4/log</logdir>"
             "<webroot>%4/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
             "  <logging><errorlog>-</errorlog><loglevel>1</loglevel></logging>\n"
             "  <security><chroot>0</chroot>%5</security>\n"
             "</icecast>\n")
      .arg(kSourcePassword, kAdminPassword)
      .arg(port)
      .arg(dir, owner);
}

// Sets mode 0777. A folder needs its execute bits to be entered, and a server that has changed
// user needs the write bits to create its logs.
void OpenToAll(const QString& path) {
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther |
                                  QFileDevice::WriteOther | QFileDevice::WriteGroup);
}

// Asks with SIGTERM first and kills after 3 s, so a stuck child costs the caller about 6 s at
// most. A process that never started or has already ended is left alone, which lets callers use
// this without checking.
void End(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
}

}  // namespace

// Port 0 makes the system choose. The probe closes on return, which frees the number for the
// server about to be started. Answers 0 if listening fails.
int FreeLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

bool FetchUrl(const QString& url, QByteArray* body, const QString& credentials, int timeoutMs) {
  // The address and credentials arrive as arguments, never as part of the script's text. Reading
  // stops at 4096 bytes, so a live stream that has no end still lets the client finish. An HTTP
  // error status raises an exception in urlopen, which makes the exit code nonzero.
  static const char kClient[] =
      "import base64, sys, urllib.request\n"
      "request = urllib.request.Request(sys.argv[1])\n"
      "if sys.argv[2]:\n"
      "    request.add_header('Authorization', 'Basic ' + "
      "base64.b64encode(sys.argv[2].encode()).decode())\n"
      "sys.stdout.buffer.write(urllib.request.urlopen(request, timeout=float(sys.argv[3])).read(4096))\n";
  QProcess client;
  // The client takes seconds: 3000 ms is passed as "3".
  client.start("python3", {"-c", kClient, url, credentials, QString::number(timeoutMs / 1000.0)});
  // The client's own timeout bounds single socket operations, not the whole run. This outer limit
  // does that, with 3 s more for the interpreter to start and exit: 6 s for the default 3000 ms.
  if (!client.waitForFinished(timeoutMs + 3000)) {
    client.kill();
    client.waitForFinished();
    return false;
  }
  // Filled on a failed fetch too, so the body means something only when the answer is true.
  if (body) *body = client.readAllStandardOutput();
  return client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

QString IcecastServer::MissingProgram() {
  for (const char* program : {"icecast2", "ffmpeg", "python3"})
    if (QStandardPaths::findExecutable(program).isEmpty()) return program;
  return {};
}

IcecastServer::IcecastServer() : m_dir(m_folder.path()) {
  // Leaving here keeps m_running false and both processes unstarted, so the destructor has nothing
  // to stop.
  if (const QString missing = MissingProgram(); !missing.isEmpty()) {
    m_error = missing + " is not installed";
    return;
  }
  const QString dir = m_dir;
  // Icecast run as root drops to nobody, who must reach its logs and web root.
  for (const char* sub : {"log", "web"}) QDir().mkpath(dir + "/" + sub);
  // QTemporaryDir creates its folder for the owner alone, so the folder itself must be opened as
  // well as the two inside it.
  for (const QString& path : {dir, dir + "/log", dir + "/web"}) OpenToAll(path);
  m_port = FreeLoopbackPort();
  QFile config(dir + "/icecast.xml");
  if (!config.open(QIODevice::WriteOnly) || config.write(IcecastConfig(dir, m_port).toUtf8()) < 0) {
    m_error = "cannot write the configuration";
    return;
  }
  // Closing flushes the buffered text, which must be on disk before the server opens the file by
  // name.
  config.close();
  OpenToAll(config.fileName());
  // A file of its web root answers once the server is up.
  QFile alive(dir + "/web/alive.txt");
  alive.open(QIODevice::WriteOnly);
  alive.write("alive");
  alive.close();
  OpenToAll(alive.fileName());
  // The configuration sends the error log to stderr; merging the channels lets readAll below put
  // it into m_error.
  m_server.setProcessChannelMode(QProcess::MergedChannels);
  m_server.start("icecast2", {"-c", config.fileName()});
  // A started process may not be listening yet, so the file is fetched again and again until it
  // arrives or 10 s have passed.
  m_running = m_server.waitForStarted(5000) &&
              WaitFor([this] { return FetchUrl(Url("alive.txt")); }, 10000);
  if (!m_running) m_error = "icecast2 did not answer: " + QString::fromUtf8(m_server.readAll());
}

// The feeder stops before the server it is connected to. Both have ended before the members go,
// and with them the folder they use.
IcecastServer::~IcecastServer() {
  End(m_source);
  End(m_server);
}

QString IcecastServer::Url(const QString& pathOnServer) const {
  // The path goes in last, so a percent sequence in it, such as the %26 of an encoded title, is
  // not taken for a marker by a later arg.
  return QString("http://127.0.0.1:%1/%2").arg(m_port).arg(pathOnServer);
}

QString IcecastServer::WebRoot() const { return m_dir + "/web"; }

bool IcecastServer::StartSource(const QString& mount, int hz, const QString& name) {
  // There is one feeder per server: starting a second mount ends the first, and QProcess would
  // refuse to start while still running.
  End(m_source);
  m_source.setProcessChannelMode(QProcess::MergedChannels);
  m_source.start("ffmpeg",
                 {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                  QString("sine=frequency=%1:sample_rate=44100").arg(hz), "-ac", "1", "-c:a",
                  "libmp3lame", "-b:a", "64k", "-content_type", "audio/mpeg", "-ice_name", name,
                  "-f", "mp3",
                  QString("icecast://source:%1@127.0.0.1:%2/%3").arg(kSourcePassword).arg(m_port).arg(mount)});
  if (!m_source.waitForStarted(5000)) return false;
  // Success means that audio flows, not just that the mount exists: the fetch waits for 4096
  // bytes, about half a second at 64 kb/s (8000 bytes/s).
  return WaitFor([&] { return FetchUrl(Url(mount)); }, 10000);
}

void IcecastServer::StopSource() { End(m_source); }

bool IcecastServer::SetTitle(const QString& mount, const QString& title) {
  QByteArray answer;
  // Encoding keeps a title's own '&' or '#' from ending the parameter: "A&B" is sent as "A%26B".
  // Both values go into one arg call, which does not search the inserted text for markers.
  const QString url = Url(QString("admin/metadata?mount=/%1&mode=updinfo&song=%2")
                              .arg(mount, QString::fromUtf8(QUrl::toPercentEncoding(title))));
  // The HTTP status alone does not tell whether the title was accepted; the answer's return
  // element does.
  return FetchUrl(url, &answer, QString("admin:") + kAdminPassword) &&
         answer.contains("<return>1</return>");
}

PlainHttpServer::PlainHttpServer(const QString& dir) {
  m_port = FreeLoopbackPort();
  m_process.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", "--directory", dir,
                              QString::number(m_port)});
  // The empty name asks for the root, which http.server answers with a listing or an index page,
  // so dir needs no special file.
  m_running = m_process.waitForStarted(5000) && WaitFor([this] { return FetchUrl(Url("")); }, 10000);
}

PlainHttpServer::~PlainHttpServer() { End(m_process); }

QString PlainHttpServer::Url(const QString& name) const {
  return QString("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
}

// Nothing handles newConnection or writes to a socket, so a client gets no reply. The system picks
// the port, and Url reads it back from m_server.
SilentServer::SilentServer() { m_server.listen(QHostAddress::LocalHost, 0); }

QString SilentServer::Url(const QString& path) const {
  return QString("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
}

}  // namespace xqtest
