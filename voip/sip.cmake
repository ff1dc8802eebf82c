# voip_sip: the SIP engine on sofia-sip (sip/).
add_library(voip_sip STATIC
  # stack and agents, registration, request parameters
  sip/stack/pbx_sip_stack.cpp
  sip/stack/pbx_sip_headers.cpp
  sip/stack/pbx_sip_nua.cpp
  sip/stack/pbx_sip_caps.cpp
  sip/stack/pbx_sip_endpoint.cpp
  sip/stack/pbx_sip_callback.cpp
  sip/stack/pbx_sip_format.cpp
  sip/stack/pbx_sip_params.cpp
  sip/stack/pbx_sip_auth.cpp
  sip/stack/pbx_sip_register.cpp
  sip/stack/pbx_sip_failover.cpp
  sip/stack/pbx_sip_message.cpp
  sip/stack/pbx_sip_uri_text.cpp
  sip/stack/pbx_sip_contact.cpp
  sip/stack/sip_multipart.cpp
  sip/stack/sip_body_guard.cpp
  # calls: record, state, incoming, outgoing, answers, clearing
  sip/call/pbx_sip_state.cpp
  sip/call/pbx_sip_call.cpp
  sip/call/pbx_sip_rtp_port.cpp
  sip/call/pbx_sip_identity.cpp
  sip/call/pbx_sip_redirect.cpp
  sip/call/pbx_sip_busy.cpp
  sip/call/pbx_sip_clear.cpp
  sip/call/pbx_isup.cpp
  sip/call/pbx_sip_outgoing.cpp
  sip/call/pbx_sip_response.cpp
  sip/call/pbx_sip_incoming.cpp
  sip/call/pbx_sip_answer.cpp
  sip/call/pbx_sip_autoanswer.cpp
  sip/call/pbx_sip_url_endpoint.cpp
  # changes inside a call
  sip/midcall/pbx_sip_info.cpp
  sip/midcall/pbx_sip_update.cpp
  sip/midcall/pbx_sip_hold.cpp
  sip/midcall/pbx_sip_mode.cpp
  sip/midcall/pbx_sip_reinvite.cpp
  sip/midcall/pbx_sip_reinvite_match.cpp
  # subscriptions and NOTIFY
  sip/subscription/pbx_sip_subscribe_answer.cpp
  sip/subscription/pbx_sip_blf_queue.cpp
  sip/subscription/pbx_sip_subscription.cpp
  sip/subscription/pbx_sip_blf.cpp
  sip/subscription/pbx_sip_blf_notify.cpp
  sip/subscription/pbx_sip_dialoginfo.cpp
  sip/subscription/pbx_sip_notify.cpp
  sip/subscription/pbx_sip_mwi.cpp
  # remote supplementary services
  sip/ras/pbx_sip_ras.cpp
  sip/ras/pbx_sip_ras_parse.cpp
  sip/ras/pbx_sip_ras_subscription.cpp
  sip/ras/pbx_sip_ras_update.cpp
  # transfers
  sip/transfer/pbx_sip_refer.cpp
  sip/transfer/pbx_sip_transfer.cpp
  sip/transfer/pbx_sip_transfer_outcome.cpp
  # offer/answer and media
  sip/sdp/sdp_codecs.cpp
  sip/sdp/sdp_codecs_write.cpp
  sip/sdp/sdp_opus.cpp
  sip/sdp/sdp_g722.cpp
  sip/sdp/sdp_negotiate.cpp
  sip/sdp/sdp_media.cpp
  sip/sdp/sdp_make.cpp
  sip/sdp/sdp_srtp.cpp)
target_include_directories(voip_sip PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(voip_sip PUBLIC PkgConfig::SOFIA phone_sundry phone_parley phone_config phone_runroot
  PRIVATE PkgConfig::SYSTEMD PkgConfig::OPENSSL PkgConfig::EXPAT Threads::Threads ${CMAKE_DL_LIBS})
