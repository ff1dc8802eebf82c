# Tests of voip_core.
set(VOIP_CORE_TEST_LIBS voip_core voip_links phone_config)
phone_add_test(voip_itc_test SOURCES tests/itc_test.cpp LIBS ${VOIP_CORE_TEST_LIBS})
phone_add_test(voip_mapped_ports_test SOURCES tests/mapped_ports_test.cpp LIBS ${VOIP_CORE_TEST_LIBS})
phone_add_test(voip_trace_test SOURCES tests/trace_test.cpp LIBS ${VOIP_CORE_TEST_LIBS} util)
phone_add_test(voip_app_test SOURCES tests/app_test.cpp LIBS ${VOIP_CORE_TEST_LIBS} TIMEOUT 120)
target_compile_definitions(voip_app_test PRIVATE VOIP_SOURCE_TOP="${CMAKE_CURRENT_SOURCE_DIR}/..")
phone_add_test(voip_config_readers_test SOURCES tests/config_readers_test.cpp LIBS ${VOIP_CORE_TEST_LIBS})
