# Runs engine-bench on a tiny image; fails unless it exits 0 and prints our row and the floor's.
# Then with the model MODEL as the scene.
execute_process(
  COMMAND ${BENCH} --quick --sizes 64x48 --threads 1 --frames 20 --reps 1
  RESULT_VARIABLE Status OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
message("${Out}")
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "engine-bench exited with ${Status}\n${Err}")
endif()
foreach(Row "ms/frame" "\n  ours +1 +[0-9.]+ " "\n  floor +1 +[0-9.]+ ")
  if(NOT Out MATCHES "${Row}")
    message(FATAL_ERROR "engine-bench printed no table row matching '${Row}'")
  endif()
endforeach()

# The same with a model as the scene: its start-up line and our row.
execute_process(
  COMMAND ${BENCH} --quick --sizes 64x48 --threads 1 --frames 20 --reps 1 --scene ${MODEL}
  RESULT_VARIABLE Status OUTPUT_VARIABLE Out ERROR_VARIABLE Err)
message("${Out}")
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "engine-bench --scene exited with ${Status}\n${Err}")
endif()
foreach(Row "\nscene at 64x48: 1200 triangles, [0-9]+ textures; start-up" "\n  ours +1 +[0-9.]+ ")
  if(NOT Out MATCHES "${Row}")
    message(FATAL_ERROR "engine-bench --scene printed no line matching '${Row}'")
  endif()
endforeach()
