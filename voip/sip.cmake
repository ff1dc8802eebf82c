# voip_sip: the SIP engine on sofia-sip (sip/).
add_library(voip_sip STATIC
  sip/pbx_sip_stack.cpp
  sip/pbx_sip_headers.cpp
  sip/pbx_sip_nua.cpp
  sip/pbx_sip_caps.cpp
  sip/pbx_sip_endpoint.cpp
  sip/pbx_sip_callback.cpp
  sip/pbx_sip_state.cpp
  sip/pbx_sip_subscribe_answer.cpp
  sip/pbx_sip_call.cpp
  sip/pbx_sip_rtp_port.cpp
  sip/pbx_sip_identity.cpp
  sip/pbx_sip_blf_queue.cpp
  sip/pbx_sip_subscription.cpp
  sip/pbx_sip_blf.cpp
  sip/pbx_sip_blf_notify.cpp
  sip/pbx_sip_dialoginfo.cpp
  sip/pbx_sip_notify.cpp
  sip/pbx_sip_mwi.cpp
  sip/pbx_sip_stubs.cpp
  sip/pbx_sip_info.cpp
  sip/pbx_sip_format.cpp
  sip/pbx_sip_redirect.cpp
  sip/pbx_sip_busy.cpp
  sip/pbx_sip_update.cpp
  sip/pbx_sip_hold.cpp
  sip/pbx_sip_mode.cpp
  sip/pbx_sip_reinvite.cpp
  sip/pbx_sip_reinvite_match.cpp
  sip/pbx_sip_clear.cpp
  sip/pbx_isup.cpp
  sip/pbx_sip_params.cpp
  sip/pbx_sip_auth.cpp
  sip/pbx_sip_register.cpp
  sip/pbx_sip_failover.cpp
  sip/pbx_sip_message.cpp
  sip/pbx_sip_uri_text.cpp
  sip/pbx_sip_contact.cpp
  sip/pbx_sip_outgoing.cpp
  sip/pbx_sip_response.cpp
  sip/pbx_sip_incoming.cpp
  sip/pbx_sip_answer.cpp
  sip/pbx_sip_autoanswer.cpp
  sip/pbx_sip_url_endpoint.cpp
  sip/sdp_codecs.cpp
  sip/sdp_codecs_write.cpp
  sip/sdp_opus.cpp
  sip/sdp_g722.cpp
  sip/sdp_negotiate.cpp
  sip/sdp_media.cpp
  sip/sdp_make.cpp
  sip/sdp_srtp.cpp)
target_include_directories(voip_sip PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(voip_sip PUBLIC PkgConfig::SOFIA phone_sundry phone_parley phone_runroot
  PRIVATE PkgConfig::SYSTEMD PkgConfig::OPENSSL PkgConfig::EXPAT Threads::Threads)
