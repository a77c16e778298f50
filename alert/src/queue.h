// The alert queue in Home: <name>.ACF markers, <name>.DAT records and the
// attachment directories ev<id>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "alert_record.h"
#include "plat/file.h"
#include "service_context.h"

namespace alert {

inline constexpr std::size_t kQueueTableSize = 256;
inline constexpr std::size_t kMaxQueueName = 19;  // longest .ACF name a table entry holds
inline constexpr std::size_t kMaxAttachments = 10;
inline constexpr std::size_t kMaxAttachmentPath = 255;
inline constexpr std::size_t kMarkerReadSize = 24;  // bytes of a .ACF that are read, unused
inline constexpr const char* kOpenFailedMessage = "Open file failed.file = %s\r\n";
inline constexpr const char* kSkippedEntryMessage = "Queue entry ignored.file = %s\r\n";

// One .ACF file found by the scan.
struct QueueEntry {
  std::string name;           // at most kMaxQueueName characters
  plat::FileTime last_write = 0;
};

// The scan table: up to 256 entries, plus the names already reported as
// impossible to process, so each is logged once.
struct QueueTable {
  std::array<QueueEntry, kQueueTableSize> entries;
  std::set<std::string> reported;
};

// Why a found "*.ACF" entry of the native directory `native_home` can never
// be processed, so a cycle passes it over; null when it can be. A directory,
// link or special file cannot be opened as a marker, a name longer than 19
// characters does not fit a table entry, a name holding a backslash does not
// name a file of Home, and a record (<name>.DAT) that is there but is not a
// regular file can never be read.
const char* PassOverReason(const std::string& native_home, const plat::FindData& found);

// One listing as a cycle makes it: stores the first 256 "*.ACF" files of
// Home that can be processed, in search order, calling `after_entry` after
// each; calls `passed_over` with the name and the reason for every other
// one met on the way. Returns the number of entries stored.
std::size_t ListQueue(const plat::Platform& platform, const std::string& home, QueueTable* table,
                      const std::function<void(const std::string&, const char*)>& passed_over,
                      const std::function<void()>& after_entry = {});

// Sorts the first `count` entries oldest first by last-write time.
void SortQueue(QueueTable* table, std::size_t count);

// Lists at most 256 "*.ACF" files of Home in search order (sleeping 1 ms
// after each), then sorts them oldest first by last-write time. Entries
// passed over are logged once. Returns the number of entries stored.
std::size_t ScanQueue(ServiceContext& context, QueueTable* table);

// Handles one pair: reads the marker and the record, runs DispatchAlert,
// then removes the attachment directory, the .ACF and the .DAT. A file that
// cannot be opened is logged with "Open file failed.file = %s\r\n" and
// leaves both files in place for the next cycle.
void ProcessQueueEntry(ServiceContext& context, const QueueEntry& entry);

// Fills `paths` with up to 10 full Windows paths "<home>\ev<id>\<entry>" of
// the alert's attachments, in search order; returns their number (0 when the
// directory is missing or empty). `id_text` is the alert id in decimal. Only
// regular files count: links, subdirectories and other entries are passed
// over, and a directory ev<id> that is a link has no attachments. A path
// longer than 255 characters is passed over. When `native_paths` is given it
// receives the same files as native paths. When `opened` is given, each file
// is opened for reading without following a link, and a file that cannot be
// opened so is passed over: others write into Home, so only the descriptor
// proves what was listed.
int ListAttachments(const ServiceContext& context, std::string_view id_text,
                    std::vector<std::string>* paths,
                    std::vector<std::string>* native_paths = nullptr,
                    std::vector<plat::File>* opened = nullptr);

// A path that reopens an open file: what the mail library and the ticket
// printer are given for an attachment opened by ListAttachments.
std::string DescriptorPath(const plat::File& file);

// Deletes at most 10 entries of the alert's attachment directory, then tries
// to remove the directory; every failure is ignored. Only regular files of
// the directory itself are deleted, never through a link.
void RemoveAttachments(const ServiceContext& context, std::int32_t id);

// The name of an entry of `native_dir` that is `name` but for the case of
// letters (Windows names are case-insensitive), `name` itself when none is.
std::string EntryIgnoringCase(const std::string& native_dir, const std::string& name);

// "<home>\ev<id>" for an alert id, in signed decimal.
std::string AttachmentDirectory(const std::string& home, std::int32_t id);

}  // namespace alert
