#include "internal/core/brokers/tarantool/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/tarantool/json.hpp"
#include "internal/core/brokers/tarantool/mapper.hpp"

namespace vorn::tarantool {
namespace {

// The address may carry a login ("user:password@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<TarantoolBrokerDTO, TarantoolMapper>(kType);
    k.connection_keys = kConnectionKeys;
    // The Tarantool adapter and its statistic builder are not built yet: both factories stay empty.
    return k;
  }();
  return kind;
}

}  // namespace vorn::tarantool
