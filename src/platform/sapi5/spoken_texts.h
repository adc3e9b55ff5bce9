// The texts a voice on the speech service has handed over and that have not ended: the one record
// of whether something of the voice's is still spoken, for the relay and the service voice alike.
// A text is kept by the service's message id, or by a ticket while the id is on its way (the
// service may take a text after the UI thread has stopped waiting for its answer: it is the
// voice's all the same). The answers among them are kept as CutAnswers, to be said again when a
// screen reader cuts one off at its start. UI thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/sapi5/cut_answers.h"

namespace sapi5 {

template <typename Text>
class SpokenTexts {
public:
  using Answer = typename CutAnswers<Text>::Answer;
  using Clock = typename CutAnswers<Text>::Clock;
  explicit SpokenTexts(Clock now = [] { return std::chrono::steady_clock::now(); }) : m_answers(std::move(now)) {}

  // Whether anything handed over has not ended.
  bool Pending() const { return !m_ids.empty() || !m_late.empty(); }

  // A text the service took as message id. answer: it answers the user (said again when cut at
  // its start); retake: the cut answer it says again.
  void Taken(size_t id, Text text, bool answer, std::optional<Answer> retake = std::nullopt) {
    // Texts that never end (dropped or cancelled by the service) must not pile up.
    if (m_ids.size() >= kMaxPending) m_ids.erase(m_ids.begin());
    m_ids.insert(id);
    if (retake) m_answers.Retaken(id, std::move(*retake));
    else if (answer) m_answers.Given(id, std::move(text));
  }

  // A ticket for a text about to be handed over, for Handed and Arrived.
  int NewTicket() { return ++m_lastTicket; }
  // The text of ticket was handed over and its id is on its way.
  void Handed(int ticket, Text text, bool answer, std::optional<Answer> retake = std::nullopt) {
    m_late[ticket] = {std::move(text), answer, std::move(retake)};
  }

  // What became of a text: whether its end is to be reported, or the answer to say again.
  struct End {
    bool ended = false;
    std::optional<Answer> retake;  // set only with ended: a cut answer to hand over again
  };

  // The service's end notice for message id (cancelled: cut off or dropped by the service).
  End Ended(size_t id, bool cancelled) {
    if (m_ids.erase(id) == 0) {
      // Perhaps a text whose id is still on its way: the end notice and the id reach the UI
      // thread by different ways.
      if (!m_late.empty()) {
        if (m_unclaimedEnds.size() >= kMaxPending) m_unclaimedEnds.pop_front();
        m_unclaimedEnds.emplace_back(id, cancelled);
      }
      return {};
    }
    if (!cancelled) {
      m_answers.Ended(id);
      return {true, std::nullopt};
    }
    return {true, m_answers.Cut(id)};
  }

  // The id of ticket's text came (negative: the service refused it). Nothing to do for a text
  // the voice has cancelled since.
  End Arrived(int ticket, int id) {
    const auto it = m_late.find(ticket);
    if (it == m_late.end()) return {};
    Late late = std::move(it->second);
    m_late.erase(it);
    if (id < 0) return {true, std::nullopt};
    const size_t messageId = static_cast<size_t>(id);
    Taken(messageId, std::move(late.text), late.answer, std::move(late.retake));
    const auto ended = std::find_if(m_unclaimedEnds.begin(), m_unclaimedEnds.end(),
                                    [&](const auto& end) { return end.first == messageId; });
    if (ended == m_unclaimedEnds.end()) return {};
    const bool cancelled = ended->second;
    m_unclaimedEnds.erase(ended);
    return Ended(messageId, cancelled);
  }

  // The voice cancelled everything itself, or its connection is gone: nothing is pending.
  void Clear() {
    m_ids.clear();
    m_late.clear();
    m_unclaimedEnds.clear();
    m_answers.Clear();
  }

private:
  static constexpr size_t kMaxPending = 64;
  struct Late {
    Text text;
    bool answer = false;
    std::optional<Answer> retake;
  };
  std::set<size_t> m_ids;  // the service's ids of the texts not yet ended
  std::map<int, Late> m_late;  // by ticket
  int m_lastTicket = 0;
  std::deque<std::pair<size_t, bool>> m_unclaimedEnds;  // (id, cancelled) while texts are late
  CutAnswers<Text> m_answers;  // the answers among them
};

}  // namespace sapi5
