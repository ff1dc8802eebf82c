# The administrator password (the access check of Settings > System settings, the certificate
# API's "admin"), laid out before the configuration daemon reads the tree. A new run root gets
# a random one of digits, which the keypad's "123" layout types; its clear text is kept only in
# etc/admin-password (owner-only), the tree holds it encrypted. At every start the file's
# password goes into the tree again, so the file always names the password in use: write
# another into it and start again to change it.
. "$top/sim/config/tree.sh"
. "$top/sim/config/admin.sh"
admin_password_apply "$PHONE_ROOT"
echo "administrator password in $(admin_password_file "$PHONE_ROOT")"
