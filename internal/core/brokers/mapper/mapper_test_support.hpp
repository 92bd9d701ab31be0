// Test support for the broker mappers: the stored property map of a management record (as the
// catalogue's mapper writes it) and a stored record of a kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/core/brokers/mapper/broker_mapper.hpp"

namespace vorn::core::mapper::testing {

// The stored property map of a management record.
template <class DTO>
model::StringMap Stored(const DTO& dto) {
  BrokerMapper m;
  auto b = m.MapDTOToEntity(dto);
  EXPECT_TRUE(b) << (b ? "" : b.error().Text());
  return b ? b->properties.Map() : model::StringMap{};
}

inline model::Broker Record(std::string_view type, model::StringMap props) {
  model::Broker b;
  b.id = 9;
  b.name = "b";
  b.type = std::string(type);
  b.properties = model::EncryptedProperties(std::move(props));
  b.enabled = true;
  return b;
}

}  // namespace vorn::core::mapper::testing
