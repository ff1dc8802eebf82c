/* The namespace table the SOAP runtime looks up by its global name. */
#include "cwmp_H.h"
#include "cwmp.nsmap"
