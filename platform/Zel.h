// platform/Zel.h - the Zel object framework: counted objects, keyed
// collections, notifiers and activities, trace, text forms of references, and
// the type registry with its generic attribute interface.
#pragma once

#include "platform/ZelBase.h"
#include "platform/ZelCollection.h"
#include "platform/ZelNotifiee.h"
#include "platform/ZelRef.h"
#include "platform/ZelTrace.h"
#include "platform/ZelType.h"
#include "platform/ZelGeneric.h"
#include "platform/ZelGenericHelper.h"
