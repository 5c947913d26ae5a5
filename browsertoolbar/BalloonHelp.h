// The balloon is the add-ins' shared one.
#pragma once

#include "addincommon/BalloonHelp.h"
