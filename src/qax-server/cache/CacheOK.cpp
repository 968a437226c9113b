/*
 * Builds a Python object of type objectCaching.CacheOK, with the string "CacheOK" as its single
 * argument.
 */
#include "qax-server/cache/CacheOK.h"

namespace {

PyTuple* CacheOKArgs()
{
    PyTuple* args = new PyTuple(1);
    args->SetItem(0, new PyString("CacheOK"));
    return args;
}

}  // namespace

CacheOK::CacheOK() : PyObjectEx_Type1(new PyToken("objectCaching.CacheOK"), CacheOKArgs(), nullptr) {}
