/*
 * Keeps the count of open slots and the list of waiting ones in step, and takes a slot out of both
 * either when its owner destroys it or when a newcomer displaces it.
 */
#include "panel/web/connection_slots.h"

namespace zavran::web {

ConnectionSlots::Slot::~Slot() {
  if (!slots_) return;
  past_headers();
  --slots_->open_;
}

void ConnectionSlots::Slot::waiting() {
  if (!slots_ || waiting_) return;
  place_ = slots_->waiting_.insert(slots_->waiting_.end(), this);
  waiting_ = true;
}

void ConnectionSlots::Slot::past_headers() {
  if (!slots_ || !waiting_) return;
  slots_->waiting_.erase(place_);
  waiting_ = false;
}

void ConnectionSlots::drop_longest_waiting() {
  Slot* longest = waiting_.front();
  waiting_.pop_front();
  longest->waiting_ = false;
  // Unhooked before drop runs, so that the slot's destructor finds nothing left to give back.
  longest->slots_ = nullptr;
  --open_;
  // Moved out first, as the call may lead to the slot that held it being destroyed.
  const std::function<void()> drop = std::move(longest->drop_);
  if (drop) drop();
}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::take(std::function<void()> drop) {
  if (open_ >= limit_ || waiting_.size() >= waiting_limit_) {
    if (waiting_.empty()) return nullptr;
    drop_longest_waiting();
  }
  ++open_;
  std::unique_ptr<Slot> slot(new Slot(*this, std::move(drop)));
  slot->waiting();
  return slot;
}

}  // namespace zavran::web
