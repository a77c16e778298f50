/*
 * Answers lookups in the resource maps through one shared helper. Menus, accelerators, dialogs and
 * toolbars come back as pointers, null when missing; strings, images and icons come back by value,
 * empty when missing.
 */
#include "framework/resources.h"

namespace fw {

namespace {

template <typename Map>
const typename Map::mapped_type* Find(const Map& map, const typename Map::key_type& key) {
  auto it = map.find(key);
  // Points at the map's own element, so it must not be used after that entry is removed.
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

QString Resources::String(int id) const {
  const QString* s = Find(strings_, id);
  return s ? *s : QString();
}

const Menu* Resources::FindMenu(int id) const { return Find(menus_, id); }

const std::vector<Accelerator>* Resources::FindAccelerators(int id) const {
  return Find(accelerators_, id);
}

const DialogTemplate* Resources::FindDialog(int id) const { return Find(dialogs_, id); }

const ToolBarTemplate* Resources::FindToolBar(int id) const { return Find(toolbars_, id); }

QImage Resources::Bitmap(const QString& name) const {
  const QImage* image = Find(bitmaps_, name);
  return image ? *image : QImage();
}

QIcon Resources::Icon(int id) const {
  const QIcon* icon = Find(icons_, id);
  return icon ? *icon : QIcon();
}

// One string holds both texts, split at the first newline: "Open it\nOpen" gives "Open it" here
// and "Open" from TooltipText.
QString PromptText(const Resources& resources, int id) {
  return resources.String(id).section('\n', 0, 0);
}

QString TooltipText(const Resources& resources, int id) {
  QString text = resources.String(id);
  return text.contains('\n') ? text.section('\n', 1) : QString();
}

}  // namespace fw
