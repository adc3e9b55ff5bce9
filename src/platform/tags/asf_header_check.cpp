#include "platform/tags/asf_header_check.h"

#include <array>
#include <cstring>

namespace {

using Guid = std::array<unsigned char, 16>;

// Object identifiers as the file stores them (the first three fields low byte first).
constexpr Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kExtendedContent = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                   0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kMetadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                            0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr Guid kMetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                   0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

constexpr uint64_t kObjectHead = 24;     // identifier and 64-bit size
constexpr uint64_t kHeaderHead = 30;     // + object count (32 bits) and two reserved bytes
constexpr uint64_t kExtensionHead = 46;  // + reserved identifier, 16 bits, data size (32 bits)

uint64_t LittleEndian(QByteArrayView bytes, uint64_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[static_cast<qsizetype>(at) + i]);
  return value;
}

bool IsGuid(QByteArrayView bytes, uint64_t at, const Guid& guid) {
  return std::memcmp(bytes.data() + at, guid.data(), guid.size()) == 0;
}

// The smallest record of each counted object: a name length, a type and a value length (extended
// content), or two language/stream words, name length, type and a 32-bit data length (metadata).
bool RecordsFit(QByteArrayView bytes, uint64_t at, uint64_t size) {
  uint64_t recordSize = 0;
  if (IsGuid(bytes, at, kExtendedContent)) recordSize = 6;
  else if (IsGuid(bytes, at, kMetadata) || IsGuid(bytes, at, kMetadataLibrary)) recordSize = 12;
  else return true;
  if (size < kObjectHead + 2) return false;
  return LittleEndian(bytes, at + kObjectHead, 2) * recordSize <= size - kObjectHead - 2;
}

// Walks the objects in [begin, end); each must fit, and so must those inside a header extension.
bool ObjectsAreSound(QByteArrayView bytes, uint64_t begin, uint64_t end, bool nested) {
  uint64_t at = begin;
  while (at < end) {
    if (end - at < kObjectHead) return false;
    const uint64_t size = LittleEndian(bytes, at + 16, 8);
    if (size < kObjectHead || size > end - at) return false;
    if (!RecordsFit(bytes, at, size)) return false;
    if (!nested && IsGuid(bytes, at, kHeaderExtension)) {
      if (size < kExtensionHead) return false;
      const uint64_t dataSize = LittleEndian(bytes, at + 42, 4);
      if (dataSize > size - kExtensionHead) return false;
      if (!ObjectsAreSound(bytes, at + kExtensionHead, at + kExtensionHead + dataSize, true))
        return false;
    }
    at += size;
  }
  return true;
}

}  // namespace

bool IsAsfHeader(QByteArrayView bytes) {
  return static_cast<size_t>(bytes.size()) >= kHeader.size() && IsGuid(bytes, 0, kHeader);
}

uint64_t AsfHeaderSize(QByteArrayView bytes) {
  if (!IsAsfHeader(bytes) || static_cast<uint64_t>(bytes.size()) < kObjectHead) return 0;
  return LittleEndian(bytes, 16, 8);
}

bool AsfHeaderIsSound(QByteArrayView header) {
  const uint64_t size = AsfHeaderSize(header);
  if (size < kHeaderHead || size != static_cast<uint64_t>(header.size())) return false;
  return ObjectsAreSound(header, kHeaderHead, size, false);
}
