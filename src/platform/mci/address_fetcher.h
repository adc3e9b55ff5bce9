// A small text from the network (a station's .pls or .m3u, as radio sites link them), fetched
// through GStreamer's own network source on a worker thread, bounded in size and time, so that
// nothing of ours speaks HTTP and the window never waits. Only the answer to the newest request is
// delivered, on the owner's thread.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/mci/sound_device.h"

struct FetchedText {
  std::string bytes;  // at most the limit, without a last line the limit cut
  OpenFailure failure = OpenFailure::NoFailure;  // why nothing came; NoFailure when it did
  bool operator==(const FetchedText&) const = default;
};

// Fetches the http(s) address with GStreamer (souphttpsrc into an appsink): at most limit bytes,
// within deadlineMs; gives up at once when *cancelled turns true. Blocks: call it off the UI
// thread. A server that refuses, lacks the address or does not answer in time gives the failure.
FetchedText FetchAddressGst(const QString& address, size_t limit, int deadlineMs,
                            const std::atomic<bool>* cancelled);

class AddressFetcher : public QObject {
  Q_OBJECT

public:
  // How one address is fetched, on the worker thread; empty: FetchAddressGst with the bounds below.
  using FetchFunction = std::function<FetchedText(const QString& address)>;
  static constexpr size_t kLimit = size_t{1} << 20;  // a station's list is a few hundred bytes
  static constexpr int kDeadlineMs = 10000;          // as long as a station's own open may take

  explicit AddressFetcher(FetchFunction fetch = {}, QObject* parent = nullptr);
  // Cancels a fetch under way (it ends within a moment) and waits for it.
  ~AddressFetcher() override;

  // Asks for address; fetched follows unless another request comes first.
  void Request(const QString& address);

signals:
  void fetched(const QString& address, const FetchedText& text);

private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
  QThreadPool m_pool;  // one worker; tasks hold m_shared, never the fetcher
};
