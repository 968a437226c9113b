#ifndef QAX_QAXSERVER_SYSTEM_SYSTEMCLASSES_H
#define QAX_QAXSERVER_SYSTEM_SYSTEMCLASSES_H

class ItemClassHooks;

// Plugs the celestial (solar systems included) and cargo-container item classes into the
// item factory.
void RegisterSystemClasses(ItemClassHooks& classes);

#endif
