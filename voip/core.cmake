# voip_core: start-up, inter-task messaging, port task, trace, configuration side.
add_library(voip_core STATIC
  core/app.cpp
  core/pbx_itc.cpp
  core/pbx_itc_send.cpp
  core/pbx_ports.cpp
  core/mapped_ports.cpp
  core/trace.cpp
  core/sip_seams.cpp
  core/ut/ut_malloc.cpp
  core/ut/ut_queues.cpp
  core/ut/ut_sema.cpp
  links/ipc_quillon.cpp
  links/process_key_phone.cpp
  net/net_status.cpp
  net/pbx_watch.cpp
  init_config/init_config_lookup.cpp
  init_config/init_config_defaults.cpp
  init_config/init_config_sip.cpp
  init_config/init_config_accounts.cpp
  init_config/init_config_notify.cpp
  init_config/init_config_services.cpp
  init_config/init_config_codecs.cpp
  init_config/init_config_blf.cpp
  init_config/init_config_trace.cpp
  init_config/init_config_load.cpp
  init_config/config_reinit.cpp)
target_include_directories(voip_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(voip_core PUBLIC phone_sundry phone_parley phone_cloak phone_config phone_runroot
  PkgConfig::SOFIA Threads::Threads)

add_executable(voip core/main.cpp)
target_link_libraries(voip PRIVATE voip_core voip_links)
