// Registers an extension module the way s_emAdd does, with module 0's
// function 9 sent directly, so the server tests need no sysops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "callhub.h"

namespace quorbis_test {

// The status of registering `name` with `library` (a 22-byte record: the
// name in 12 bytes, then the library).
inline int16_t RegisterModule(int16_t session, const char* name, const char* library) {
  char record[22] = {};
  std::strncpy(record, name, 11);
  std::strncpy(record + 12, library, 9);
  RpcParmList* list = nullptr;
  EXPECT_EQ(newParmList(2, &list), 0);
  EXPECT_EQ(rpc_putParm(list, RPC_T_BYTES, record, sizeof record), 0);
  EXPECT_EQ(rpc_PutParms(list, "test", "%hu", rpc_remoteSess(session)), 0);
  int16_t status = 0;
  int16_t rc = RemProcCall(0, 9, session, 1, list, nullptr, &status);
  return rc != 0 ? rc : status;
}

}  // namespace quorbis_test
