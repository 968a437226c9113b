#ifndef QAX_QAXSERVER_PYBOUNDOBJECT_H
#define QAX_QAXSERVER_PYBOUNDOBJECT_H

#include <cstdint>
#include <string>

#include "qax-server/core/PyCallable.h"

class PyServiceMgr;

// An object bound to one client, reached by its bind string "N=<node id>:<bind id>".
class PyBoundObject : public PyCallable
{
public:
    explicit PyBoundObject(PyServiceMgr* mgr);
    ~PyBoundObject() override;

    PyResult Call(const std::string& method, PyCallArgs& args) override;
    // Ends the object's life; the manager calls it on unbinding and never uses the
    // object afterwards.
    virtual void Release() = 0;

    uint32_t GetNodeID() const { return mNodeID; }
    uint32_t GetBindID() const { return mBindID; }
    std::string GetName() const { return mName; }
    std::string GetBindStr() const;

    // Reads a bind string; false when it does not hold both numbers.
    static bool ParseBindStr(const char* bindStr, uint32_t& nodeID, uint32_t& bindID);

protected:
    friend class PyServiceMgr;
    void _SetNodeBindID(uint32_t nodeID, uint32_t bindID);

    PyServiceMgr* const mManager;
    // The class name, for log lines.
    std::string mName;
    uint32_t mNodeID;
    uint32_t mBindID;
};

#endif
