/*
 * Takes the client's error reports and the petition calls. Stack traces are the only input that is
 * kept: they go to a PyTraceLog, held within a file limit and a limit on the text of a single
 * trace. The other handlers ignore their arguments and give fixed replies.
 */
#include "qax-server/admin/AlertService.h"

#include "common/log/LogNew.h"
#include "qax-common/python/PyTraceLog.h"

const char* const AlertService::kTraceFile = "vantrel_client_stack_trace.txt";

AlertService::AlertService(PyServiceMgr* mgr, const std::string& traceFile, uint64_t fileLimit)
    : PyService(mgr, "alert"), mTraceLog(new PyTraceLog(traceFile.c_str(), true, true))
{
    // The limit is set before the handlers are registered, so it is in place for the first trace.
    mTraceLog->SetFileLimit(fileLimit);
    RegisterCall("BeanCount", &AlertService::Handle_BeanCount);
    RegisterCall("BeanDelivery", &AlertService::Handle_BeanDelivery);
    RegisterCall("SendClientStackTraceAlert", &AlertService::Handle_SendClientStackTraceAlert);
}

AlertService::~AlertService() {}

PyResult AlertService::Handle_BeanCount(PyCallArgs&)
{
    PyTuple* answer = new PyTuple(2);
    answer->SetItem(0, new PyNone());
    answer->SetItem(1, new PyInt(0));
    return answer;
}

PyResult AlertService::Handle_BeanDelivery(PyCallArgs&) { return PyResult(); }

PyResult AlertService::Handle_SendClientStackTraceAlert(PyCallArgs& call)
{
    PyTuple* trace = call.tuple;
    if (trace == nullptr)
        return PyResult();
    // A trace longer than the limit is written cut.
    const PyRep* text = trace->size() >= 2 ? trace->GetItem(1) : nullptr;
    // Only a string in the second slot is measured. A text of exactly kTraceTextLimit bytes, a
    // shorter tuple or another type goes to the log as it came.
    if (text != nullptr && text->IsString() && text->AsString()->content().size() > kTraceTextLimit) {
        // A new tuple is built, so the call's own arguments stay unchanged. Its first slot is
        // None, and whatever else the call carried is left out of the log.
        PyTuple* cut = new PyTuple(2);
        cut->SetItem(0, new PyNone());
        cut->SetItem(1, new PyString(text->AsString()->content().substr(0, kTraceTextLimit)));
        mTraceLog->LogTrace(cut);
        // The cut tuple was created here and isn't returned, so its reference is released here.
        PyDecRef(cut);
        return PyResult();
    }
    mTraceLog->LogTrace(trace);
    return PyResult();
}

PetitionerService::PetitionerService(PyServiceMgr* mgr) : PyService(mgr, "petitioner")
{
    RegisterCall("GetCategories", &PetitionerService::Handle_GetCategories);
    RegisterCall("GetUnreadMessages", &PetitionerService::Handle_GetUnreadMessages);
}

PyResult PetitionerService::Handle_GetCategories(PyCallArgs&)
{
    sLog.Debug("PetitionerService", "Called GetCategories stub.");
    PyList* list = new PyList();
    list->AddItemString("Test Cat");
    list->AddItemString("Test Cat2");
    return list;
}

PyResult PetitionerService::Handle_GetUnreadMessages(PyCallArgs&)
{
    sLog.Debug("PetitionerService", "Called GetUnreadMessages stub.");
    return new PyList();
}
