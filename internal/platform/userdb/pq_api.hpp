// The functions of libpq the PostgreSQL driver calls, looked up in the library when the first
// PostgreSQL database is opened: the program does not link libpq, so neither it nor its own
// dependencies (Kerberos, LDAP, GnuTLS, ...) are loaded at start-up.
#pragma once

#include <libpq-fe.h>

#include "internal/platform/base/error.hpp"

namespace vorn::userdb::internal {

// X(name) for each function PQ<name> called.
// clang-format off
#define VORN_PQ_FUNCTIONS(X) X(cancel) X(clear) X(cmdTuples) X(connectPoll) X(connectStartParams) \
  X(conninfoFree) X(conninfoParse) X(consumeInput) X(errorMessage) X(finish) X(flush) X(fname) \
  X(freeCancel) X(freemem) X(ftype) X(getCancel) X(getResult) X(getisnull) X(getlength) \
  X(getvalue) X(isBusy) X(nfields) X(resultErrorField) X(resultErrorMessage) X(resultStatus) \
  X(sendQuery) X(sendQueryParams) X(setNoticeProcessor) X(setSingleRowMode) X(setnonblocking) \
  X(socket) X(status) X(unescapeBytea)
// clang-format on

struct PqApi {
#define VORN_PQ_SLOT(name) decltype(&PQ##name) name = nullptr;
  VORN_PQ_FUNCTIONS(VORN_PQ_SLOT)
#undef VORN_PQ_SLOT
};

// Opens libpq on the first call, from any thread; later calls return the same outcome. Fails with
// "PostgreSQL: load libpq.so.5: ..." when the library is missing.
Result<const PqApi*> LoadPq();

// The functions of the library LoadPq opened: only for code that holds something made after it.
const PqApi& Pq();

}  // namespace vorn::userdb::internal
