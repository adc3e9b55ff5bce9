// Answers cut off at their start by another program's message. On X11 the key grab of a global
// hotkey takes the focus from the focused window and gives it back on release, and a screen
// reader then says that window again: at its "message" priority it cuts off the answer the key
// asked for (and drops it when queued), so the answer would never be heard. Such an answer is
// handed to the service again, behind the screen reader's words; a cut later than that, or one
// more than a few times, is taken as meant (the user silencing speech, or moving on).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace sapi5 {

// How long after an answer was first handed over a cut is still counted as the hotkey's own, and
// how often one answer is handed over again (the screen reader's window and focus messages).
constexpr std::chrono::milliseconds kAnswerCutWindow{3000};
constexpr int kAnswerRetakes = 3;

// The answers given and not yet ended, by the service's message id. Text is what the caller needs
// to hand one over again. UI thread.
template <typename Text>
class CutAnswers {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit CutAnswers(Clock now = [] { return std::chrono::steady_clock::now(); }) : m_now(std::move(now)) {}

  struct Answer {
    Text text;
    std::chrono::steady_clock::time_point firstGiven;
    int retakes = 0;
  };

  // An answer handed over as message id.
  void Given(size_t id, Text text) { m_answers[id] = {std::move(text), m_now(), 0}; }
  // Message id was cancelled by the service, not by us: the answer to hand over again (then to
  // be told with Retaken), or nothing when it was no answer, or is cut for good.
  std::optional<Answer> Cut(size_t id) {
    const auto it = m_answers.find(id);
    if (it == m_answers.end()) return std::nullopt;
    Answer answer = std::move(it->second);
    m_answers.erase(it);
    if (answer.retakes >= kAnswerRetakes || m_now() - answer.firstGiven > kAnswerCutWindow)
      return std::nullopt;
    return answer;
  }
  // The answer from Cut, handed over again as message id.
  void Retaken(size_t id, Answer answer) {
    ++answer.retakes;
    m_answers[id] = std::move(answer);
  }
  // Message id ended (spoken, or cut for good).
  void Ended(size_t id) { m_answers.erase(id); }
  // We cancelled everything ourselves.
  void Clear() { m_answers.clear(); }

private:
  Clock m_now;
  std::map<size_t, Answer> m_answers;
};

}  // namespace sapi5
