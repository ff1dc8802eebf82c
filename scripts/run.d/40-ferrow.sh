# Ferrow, the LDAP directory lookup program (module 12); it waits for the configuration
# daemon by itself and runs ldapsearch for the UI program's searches.
start_program ferrow "$PHONE_BUILD/ldap/ferrow"
