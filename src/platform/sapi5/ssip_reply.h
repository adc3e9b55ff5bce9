// Collects one reply of the speech service from its bytes as they arrive: lines of a three-digit
// code and a dash, then a last line whose code is followed by a space. Each byte is looked at
// once, and a reply longer than the limit is refused, so an endless or huge reply costs neither
// memory nor time without bound. Pure: no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sapi5 {

class SsipReplyReader {
public:
  enum class State {
    kIncomplete,  // more bytes are needed
    kComplete,    // Reply() holds the whole reply; bytes past it are in Rest()
    kTooLarge,    // the reply passed the limit; nothing more is taken
  };

  explicit SsipReplyReader(size_t maxBytes) : m_maxBytes(maxBytes) {}

  // Takes the next bytes; answers the state. Once complete or too large, further bytes are
  // kept in Rest() (complete) or dropped.
  State Feed(std::string_view bytes);
  State GetState() const { return m_state; }

  // The reply, up to and including its last line's line feed (complete only).
  const std::string& Reply() const { return m_reply; }
  // Bytes that came after the end of the reply.
  const std::string& Rest() const { return m_rest; }

private:
  size_t m_maxBytes;
  State m_state = State::kIncomplete;
  std::string m_reply;
  std::string m_rest;
  size_t m_lineStart = 0;  // where the line being read starts in m_reply
};

}  // namespace sapi5
