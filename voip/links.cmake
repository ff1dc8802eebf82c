# voip_links: the SIP program's links to the other programs, its database writer, the network
# helpers and the STUN client.
add_library(voip_links STATIC
  send_message_to_quillon.cpp
  init_messages_for_quillon.cpp
  send_message_to_modules.cpp
  database.cpp
  database_calls.cpp
  database_call_end.cpp
  database_rtp.cpp
  database_accounts.cpp
  database_blf.cpp
  database_info.cpp
  net.cpp
  pbx_net.cpp
  stunnerc.cpp
  stun_message.cpp
  stun_cache.cpp
  stun_request.cpp
  stun_thread.cpp)
target_include_directories(voip_links PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(voip_links PUBLIC phone_sundry phone_parley phone_runroot
  PRIVATE PkgConfig::SQLITE3 PkgConfig::OPENSSL Threads::Threads)
