# The throwaway PostgreSQL server of a test run, as the ctest fixture
# "PostgreSQL": started before the first test that needs it and stopped, its
# folder removed, after the last, also when tests fail.
set(VESKDBA_TEST_SERVER_DIR ${CMAKE_CURRENT_BINARY_DIR}/postgresql-server)
set(VESKDBA_TEST_CONNINFO_FILE ${VESKDBA_TEST_SERVER_DIR}/conninfo)
set(_veskdba_test_server ${CMAKE_CURRENT_LIST_DIR}/test-server.sh)

add_test(NAME PostgreSQLServer.Start
         COMMAND bash ${_veskdba_test_server} start ${VESKDBA_TEST_SERVER_DIR})
add_test(NAME PostgreSQLServer.Stop
         COMMAND bash ${_veskdba_test_server} stop ${VESKDBA_TEST_SERVER_DIR})
set_tests_properties(PostgreSQLServer.Start PROPERTIES FIXTURES_SETUP PostgreSQL TIMEOUT 120)
set_tests_properties(PostgreSQLServer.Stop PROPERTIES FIXTURES_CLEANUP PostgreSQL TIMEOUT 120)

# A primary and its hot standby, which each test of the pair starts for
# itself, in the state folders primary/ and standby/ of VESKDBA_TEST_PAIR_DIR:
# a test that stops and promotes them leaves nothing for a second run. The
# fixture "PostgreSQLPair" stops what a test that crashed left running, and
# the resource lock keeps two such tests from sharing the folders.
set(VESKDBA_TEST_PAIR_DIR ${CMAKE_CURRENT_BINARY_DIR}/postgresql-pair)
add_test(NAME PostgreSQLPair.Stop
         COMMAND bash -c "bash \"$0\" stop \"$1/standby\"; bash \"$0\" stop \"$1/primary\""
                 ${_veskdba_test_server} ${VESKDBA_TEST_PAIR_DIR})
set_tests_properties(PostgreSQLPair.Stop PROPERTIES FIXTURES_CLEANUP PostgreSQLPair TIMEOUT 120)

# Registers the cases of `target` to run against a pair of their own.
function(veskdba_add_postgresql_pair_tests target)
  gtest_discover_tests(${target} ${ARGN}
    PROPERTIES FIXTURES_REQUIRED PostgreSQLPair
               RESOURCE_LOCK PostgreSQLPair
               ENVIRONMENT "VESKDBA_TEST_SERVER_SCRIPT=${_veskdba_test_server}"
               ENVIRONMENT_MODIFICATION
                 "VESKDBA_TEST_POSTGRESQL_PAIR_DIR=set:${VESKDBA_TEST_PAIR_DIR}")
endfunction()

# Registers the cases of `target` to run on the test server, each name with
# the prefix "PostgreSQL."; cases named *SQLiteOnly* are left out, and so are
# those of the gtest patterns EXCLUDE gives (joined by ':'), for cases waiting
# on what the backend cannot do yet. Further arguments go to
# gtest_discover_tests.
function(veskdba_add_postgresql_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXCLUDE" "")
  _veskdba_discover_postgresql_tests(${target} "PostgreSQL." PostgreSQL
    VESKDBA_TEST_POSTGRESQL_CONNINFO_FILE ${VESKDBA_TEST_CONNINFO_FILE} "${arg_EXCLUDE}"
    ${arg_UNPARSED_ARGUMENTS})
endfunction()

# Registers the cases of `target` but those named *SQLiteOnly* and those of
# the gtest patterns `exclude`, each name with `prefix`, to run with the
# fixture `fixture` on the PostgreSQL server whose connection string the file
# `conninfo` holds, named to the tests by the variable `variable`.
function(_veskdba_discover_postgresql_tests target prefix fixture variable conninfo exclude)
  set(filter "-*SQLiteOnly*")
  if(exclude)
    string(APPEND filter ":${exclude}")
  endif()
  # gtest_discover_tests flattens list values, so each property carries one
  # variable.
  gtest_discover_tests(${target} ${ARGN}
    TEST_PREFIX "${prefix}"
    TEST_FILTER "${filter}"
    PROPERTIES FIXTURES_REQUIRED ${fixture}
               ENVIRONMENT "VESKDBA_TEST_BACKEND=PostgreSQL"
               ENVIRONMENT_MODIFICATION "${variable}=set:${conninfo}")
endfunction()

# Registers the cases of `target` on SQLite, leaving out cases named
# *PostgreSQLOnly*, and with POSTGRESQL also on the test server, less the
# patterns POSTGRESQL_EXCLUDE gives (see veskdba_add_postgresql_tests).
# Further arguments go to gtest_discover_tests.
function(veskdba_add_backend_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "POSTGRESQL" "POSTGRESQL_EXCLUDE" "")
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS}
    TEST_FILTER "-*PostgreSQLOnly*"
    PROPERTIES ENVIRONMENT "VESKDBA_TEST_BACKEND=SQLite")
  if(arg_POSTGRESQL)
    veskdba_add_postgresql_tests(${target} ${arg_UNPARSED_ARGUMENTS}
                                 EXCLUDE "${arg_POSTGRESQL_EXCLUDE}")
  endif()
endfunction()

# A pgbouncer in front of the test server in each pool mode, as the fixtures
# "PgBouncerSession" and "PgBouncerTransaction": the shared suites run once
# more through the first, and the cases meant for it through the second.
# Every test gets a database of its own there, since a pooler passes no
# search_path. A pooler's start needs the server, and so the server stays
# until it stops.
# The fixture of the pooler of `mode`: PgBouncerSession, PgBouncerTransaction.
function(_veskdba_pooler_fixture mode out)
  string(SUBSTRING ${mode} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${mode} 1 -1 rest)
  set(${out} PgBouncer${first}${rest} PARENT_SCOPE)
endfunction()

foreach(mode session transaction)
  _veskdba_pooler_fixture(${mode} fixture)
  set(VESKDBA_TEST_POOLER_DIR_${mode} ${CMAKE_CURRENT_BINARY_DIR}/pgbouncer-${mode})
  add_test(NAME ${fixture}.Start
           COMMAND bash ${_veskdba_test_server} start-pooler ${VESKDBA_TEST_POOLER_DIR_${mode}}
                   ${VESKDBA_TEST_SERVER_DIR} ${mode})
  add_test(NAME ${fixture}.Stop
           COMMAND bash ${_veskdba_test_server} stop ${VESKDBA_TEST_POOLER_DIR_${mode}})
  set_tests_properties(${fixture}.Start PROPERTIES FIXTURES_SETUP ${fixture}
                       FIXTURES_REQUIRED PostgreSQL TIMEOUT 120)
  set_tests_properties(${fixture}.Stop PROPERTIES FIXTURES_CLEANUP ${fixture}
                       FIXTURES_REQUIRED PostgreSQL TIMEOUT 120)
endforeach()

# Registers the PostgreSQL cases of `target` (see veskdba_add_postgresql_tests)
# to run through the pooler of MODE (session or transaction), each name with
# the prefix of its fixture ("PgBouncerSession."). Further arguments go to
# gtest_discover_tests.
function(veskdba_add_pooler_tests target mode)
  _veskdba_pooler_fixture(${mode} fixture)
  _veskdba_discover_postgresql_tests(${target} "${fixture}." ${fixture}
    VESKDBA_TEST_POSTGRESQL_POOLER_CONNINFO_FILE ${VESKDBA_TEST_POOLER_DIR_${mode}}/conninfo ""
    ${ARGN})
endfunction()
