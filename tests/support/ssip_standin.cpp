/*
 * A small line-protocol server on a unix socket, run by one thread that polls its listener, its
 * clients and a wake pipe. Each turn reads what has arrived into per-client buffers, then cuts
 * complete lines from them, records them and sends the replies. The test steers it from its own
 * thread through atomics, which the loop looks at again on each turn; the recorded lines are
 * shared under a mutex. The client table belongs to the serving thread alone and needs no lock.
 */
#include "support/ssip_standin.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

namespace xqtest {
namespace {

// One connection's state. While heldAnswer is not empty, its further lines stay in input, so
// replies keep the order of the requests.
struct Client {
  std::string input;     // bytes read and not yet answered
  bool receivingText = false;
  std::string heldAnswer;  // a text's answer, sent at answerDue
  std::chrono::steady_clock::time_point answerDue;
};

std::string Upper(std::string line) {
  for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return line;
}

// The reply to one command line; empty for none (a text line being received).
std::string Reply(Client& client, const std::string& line, std::atomic<int>& spoken, bool refusing,
                  bool* close) {
  // Between SPEAK and a lone "." lines are text, not commands, so a text reading "QUIT" closes
  // nothing. The "." counts the text and gives its number: the third text is answered with "225-3"
  // and then the closing 225 line.
  if (client.receivingText) {
    if (line != ".") return {};
    client.receivingText = false;
    const int id = ++spoken;
    return std::to_string(225) + "-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n";
  }
  // Commands are not case-sensitive.
  const std::string upper = Upper(line);
  auto is = [&](const char* prefix) { return upper.rfind(prefix, 0) == 0; };
  // Tested before the accepting branch, so a refused text never sets receivingText and is not
  // counted as spoken.
  if (is("SPEAK") && refusing) {
    *close = true;
    return "401 ERR NOT ALLOWED\r\n";
  }
  if (is("SPEAK")) {
    client.receivingText = true;
    return "230 OK RECEIVING DATA\r\n";
  }
  // Must stand before the general "GET " case, which would answer 0 for it.
  if (is("GET OUTPUT_MODULE")) return std::string("251-") + SsipStandIn::kModule + "\r\n251 OK GET RETURNED\r\n";
  if (is("GET ")) return "251-0\r\n251 OK GET RETURNED\r\n";
  if (is("HISTORY GET CLIENT_ID")) return "245-7\r\n245 OK CLIENT ID SENT\r\n";
  if (is("LIST SYNTHESIS_VOICES"))
    return "249-Stand-in Voice\ten\tnone\r\n249 OK VOICE LIST SENT\r\n";
  if (is("QUIT")) {
    *close = true;
    return "231 HAPPY HACKING\r\n";
  }
  return "200 OK\r\n";
}

}  // namespace

bool SsipStandIn::Start(const std::string& socketPath) {
  // A socket file left at this path would make bind fail.
  unlink(socketPath.c_str());
  m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  // The socket listens before the thread starts, so a client may connect as soon as this returns
  // true. After a failure the destructor closes whatever was opened.
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(m_listener, 8) != 0 || pipe2(m_wake, O_CLOEXEC) != 0)
    return false;
  m_thread = std::thread([this] { Serve(); });
  return true;
}

SsipStandIn::~SsipStandIn() {
  if (m_thread.joinable()) {
    // The byte makes the pipe readable, which ends the thread's poll and its loop. The descriptors
    // are closed only after the join, when the thread no longer uses them.
    [[maybe_unused]] ssize_t n = write(m_wake[1], "x", 1);
    m_thread.join();
  }
  for (int fd : {m_listener, m_wake[0], m_wake[1]})
    if (fd >= 0) close(fd);
}

std::vector<std::string> SsipStandIn::Sequence() const {
  std::lock_guard<std::mutex> lock(m_answeredMutex);
  return m_sequence;
}

int SsipStandIn::Answered(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(m_answeredMutex);
  int count = 0;
  // rfind with position 0 matches only at the start of the line; each match adds 1.
  for (const std::string& line : m_answered) count += line.rfind(prefix, 0) == 0;
  return count;
}

void SsipStandIn::Serve() {
  std::map<int, Client> clients;
  for (;;) {
    std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
    for (const auto& [fd, client] : clients) fds.push_back({fd, POLLIN, 0});
    // Short turns, so a change of silence is seen soon.
    poll(fds.data(), fds.size(), 20);
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients[fd] = Client{};
    }
    // The first two entries are the pipe and the listener. A connection accepted just above is not
    // in fds yet and is read from the next turn on.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // The peer has closed or the read failed: the client goes, with any input not yet answered.
      if (n <= 0) {
        close(fds[i].fd);
        clients.erase(fds[i].fd);
        continue;
      }
      clients[fds[i].fd].input.append(buf, static_cast<size_t>(n));
    }
    // Input is kept rather than dropped, so the first turn after the silence answers the backlog
    // without needing new bytes. Held answers wait as well.
    if (m_silent) {
      bool waiting = false;
      for (const auto& [fd, client] : clients) waiting = waiting || !client.input.empty();
      m_unanswered = waiting;
      continue;
    }
    m_unanswered = false;
    for (auto it = clients.begin(); it != clients.end();) {
      Client& client = it->second;
      bool close_ = false;
      // The 20 ms limit on poll brings the loop back here even when no client sends, so a held
      // answer goes out soon after it is due.
      if (!client.heldAnswer.empty() && std::chrono::steady_clock::now() >= client.answerDue) {
        send(it->first, client.heldAnswer.data(), client.heldAnswer.size(), MSG_NOSIGNAL);
        client.heldAnswer.clear();
      }
      size_t newline;
      // An incomplete line stays in the buffer until its newline arrives. A held answer stops the
      // loop, leaving later lines for a later turn.
      while (!close_ && client.heldAnswer.empty() && (newline = client.input.find('\n')) != std::string::npos) {
        std::string line = client.input.substr(0, newline);
        client.input.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Taken before Reply(), which clears the flag at the final "."; without this copy that
        // answer would not be recognised as a text's and would not be delayed.
        const bool text = client.receivingText;
        {
          std::lock_guard<std::mutex> lock(m_answeredMutex);
          if (!text) m_answered.push_back(Upper(line));
          if (!text) m_sequence.push_back(Upper(line));
          else if (line != ".") m_sequence.push_back("= " + line);
        }
        const std::string reply = Reply(client, line, m_spoken, m_refusing, &close_);
        if (text && !reply.empty() && m_textAnswerDelayMs > 0) {
          client.heldAnswer = reply;
          client.answerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_textAnswerDelayMs.load());
        } else if (!reply.empty()) {
          send(it->first, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
      if (close_) {
        close(it->first);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& [fd, client] : clients) close(fd);
}

}  // namespace xqtest
