// The attachment directories of queued alerts.
#include "queue.h"

#include <string>

#include "plat/paths.h"

namespace alert {

std::string AttachmentDirectory(const std::string& home, std::int32_t id) {
  return home + "\\ev" + std::to_string(id);
}

std::string DescriptorPath(const plat::File& file) {
  return "/proc/self/fd/" + std::to_string(file.fd());
}

std::string EntryIgnoringCase(const std::string& native_dir, const std::string& name) {
  const std::string found = plat::ResolveCaseInsensitive(native_dir + "/" + name);
  const std::size_t slash = found.rfind('/');
  return slash == std::string::npos ? name : found.substr(slash + 1);
}

namespace {

// The native Home and the name of the alert's directory in it, when that is
// a real directory (not a link to one).
bool AttachmentDir(const ServiceContext& context, const std::string& leaf, std::string* native_home,
                   std::string* native_dir) {
  *native_home = context.platform.Native(context.home);
  *native_dir = *native_home + "/" + EntryIgnoringCase(*native_home, leaf);
  // The entry as it is, without following a link.
  plat::FindData info;
  if (plat::GetEntryInfo(*native_home, native_dir->substr(native_home->size() + 1), &info) !=
      plat::kSuccess) {
    return false;
  }
  return info.is_directory;
}

}  // namespace

int ListAttachments(const ServiceContext& context, std::string_view id_text,
                    std::vector<std::string>* paths, std::vector<std::string>* native_paths,
                    std::vector<plat::File>* opened) {
  paths->clear();
  if (native_paths != nullptr) native_paths->clear();
  if (opened != nullptr) opened->clear();
  const std::string leaf = "ev" + std::string(id_text);
  const std::string dir = context.home + "\\" + leaf;
  std::string native_home, native_dir;
  if (!AttachmentDir(context, leaf, &native_home, &native_dir)) return 0;
  const std::string dir_leaf = native_dir.substr(native_home.size() + 1);
  plat::DirSearch search;
  plat::FindData found;
  if (search.First(native_dir, "*.*", &found) != plat::kSuccess) return 0;
  do {
    if (!found.is_regular) continue;
    std::string path = dir + "\\" + found.name;
    if (path.size() > kMaxAttachmentPath) continue;
    if (opened != nullptr) {
      plat::File file;
      if (plat::File::OpenBeneath(native_home, dir_leaf + "/" + found.name, plat::kRead,
                                  plat::kShareReadWrite, plat::Disposition::kOpenExisting,
                                  &file) != plat::kSuccess) {
        continue;
      }
      opened->push_back(std::move(file));
    }
    paths->push_back(std::move(path));
    if (native_paths != nullptr) native_paths->push_back(native_dir + "/" + found.name);
  } while (paths->size() < kMaxAttachments && search.Next(&found) == plat::kSuccess);
  search.Close();
  return static_cast<int>(paths->size());
}

void RemoveAttachments(const ServiceContext& context, std::int32_t id) {
  const std::string leaf = "ev" + std::to_string(id);
  std::string native_home, native_dir;
  if (!AttachmentDir(context, leaf, &native_home, &native_dir)) return;
  const std::string dir_leaf = native_dir.substr(native_home.size() + 1);
  // Collect first, then delete: removing entries while a directory stream is
  // open may make it skip or repeat names.
  std::vector<std::string> victims;
  plat::DirSearch search;
  plat::FindData found;
  if (search.First(native_dir, "*.*", &found) == plat::kSuccess) {
    do {
      if (found.name == "." || found.name == "..") continue;
      victims.push_back(found.name);
    } while (victims.size() < kMaxAttachments && search.Next(&found) == plat::kSuccess);
    search.Close();
  }
  // Only ten are removed; a subdirectory is left and still counts. Any other
  // entry goes, a link as itself (what it points at stays), so nothing holds
  // the directory for ever.
  for (const std::string& victim : victims) {
    plat::DeleteEntryBeneath(native_home, dir_leaf + "/" + victim);
  }
  // rmdir never follows a link, and the directory was checked to be one.
  plat::RemoveDirectory(native_dir);
}

}  // namespace alert
