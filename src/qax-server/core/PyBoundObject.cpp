/*
 * Gives a callable object an address made of a node ID and a bind ID, written as a string such as
 * N=1:100 and parsed back from it. Both IDs are 0 until _SetNodeBindID sets them. Calls are logged
 * with that address, then go to the handler lookup in PyCallable.
 */
#include "qax-server/core/PyBoundObject.h"

#include <cstdio>

#include "common/log/LogNew.h"

PyBoundObject::PyBoundObject(PyServiceMgr* mgr) : mManager(mgr), mName("PyBoundObject"), mNodeID(0), mBindID(0) {}

PyBoundObject::~PyBoundObject() {}

PyResult PyBoundObject::Call(const std::string& method, PyCallArgs& args)
{
    sLog.Debug("Bound Object", "NodeID: %u BindID: %u calling %s in service manager '%s'", mNodeID, mBindID,
               LogClientText(method).c_str(), mName.c_str());
    args.Dump(SERVICE__CALL_TRACE);
    return PyCallable::Call(method, args);
}

std::string PyBoundObject::GetBindStr() const
{
    char bindStr[128];
    std::snprintf(bindStr, sizeof(bindStr), "N=%u:%u", mNodeID, mBindID);
    return bindStr;
}

// The outputs change only if both numbers are read: "N=5" returns false and leaves them as they
// were.
bool PyBoundObject::ParseBindStr(const char* bindStr, uint32_t& nodeID, uint32_t& bindID)
{
    unsigned int node = 0, bind = 0;
    if (std::sscanf(bindStr, "N=%u:%u", &node, &bind) != 2)
        return false;
    nodeID = node;
    bindID = bind;
    return true;
}

void PyBoundObject::_SetNodeBindID(uint32_t nodeID, uint32_t bindID)
{
    mNodeID = nodeID;
    mBindID = bindID;
}
