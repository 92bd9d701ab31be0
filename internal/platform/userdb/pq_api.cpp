#include "internal/platform/userdb/pq_api.hpp"

#include "internal/platform/base/shared_library.hpp"

namespace vorn::userdb::internal {
namespace {

PqApi api;

}  // namespace

Result<const PqApi*> LoadPq() {
  return LoadOnce(
      api, "libpq.so.5", "PostgreSQL",
      [](const SharedLibrary& lib, PqApi& a) -> Status {
#define VORN_PQ_BIND(name) VORN_TRY(lib.Bind("PQ" #name, a.name));
        VORN_PQ_FUNCTIONS(VORN_PQ_BIND)
#undef VORN_PQ_BIND
        return {};
      },
      [](const PqApi&) -> Status { return {}; });  // libpq needs no set-up of its own
}

const PqApi& Pq() { return api; }

}  // namespace vorn::userdb::internal
