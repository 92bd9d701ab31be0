// The common part of a broker's settings in structured form, in two shapes: the typed model the
// registry builds from a stored Broker and hands to the adapter of its kind, and the management
// record of the broker routes. Each kind adds its own fields to both in its folder
// (internal/core/brokers/<kind>/model.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/model/broker.hpp"

namespace vorn::core::model {

using Warnings = std::map<std::string, std::vector<std::string>>;

// Typed models ----------------------------------------------------------------------------------

struct BaseBroker {
  int64_t id = 0;
  std::string name;
  BrokerType type;
  bool enabled = false;
  bool verified = false;
  Warnings warnings;

  const std::string& GetName() const { return name; }
  const BrokerType& GetType() const { return type; }
  const Warnings& GetWarnings() const { return warnings; }
  void SetWarnings(Warnings w) { warnings = std::move(w); }
};

// Management records ----------------------------------------------------------------------------

class BrokerDTOInterface {
 public:
  virtual ~BrokerDTOInterface() = default;
  virtual std::optional<bool> GetEnabled() const = 0;
  virtual std::optional<int64_t> GetID() const = 0;
  virtual std::optional<std::string> GetLastError() const = 0;
  virtual std::string GetName() const = 0;
  virtual BrokerType GetType() const = 0;
  virtual std::optional<bool> GetVerified() const = 0;
  virtual Warnings GetWarnings() const = 0;
  virtual void SetID(std::optional<int64_t> id) = 0;
  virtual void SetLastError(std::optional<std::string> last_error) = 0;
  virtual void SetVerified(std::optional<bool> verified) = 0;
  virtual void SetWarnings(Warnings warnings) = 0;
};

struct BrokerDTOBase : BrokerDTOInterface {
  std::optional<int64_t> id;
  std::string name;
  BrokerType type;
  std::optional<bool> enabled;
  std::optional<bool> verified;
  std::optional<std::string> last_error;
  Warnings warnings;

  std::optional<bool> GetEnabled() const override { return enabled; }
  std::optional<int64_t> GetID() const override { return id; }
  std::optional<std::string> GetLastError() const override { return last_error; }
  std::string GetName() const override { return name; }
  BrokerType GetType() const override { return type; }
  std::optional<bool> GetVerified() const override { return verified; }
  Warnings GetWarnings() const override { return warnings; }
  void SetID(std::optional<int64_t> v) override { id = v; }
  void SetLastError(std::optional<std::string> v) override { last_error = std::move(v); }
  void SetVerified(std::optional<bool> v) override { verified = v; }
  void SetWarnings(Warnings v) override { warnings = std::move(v); }
};

}  // namespace vorn::core::model
