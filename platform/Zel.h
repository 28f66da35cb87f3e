// platform/Zel.h - the Zel object framework: counted objects, keyed
// collections, notifiers and activities, trace, and text forms of references.
#pragma once

#include "platform/ZelBase.h"
#include "platform/ZelCollection.h"
#include "platform/ZelNotifiee.h"
#include "platform/ZelRef.h"
#include "platform/ZelTrace.h"
