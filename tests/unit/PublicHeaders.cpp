// Users of the layer see its own types only; pcsc-lite's macros and types stay behind it.
#include "Apdu.h"
#include "Context.h"
#include "Error.h"
#include "Reader.h"
#include "SmartCard.h"
#include "flag_set.h"
#include "fs.h"
#include "listReaders.h"
#include "readerStates.h"
#include "utils.h"
#include "waitForCard.h"

#if defined(SCARD_S_SUCCESS) || defined(FEATURE_VERIFY_PIN_START)
#error "a public header of the access layer includes the platform's PC/SC headers"
#endif
