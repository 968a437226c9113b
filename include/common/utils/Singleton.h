#ifndef QAX_COMMON_UTILS_SINGLETON_H
#define QAX_COMMON_UTILS_SINGLETON_H

#include <memory>
#include "common/utils/Assert.h"

// One process-wide instance of T, created on first use of get(); T derives from
// Singleton<T>. Not thread-safe: first use happens on the main thread at start-up.
template <typename T>
class Singleton
{
public:
    static T* get()
    {
        if (mInstance.get() == nullptr)
            mInstance.reset(new T());
        return mInstance.get();
    }

protected:
    Singleton() { QAX_ASSERT(NULL == mInstance.get()); }
    // An instance besides the process's one (a second database connection, say).
    struct Unregistered {};
    explicit Singleton(Unregistered) {}

    static std::unique_ptr<T> mInstance;
};

template <typename T>
std::unique_ptr<T> Singleton<T>::mInstance;

#endif
