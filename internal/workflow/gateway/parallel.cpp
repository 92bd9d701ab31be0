/*
 * Coordinates the branches of a run through counters guarded by one mutex. Fork, BranchEnded,
 * Resume and Arrive keep walking_ in step with the branches still moving, and when it reaches zero
 * while others wait, StrandIfStuck wakes the waiters with a failure.
 */
#include "internal/workflow/gateway/parallel.hpp"

#include <fmt/format.h>

namespace vorn::workflow::gateway {

void ParallelRunState::Fork(Group& group, int branches) {
  std::lock_guard lk(mu_);
  group.remaining = branches;
  // The forking branch stops walking as its branches start, so a fork into 3 raises the count from
  // 1 to 3, not 4.
  walking_ += branches - 1;
}

void ParallelRunState::BranchEnded(Group& group, bool walking) {
  std::lock_guard lk(mu_);
  if (--group.remaining == 0) {
    // The forking branch walks on, with this branch's walk or a new one.
    if (!walking) ++walking_;
    return;
  }
  if (walking) {
    --walking_;
    StrandIfStuck();
  }
}

void ParallelRunState::Resume() {
  std::lock_guard lk(mu_);
  ++walking_;
}

void ParallelRunState::StrandIfStuck() {
  if (walking_ > 0 || waiting_ == 0) return;
  for (auto& [_, b] : barriers_) {
    if (b.arrived < b.expected) b.stranded = true;
  }
  cv_.notify_all();
}

Result<bool> ParallelRunState::Arrive(std::string_view join_id, uint64_t fork, int expected,
                                      const std::stop_token& stop, std::string_view what) {
  if (expected < 2) return true;
  std::unique_lock lk(mu_);
  auto [it, made] = barriers_.try_emplace({std::string(join_id), fork});
  Barrier& b = it->second;
  if (made) b.expected = expected;
  auto stranded = [&] {
    return Fail(
        Error(fmt::format("{}: {} of {} branches arrived at the join and no other can arrive", what,
                          b.arrived, b.expected)));
  };
  if (b.stranded) {
    --walking_;  // as after a wait: a branch that fails here walks no more
    return stranded();
  }
  if (b.arrived >= b.expected) return true;
  if (++b.arrived == b.expected) {
    // Recorded by join id alone, whichever fork completed it.
    completed_.emplace(join_id);
    cv_.notify_all();
    return true;
  }
  // Both counters change before the check, so a last walker that arrives here strands its own join
  // and the wait below returns at once.
  --walking_;
  ++waiting_;
  StrandIfStuck();
  cv_.wait(lk, stop, [&] { return b.arrived >= b.expected || b.stranded; });
  --waiting_;
  // Completion is tested first, so a join that filled as `stop` fired still ends this branch
  // normally.
  if (b.arrived >= b.expected) return false;
  if (b.stranded) return stranded();
  return Fail(kErrCanceled);
}

bool ParallelRunState::Completed(std::string_view join_id) const {
  std::lock_guard lk(mu_);
  return completed_.contains(join_id);
}

uint64_t ParallelRunState::NewFork() {
  std::lock_guard lk(mu_);
  return ++forks_;
}

}  // namespace vorn::workflow::gateway
