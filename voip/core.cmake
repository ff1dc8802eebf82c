# voip_core: start-up, inter-task messaging, port task, trace, configuration side.
add_library(voip_core STATIC
  app.cpp
  pbx_itc.cpp
  pbx_itc_send.cpp
  pbx_ports.cpp
  pbx_watch.cpp
  mapped_ports.cpp
  ipc_quillon.cpp
  process_key_phone.cpp
  net_status.cpp
  trace.cpp
  sip_seams.cpp
  ut/ut_malloc.cpp
  ut/ut_queues.cpp
  ut/ut_sema.cpp
  init_config_lookup.cpp
  init_config_defaults.cpp
  init_config_sip.cpp
  init_config_accounts.cpp
  init_config_notify.cpp
  init_config_services.cpp
  init_config_codecs.cpp
  init_config_blf.cpp
  init_config_trace.cpp
  init_config_load.cpp
  config_reinit.cpp)
target_include_directories(voip_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(voip_core PUBLIC phone_sundry phone_parley phone_cloak phone_config phone_runroot
  PkgConfig::SOFIA Threads::Threads)

add_executable(voip main.cpp)
target_link_libraries(voip PRIVATE voip_core voip_links)
