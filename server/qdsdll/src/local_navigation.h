// The part of the navigational API (recstub.h) that the catalog walks use,
// answered in this process by the module session's engine session instead
// of over the network. The d_ functions act on the engine session bound to
// the calling thread; database handles are kLocalSession * 65536 plus the
// engine's database number.
#pragma once

#include <cstdint>

#include "engine_session.h"

namespace qdsdll {

// The session number the walks pass to d_iopen.
inline constexpr std::int16_t kLocalSession = 1;

// Binds `session` to this thread for the scope's life, so the d_ functions
// called meanwhile (by one module function) reach it.
class NavigationScope {
 public:
  explicit NavigationScope(quorbis::eqdm::EngineSession& session);
  ~NavigationScope();
  NavigationScope(const NavigationScope&) = delete;
  NavigationScope& operator=(const NavigationScope&) = delete;

 private:
  quorbis::eqdm::EngineSession* previous_;
};

// The bound engine session and the database number of handle `db`; null
// when nothing is bound or the handle is not a local one.
quorbis::eqdm::EngineSession* BoundSession(std::uint32_t db, std::uint16_t* number);
// The bound engine session, for calls that name no database.
quorbis::eqdm::EngineSession* BoundSession();

// A local handle for database number `number`.
inline std::uint32_t LocalHandle(std::uint16_t number) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(kLocalSession)) << 16) | number;
}

}  // namespace qdsdll
