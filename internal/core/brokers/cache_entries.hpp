// Taking entries out of a kind's cache of clients, connections or watches, so that they are closed
// or let go of once they are out of it.
#pragma once

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace vorn::core::brokers {

// Moves the values of the entries of `map` that `pick(key, value)` picks out of it, in the map's
// order. The caller holds the map's lock, and closes or drops what it took as it needs.
template <class Map, class Pick>
std::vector<typename Map::mapped_type> TakeEntries(Map& map, Pick pick) {
  std::vector<typename Map::mapped_type> taken;
  for (auto it = map.begin(); it != map.end();) {
    if (pick(it->first, it->second)) {
      taken.push_back(std::move(it->second));
      it = map.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// All of `map`, taken out of it under `mu`, so that the entries can be closed after the lock is
// let go of.
template <class Mutex, class Map>
Map TakeAll(Mutex& mu, Map& map) {
  Map taken;
  std::lock_guard lk(mu);
  taken.swap(map);
  return taken;
}

// How many entries `map` holds, read under `mu` (shared where the mutex can be shared).
template <class Mutex, class Map>
size_t SizeUnder(Mutex& mu, const Map& map) {
  if constexpr (requires { mu.lock_shared(); }) {
    std::shared_lock lk(mu);
    return map.size();
  } else {
    std::lock_guard lk(mu);
    return map.size();
  }
}

}  // namespace vorn::core::brokers
