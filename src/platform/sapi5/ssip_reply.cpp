/*
 * Assembles one reply from chunks that may split it anywhere. m_lineStart carries the start of the
 * unfinished line from one Feed to the next, so a line's code is judged only once its line feed is
 * in.
 */
#include "platform/sapi5/ssip_reply.h"

namespace sapi5 {

SsipReplyReader::State SsipReplyReader::Feed(std::string_view bytes) {
  if (m_state == State::kComplete) {
    m_rest.append(bytes);
    return m_state;
  }
  if (m_state == State::kTooLarge) return m_state;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t newline = bytes.find('\n', pos);
    const size_t take = (newline == std::string_view::npos ? bytes.size() : newline + 1) - pos;
    if (m_reply.size() + take > m_maxBytes) {
      m_state = State::kTooLarge;
      m_reply.clear();
      m_reply.shrink_to_fit();
      return m_state;
    }
    m_reply.append(bytes.substr(pos, take));
    pos += take;
    if (newline == std::string_view::npos) break;
    // A whole line: the last one when its code is followed by a space.
    const size_t length = m_reply.size() - m_lineStart;
    // The length counts the line feed, so "249 " and its line feed, 5 bytes, make the shortest
    // last line.
    const bool last = length >= 5 && m_reply[m_lineStart + 3] == ' ';
    m_lineStart = m_reply.size();
    if (last) {
      m_state = State::kComplete;
      m_rest.assign(bytes.substr(pos));
      return m_state;
    }
  }
  return m_state;
}

}  // namespace sapi5
