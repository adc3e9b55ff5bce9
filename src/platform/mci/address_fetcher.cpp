#include "platform/mci/address_fetcher.h"

#include <QMetaObject>

struct AddressFetcher::Shared {
  FetchFunction fetch;
  std::atomic<quint64> newest{0};
  std::atomic<bool> cancelled{false};
};

AddressFetcher::AddressFetcher(FetchFunction fetch, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->fetch = fetch ? std::move(fetch) : [shared = std::weak_ptr<Shared>(m_shared)](
                                                   const QString& address) {
    const std::shared_ptr<Shared> alive = shared.lock();
    const std::atomic<bool> never{false};
    return FetchAddressGst(address, kLimit, kDeadlineMs, alive ? &alive->cancelled : &never);
  };
  m_pool.setMaxThreadCount(1);
}

AddressFetcher::~AddressFetcher() {
  m_shared->cancelled = true;
  m_pool.clear();
  m_pool.waitForDone();
}

void AddressFetcher::Request(const QString& address) {
  const quint64 request = ++m_shared->newest;
  // The fetcher outlives every task (its destructor waits for them), and a queued call to it is
  // dropped if it is gone by the time the call would run.
  m_pool.start([this, shared = m_shared, request, address] {
    if (request != shared->newest) return;  // a newer request came while this one waited
    FetchedText text = shared->fetch(address);
    if (shared->cancelled) return;
    QMetaObject::invokeMethod(
        this,
        [this, shared, request, address, text = std::move(text)] {
          if (request == shared->newest) emit fetched(address, text);
        },
        Qt::QueuedConnection);
  });
}
