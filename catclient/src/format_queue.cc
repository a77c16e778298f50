/*
 * Turns tape format and erase requests into vxtape record changes, with a process-wide queue for
 * those that must wait. ApplyAll hands the front request to ApplyFormat, which updates the
 * previous tape's record before creating one for the new label. A nonzero status ends the run with
 * that request still at the front, so the order holds for the next attempt.
 */
#include "format_queue.h"

#include <cstring>

#include "engine_turn.h"
#include "fat_time.h"
#include "recstub.h"
#include "tape_records.h"

namespace catclient {

FormatQueue& Queue() {
  static FormatQueue* queue = new FormatQueue;
  return *queue;
}

bool FormatQueue::Add(const VXDBTapeRegistration& request) {
  if (pending_.size() >= kQueueCapacity) return false;
  pending_.push_back(request);
  return true;
}

std::int16_t FormatQueue::ApplyAll(std::uint32_t db) {
  while (!pending_.empty()) {
    if (std::int16_t st = ApplyFormat(db, pending_.front()); st != 0) return st;
    pending_.erase(pending_.begin());
  }
  return 0;
}

std::int16_t ApplyFormat(std::uint32_t db, const VXDBTapeRegistration& request) {
  VXDBTapeRecord previous{};
  bool found = false;
  if (request.previous_name[0] != '\0') {
    std::int16_t st = FindTape(db, request.previous_name, request.previous_id_a, request.previous_id_b,
                               &previous);
    if (st == 0) {
      found = true;
      // A date already set is kept, so a request retried after CreateTape failed does not move it
      // to a later day.
      if (previous.erase_date == 0) {
        previous.erase_date = TodayFatDate();
        if ((st = WriteCurrent(kTapeRecord, &previous, db)) != 0) return st;
      }
      StartPruning();
    } else if (st != 2) {
      // Only status 2 goes on, with found left false; other failures end here before anything is
      // written.
      return st;
    }
  }
  if (request.name[0] == '\0') return 0;  // erase only
  VXDBTapeRecord tape{};
  if (found) {
    // The copy carries life and registered[0] over; a previous format_count of 3 becomes 4.
    tape = previous;
    tape.format_count = previous.format_count + 1;
    std::memset(tape.since_format, 0, sizeof tape.since_format);
    tape.registered[1] = FatTimestamp(request.time2);
    tape.registered[2] = FatTimestamp(request.time3);
    tape.erase_date = 0;
  } else {
    tape.format_count = 1;
    tape.since_format[1] = 1;
    tape.life[1] = 1;
    tape.registered[0] = FatTimestamp(request.time1);
    tape.registered[1] = FatTimestamp(request.time2);
    tape.registered[2] = FatTimestamp(request.time3);
  }
  CopyName(tape.name, request.name);
  tape.id_a = request.id_a;
  tape.id_b = request.id_b;
  std::memcpy(tape.flags, request.flags, sizeof tape.flags);
  return CreateTape(db, &tape);
}

}  // namespace catclient
