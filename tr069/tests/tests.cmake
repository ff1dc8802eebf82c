# Tests of the TR-069 client (tests/ beside the sources).
add_library(tessaly_test_support STATIC tests/acs_double.cpp tests/test_data_model.cpp)
target_link_libraries(tessaly_test_support PUBLIC tessaly_core phone_testing)
target_include_directories(tessaly_test_support PUBLIC tests)
target_compile_definitions(tessaly_test_support PRIVATE PHONE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

phone_add_test(tr069_session_test SOURCES tests/session_test.cpp LIBS tessaly_test_support)
phone_add_test(tr069_methods_test SOURCES tests/methods_test.cpp LIBS tessaly_test_support)

add_library(tessaly_run_support STATIC tests/tessaly_run.cpp)
target_link_libraries(tessaly_run_support PUBLIC tessaly_test_support phone_testing_parley GTest::gtest)
target_compile_definitions(tessaly_run_support PRIVATE PHONE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PHONE_BUILD_DIR="${PROJECT_BINARY_DIR}")
phone_add_test(tr069_startup_test SOURCES tests/startup_test.cpp LIBS tessaly_run_support TIMEOUT 120)
phone_add_test(tr069_unit_test SOURCES tests/unit_test.cpp LIBS tessaly_test_support)
phone_add_test(tr069_ipc_test SOURCES tests/ipc_test.cpp LIBS tessaly_test_support)
phone_add_test(tr069_dm_test SOURCES tests/dm_test.cpp LIBS tessaly_test_support)
phone_add_test(tr069_actions_test SOURCES tests/actions_test.cpp LIBS tessaly_test_support)
phone_add_test(tr069_model_test SOURCES tests/model_test.cpp LIBS tessaly_run_support TIMEOUT 120)
phone_add_test(tr069_queue_test SOURCES tests/queue_test.cpp LIBS tessaly_test_support)
