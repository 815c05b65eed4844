# Sanitizers apply to everything built here, so the tests exercise the same
# instrumented code as the tool.
if(VST_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VST_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VST_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VST_SANITIZE must be empty, 'address' or 'thread'")
endif()
