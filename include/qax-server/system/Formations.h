#ifndef QAX_QAXSERVER_SYSTEM_FORMATIONS_H
#define QAX_QAXSERVER_SYSTEM_FORMATIONS_H

class PyTuple;

// The fleet formations the movement service answers: a new tuple of the "Diamond" and
// "Arrow" formations, four positions each (metres, relative to the leader).
PyTuple* MakeFormations();

#endif
