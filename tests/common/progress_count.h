// A count one thread raises (frames rendered, blocks heard) and another
// waits on: the waiter wakes when the count moves, and the bound in seconds
// is only against a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace melvora::test {

class ProgressCount {
public:
    void add(long n)
    {
        {
            std::lock_guard lock(m_);
            count_ += n;
        }
        moved_.notify_all();
    }
    long count() const
    {
        std::lock_guard lock(m_);
        return count_;
    }
    // Waits until the count reaches `atLeast`; false when it did not within `seconds`.
    bool waitFor(long atLeast, double seconds = 30) const
    {
        std::unique_lock lock(m_);
        return moved_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return count_ >= atLeast; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable moved_;
    long count_ = 0;
};

} // namespace melvora::test
