// Starts or stops the PostgreSQL cluster the tests of a build tree share
// (ctest runs it as the fixture of every test that needs PostgreSQL).
#include <cstdio>
#include <cstring>
#include <string>

#include "pg_cluster.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "Usage: pg_cluster_ctl start|stop\n"
                         "Starts or stops the PostgreSQL cluster of the tests of the build tree\n"
                         "named by VAULTRIX_BINARY_DIR.\n");
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0) ? 0 : 2;
  }
  if (std::strcmp(argv[1], "stop") == 0) {
    quorbis_test::PgCluster::StopShared();
    return 0;
  }
  std::string error;
  if (!quorbis_test::PgCluster::StartShared(&error)) {
    std::fprintf(stderr, "pg_cluster_ctl: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
