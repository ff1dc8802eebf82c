# Tests of voip_links.
phone_add_test(voip_links_messages_test
  SOURCES tests/links_messages_test.cpp
  LIBS voip_links phone_testing)

phone_add_test(voip_links_net_test
  SOURCES tests/links_net_test.cpp
  LIBS voip_links phone_testing)

phone_add_test(voip_links_database_test
  SOURCES tests/links_database_test.cpp
  LIBS voip_links PkgConfig::SQLITE3 phone_testing)

phone_add_test(voip_links_stun_test
  SOURCES tests/links_stun_test.cpp
  LIBS voip_links phone_testing)

phone_add_test(voip_links_bus_test
  SOURCES tests/links_bus_test.cpp
  LIBS voip_links phone_testing
  TIMEOUT 60)
add_dependencies(voip_links_bus_test larkspur)
