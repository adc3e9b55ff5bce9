// A read-only TagLib stream over an open file descriptor that reads at most a budget of bytes and
// of read calls: past it every read answers nothing, so a hostile file (a tag that claims
// gigabytes, a scan for a frame that never comes, millions of tiny boxes) ends its reading early.
#pragma once

#include <QByteArray>

#include <taglib/tiostream.h>

#include <cstdint>

class BoundedTagStream : public TagLib::IOStream {
public:
  // fd stays open and owned by the caller. name gives TagLib the extension to pick a reader by.
  BoundedTagStream(int fd, QByteArray name, int64_t budget);

  TagLib::FileName name() const override { return m_name.constData(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return m_size >= 0; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return static_cast<long>(m_position); }
  long length() override { return static_cast<long>(m_size); }
  void truncate(long) override {}

  int64_t BytesRead() const { return m_bytesRead; }

private:
  static constexpr int kReadCallLimit = 1 << 16;

  int m_fd;
  QByteArray m_name;
  int64_t m_size = -1;  // -1: the descriptor cannot be sized; nothing is read
  int64_t m_position = 0;
  int64_t m_budget;
  int64_t m_bytesRead = 0;
  int m_readCalls = 0;
};
