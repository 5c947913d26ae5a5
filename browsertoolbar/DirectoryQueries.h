// The toolbar's request ids; the requests themselves are those every add-in sends.
#pragma once

#include "addincommon/DirectoryQueries.h"
#include "addincommon/RequestIds.h"

// Request base ids of the toolbar (followed by the instance's suffix), under the name its callers use.
using toolbar_ids = RequestIds<kToolbarRequestIds>;
