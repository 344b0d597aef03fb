# Stands in for a test whose tool is missing: skipped normally, a failure
# when CI=true, where every tool must be there.
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "${WHAT} is required when CI=true")
endif()
message("SKIPPED: ${WHAT} not found")
