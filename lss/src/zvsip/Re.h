// libre's headers, with the configuration they expect from their includer.
#pragma once

#ifndef HAVE_INTTYPES_H
#define HAVE_INTTYPES_H
#endif
#ifndef HAVE_STDBOOL_H
#define HAVE_STDBOOL_H
#endif
#ifndef HAVE_INET6
#define HAVE_INET6
#endif
#include <re/re.h>
