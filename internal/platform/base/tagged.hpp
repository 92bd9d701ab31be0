// Building a value of a tagged class (a kind and one member per kind): the factories of such a
// class pass pointers to their private kind and member.
#pragma once

#include <utility>

namespace vorn {

template <class V, class K, class M, class T>
V MakeTagged(K V::*kind, K k, M V::*member, T&& value) {
  V v;
  v.*kind = k;
  v.*member = std::forward<T>(value);
  return v;
}

}  // namespace vorn
