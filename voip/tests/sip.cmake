# Tests of voip_sip: the engine's units on the library, the stack against SIPp.
phone_add_test(voip_sip_stack_test SOURCES tests/sip_stack_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley PkgConfig::OPENSSL TIMEOUT 180)
add_dependencies(voip_sip_stack_test voip larkspur sim-configd sim-netd)
phone_add_test(voip_sip_isup_test SOURCES tests/sip_isup_test.cpp LIBS voip_core voip_links voip_sip phone_config)
phone_add_test(voip_sip_call_test SOURCES tests/sip_call_test.cpp LIBS voip_core voip_links voip_sip phone_config)
phone_add_test(voip_sip_register_test SOURCES tests/sip_register_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_cloak phone_testing_parley TIMEOUT 180)
add_dependencies(voip_sip_register_test voip larkspur sim-configd sim-netd)
phone_add_test(voip_sip_sdp_test SOURCES tests/sip_sdp_test.cpp LIBS voip_core voip_links voip_sip phone_config)
phone_add_test(voip_sip_negotiate_test SOURCES tests/sip_negotiate_test.cpp LIBS voip_core voip_links voip_sip phone_config)
phone_add_test(voip_sip_body_guard_test SOURCES tests/sip_body_guard_test.cpp LIBS voip_core voip_links voip_sip phone_config)
phone_add_test(voip_sip_media_test SOURCES tests/sip_media_test.cpp
  LIBS voip_core voip_links voip_sip phone_config PkgConfig::SQLITE3)
phone_add_test(voip_sip_state_test SOURCES tests/sip_state_test.cpp
  LIBS voip_core voip_links voip_sip phone_config PkgConfig::SQLITE3)
phone_add_test(voip_sip_subscribe_answer_test SOURCES tests/sip_subscribe_answer_test.cpp
  LIBS voip_core voip_links voip_sip phone_config PkgConfig::SQLITE3)
phone_add_test(voip_sip_clear_test SOURCES tests/sip_clear_test.cpp
  LIBS voip_core voip_links voip_sip phone_config PkgConfig::SQLITE3)
# Calls through the call fixture (call_fixture.h): one phone, SIPp, the UI and media recorders.
phone_add_test(voip_sip_incoming_test SOURCES tests/sip_incoming_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_incoming_test voip larkspur sim-configd sim-netd frametool)
# The run root on a small disk that fills during a call.
phone_add_test(voip_sip_full_disk_test SOURCES tests/sip_full_disk_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_full_disk_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_reinvite_match_test SOURCES tests/sip_reinvite_match_test.cpp
  LIBS voip_core voip_links voip_sip phone_config PkgConfig::SQLITE3)
phone_add_test(voip_sip_outgoing_test SOURCES tests/sip_outgoing_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_cloak phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_outgoing_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_dialoginfo_test SOURCES tests/sip_dialoginfo_test.cpp
  LIBS voip_core voip_links voip_sip phone_config PkgConfig::SQLITE3)
phone_add_test(voip_sip_subscriptions_test SOURCES tests/sip_subscriptions_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_cloak phone_testing_parley TIMEOUT 180)
add_dependencies(voip_sip_subscriptions_test voip larkspur sim-configd sim-netd)
# Remote supplementary services: the feature-event parser, the services against SIPp.
phone_add_test(voip_sip_ras_parse_test SOURCES tests/sip_ras_parse_test.cpp
  LIBS voip_core voip_links voip_sip phone_config)
phone_add_test(voip_sip_ras_test SOURCES tests/sip_ras_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_cloak phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_ras_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_clearing_test SOURCES tests/sip_clearing_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_clearing_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_hold_test SOURCES tests/sip_hold_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_hold_test voip larkspur sim-configd sim-netd frametool)
# Two phones with their media engines call each other through kamailio.
phone_add_test(voip_sip_voice_test SOURCES tests/sip_voice_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_cloak phone_testing_parley phone_testing_sound TIMEOUT 300)
add_dependencies(voip_sip_voice_test voip mirth larkspur sim-configd sim-netd)
phone_add_test(voip_sip_softphone_test SOURCES tests/sip_softphone_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_cloak phone_testing_parley phone_testing_sound TIMEOUT 300)
add_dependencies(voip_sip_softphone_test voip mirth larkspur sim-configd sim-netd)
phone_add_test(voip_sip_info_test SOURCES tests/sip_info_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_info_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_reoffer_test SOURCES tests/sip_reoffer_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_reoffer_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_notify_events_test SOURCES tests/sip_notify_events_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_notify_events_test voip larkspur sim-configd sim-config-apply sim-netd frametool)
phone_add_test(voip_sip_redirect_test SOURCES tests/sip_redirect_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_redirect_test voip larkspur sim-configd sim-netd frametool)
phone_add_test(voip_sip_transfer_test SOURCES tests/sip_transfer_test.cpp
  LIBS voip_core voip_links voip_sip phone_config phone_testing_parley TIMEOUT 300)
add_dependencies(voip_sip_transfer_test voip larkspur sim-configd sim-netd frametool)
