#include "qax-common/network/QAXClientSession.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"

QAXClientSession::QAXClientSession(QAXTCPConnection** connection)
    : mNet(*connection), mPacketHandler(nullptr)
{
    QAX_ASSERT(mNet != nullptr);
    *connection = nullptr;
}

QAXClientSession::~QAXClientSession() { delete mNet; }

void QAXClientSession::Reset()
{
    mPacketHandler = nullptr;
    if (mNet->GetState() != TCPConnection::STATE_CONNECTED)
        return;
    VersionExchangeServer version;
    _GetVersion(version);
    PyRep* rep = version.Encode();
    mNet->QueueRep(rep);
    PyDecRef(rep);
    mPacketHandler = &QAXClientSession::_HandleVersion;
}

PyPacket* QAXClientSession::PopPacket()
{
    for (;;) {
        PyRep* rep = mNet->PopRep();
        if (rep == nullptr)
            return nullptr;
        if (is_log_enabled(NET__PRES_REP)) {
            LogTypePrint(NET__PRES_REP, "%s: Raw Rep Dump:", GetAddress().c_str());
            rep->Dump(NET__PRES_REP, "    ");
        }
        if (mPacketHandler == nullptr) {
            // Only after a Reset on a closed connection: nothing to hand it to.
            PyDecRef(rep);
            continue;
        }
        PyPacket* packet = (this->*mPacketHandler)(rep);
        if (packet != nullptr)
            return packet;
    }
}

void QAXClientSession::FastQueuePacket(PyPacket** packet)
{
    PyPacket* p = *packet;
    *packet = nullptr;
    if (p == nullptr)
        return;
    PyRep* rep = p->Encode();
    delete p;
    if (rep == nullptr) {
        sLog.Error("Network", "%s: Failed to encode a Fast queue packet???", GetAddress().c_str());
        return;
    }
    mNet->QueueRep(rep);
    PyDecRef(rep);
}

void QAXClientSession::QueuePacket(const PyPacket* packet)
{
    if (packet == nullptr)
        return;
    PyPacket* copy = packet->Clone();
    if (copy == nullptr) {
        sLog.Error("Network", "QueuePacket was unable to clone a PyPacket");
        return;
    }
    FastQueuePacket(&copy);
}

template <typename Message>
void QAXClientSession::_Step(PyRep* rep, const char* invalidText, bool (QAXClientSession::*verify)(Message&),
                             PacketHandler next)
{
    Message message;
    if (!message.Decode(&rep)) {
        sLog.Error("Network", invalidText, GetAddress().c_str());
        return;
    }
    if ((this->*verify)(message))
        mPacketHandler = next;
}

PyPacket* QAXClientSession::_HandleVersion(PyRep* rep)
{
    _Step(rep, "%s: Received invalid version exchange!", &QAXClientSession::_VerifyVersion,
          &QAXClientSession::_HandleCommand);
    return nullptr;
}

PyPacket* QAXClientSession::_HandleCommand(PyRep* rep)
{
    if (!rep->IsTuple()) {
        sLog.Error("Network", "%s: Invalid packet during waiting for command (tuple expected).", GetAddress().c_str());
        PyDecRef(rep);
        return nullptr;
    }
    PyTuple* command = rep->AsTuple();
    switch (command->size()) {
    case 2: {
        NetCommand_QC qc;
        if (!qc.Decode(&command)) {
            sLog.Error("Network", "%s: Failed to decode 2-arg command.", GetAddress().c_str());
            break;
        }
        sLog.Debug("Network", "%s: Got Queue Check command.", GetAddress().c_str());
        PyRep* position = new PyInt(static_cast<int32_t>(_GetQueuePosition()));
        mNet->QueueRep(position);
        PyDecRef(position);
        // The client sends its version again.
        Reset();
        break;
    }
    case 3: {
        NetCommand_VK vk;
        if (!vk.Decode(&command)) {
            sLog.Error("Network", "%s: Failed to decode 3-arg command.", GetAddress().c_str());
            break;
        }
        sLog.Debug("Network", "%s: Got VK command.", GetAddress().c_str());
        if (_VerifyVIPKey(vk.vipKey))
            mPacketHandler = &QAXClientSession::_HandleCrypto;
        break;
    }
    default:
        if (is_log_enabled(NET__PRES_ERROR)) {
            LogTypePrint(NET__PRES_ERROR, "%s: Received invalid command packet:", GetAddress().c_str());
            command->Dump(NET__PRES_ERROR, "  ");
        }
        PyDecRef(command);
        break;
    }
    return nullptr;
}

PyPacket* QAXClientSession::_HandleCrypto(PyRep* rep)
{
    _Step(rep, "%s: Received invalid crypto request!", &QAXClientSession::_VerifyCrypto,
          &QAXClientSession::_HandleAuthentication);
    return nullptr;
}

PyPacket* QAXClientSession::_HandleAuthentication(PyRep* rep)
{
    _Step(rep, "%s: Received invalid crypto challenge!", &QAXClientSession::_VerifyLogin,
          &QAXClientSession::_HandleFuncResult);
    return nullptr;
}

PyPacket* QAXClientSession::_HandleFuncResult(PyRep* rep)
{
    _Step(rep, "%s: Received invalid crypto handshake result!", &QAXClientSession::_VerifyFuncResult,
          &QAXClientSession::_HandlePacket);
    return nullptr;
}

PyPacket* QAXClientSession::_HandlePacket(PyRep* rep)
{
    PyPacket* packet = new PyPacket();
    if (packet->Decode(&rep))
        return packet;
    sLog.Error("Network", "%s: Failed to decode packet rep", GetAddress().c_str());
    delete packet;
    return nullptr;
}
