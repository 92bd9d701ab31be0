// A model's fields read one member each from an answer, from a table of the fields and the names
// of their members, instead of one statement a field.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::core::brokers {

template <class Model, class Field>
struct NamedField {
  Field Model::*field;
  std::string_view member;
};

// Sets each field of `table` in `out` to `read(member)`, in the table's order.
template <class Model, class Field, size_t N, class Read>
void FillNamed(Model& out, const NamedField<Model, Field> (&table)[N], Read read) {
  for (const auto& f : table) out.*f.field = read(f.member);
}

}  // namespace vorn::core::brokers
