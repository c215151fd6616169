// The timer service's list of waiting timers, ordered by due tick. Timers due at the same tick
// leave in the order they were inserted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kr {

class TimerSchedule {
 public:
  using Tick = std::uint64_t;
  using Id = std::uint64_t;

  // Goes after every timer due at the same tick or earlier.
  void insert(Tick due, Id id) { byDue_.emplace_hint(byDue_.upper_bound(due), due, id); }
  // False when the id is not waiting at that tick.
  bool erase(Tick due, Id id);
  std::optional<Tick> firstDue() const;
  // Removes and returns the first timer when it is due at `now` or earlier.
  std::optional<Id> takeDue(Tick now);
  bool empty() const { return byDue_.empty(); }
  std::size_t size() const { return byDue_.size(); }

 private:
  std::multimap<Tick, Id> byDue_;
};

}  // namespace kr
