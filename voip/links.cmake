# voip_links: the SIP program's links to the other programs, its database writer, the network
# helpers and the STUN client.
add_library(voip_links STATIC
  links/send_message_to_quillon.cpp
  links/init_messages_for_quillon.cpp
  links/send_message_to_modules.cpp
  database/database.cpp
  database/database_calls.cpp
  database/database_call_end.cpp
  database/database_history.cpp
  database/database_rtp.cpp
  database/database_accounts.cpp
  database/database_blf.cpp
  database/database_info.cpp
  net/net.cpp
  net/pbx_net.cpp
  stunnerc/stunnerc.cpp
  stunnerc/stun_message.cpp
  stunnerc/stun_cache.cpp
  stunnerc/stun_request.cpp
  stunnerc/stun_thread.cpp)
target_include_directories(voip_links PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(voip_links PUBLIC phone_sundry phone_parley phone_runroot
  PRIVATE PkgConfig::SQLITE3 PkgConfig::OPENSSL Threads::Threads)
