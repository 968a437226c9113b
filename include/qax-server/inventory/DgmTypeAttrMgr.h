#ifndef QAX_QAXSERVER_INVENTORY_DGMTYPEATTRMGR_H
#define QAX_QAXSERVER_INVENTORY_DGMTYPEATTRMGR_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qax-common/utils/EvilNumber.h"

// One dogma attribute value of a type.
class DmgTypeAttribute
{
public:
    DmgTypeAttribute(uint16_t attrID, const EvilNumber& value) : attributeID(attrID), number(value) {}

    uint16_t attributeID;
    EvilNumber number;
};

// The attribute values of one type, in the order their rows were read.
class DgmTypeAttributeSet
{
public:
    std::vector<DmgTypeAttribute> attributeset;
};

// Every type's dogma attribute values from dgmTypeAttributes, loaded once by the
// constructor; read-only afterwards.
class DgmTypeAttrMgr
{
public:
    DgmTypeAttrMgr();

    // The type's set (borrowed), or null with an error line.
    const DgmTypeAttributeSet* GetDgmTypeAttrSet(uint32_t typeID) const;

private:
    std::map<uint32_t, std::unique_ptr<DgmTypeAttributeSet>> mDgmTypeAttrInfo;
};

// The process-wide cache: created by main after the database connects, deleted at shutdown.
extern DgmTypeAttrMgr* sDgmTypeAttrMgr;

// The type's set from the process-wide cache; null when there is no cache or no set.
const DgmTypeAttributeSet* GetTypeAttributeSet(uint32_t typeID);

#endif
