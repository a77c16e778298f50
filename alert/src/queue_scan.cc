// Scanning the queue and handling its oldest pair.
#include <algorithm>
#include <cstdint>

#include "dispatch.h"
#include "queue.h"

namespace alert {

const char* PassOverReason(const plat::FindData& found) {
  // Either would stay the oldest entry for ever and hold every later alert
  // back.
  if (found.is_directory) return "a directory, not a file";
  if (found.name.size() > kMaxQueueName) return "name longer than 19 characters";
  return nullptr;
}

std::size_t ListQueue(const plat::Platform& platform, const std::string& home, QueueTable* table,
                      const std::function<void(const std::string&, const char*)>& passed_over,
                      const std::function<void()>& after_entry) {
  std::size_t count = 0;
  plat::DirSearch search;
  plat::FindData found;
  if (search.First(platform.Native(home), "*.ACF", &found) == plat::kSuccess) {
    do {
      if (const char* why = PassOverReason(found)) {
        passed_over(found.name, why);
        continue;
      }
      table->entries[count].name = found.name;
      table->entries[count].last_write = found.last_write;
      ++count;
      if (after_entry) after_entry();
    } while (count < kQueueTableSize && search.Next(&found) == plat::kSuccess);
    search.Close();
  }
  return count;
}

void SortQueue(QueueTable* table, std::size_t count) {
  std::sort(table->entries.begin(), table->entries.begin() + count,
            [](const QueueEntry& a, const QueueEntry& b) { return a.last_write < b.last_write; });
}

std::size_t ScanQueue(ServiceContext& context, QueueTable* table) {
  std::set<std::string> unusable;  // this scan's entries that can never be processed
  const std::size_t count = ListQueue(
      context.platform, context.home, table,
      [&](const std::string& name, const char*) {
        if (!table->reported.count(name)) {
          context.log.LogMessage(kSkippedEntryMessage, (context.home + "\\" + name).c_str());
        }
        unusable.insert(name);
      },
      [&] { context.platform.clock().Sleep(1); });
  // Forget names that went away, so a new file of the same name is told again.
  table->reported = std::move(unusable);
  SortQueue(table, count);
  return count;
}

namespace {

// Opens a queue file the way the producers expect: read and write, shared
// with everybody. Logs the failure.
bool OpenQueueFile(ServiceContext& context, const std::string& path, plat::File* file) {
  if (plat::File::Open(context.platform.Native(path), plat::kReadWrite, plat::kShareReadWrite,
                       plat::Disposition::kOpenExisting, file) == plat::kSuccess) {
    return true;
  }
  context.log.LogMessage(kOpenFailedMessage, path.c_str());
  return false;
}

std::string WithExtension(const std::string& path, const char* extension) {
  return path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + extension;
}

}  // namespace

void ProcessQueueEntry(ServiceContext& context, const QueueEntry& entry) {
  const std::string marker_path = context.home + "\\" + entry.name;
  {
    plat::File marker;
    if (!OpenQueueFile(context, marker_path, &marker)) return;
    std::uint8_t ignored[kMarkerReadSize];
    std::size_t got = 0;
    marker.Read(ignored, sizeof ignored, &got);
  }

  const std::string data_path = WithExtension(marker_path, ".DAT");
  AlertRecord record;
  {
    plat::File data;
    if (!OpenQueueFile(context, data_path, &data)) return;
    // A short record leaves the rest zero; one that is too long is read
    // only as far as the record goes.
    std::uint8_t bytes[AlertRecord::kSize] = {};
    std::size_t got = 0;
    data.ReadFull(bytes, sizeof bytes, &got);
    record.Decode(bytes, got);
  }

  DispatchAlert(context, record);

  // Deletion follows delivery: a process that ends before this point
  // delivers the alert again after its next start.
  const std::string acf_path = WithExtension(data_path, ".ACF");
  RemoveAttachments(context, record.id);
  plat::DeleteFile(context.platform.Native(acf_path));
  plat::DeleteFile(context.platform.Native(data_path));
}

}  // namespace alert
