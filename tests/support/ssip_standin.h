// A stand-in for the speech service inside a test: a unix-socket server on a thread of its own
// that speaks enough of the service's line protocol for the player (settings, speak, voice
// list, output module, client id), and that can be told to go silent: it then reads everything
// and answers nothing until told to answer again, when it answers what it had read; or to refuse
// texts, closing the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

namespace xqtest {

class SsipStandIn {
public:
  SsipStandIn() = default;
  ~SsipStandIn();
  SsipStandIn(const SsipStandIn&) = delete;
  SsipStandIn& operator=(const SsipStandIn&) = delete;

  // Listens on socketPath and serves until destroyed. False when it cannot listen.
  bool Start(const std::string& socketPath);
  // The name the stand-in gives as its output module (the default voice's name).
  static constexpr const char* kModule = "xq-standin-module";

  void SetSilent(bool silent) { m_silent = silent; }
  // From now on every text to speak is refused and its connection closed, as by a service that
  // ends while a client speaks.
  void SetRefusingTexts(bool refusing) { m_refusing = refusing; }
  // From now on a text is answered (its message id given) only delayMs after it came, as by a
  // service busy stopping what it spoke before; the connection's next lines wait behind it.
  void SetTextAnswerDelay(int delayMs) { m_textAnswerDelayMs = delayMs; }
  // Texts received to speak so far.
  int SpokenCount() const { return m_spoken.load(); }
  // How many command lines starting with prefix (in capitals, e.g. "CANCEL") it has answered.
  int Answered(const std::string& prefix) const;
  // The command lines (in capitals) and texts ("= text") received, in order.
  std::vector<std::string> Sequence() const;
  // Whether a request waits unanswered (while silent).
  bool HasUnanswered() const { return m_unanswered.load(); }

private:
  void Serve();

  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<bool> m_silent{false};
  std::atomic<bool> m_refusing{false};
  std::atomic<int> m_spoken{0};
  std::atomic<int> m_textAnswerDelayMs{0};
  std::atomic<bool> m_unanswered{false};
  mutable std::mutex m_answeredMutex;
  std::vector<std::string> m_answered;  // command lines, in capitals
  std::vector<std::string> m_sequence;  // command lines and texts
};

}  // namespace xqtest
