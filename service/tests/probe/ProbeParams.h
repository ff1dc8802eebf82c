// Parameters of the probe: a service program that exists only to test the skeleton.
#pragma once

#define SERVICE_MODULE_ID 13
#define SERVICE_GROUPS 0x89, 0xFE, 0x00
#define SERVICE_SOCKET_PATH "/var/run/pellam.sock"
#define SERVICE_LOG_IDENT "Probe"
#define SERVICE_TRACE_NODE "config.Trace.Probe"
#define SERVICE_MAIN_SOURCE "Probe"
#define SERVICE_SETTINGS_HEADER "ProbeSettings.h"
#define SERVICE_SETTINGS_TYPE ProbeSettings
