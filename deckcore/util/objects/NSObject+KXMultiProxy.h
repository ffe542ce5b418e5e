// The multi-item queries for any object, so that a caller can treat one object and a proxy over
// several (KXMultiItemsProxy) alike. A proxy gives its own answer; any other object answers as a
// collection of one: no proxy, no recorded results, nothing differing, one interface (itself).
// A null object is a collection of none.
#pragma once

#include "deckcore/util/objects/KXMultiItemsProxy.h"

#include <cstddef>
#include <vector>

bool isQuorProxy(plat::Object* object);
bool isQuorAllProxy(plat::Object* object);
// A proxy's results of its last forwarded message; empty for any other object.
std::vector<plat::Value> quorReturnValues(plat::Object* object);
// A proxy's answer, or the answer of the implementation that an implementation proxy
// (KXQuorImplementationProxy) presents; false for any other object.
bool lastQuorAccessDidReturnMultipleValues(plat::Object* object);
// A proxy's items; the object alone for any other object; none for null.
size_t countOfAllQuorInterfaces(plat::Object* object);
KXMultiItemsProxy::Items allQuorInterfaces(plat::Object* object);
// A proxy's all-items (any-items) proxy over its items (autoreleased when new); the object
// itself for any other object.
plat::Object* quorAllProxy(plat::Object* object);
plat::Object* quorAnyProxy(plat::Object* object);
