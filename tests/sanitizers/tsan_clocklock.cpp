// Linked into every program of the ThreadSanitizer build only. libstdc++ 12 waits for a
// std::timed_mutex or std::shared_timed_mutex with a deadline through pthread_mutex_clocklock and
// pthread_rwlock_clock*lock, which clang 14's ThreadSanitizer does not intercept: it never sees
// those locks taken and reports their unlock as "unlock of an unlocked mutex". These definitions
// take precedence over the C library's and wait through the timed calls it does intercept.
#include <pthread.h>
#include <time.h>

namespace {

// The same deadline on the real-time clock.
timespec ToRealtime(clockid_t clock, const timespec* abstime) {
  if (clock == CLOCK_REALTIME) return *abstime;
  timespec now_clock{}, now_real{};
  clock_gettime(clock, &now_clock);
  clock_gettime(CLOCK_REALTIME, &now_real);
  long long left = (abstime->tv_sec - now_clock.tv_sec) * 1000000000LL + (abstime->tv_nsec - now_clock.tv_nsec);
  if (left < 0) left = 0;
  long long at = now_real.tv_sec * 1000000000LL + now_real.tv_nsec + left;
  return timespec{static_cast<time_t>(at / 1000000000LL), static_cast<long>(at % 1000000000LL)};
}

}  // namespace

extern "C" {

int pthread_mutex_clocklock(pthread_mutex_t* __restrict m, clockid_t clock,
                            const struct timespec* __restrict abstime) noexcept {
  timespec at = ToRealtime(clock, abstime);
  return pthread_mutex_timedlock(m, &at);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t* __restrict l, clockid_t clock,
                               const struct timespec* __restrict abstime) noexcept {
  timespec at = ToRealtime(clock, abstime);
  return pthread_rwlock_timedrdlock(l, &at);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t* __restrict l, clockid_t clock,
                               const struct timespec* __restrict abstime) noexcept {
  timespec at = ToRealtime(clock, abstime);
  return pthread_rwlock_timedwrlock(l, &at);
}

}  // extern "C"
