// The library's own thread: it runs libre's event loop, and every libre object is touched only there.
// Other threads hand work over with Post; the thread lives while at least one user agent holds it.
#pragma once

#include <functional>

namespace zvsip {

void AcquireLoop();
void ReleaseLoop();
// Runs work on the loop thread, in the order posted. Work posted while no agent holds the loop is dropped.
void Post(std::function<void()> work);
bool OnLoopThread();
// Runs work on the loop and waits at most timeoutMs for it; on the loop thread it runs at once.
bool RunAndWait(std::function<void()> work, int timeoutMs);

}  // namespace zvsip
