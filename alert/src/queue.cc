// The attachment directories of queued alerts.
#include "queue.h"

#include <string>

namespace alert {

std::string AttachmentDirectory(const std::string& home, std::int32_t id) {
  return home + "\\ev" + std::to_string(id);
}

int ListAttachments(const ServiceContext& context, std::string_view id_text,
                    std::vector<std::string>* paths, std::vector<std::string>* native_paths) {
  paths->clear();
  if (native_paths != nullptr) native_paths->clear();
  const std::string dir = context.home + "\\ev" + std::string(id_text);
  const std::string native_dir = context.platform.Native(dir);
  plat::DirSearch search;
  plat::FindData found;
  if (search.First(native_dir, "*.*", &found) != plat::kSuccess) return 0;
  do {
    if (found.name == "." || found.name == "..") continue;
    std::string path = dir + "\\" + found.name;
    if (path.size() > kMaxAttachmentPath) continue;
    paths->push_back(std::move(path));
    if (native_paths != nullptr) native_paths->push_back(native_dir + "/" + found.name);
  } while (paths->size() < kMaxAttachments && search.Next(&found) == plat::kSuccess);
  search.Close();
  return static_cast<int>(paths->size());
}

void RemoveAttachments(const ServiceContext& context, std::int32_t id) {
  const std::string native_dir = context.platform.Native(AttachmentDirectory(context.home, id));
  // Collect first, then delete: removing entries while a directory stream is
  // open may make it skip or repeat names.
  std::vector<std::string> victims;
  plat::DirSearch search;
  plat::FindData found;
  if (search.First(native_dir, "*.*", &found) == plat::kSuccess) {
    do {
      if (found.name == "." || found.name == "..") continue;
      victims.push_back(native_dir + "/" + found.name);
    } while (victims.size() < kMaxAttachments && search.Next(&found) == plat::kSuccess);
    search.Close();
  }
  // Only ten are removed; an entry that is itself a directory fails and
  // still counts, as it would have on the original system.
  for (const std::string& victim : victims) plat::DeleteFile(victim);
  plat::RemoveDirectory(native_dir);
}

}  // namespace alert
