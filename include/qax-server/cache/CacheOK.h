#ifndef QAX_SERVER_CACHE_CACHEOK_H
#define QAX_SERVER_CACHE_CACHEOK_H

#include "qax-common/python/PyRep.h"

// "objectCaching.CacheOK": tells the client its cached copy is still good.
// Header (Token "objectCaching.CacheOK", ("CacheOK",)); no keywords, list or dict items.
class CacheOK : public PyObjectEx_Type1
{
public:
    CacheOK();

protected:
    ~CacheOK() override {}
};

#endif
