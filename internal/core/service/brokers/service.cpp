#include "internal/core/service/brokers/service.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "internal/platform/log/logger.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::brokers {

const Error kErrBrokerAlreadyExists = Error::Sentinel("broker with this name already exists");
const Error kErrBrokerNotFound = Error::Sentinel("broker not found");
const Error kErrBrokerTypeMismatch = Error::Sentinel("broker type mismatch");
const Error kErrBrokerAlreadyEnabled = Error::Sentinel("broker is already enabled");
const Error kErrBrokerAlreadyDisabled = Error::Sentinel("broker is already disabled");
const Error kErrBrokerNameRequired = Error::Sentinel("broker name is required");
const Error kErrBrokerUnreadable = Error::Sentinel("broker cannot be read");

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool NameTaken(const std::vector<model::Broker>& all, std::string_view name) {
  return std::any_of(all.begin(), all.end(),
                     [&](const model::Broker& b) { return b.name == name; });
}

// A failed save: a name taken by another row (a concurrent add, a rename) is the catalogue's own
// kErrBrokerAlreadyExists, whatever check ran before.
tl::unexpected<Error> SaveFailure(std::string_view what, const Error& e) {
  if (e.Is(repository::kErrBrokerNameTaken)) return Fail(kErrBrokerAlreadyExists);
  return FailWrap(what, e);
}

// The stored broker of a change: kErrBrokerNotFound when the lookup fails, kErrBrokerUnreadable
// when its row cannot be read.
Result<model::Broker> Changeable(Result<model::Broker> found) {
  if (!found) return Fail(kErrBrokerNotFound);
  if (found->unreadable) {
    return Fail(Error::WrapWith(kErrBrokerUnreadable,
                                fmt::format("broker {} cannot be read: {}", Quote(found->name),
                                            *found->unreadable)));
  }
  return found;
}

bool LastErrorEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

Service::Service(std::shared_ptr<repository::BrokerRepository> repository,
                 std::shared_ptr<AdapterRegistry> registry, log::Logger* logger,
                 std::shared_ptr<const mapper::BrokerMapper> mapper)
    : repository_(std::move(repository)),
      registry_(std::move(registry)),
      mapper_(mapper ? std::move(mapper) : std::make_shared<const mapper::BrokerMapper>()),
      logger_(logger) {}

log::Logger& Service::Log() const { return logger_ ? *logger_ : log::L(); }

log::Masks Service::SecretMasks() {
  std::lock_guard lk(masks_mu_);
  log::Masks all;
  for (const auto& [name, masks] : masks_) all.insert(all.end(), masks.begin(), masks.end());
  return all;
}

void Service::RememberSecrets(const model::Broker& broker) {
  {
    std::lock_guard lk(masks_mu_);
    masks_[broker.name] = mapper::SecretMasks(broker);
  }
  Log().SetMasks(SecretMasks());
}

void Service::VerifyBrokerRecord(std::stop_token ctx, model::Broker& broker, bool force) {
  // Whatever the adapters log while they try the broker, and later, shows its secrets masked.
  RememberSecrets(broker);
  auto adapter = registry_->Get(broker.type);
  if (!adapter) {
    Log().Error("adapter not found for broker type", {log::F("type", broker.type)});
    return;
  }
  (*adapter)->VerifyBroker(ctx, broker, force);
  // The record keeps at most kLastErrorLimit bytes, whatever the adapter wrote, with the broker's
  // secrets masked as its record masks them.
  if (broker.last_error) {
    broker.last_error = CutLastError(mapper::MaskSecretsIn(*broker.last_error, broker));
  }
}

void Service::UpdateBrokersForType(std::stop_token ctx, std::string_view type) {
  auto enabled = GetEnabledBrokers();
  if (!enabled) {
    Log().Error("failed to get enabled brokers", {log::Err(enabled.error())});
    return;
  }
  std::vector<model::Broker> kept;
  for (auto& b : *enabled) {
    if (b.type == type) kept.push_back(std::move(b));
  }
  auto adapter = registry_->Get(type);
  if (!adapter) {
    Log().Error("adapter not found", {log::F("type", type)});
    return;
  }
  (*adapter)->UpdateBrokers(ctx, kept);
}

Result<model::Broker> Service::AddBroker(std::stop_token ctx, const model::BrokerDTOInterface& dto,
                                         bool force) {
  auto all = repository_->FindAll();
  if (!all) return FailWrap("failed to get existing brokers", all.error());
  if (NameTaken(*all, dto.GetName())) return Fail(kErrBrokerAlreadyExists);
  auto mapped = mapper_->MapDTOToEntity(dto);
  if (!mapped) return FailWrap("failed to map DTO to entity", mapped.error());
  model::Broker broker = std::move(*mapped);
  broker.enabled = true;
  broker.created_at = broker.updated_at = Time::Now();
  if (!registry_->Get(dto.GetType())) return Failf("unsupported broker type 3: {}", dto.GetType());
  VerifyBrokerRecord(ctx, broker, force);
  if (auto st = repository_->Create(broker); !st) {
    return SaveFailure("failed to save broker", st.error());
  }
  UpdateBrokersForType(ctx, broker.type);
  Log().Info("broker added successfully", {log::F("name", broker.name), log::F("type", broker.type),
                                           log::F("verified", broker.verified)});
  return broker;
}

Result<model::Broker> Service::UpdateBroker(std::stop_token ctx,
                                            const model::BrokerDTOInterface& dto, bool force) {
  auto id = dto.GetID();
  if (!id) return Fail(kErrBrokerNotFound);
  VORN_ASSIGN_OR_RETURN(model::Broker stored, Changeable(repository_->FindByID(*id)));
  if (dto.GetType() != stored.type) return Fail(kErrBrokerTypeMismatch);
  auto mapped = mapper_->MapDTOToEntity(dto);
  if (!mapped) return FailWrap("failed to map DTO to entity", mapped.error());
  model::Broker broker = std::move(*mapped);
  mapper::RestoreMaskedSecrets(broker, stored);
  broker.id = stored.id;
  broker.created_at = stored.created_at;
  broker.updated_at = Time::Now();
  if (!registry_->Get(dto.GetType())) return Failf("unsupported broker type: {}", dto.GetType());
  // A broker that its failed verification turned off is on again once the edit makes it verify
  // (and turned off by it again when it still fails); one the user turned off stays off.
  if (stored.off_by_verification) broker.enabled = true;
  VerifyBrokerRecord(ctx, broker, force);
  if (auto st = repository_->Update(broker); !st) {
    return SaveFailure("failed to update broker", st.error());
  }
  UpdateBrokersForType(ctx, broker.type);
  return broker;
}

Result<model::Broker> Service::EnableBroker(std::stop_token ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(model::Broker broker, Changeable(repository_->FindByID(id)));
  if (broker.enabled) return Fail(kErrBrokerAlreadyEnabled);
  broker.enabled = true;
  broker.off_by_verification = false;
  broker.updated_at = Time::Now();
  VerifyBrokerRecord(ctx, broker, false);
  if (auto st = repository_->Update(broker); !st) {
    return FailWrap("failed to enable broker", st.error());
  }
  UpdateBrokersForType(ctx, broker.type);
  Log().Debug("broker enabled", {log::F("name", broker.name)});
  return broker;
}

Result<model::Broker> Service::DisableBroker(std::stop_token ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(model::Broker broker, Changeable(repository_->FindByID(id)));
  if (!broker.enabled) return Fail(kErrBrokerAlreadyDisabled);
  if (auto adapter = registry_->Get(broker.type)) (*adapter)->OnBrokerDisable(broker);
  broker.enabled = false;
  broker.off_by_verification = false;
  broker.updated_at = Time::Now();
  if (auto st = repository_->Update(broker); !st) {
    return FailWrap("failed to disable broker", st.error());
  }
  UpdateBrokersForType(ctx, broker.type);
  Log().Debug("broker disabled", {log::F("name", broker.name)});
  return broker;
}

Result<std::string> Service::DeleteBroker(std::stop_token ctx, int64_t id) {
  auto found = repository_->FindByID(id);
  if (!found) return Fail(kErrBrokerNotFound);
  std::string name = found->name;
  std::string type = found->type;
  if (auto st = repository_->Delete(id); !st) {
    return FailWrap("failed to delete broker", st.error());
  }
  UpdateBrokersForType(ctx, type);
  Log().Info("broker deleted", {log::F("name", name)});
  return name;
}

Result<model::Broker> Service::CopyBroker(std::stop_token ctx, int64_t source_id,
                                          std::string_view new_name, bool force) {
  std::string_view name = TrimSpace(new_name);
  if (name.empty()) return Fail(kErrBrokerNameRequired);
  VORN_ASSIGN_OR_RETURN(model::Broker source, Changeable(repository_->FindByID(source_id)));
  auto all = repository_->FindAll();
  if (!all) return FailWrap("failed to list brokers", all.error());
  if (NameTaken(*all, name)) return Fail(kErrBrokerAlreadyExists);

  model::Broker copy;
  copy.name = std::string(name);
  copy.type = source.type;
  copy.properties = model::EncryptedProperties(source.properties.Map());
  copy.enabled = true;
  copy.verified = false;
  copy.created_at = copy.updated_at = Time::Now();
  if (!registry_->Get(copy.type)) return Failf("unsupported broker type: {}", copy.type);
  VerifyBrokerRecord(ctx, copy, force);
  if (auto st = repository_->Create(copy); !st) {
    return SaveFailure("failed to save broker", st.error());
  }
  UpdateBrokersForType(ctx, copy.type);
  Log().Info("broker copied",
             {log::F("from", source.name), log::F("to", copy.name), log::F("type", copy.type)});
  return copy;
}

Result<std::vector<model::Broker>> Service::GetBrokers() { return repository_->FindAll(); }

Result<model::Broker> Service::GetBrokerByID(int64_t id) {
  auto found = repository_->FindByID(id);
  if (!found) return Fail(kErrBrokerNotFound);
  return found;
}

Result<std::vector<model::Broker>> Service::GetBrokersByType(std::string_view type) {
  return repository_->FindByType(type);
}

Result<std::vector<model::Broker>> Service::GetBrokersFiltered(
    std::string_view search, const std::optional<std::string>& type) {
  VORN_ASSIGN_OR_RETURN(auto all, repository_->FindAll());
  std::string needle = Lower(search);
  std::vector<model::Broker> out;
  for (auto& b : all) {
    if (type && b.type != *type) continue;
    if (!needle.empty() && Lower(b.name).find(needle) == std::string::npos) continue;
    out.push_back(std::move(b));
  }
  return out;
}

Result<std::vector<model::Broker>> Service::GetEnabledBrokers() {
  VORN_ASSIGN_OR_RETURN(auto all, repository_->FindAll());
  std::vector<model::Broker> out;
  for (auto& b : all) {
    if (b.enabled && b.verified && !b.unreadable) out.push_back(std::move(b));
  }
  return out;
}

Status Service::ReverifyEnabledBrokersAtStartup(std::stop_token ctx) {
  auto all = repository_->FindAll();
  if (!all) return FailWrap("startup broker reverify", all.error());
  for (const model::Broker& b : *all) RememberSecrets(b);
  for (model::Broker& b : *all) {
    if (!b.enabled) continue;
    if (b.unreadable) {
      Log().Error("stored broker cannot be read, left out",
                  {log::F("id", b.id), log::F("name", b.name), log::F("error", *b.unreadable)});
      continue;
    }
    bool was_verified = b.verified;
    std::optional<std::string> last_error = b.last_error;
    VerifyBrokerRecord(ctx, b, false);
    bool changed =
        !b.enabled || b.verified != was_verified || !LastErrorEqual(b.last_error, last_error);
    if (!changed) continue;
    b.updated_at = Time::Now();
    if (auto st = repository_->Update(b); !st) {
      Log().Error("persist broker after startup reverify failed",
                  {log::F("name", b.name), log::Err(st.error())});
    }
  }
  return {};
}

Status Service::UpdateAllBrokers(std::stop_token ctx) {
  VORN_ASSIGN_OR_RETURN(auto enabled, GetEnabledBrokers());
  for (const auto& adapter : registry_->GetAll()) adapter->UpdateBrokers(ctx, enabled);
  return {};
}

}  // namespace vorn::core::brokers
