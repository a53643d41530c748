// The record of everything the program asked of the machine, in order.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/machine.h"

namespace sim {

class Trace {
  public:
    // Built in place: each event goes straight into the record.
    // A trace that does not keep drops every event.
    void set_keeping(bool keep) { keep_ = keep; }
    bool keeping() const { return keep_; }

    template <class Event>
    void record(Event&& event) {
        if (!keep_) {
            return;
        }
        events_.emplace_back(std::in_place_type<std::decay_t<Event>>, std::forward<Event>(event));
    }
    void unsupported(std::string what) {
        if (!keep_) {
            return;
        }
        events_.emplace_back(std::in_place_type<Unsupported>, Unsupported{std::move(what)});
    }
    const std::vector<TraceEvent>& events() const { return events_; }
    std::vector<TraceEvent>& events() { return events_; }
    void clear() { events_.clear(); }

  private:
    std::vector<TraceEvent> events_;
    bool keep_ = true;
};

// "1Ah", "F000:FF53": the way the trace and the messages write numbers.
std::string hex_byte(uint8_t value);
std::string hex_word(uint16_t value);
std::string far_text(pc::FarPointer address);

}  // namespace sim
