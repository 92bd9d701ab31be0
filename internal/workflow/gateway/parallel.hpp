// What the concurrent branches of one scenario run share at their joins.
//
// A join waits until the number of arrivals it expects have come: the last of them goes on past
// it, the earlier ones end there. Joins are told apart by the join node's id and, for inclusive
// joins, by the fork that started the arriving branches (one fork's branches never complete
// another fork's join, nested or in a later pass of a loop); an arrival after a join completed
// goes past it at once.
//
// The state also counts the branches that still walk (a branch waiting at a join does not), so
// that a join that can no longer be completed ends instead of waiting for ever: once every branch
// of the run waits at a join, or has ended, no arrival can come, and each waiting branch fails
// with an error that names its join and its arrivals.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::workflow::gateway {

class ParallelRunState {
 public:
  // The run's walk begins as one walking branch.
  ParallelRunState() = default;
  ParallelRunState(const ParallelRunState&) = delete;
  ParallelRunState& operator=(const ParallelRunState&) = delete;

  // A fork's branches; the forking branch waits for them without walking.
  struct Group {
    int remaining = 0;
  };

  // A walking branch forks into `branches` (at least 2) walking ones.
  void Fork(Group& group, int branches);
  // A branch of `group` has returned; `walking` when it still walked (it did not end at a join).
  // The last one gives the forking branch its walk back.
  void BranchEnded(Group& group, bool walking);

  // A branch that ended at a join walks again (it went on after a sub-process).
  void Resume();

  // An arrival at the join `join_id` of the fork `fork` (0: none), which waits for `expected`
  // arrivals. True: go on past the join (fewer than 2 expected, the last arrival, or one after
  // it). False: the branch ends here, no longer walking. Errors (the branch walks no more
  // either): `stop` fired (kErrCanceled), or no other branch can arrive:
  // "<what>: <n> of <expected> branches arrived at the join and no other can arrive".
  Result<bool> Arrive(std::string_view join_id, uint64_t fork, int expected,
                      const std::stop_token& stop, std::string_view what);

  // Whether a join of that id has been completed in this run.
  bool Completed(std::string_view join_id) const;

  // A new id for an inclusive fork (never 0).
  uint64_t NewFork();

 private:
  struct Barrier {
    int expected = 0;
    int arrived = 0;
    bool stranded = false;  // can no longer complete
  };
  // Under mu_: when nothing walks any more, the waiting arrivals can never be joined.
  void StrandIfStuck();

  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  int walking_ = 1;
  int waiting_ = 0;
  uint64_t forks_ = 0;
  std::map<std::pair<std::string, uint64_t>, Barrier> barriers_;
  std::set<std::string, std::less<>> completed_;
};

}  // namespace vorn::workflow::gateway
