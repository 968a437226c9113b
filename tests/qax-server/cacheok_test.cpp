/*
 * Checks the fixed shape of a CacheOK object, a header of class token and arguments with no list
 * or dict entries, then passes it through Marshal and Unmarshal and looks for the same token in
 * the result.
 */
#include <gtest/gtest.h>

#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/cache/CacheOK.h"

namespace {

TEST(CacheOKTest, HeaderOnlyObjectOfTypeOne)
{
    CacheOK* ok = new CacheOK();
    EXPECT_FALSE(ok->isType2());
    const PyTuple* header = ok->header()->AsTuple();
    ASSERT_EQ(2u, header->size());  // no keywords
    EXPECT_EQ("objectCaching.CacheOK", header->GetItem(0)->AsToken()->GetValue());
    const PyTuple* args = header->GetItem(1)->AsTuple();
    ASSERT_EQ(1u, args->size());
    EXPECT_EQ("CacheOK", args->GetItem(0)->AsString()->content());
    EXPECT_TRUE(ok->list().empty());
    EXPECT_TRUE(ok->dict().empty());
    EXPECT_EQ(-1, ok->Hash());

    // It survives the wire as the same shape.
    Buffer data;
    ASSERT_TRUE(Marshal(ok, data));
    PyRep* back = Unmarshal(data);
    ASSERT_NE(nullptr, back);
    ASSERT_TRUE(back->IsObjectEx());
    EXPECT_EQ("objectCaching.CacheOK", back->AsObjectEx()->header()->AsTuple()->GetItem(0)->AsToken()->GetValue());
    // The object read back is separate from the one marshalled, so both are released.
    PyDecRef(back);
    PyDecRef(ok);
}

}  // namespace
