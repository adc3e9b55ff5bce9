// The grabs another program held when they were asked for, and when to ask again. A copy of the
// player that is ending, or a program that lets go a moment later, should not leave a
// combination observed only: after every grab pass (a combination registered, or all of them
// taken anew after a mapping change) the refused grabs are asked for again every kIntervalMs,
// kTries times, unless all are held before. Pure; the key source makes the calls and the timer.
#pragma once

#include <vector>

class GrabRetries {
public:
  static constexpr int kIntervalMs = 100;
  static constexpr int kTries = 50;

  // One key with one modifier set that another program holds.
  struct Refusal {
    int keycode = 0;
    unsigned modifiers = 0;
    bool operator==(const Refusal&) const = default;
  };

  // Every grab was let go: nothing is refused any more and no retry is due.
  void Forget();
  // The answer to a grab of keycode with the asked modifier sets: those refused (the others are
  // held now).
  void Record(int keycode, const std::vector<unsigned>& asked,
              const std::vector<unsigned>& refused);
  // A grab pass ended: a new window of retries opens when anything is refused.
  void PassDone();
  // A round of retries ended (each refusal asked for and recorded): answers whether more are due.
  bool RoundDone();

  // Whether retries are due (the timer runs while this holds).
  bool IsRetrying() const { return m_triesLeft > 0 && !m_refused.empty(); }
  const std::vector<Refusal>& refused() const { return m_refused; }
  // Key-and-modifier grabs refused now.
  int RefusedCount() const { return static_cast<int>(m_refused.size()); }

private:
  std::vector<Refusal> m_refused;
  int m_triesLeft = 0;
};
