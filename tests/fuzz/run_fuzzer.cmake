# Runs one fuzzer for a short while on its corpus, seeded with every file below SEEDS.
# ULVARA_FUZZ_SECONDS sets the time (default 20 s).
set(SECONDS 20)
if(DEFINED ENV{ULVARA_FUZZ_SECONDS})
  set(SECONDS $ENV{ULVARA_FUZZ_SECONDS})
endif()
file(MAKE_DIRECTORY ${CORPUS})
file(GLOB_RECURSE seeds LIST_DIRECTORIES false ${SEEDS}/*)
foreach(seed ${seeds})
  if(seed MATCHES "\\.(exe|dll|zip|a)$")
    string(SHA1 name ${seed})
    file(COPY_FILE ${seed} ${CORPUS}/seed-${name} ONLY_IF_DIFFERENT)
  endif()
endforeach()
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=1024
                        -print_final_stats=1 -artifact_prefix=${CORPUS}/../ ${CORPUS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzzer ${FUZZER} found a fault (exit ${result}); the crashing input is beside the corpus")
endif()
