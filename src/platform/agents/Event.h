// A multicast notification: handlers subscribe and get a token, unsubscribe with it, and are
// called in subscription order. Safe against (un)subscription from inside a handler: a handler
// removed during a raise is not called afterwards, one added during a raise waits for the next.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Engine::Agents {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  // 0 is never handed out, so a default-initialised token means "not subscribed".
  using Subscription = uint64_t;

  Subscription subscribe(Handler handler) {
    entries_.push_back({++next_, std::move(handler), true});
    return next_;
  }
  // False when the token is not (or no longer) subscribed.
  bool unsubscribe(Subscription id) {
    for (auto& e : entries_)
      if (e.id == id && e.live) {
        e.live = false;
        dirty_ = true;
        if (raising_ == 0) compact();
        return true;
      }
    return false;
  }
  Subscription operator+=(Handler handler) { return subscribe(std::move(handler)); }
  bool operator-=(Subscription id) { return unsubscribe(id); }

  // Calls every live handler. A handler that throws is reported to `onError` (when set) and
  // the others still run; without `onError` the exception propagates.
  void raise(Args... args) {
    ++raising_;
    const size_t n = entries_.size();
    try {
      for (size_t i = 0; i < n; ++i) {
        if (!entries_[i].live) continue;
        Handler fn = entries_[i].fn;  // a copy: the handler may unsubscribe itself
        if (!onError) {
          fn(args...);
          continue;
        }
        try {
          fn(args...);
        } catch (const std::exception& e) {
          onError(e.what());
        }
      }
    } catch (...) {
      finishRaise();
      throw;
    }
    finishRaise();
  }

  int count() const {
    int n = 0;
    for (const auto& e : entries_) n += e.live;
    return n;
  }
  void clear() {
    for (auto& e : entries_) e.live = false;
    dirty_ = true;
    if (raising_ == 0) compact();
  }

  std::function<void(const char* what)> onError;

 private:
  struct Entry {
    Subscription id;
    Handler fn;
    bool live;
  };
  void finishRaise() {
    if (--raising_ == 0 && dirty_) compact();
  }
  void compact() {
    std::erase_if(entries_, [](const Entry& e) { return !e.live; });
    dirty_ = false;
  }
  std::vector<Entry> entries_;
  Subscription next_ = 0;
  int raising_ = 0;
  bool dirty_ = false;
};

}  // namespace Engine::Agents
