#pragma once
// The asynchronous task runtime: a fixed pool of worker threads. A spawned task runs to
// its end on its own; nobody waits for it.
#include <cstddef>
#include <functional>

namespace runtime {

// Runs task on one of the pool's workers. The pool is created on first use with
// max(4, hardware threads) workers and lives until the process ends.
void spawn(std::function<void()> task);

// Number of workers of the pool (creates it when needed).
std::size_t pool_size();

}  // namespace runtime
