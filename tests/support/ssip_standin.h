// A stand-in for the speech service inside a test: a unix-socket server on a thread of its own
// that speaks enough of the service's line protocol for the player (settings, speak, voice
// list, output module, client id), and that can be told to go silent: it then reads everything
// and answers nothing until told to answer again, when it answers what it had read.
#pragma once

#include <atomic>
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
  // Texts received to speak so far.
  int SpokenCount() const { return m_spoken.load(); }
  // Whether a request waits unanswered (while silent).
  bool HasUnanswered() const { return m_unanswered.load(); }

private:
  void Serve();

  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<bool> m_silent{false};
  std::atomic<int> m_spoken{0};
  std::atomic<bool> m_unanswered{false};
};

}  // namespace xqtest
