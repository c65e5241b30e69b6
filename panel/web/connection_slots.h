// The server's connections counted: at most `limit` open, of which at most
// `waiting_limit` are waiting for a request's headers, so that the last slots
// are kept for connections past theirs (a page being answered, a push watcher).
//
// A connection waits from when it is accepted, and again from each answer
// until its next request's headers are read; its own timer drops it when it
// waits too long. When one more comes while the waiting room is full, the one
// that has waited longest is dropped to make room: connections that say nothing
// cannot keep a page that asks from loading. When every slot is held by a
// connection past its headers, a new one is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>

namespace zavran::web {

class ConnectionSlots {
 public:
  ConnectionSlots(std::size_t limit, std::size_t waiting_limit) : limit_(limit), waiting_limit_(waiting_limit) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // One connection's slot, given back when it goes.
  class Slot {
   public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    // Waiting for a request's headers: from now until past_headers() it may be
    // dropped for a newer connection.
    void waiting();
    void past_headers();
    // Dropped for a newer connection: its slot is no longer counted.
    bool dropped() const { return !slots_; }

   private:
    friend class ConnectionSlots;
    Slot(ConnectionSlots& slots, std::function<void()> drop) : slots_(&slots), drop_(std::move(drop)) {}
    ConnectionSlots* slots_;
    std::function<void()> drop_;
    std::list<Slot*>::iterator place_;  // in the waiting list, while waiting_
    bool waiting_ = false;
  };

  // A slot for a connection just accepted, waiting; drop closes that connection
  // should its slot be wanted for a newer one. Null when every slot is held by
  // a connection past its headers.
  std::unique_ptr<Slot> take(std::function<void()> drop);

  std::size_t open() const { return open_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  void drop_longest_waiting();

  std::size_t limit_, waiting_limit_;
  std::size_t open_ = 0;
  std::list<Slot*> waiting_;  // the longest waiting first
};

}  // namespace zavran::web
