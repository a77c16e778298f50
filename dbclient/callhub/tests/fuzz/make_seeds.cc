// Writes the seed corpus of the decoder fuzz targets: well-formed messages
// of both layouts that cover every type, nesting, arrays and null data, and
// portable streams of nested structure arrays that must end at once.
//   callhub_fuzz_seeds <corpus directory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basekit.h"
#include "callhub.h"
#include "nested_streams.h"

namespace {

// Both a failed open and a short write end the program with status 1, so a partial seed is never
// followed by a normal exit. Opening with "wb" replaces an older seed but creates no directory:
// the xdr and native folders must already exist.
void Write(const std::string& path, const void* data, uint16_t length) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, length, f) != length) {
    std::fprintf(stderr, "callhub_fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// One array of 2 structures, each a long, two unsigned shorts inside an inner structure, and 3
// bytes. Packed, an element takes 4 + 4 + 3 = 11 bytes, so Structs reads 22 of the 64 bytes that
// main fills. RPC_F_LAST on the outer end closes the descriptor.
const RpcParm kNested[] = {
    {RPC_T_STRUCT | RPC_F_ARRAY, 2, 0, {}}, {RPC_T_LONG, 0, 0, {}},   {RPC_T_STRUCT, 0, 0, {}},
    {RPC_T_USHORT | RPC_F_ARRAY, 2, 0, {}}, {RPC_T_BYTES, 3, 0, {}},  {RPC_T_END, 0, 0, {}},
    {RPC_T_END | RPC_F_LAST, 0, 0, {}},
};

RpcParmList* Scalars() {
  RpcParmList* list = dpl_makeDataDesc(12, nullptr, 0);
  double d = 2.5;
  float f = -1.5f;
  char c = 'c';
  // The long values lie outside the 16-bit range, so a codec that cut them to a short would change
  // them.
  rpc_PutParms(list, "seed", "%hu %hu %hd %ld %lu %f %s", 1, 72, -3, -70000, 70000u, 1.25, "text");
  rpc_putParm(list, RPC_T_DOUBLE, &d, 0);
  rpc_putParm(list, RPC_T_FLOAT, &f, 0);
  rpc_putParm(list, RPC_T_CHAR, &c, 0);
  rpc_putParm(list, RPC_T_UCHAR, &c, 0);
  // Any four bytes do for the two integer types; those of -1.5f are 0xBFC00000, which has the top
  // bit set.
  rpc_putParm(list, RPC_T_INT, &f, 0);
  rpc_putParm(list, RPC_T_UINT, &f, 0);
  return list;
}

// The single char in front leaves the 13-byte block off a multiple of eight, so the native layout
// has to pad.
RpcParmList* Blocks(unsigned char* data) {
  RpcParmList* list = dpl_makeDataDesc(8, nullptr, 0);
  char c = 1;
  rpc_putParm(list, RPC_T_CHAR, &c, 0);
  rpc_putParm(list, RPC_T_BYTES, data, 13);
  rpc_putParm(list, RPC_T_SHORT | RPC_F_ARRAY, data, 3);
  rpc_putParm(list, RPC_T_DOUBLE | RPC_F_ARRAY, data, 2);
  rpc_putParm(list, RPC_T_CHAR | RPC_F_ARRAY, data, 5);
  rpc_putParm(list, RPC_T_BYTES, nullptr, 3);
  rpc_putParm(list, RPC_T_STRING, nullptr, 0);
  return list;
}

// The short before and the string after the structures make a misjudged structure size show up as
// a wrong neighbour.
RpcParmList* Structs(unsigned char* data) {
  RpcParmList* list = dpl_makeDataDesc(8, nullptr, 0);
  int16_t s = 5;
  rpc_putParm(list, RPC_T_SHORT, &s, 0);
  rpc_putStructParm(list, kNested, data);
  rpc_putStructParm(list, kNested, nullptr);
  rpc_putParm(list, RPC_T_STRING, "after", 0);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc == 2 ? stdout : stderr, "usage: callhub_fuzz_seeds <corpus directory>\n");
    return argc == 2 ? 0 : 2;
  }
  std::string dir = argv[1];
  unsigned char data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<unsigned char>(i * 3 + 1);
  RpcParmList* (*makers[])(unsigned char*) = {[](unsigned char*) { return Scalars(); }, Blocks, Structs};
  const char* names[] = {"scalars", "blocks", "structs"};
  for (int i = 0; i < 3; ++i) {
    RpcParmList* list = makers[i](data);
    void* out = nullptr;
    uint16_t length = 0;
    // The portable message is a block of its own and is freed here, while the native one belongs
    // to the list and must be written before rpc_freeParmList.
    if (dpl_encode(list, &out, &length, 0, 3, nullptr) != DPL_OK) return 1;
    Write(dir + "/xdr/" + names[i], out, length);
    rm_freeMemory(out, 0);
    if (dpl_encodeNative(list, &out, &length) != 0) return 1;
    Write(dir + "/native/" + names[i], out, length);
    rpc_freeParmList(list);
  }
  using callhub_fuzz::NestedStructs;
  // The first two claim 65535 elements per level with no data behind them: two levels already mean
  // 4,294,836,225 elements in a 40-byte message. The third nests 31 arrays around one plain
  // structure, 32 levels in all. The last is complete: 3 x 3 integers need exactly its 9 data
  // words.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } nested[] = {
      {"nested-empty-2", NestedStructs(2, 65535, {}, 0, 0)},
      {"nested-empty-3", NestedStructs(3, 65535, {}, 0, 0)},
      {"nested-empty-structs-32", NestedStructs(31, 65535, {RPC_T_STRUCT, RPC_T_END}, 2, 0)},
      {"nested-ints", NestedStructs(2, 3, {RPC_T_INT}, 1, 9)},
  };
  for (const auto& seed : nested)
    Write(dir + "/xdr/" + seed.name, seed.bytes.data(), static_cast<uint16_t>(seed.bytes.size()));
  return 0;
}
