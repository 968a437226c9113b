#ifndef QAX_TESTS_QAXSERVER_FRESHSINGLETON_H
#define QAX_TESTS_QAXSERVER_FRESHSINGLETON_H

#include "common/utils/Singleton.h"

// Lets a test replace the one instance of T: the old instance is destroyed
// before the new one is made, so there is never more than one.
template <typename T>
struct FreshSingleton : Singleton<T>
{
    static T* Make()
    {
        Drop();
        return Singleton<T>::get();
    }
    static void Drop() { Singleton<T>::mInstance.reset(); }
};

#endif
