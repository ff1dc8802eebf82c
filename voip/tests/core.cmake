# Tests of voip_core.
set(VOIP_CORE_TEST_LIBS voip_core voip_links phone_config)
phone_add_test(voip_itc_test SOURCES tests/itc_test.cpp LIBS ${VOIP_CORE_TEST_LIBS})
phone_add_test(voip_mapped_ports_test SOURCES tests/mapped_ports_test.cpp LIBS ${VOIP_CORE_TEST_LIBS})
phone_add_test(voip_trace_test SOURCES tests/trace_test.cpp LIBS ${VOIP_CORE_TEST_LIBS} util)
