# PHONE_PEER=1 (with PHONE_REGISTRAR=local): a second phone to call and be called by, in the
# run root's peer/ folder: its own broker, stand-in daemons, SIP program and media engine, no
# UI program. It registers as the registrar's second user, answers a call on its own after one
# ring, its microphone plays a tone of PHONE_PEER_MIC_TONE Hz (880; peer/alsa/mic.raw instead
# when there is one) and its speaker is recorded into peer/alsa/speaker.raw. Its calls show
# the name "Peer". (This phone's sound defaults to PHONE_SOUND=files meanwhile: 35-mirth.sh.) Its SIP program
# listens on PHONE_PEER_SIP_PORT (5080), its media from PHONE_PEER_RTP_PORT (40000).
# `sim/bin/phone peer call NUMBER` and `phone peer hangup` act as its UI would.
if [ "${PHONE_PEER:-}" = 1 ]; then
  if [ "${PHONE_REGISTRAR:-}" != local ]; then
    echo "PHONE_PEER=1 needs PHONE_REGISTRAR=local" >&2
    exit 1
  fi
  peer_root=$PHONE_ROOT/peer
  peer_number=${registrar_numbers[1]}
  mkdir -p "$peer_root"
  peer_conf=$(tree_file "$peer_root")
  registrar_password "$registrar_file" "$peer_number" |
    account_register "$peer_root" "$peer_number" "$registrar" "$peer_number"
  account_ports "$peer_root" "${PHONE_PEER_SIP_PORT:-5080}" "${PHONE_PEER_RTP_PORT:-40000}"
  # Its calls carry a display name of its own, not the phone's line label.
  tree_set "$peer_conf" config.VoIP.Accounts.Account1.Common Name Peer
  # Answered after a delay of one second, the time of one ring of the caller's ring-back.
  tree_set "$peer_conf" config.VoIP.Accounts.Account1.SupplementaryServices.AutoAnswer Enable true
  tree_set "$peer_conf" config.VoIP.Accounts.Account1.SupplementaryServices.AutoAnswer Delay 1
  tree_set "$peer_conf" config.VoIP.Accounts.Account1.SupplementaryServices.AutoAnswer GenTone false
  # The same parts as this phone, without UI and the management programs; its run stops its
  # programs in order when this one stops it.
  start_program peer env -u PHONE_REGISTRAR -u PHONE_PEER -u PHONE_SKIP -u PHONE_SIP_PORT -u PHONE_RTP_PORT \
    "PHONE_ROOT=$peer_root" PHONE_ONLY="databases flash broker configd netd voip mirth" \
    PHONE_SOUND=files "PHONE_MIC_TONE=${PHONE_PEER_MIC_TONE:-880}" "$top/scripts/run-phone.sh"
  stop_tenths[peer]=600
  echo "peer phone $peer_number under $peer_root (logs in $peer_root/var/log); it answers after one ring"
fi
