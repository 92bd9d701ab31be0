/*
 * Translates between the flat property keys of a stored Artemis broker and its typed fields.
 * ArtemisMapper hands one writer and one reader to FieldsMapper, so a key changed in one must be
 * changed in the other.
 */
#include "internal/core/brokers/artemis/mapper.hpp"

#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::artemis {
namespace {

using core::brokers::SetNotEmpty;
using core::model::Properties;

// The protocol decides whether the record exists: without "security.protocol" the "ssl." keys are
// not read at all.
std::optional<SecurityProperties> BuildArtemisSecurity(const Properties& p) {
  std::string protocol = p.Get("security.protocol");
  if (protocol.empty()) return std::nullopt;
  SecurityProperties s;
  s.protocol = protocol;
  core::brokers::ReadStorePair(s, p, "ssl.");
  return s;
}

void ReadArtemisFields(ArtemisFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.management_address = p.Get("artemis.management.address");
  core::brokers::ReadLogin(f, p, "artemis.");
  f.security_properties = BuildArtemisSecurity(p);
}

// The url key is set even when empty; the management address and protocol are stored only with a
// value.
void WriteArtemisKeys(Properties& p, const ArtemisBrokerDTO& dto) {
  p.Set("url", dto.url);
  SetNotEmpty(p, "artemis.management.address", dto.management_address);
  core::brokers::WriteLogin(p, dto, "artemis.");
  if (const auto& s = dto.security_properties) {
    SetNotEmpty(p, "security.protocol", s->protocol);
    // The store keys are written whatever the protocol; they read back only with one.
    core::brokers::WriteStorePair(p, "ssl.", *s);
  }
}

}  // namespace

ArtemisMapper::ArtemisMapper() : FieldsMapper(kType, WriteArtemisKeys, ReadArtemisFields) {}

}  // namespace vorn::artemis
